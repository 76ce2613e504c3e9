/*
 * Tests drive the users page (Users) against a real users file that UserFiles writes into a fresh
 * GuiKit::Sandbox for each test. init writes three users, then builds, shows and loads the page.
 * Each test presses row buttons found through the table's index widgets, answers any confirmation
 * or warning box, and compares both the file and the shown names. Editing takes two steps: a row
 * button emits editName or editPassword, and a later updateUser or updatePassword call changes the
 * row whose button was pressed last. Some tests break the protection step, or rewrite the file
 * between load and save, to check what reaches the disk.
 */
#include "app/Users.h"
#include "ui/RemoveRelayer.h"
#include "ui/WarningBox.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include "UserFiles.h"

// The users page over a real users file: rows as loaded, every action of a
// row, and what reaches the file (or does not, when writing fails).
class tst_Users : public QObject
{
    Q_OBJECT

private slots:
    // Registers UserInfo by name once for the whole run, before any test stores it through the
    // meta-type system.
    void initTestCase() { qRegisterMetaType<UserInfo>("UserInfo"); }
    void init();
    void cleanup();
    void loadsTheUsersOfTheFile();
    void addUserSavesProtected();
    void rowButtonsAskToEditThatRow_data();
    void rowButtonsAskToEditThatRow();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void lastUserCannotBeDeleted();
    void failedSaveReloadsFromTheFile_data();
    void failedSaveReloadsFromTheFile();
    void missingFileIsNotWritten();
    void changesApplyToTheFileAsItIsNow_data();
    void changesApplyToTheFileAsItIsNow();

private:
    // Returns the button named `name` from the widget placed with setIndexWidget in column 1 (the
    // Actions column) of `row`.
    QAbstractButton *rowButton(int row, const QString &name) const;
    // Column 0 display text of each model row, in model order; compared against UserFiles::names
    // of the expected file content.
    QStringList shownNames() const;

    // Recreated in init for every test, so each test starts from its own data directory and
    // notifier.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    std::unique_ptr<Users> page;
};

namespace {
// Written by init before the page loads. The capital B shows the order is not a case-sensitive
// sort: the page lists alice, Bob, carol as in the file, not Bob first.
const QVector<UserInfo> threeUsers = {{"alice", "a-pass"}, {"Bob", "b-pass"}, {"carol", "c-pass"}};
}

void tst_Users::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    // The file must exist before the page is built, because loadConfig reads it once and the page
    // then shows that snapshot.
    QVERIFY(UserFiles::write(threeUsers));
    page = std::make_unique<Users>();
    // Shown before loading so that the row buttons report isVisible() as true in
    // loadsTheUsersOfTheFile.
    page->show();
    page->loadConfig();
}

void tst_Users::cleanup()
{
    // The page goes first, then its windows and boxes, and only then the sandbox they were working
    // in.
    page.reset();
    GuiKit::closeAllWindows();
    sandbox.reset();
}

QAbstractButton *tst_Users::rowButton(int row, const QString &name) const
{
    auto *table = GuiKit::find<QTableView>(page.get(), "table");
    // Each row's buttons live in one container widget set on column 1, not in the model, so they
    // are found through indexWidget.
    QWidget *actions = table->indexWidget(page->model()->index(row, 1));
    return GuiKit::find<QAbstractButton>(actions, name);
}

QStringList tst_Users::shownNames() const
{
    QStringList names;
    for (int row = 0; row < page->model()->rowCount(); ++row)
        names << page->model()->index(row, 0).data().toString();
    return names;
}

