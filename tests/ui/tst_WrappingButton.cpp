/*
 * Checks that a WrappingButton with long text wraps onto several lines in a narrow window, both
 * with and without an icon, and that short text keeps a plain QPushButton's height. Every widget
 * lives on the stack, so nothing outlives its test.
 */
#include "ui/WrappingButton.h"

#include <QVBoxLayout>
#include <QtTest>

class tst_WrappingButton : public QObject
{
    Q_OBJECT

private slots:
    void growsInHeightWhenNarrow_data();
    void growsInHeightWhenNarrow();
    void shortTextKeepsPushButtonHeight();
};

// The two rows run the wrapping test once without an icon and once with one, since the icon takes
// width away from the text.
void tst_WrappingButton::growsInHeightWhenNarrow_data()
{
    QTest::addColumn<bool>("withIcon");
    QTest::newRow("text only") << false;
    QTest::newRow("with icon") << true;
}

void tst_WrappingButton::growsInHeightWhenNarrow()
{
    QFETCH(bool, withIcon);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new WrappingButton;
    button->setText(
        "All input connections are disabled. Start at least one input so the relayer gets events.");
    if (withIcon)
        button->setIcon(QIcon(":/images/circle-alert.png"));
    layout->addWidget(button);
    layout->addStretch();
    window.setFixedSize(160, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A QPushButton with the same text never wraps, so its hint height is one line; more than
    // twice that means at least three lines. QTRY_VERIFY retries while the layout settles.
    const int oneLine = QPushButton(button->text()).sizeHint().height();
    QTRY_VERIFY(button->height() > 2 * oneLine);
    QVERIFY(button->width() <= 160);
    // The whole text fits into the height it got: nothing is elided.
    const int textWidth = button->width() - 8 - (withIcon ? button->iconSize().width() + 4 : 0) - 8;
    const QRect needed = button->fontMetrics().boundingRect(
        QRect(0, 0, textWidth, 10000), Qt::AlignCenter | Qt::TextWordWrap, button->text());
    QVERIFY2(button->height() >= needed.height(),
             qPrintable(QString("%1 < %2").arg(button->height()).arg(needed.height())));

    // Wider means fewer lines.
    QVERIFY(button->heightForWidth(600) < button->heightForWidth(160));
}

void tst_WrappingButton::shortTextKeepsPushButtonHeight()
{
    WrappingButton button;
    button.setText("Ok");
    QPushButton plain("Ok");
    // One line of text must give exactly the plain button's height, while the size hint adds 8 by
    // 4 to the plain hint.
    QCOMPARE(button.heightForWidth(400), plain.sizeHint().height());
    QCOMPARE(button.sizeHint(), plain.sizeHint() + QSize(8, 4));
    QCOMPARE(button.minimumSizeHint().width(), 48);
}

QTEST_MAIN(tst_WrappingButton)
#include "tst_WrappingButton.moc"
