/*
 * Checks that TabOutCatcher, as an event filter on a line edit, emits catchedKeyTab once per Tab
 * press. It swallows the Tab, so focus stays put, while other keys reach the edit unchanged.
 */
#include "ui/TabOutCatcher.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class tst_TabOutCatcher : public QObject
{
    Q_OBJECT

private slots:
    void tabIsReportedAndKept();
};

void tst_TabOutCatcher::tabIsReportedAndKept()
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *first = new QLineEdit;
    auto *second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    TabOutCatcher catcher;
    first->installEventFilter(&catcher);
    QSignalSpy caught(&catcher, &TabOutCatcher::catchedKeyTab);
    // The form must be exposed and active, and the edit focused, before key clicks reach the edit
    // through its filter.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());

    QTest::keyClick(first, Qt::Key_Tab);
    QCOMPARE(caught.count(), 1);
    QVERIFY(first->hasFocus()); // swallowed: focus did not move

    QTest::keyClicks(first, "ab");
    QCOMPARE(first->text(), QString("ab")); // other keys pass
    QCOMPARE(caught.count(), 1);
}

QTEST_MAIN(tst_TabOutCatcher)
#include "tst_TabOutCatcher.moc"