void tst_Users::loadsTheUsersOfTheFile()
{
    QStandardItemModel *model = page->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Username"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Actions"));
    QCOMPARE(shownNames(), (QStringList{"alice", "Bob", "carol"}));
    QCOMPARE(page->userCount(), 3);
    // The model keeps each password in clear under passwordRole. Row 1 is Bob, whose password is
    // "b-pass".
    QCOMPARE(model->index(1, 0).data(Users::passwordRole).toString(), QString("b-pass"));

    const struct
    {
        const char *name;
        const char *toolTip;
    } buttons[] = {{"pbChangePassword", "Change user password"},
                   {"pbRename", "Rename user"},
                   {"pbDelete", "Delete user"}};
    // Row 2, the last row, is checked so the buttons exist for every row up to the end.
    for (const auto &button : buttons) {
        QAbstractButton *found = rowButton(2, button.name);
        QVERIFY2(found && found->isVisible(), button.name);
        QCOMPARE(found->toolTip(), QString(button.toolTip));
        QVERIFY(!found->icon().isNull());
    }

    // Loading again does not add the rows twice.
    page->loadConfig();
    // A second loadConfig replaces the rows instead of appending. Three rows would become six
    // otherwise.
    QCOMPARE(page->userCount(), 3);
    QCOMPARE(model->rowCount(), 3);
}

void tst_Users::addUserSavesProtected()
{
    QSignalSpy addClicked(page.get(), &Users::addClicked);
    // pbAdd only announces the request through addClicked. The user is added by the later addUser
    // call, which the add dialog makes in the program.
    QVERIFY(GuiKit::click(page.get(), "pbAdd"));
    QCOMPARE(addClicked.count(), 1);

    page->addUser("dave", "d-secret");
    QCOMPARE(shownNames(), (QStringList{"alice", "Bob", "carol", "dave"}));
    QCOMPARE(page->userCount(), 4);
    // The new user is appended after the loaded ones, and UserFiles::read gives the password back
    // in clear.
    QCOMPARE(UserFiles::read(), threeUsers + QVector<UserInfo>({{"dave", "d-secret"}}));
    // The raw file never holds the new password as typed, so it is stored protected and read back
    // decoded.
    QVERIFY(!StorageSandbox::read(sandbox->dataFile("users.json")).contains("d-secret"));
}

void tst_Users::rowButtonsAskToEditThatRow_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<int>("row");

    QTest::newRow("rename the second") << true << 1;
    QTest::newRow("rename the last") << true << 2;
    QTest::newRow("password of the first") << false << 0;
    QTest::newRow("password of the last") << false << 2;
}

void tst_Users::rowButtonsAskToEditThatRow()
{
    QFETCH(bool, rename);
    QFETCH(int, row);

    QSignalSpy editName(page.get(), &Users::editName);
    QSignalSpy editPassword(page.get(), &Users::editPassword);
    // Another row's button first: the last press decides which row changes.
    QVERIFY(GuiKit::click(rowButton((row + 1) % 3, rename ? "pbRename" : "pbChangePassword")));
    QVERIFY(GuiKit::click(rowButton(row, rename ? "pbRename" : "pbChangePassword")));

    QVector<UserInfo> expected = threeUsers;
    if (rename) {
        // Two signals because both presses emit. For example, with row 2 the first press is on row
        // (2+1)%3 = 0, so updateUser must rename row 2, not row 0.
        QCOMPARE(editName.count(), 2);
        QCOMPARE(editName.last().at(0).toString(), threeUsers.at(row).name);
        QCOMPARE(editPassword.count(), 0);
        page->updateUser("Renamed");
        expected[row].name = "Renamed";
        // Qt::UserRole carries the name, and updateUser keeps it in step with the shown text.
        QCOMPARE(page->model()->index(row, 0).data(Qt::UserRole).toString(), QString("Renamed"));
    } else {
        QCOMPARE(editPassword.count(), 2);
        QCOMPARE(editPassword.last().at(0).toString(), threeUsers.at(row).password);
        QCOMPARE(editName.count(), 0);
        page->updatePassword("fresh one");
        expected[row].password = "fresh one";
    }
    // The file changes only in the pressed row, and the page shows exactly what the file now
    // holds.
    QCOMPARE(UserFiles::read(), expected);
    QCOMPARE(shownNames(), UserFiles::names(expected));
}

void tst_Users::deleteAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("Delete") << "pbDelete" << true;
    QTest::newRow("Cancel") << "pbCancel" << false;
}

