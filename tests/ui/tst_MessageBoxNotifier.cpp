#include "storage/JsonManager.h"
#include "support/GuiKit.h"
#include "ui/MessageBoxNotifier.h"

#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// File-store errors reach the operator as a critical box titled "RelayStation".
class tst_MessageBoxNotifier : public QObject
{
    Q_OBJECT

private slots:
    void fileStoreErrorShowsCriticalBox();
};

namespace {
struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *parent = nullptr;
};

// The box runs its own loop until answered: look for it from inside that
// loop and press its button, as the operator would.
void answerWhenShown(SeenBox *seen)
{
    QTimer::singleShot(10, [seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            answerWhenShown(seen);
            return;
        }
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
}
} // namespace

void tst_MessageBoxNotifier::fileStoreErrorShowsCriticalBox()
{
    GuiKit::Sandbox sandbox;
    MessageBoxNotifier notifier;
    UserNotifier::install(&notifier);
    QVERIFY(StorageSandbox::write(sandbox.dataFile("config.json"), "{ not json"));

    QWidget window;
    window.show();
    SeenBox seen;
    answerWhenShown(&seen);
    const QJsonObject read = JsonManager::readJsonFile(sandbox.dataFile("config.json"), &window);
    UserNotifier::install(nullptr);

    QVERIFY(read.isEmpty());
    QCOMPARE(seen.title, QString("RelayStation"));
    QVERIFY2(seen.text.contains("parsing the json file"), qPrintable(seen.text));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.parent, &window);
    QVERIFY(sandbox.notifier.messages.isEmpty()); // went to the box, not the recorder
}

QTEST_MAIN(tst_MessageBoxNotifier)
#include "tst_MessageBoxNotifier.moc"
