#pragma once

#include "storage/UserRules.h"

#include <QCoreApplication>
#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

// The operator's words for UserRules' problems, and the red label the user
// forms show them in.
class UserRuleTexts
{
    Q_DECLARE_TR_FUNCTIONS(UserRuleTexts)
public:
    // Empty for NameProblem::None / PasswordProblem::None.
    static QString nameText(UserRules::NameProblem problem);
    static QString passwordText(UserRules::PasswordProblem problem);
    // A hidden red label named `objectName`, put into `layout` right after `after`.
    static QLabel *addRuleLabel(QBoxLayout *layout, QWidget *after, const QString &objectName);
    // Shows `text` in `label`, or hides it when `text` is empty.
    static void show(QLabel *label, const QString &text);
};
