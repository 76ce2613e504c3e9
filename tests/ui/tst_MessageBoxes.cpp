/*
 * Opens RemoveRelayer, InfoBox and WarningBox and answers each one from table rows, either by
 * clicking a named button or by pressing a key. It then checks the signals emitted, the
 * application-wide modality and the label texts. GuiKit finds each box among the top-level
 * windows, and a QPointer tracks it so the test can wait for its deletion. cleanup closes any
 * window that a failing test left open.
 */
#include "support/GuiKit.h"
#include "ui/InfoBox.h"
#include "ui/RemoveRelayer.h"
#include "ui/WarningBox.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

// The three custom boxes: found among the top-level windows, answered by
// button and by key, modal for the whole application, gone once closed.
class tst_MessageBoxes : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so one failure cannot leave a modal box
    // blocking the next.
    void cleanup() { GuiKit::closeAllWindows(); }
    void removeRelayerAnswers_data();
    void removeRelayerAnswers();
    void infoBoxChoices_data();
    void infoBoxChoices();
    void warningBoxOk_data();
    void warningBoxOk();
    void warningBoxText();
};

void tst_MessageBoxes::removeRelayerAnswers_data()
{
    QTest::addColumn<QString>("button"); // empty: press `key`
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("Delete") << "pbDelete" << 0 << true;
    QTest::newRow("Cancel") << "pbCancel" << 0 << false;
    // Return and Enter both accept. Escape rejects without emitting accepted.
    QTest::newRow("Return") << "" << int(Qt::Key_Return) << true;
    QTest::newRow("Enter") << "" << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape") << "" << int(Qt::Key_Escape) << false;
}

void tst_MessageBoxes::removeRelayerAnswers()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(bool, accepted);

    QWidget owner;
    owner.show();
    // The QPointer becomes null once the box is deleted, and the test waits for that at the end.
    QPointer<RemoveRelayer> box = new RemoveRelayer("Delete relayer 3?", "Delete translation", &owner);
    QSignalSpy spy(box.data(), &RemoveRelayer::accepted);
    box->show();

    RemoveRelayer *found = GuiKit::waitForTopLevel<RemoveRelayer>();
    QCOMPARE(found, box.data());
    QVERIFY(box->isWindow());
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QCOMPARE(box->objectName(), QString("RemoveRelayer"));
    QCOMPARE(GuiKit::find<QLabel>(box, "lblAsk")->text(), QString("Delete relayer 3?"));
    QCOMPARE(GuiKit::find<QLabel>(box, "lblTitle")->text(), QString("Delete translation"));

    if (button.isEmpty())
        QTest::keyClick(box, Qt::Key(key));
    else
        QVERIFY(GuiKit::click(box, button));

    QCOMPARE(spy.count(), accepted ? 1 : 0);
    // Whatever the answer, the box must close and stop being a top-level window.
    QVERIFY(GuiKit::waitUntilNoTopLevel<RemoveRelayer>());
    QTRY_VERIFY(box.isNull()); // deleted once closed
}

void tst_MessageBoxes::infoBoxChoices_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("background");

    QTest::newRow("In background") << "pbBackground" << 0 << true;
    QTest::newRow("Close") << "pbClose" << 0 << false;
    QTest::newRow("Return") << "" << int(Qt::Key_Return) << true;
    QTest::newRow("Enter") << "" << int(Qt::Key_Enter) << true;
}

void tst_MessageBoxes::infoBoxChoices()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(bool, background);

    // No parent is given, so the QPointer check at the end shows that closing alone deletes the
    // box.
    QPointer<InfoBox> box = new InfoBox("Exit the program or leave it in the background?");
    QSignalSpy backgroundSpy(box.data(), &InfoBox::backgroundPressed);
    QSignalSpy closeSpy(box.data(), &InfoBox::closePresssed);
    box->show();
    QCOMPARE(GuiKit::waitForTopLevel<InfoBox>(), box.data());
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QCOMPARE(box->windowTitle(), QString("Information"));
    QCOMPARE(GuiKit::find<QLabel>(box, "lblInfo")->text(),
             QString("Exit the program or leave it in the background?"));

    if (button.isEmpty())
        QTest::keyClick(box, Qt::Key(key));
    else
        QVERIFY(GuiKit::click(box, button));
    // Exactly one of the two signals fires for each answer.
    QCOMPARE(backgroundSpy.count(), background ? 1 : 0);
    QCOMPARE(closeSpy.count(), background ? 0 : 1);

    // The owner decides what an answer does; closing deletes the box.
    box->close();
    QTRY_VERIFY(box.isNull());
}

void tst_MessageBoxes::warningBoxOk_data()
{
    QTest::addColumn<int>("key"); // 0: click pbOk
    QTest::newRow("Ok") << 0;
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void tst_MessageBoxes::warningBoxOk()
{
    QFETCH(int, key);
    QPointer<WarningBox> box = new WarningBox;
    QSignalSpy ok(box.data(), &WarningBox::okPressed);
    box->setText("Unknown protocol");
    box->show();
    QCOMPARE(GuiKit::waitForTopLevel<WarningBox>(), box.data());
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    if (key == 0)
        QVERIFY(GuiKit::click(box, "pbOk"));
    else
        QTest::keyClick(box, Qt::Key(key));
    QCOMPARE(ok.count(), 1);
    // Once answered, a letter key must not emit okPressed a second time.
    QTest::keyClick(box, Qt::Key_A);
    QCOMPARE(ok.count(), 1);
    box->close();
    QTRY_VERIFY(box.isNull());
}

void tst_MessageBoxes::warningBoxText()
{
    WarningBox box;
    // The box lives on the stack, so it must not delete itself if it is closed.
    box.setAttribute(Qt::WA_DeleteOnClose, false);
    auto *info = GuiKit::find<QLabel>(&box, "lblInfo");
    // With plain text format the markup shows literally, and text() returns it unchanged.
    QCOMPARE(info->textFormat(), Qt::PlainText);
    box.setText("<b>Incorrect type of Output</b>");
    QCOMPARE(box.text(), QString("<b>Incorrect type of Output</b>"));
    // The icon label must already hold a pixmap without any extra call.
    QVERIFY(!GuiKit::find<QLabel>(&box, "lblIcon")->pixmap(Qt::ReturnByValue).isNull());

    // A long message makes the box grow, the text keeps within 480 pixels.
    const QSize small = box.size();
    box.setText(QString("A connection with these settings already exists. ").repeated(8));
    QVERIFY(box.height() > small.height());
    QVERIFY(info->width() <= 480);
}

QTEST_MAIN(tst_MessageBoxes)
#include "tst_MessageBoxes.moc"