void tst_Users::deleteAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);

    // Row 1 is Bob. The delete button asks first, in a RemoveRelayer box that has a title and
    // question for users.
    QVERIFY(GuiKit::click(rowButton(1, "pbDelete")));
    RemoveRelayer *box = GuiKit::waitForTopLevel<RemoveRelayer>();
    QVERIFY(box);
    QCOMPARE(GuiKit::find<QLabel>(box, "lblTitle")->text(), QString("User delete"));
    QCOMPARE(GuiKit::find<QLabel>(box, "lblAsk")->text(),
             QString("Are you sure you want to delete the user?"));
    QVERIFY(GuiKit::click(box, answer));
    QVERIFY(GuiKit::waitUntilNoTopLevel<RemoveRelayer>());

    // Deleting Bob leaves alice and carol in their order. Cancel leaves the file and the page as
    // loaded.
    const QVector<UserInfo> expected =
        deleted ? QVector<UserInfo>{threeUsers.at(0), threeUsers.at(2)} : threeUsers;
    QCOMPARE(UserFiles::read(), expected);
    QCOMPARE(shownNames(), UserFiles::names(expected));
    QCOMPARE(page->userCount(), expected.size());
}

void tst_Users::lastUserCannotBeDeleted()
{
    // The file is replaced with a single user and the page reloaded, so the page now holds one
    // row.
    QVERIFY(UserFiles::write({{"only", "o-pass"}}));
    page->loadConfig();
    QCOMPARE(shownNames(), QStringList{"only"});

    QVERIFY(GuiKit::click(rowButton(0, "pbDelete")));
    WarningBox *box = GuiKit::waitForTopLevel<WarningBox>();
    QVERIFY(box);
    // The last user is refused with a warning instead of the confirmation, and nothing is asked or
    // written.
    QCOMPARE(box->text(), QString("It is forbidden to delete\nthe last user"));
    // The warning box keeps a minimum size of 200 by 37 pixels or more.
    QVERIFY(box->minimumWidth() >= 200 && box->minimumHeight() >= 37);
    QVERIFY(GuiKit::visibleTopLevels<RemoveRelayer>().isEmpty());
    QVERIFY(GuiKit::click(box, "pbOk"));
    QVERIFY(GuiKit::waitUntilNoTopLevel<WarningBox>());

    QCOMPARE(shownNames(), QStringList{"only"});
    QCOMPARE(UserFiles::read(), (QVector<UserInfo>{{"only", "o-pass"}}));
}

void tst_Users::failedSaveReloadsFromTheFile_data()
{
    QTest::addColumn<QString>("action");

    QTest::newRow("add") << "add";
    QTest::newRow("rename") << "rename";
    QTest::newRow("password") << "password";
    QTest::newRow("delete") << "delete";
}

void tst_Users::failedSaveReloadsFromTheFile()
{
    QFETCH(QString, action);

    // The guard wraps the sandbox's protection so that protecting the passwords can be made to
    // fail; `before` is read while it still succeeds.
    UserFiles::SwitchableProtection protection(&sandbox->protection);
    const QByteArray before = StorageSandbox::read(sandbox->dataFile("users.json"));
    protection.failProtect = true;

    if (action == "add") {
        page->addUser("dave", "d-pass");
    } else if (action == "rename") {
        QVERIFY(GuiKit::click(rowButton(0, "pbRename")));
        page->updateUser("zed");
    } else if (action == "password") {
        QVERIFY(GuiKit::click(rowButton(0, "pbChangePassword")));
        page->updatePassword("new");
    } else {
        QVERIFY(GuiKit::click(rowButton(0, "pbDelete")));
        QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    }

    // Each action hits the same failure and reports it through the sandbox's notifier.
    QVERIFY2(sandbox->notifier.messages.join('\n').contains("Unable to encrypt user passwords"),
             qPrintable(sandbox->notifier.messages.join('\n')));
    // The file keeps the same bytes: a failed protection writes nothing at all.
    QCOMPARE(StorageSandbox::read(sandbox->dataFile("users.json")), before);
    // The page reloads from the file after the failure, so a rename or delete shown early would be
    // undone.
    QCOMPARE(shownNames(), UserFiles::names(threeUsers));
    QCOMPARE(page->model()->index(0, 0).data(Users::passwordRole).toString(), QString("a-pass"));
    QCOMPARE(page->userCount(), 3);
}

