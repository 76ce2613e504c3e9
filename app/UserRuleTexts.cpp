/*
 * Turns UserRules' name and password problems into translated messages and manages the labels that
 * show them. addRuleLabel puts a hidden label under a given field. show fills the label and makes
 * it visible only while the text is not empty, so passing the empty text returned for a None
 * problem hides it again.
 */
#include "app/UserRuleTexts.h"

#include <QBoxLayout>
#include <QLabel>

QString UserRuleTexts::nameText(UserRules::NameProblem problem)
{
    switch (problem) {
    case UserRules::NameProblem::ControlCharacters:
        return tr("The name must not contain control characters");
    case UserRules::NameProblem::TooLong:
        return tr("The name can have at most %1 characters").arg(UserRules::maxNameLength);
    case UserRules::NameProblem::None:
        break;
    }
    return QString();
}

QString UserRuleTexts::passwordText(UserRules::PasswordProblem problem)
{
    switch (problem) {
    case UserRules::PasswordProblem::TooShort:
        return tr("The password must have at least %1 characters").arg(UserRules::minPasswordLength);
    case UserRules::PasswordProblem::TooLong:
        return tr("The password can have at most %1 characters").arg(UserRules::maxPasswordLength);
    case UserRules::PasswordProblem::None:
        break;
    }
    return QString();
}

QLabel *UserRuleTexts::addRuleLabel(QBoxLayout *layout, QWidget *after, const QString &objectName)
{
    auto *label = new QLabel(layout->parentWidget());
    label->setObjectName(objectName);
    label->setStyleSheet(QStringLiteral("QLabel { color: #FB2C36; }"));
    label->setWordWrap(true);
    label->hide();
    // indexOf returns -1 when `after` is not in the layout, so in that case the label is inserted
    // at index 0, at the top.
    layout->insertWidget(layout->indexOf(after) + 1, label);
    return label;
}

void UserRuleTexts::show(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}