void tst_Users::missingFileIsNotWritten()
{
    // The file is removed after the page loaded it, so the page still holds three rows when
    // addUser runs.
    QVERIFY(QFile::remove(sandbox->dataFile("users.json")));
    page->addUser("dave", "d-pass");

    // Nothing is written, and the page shows the file as it is (none).
    QVERIFY(!QFileInfo::exists(sandbox->dataFile("users.json")));
    // The add creates no file; the page reloads and shows no users, as the file now stands.
    QCOMPARE(page->userCount(), 0);
    QCOMPARE(page->model()->rowCount(), 0);
}

void tst_Users::changesApplyToTheFileAsItIsNow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVector<UserInfo>>("meanwhile"); // written by another program after the page loaded
    QTest::addColumn<QVector<UserInfo>>("expected");
    QTest::addColumn<QString>("message");

    const UserInfo erin{"erin", "e-password"};
    const QVector<UserInfo> withErin = threeUsers + QVector<UserInfo>{erin};
    const QVector<UserInfo> withoutAlice{threeUsers.at(1), threeUsers.at(2)};
    const QString gone =
        QStringLiteral("The user \"alice\" is no longer in the users file; nothing was changed.");
    // The page still shows the file as loaded, so page row 1 is Bob. Deleting him keeps erin, who
    // was added only on disk.
    QTest::newRow("delete keeps a user added meanwhile")
        << "delete" << withErin << QVector<UserInfo>{threeUsers.at(0), threeUsers.at(2), erin} << QString();
    QTest::newRow("add keeps a user added meanwhile")
        << "add" << withErin << withErin + QVector<UserInfo>{{"dave", "d-password"}} << QString();
    // dave already exists on disk with another password, so the add is refused and dave keeps
    // "other-pass".
    QTest::newRow("add a name taken meanwhile")
        << "add" << (threeUsers + QVector<UserInfo>{{"dave", "other-pass"}})
        << (threeUsers + QVector<UserInfo>{{"dave", "other-pass"}}) << "The user already exists";
    // alice was removed on disk, so renaming the row the page still shows as alice changes nothing
    // and warns.
    QTest::newRow("rename a user deleted meanwhile") << "rename" << withoutAlice << withoutAlice << gone;
    QTest::newRow("password of a user deleted meanwhile")
        << "password" << withoutAlice << withoutAlice << gone;
}

// The page shows the file as it was loaded; a change is made to the file as
// it is now, so nothing another program wrote meanwhile is lost, and a change
// that no longer fits is refused with a message and nothing written.
void tst_Users::changesApplyToTheFileAsItIsNow()
{
    QFETCH(QString, action);
    QFETCH(QVector<UserInfo>, meanwhile);
    QFETCH(QVector<UserInfo>, expected);
    QFETCH(QString, message);

    // Written after init loaded the page, so the page keeps showing the three original users.
    QVERIFY(UserFiles::write(meanwhile));
    if (action == "delete") {
        // Row 1 is picked by the page's rows, not the file's, so it still means Bob when the file
        // changed.
        QVERIFY(GuiKit::click(rowButton(1, "pbDelete")));
        QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    } else if (action == "add") {
        page->addUser("dave", "d-password");
    } else if (action == "rename") {
        QVERIFY(GuiKit::click(rowButton(0, "pbRename")));
        page->updateUser("zed");
    } else {
        QVERIFY(GuiKit::click(rowButton(0, "pbChangePassword")));
        page->updatePassword("fresh-password");
    }

    // An empty message means the change must go through without any warning box.
    if (!message.isEmpty()) {
        WarningBox *box = GuiKit::waitForTopLevel<WarningBox>();
        QVERIFY(box);
        QCOMPARE(box->text(), message);
        QVERIFY(GuiKit::click(box, "pbOk"));
    } else {
        QVERIFY(GuiKit::visibleTopLevels<WarningBox>().isEmpty());
    }
    QCOMPARE(UserFiles::read(), expected);
    QCOMPARE(shownNames(), UserFiles::names(expected));
}

QTEST_MAIN(tst_Users)
#include "tst_Users.moc"
