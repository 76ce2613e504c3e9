/*
 * Tests the accounts table shown for a relayer and the silent-accounts sign on the relayer's row.
 * An AccountRegistry is fed events, device results and link tests at chosen steady-clock times. An
 * AccountsView then renders the registry into a QStandardItemModel whose cells are read by
 * account. refresh shows what due() has since found overdue. The Relayers tests add one relayer
 * row and drive setSilentAccounts, checking the Accounts button's tooltip, text, icon, accessible
 * name and fit in its cell, also with a Russian translator and larger fonts. A fresh GuiKit
 * sandbox surrounds every test.
 */
#include "core/Clock.h"
#include "core/RelayerTypes.h"
#include "support/GuiKit.h"
#include "ui/AccountsView.h"
#include "ui/InputTableModel.h"
#include "ui/Relayers.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

namespace {
// t0 is a fixed UTC timestamp for events. The table shows it in local time, so expected cells
// convert it with the same format.
const QDateTime t0 = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// Group and zone are fixed, so the last-event cell is predictable: qualifier '1' with code "130"
// shows as "1 130 01 015".
GeneralData makeEvent(const QByteArray &account, char qualifier, const char *code)
{
    GeneralData e;
    e.account = account;
    e.qualifier = qualifier;
    e.setEventCode(code);
    e.setGroup("01");
    e.setZone("015");
    return e;
}

// The row is found by its account cell rather than by index, so the test does not depend on row
// order. An unknown account returns a marker text that a failing QCOMPARE will show.
QString cell(const QStandardItemModel *model, const QString &account, int column)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, AccountsView::AccountColumn).data().toString() == account)
            return model->index(row, column).data().toString();
    return QStringLiteral("<no row for %1>").arg(account);
}

// The actions column holds an index widget. The result is null when the row has no such widget or
// no Accounts button in it.
QPushButton *accountsButton(Relayers &page, int row)
{
    auto *view = page.findChild<QTableView *>("view");
    QWidget *cell = view->indexWidget(view->model()->index(row, Relayers::ActionsColumn));
    return cell ? cell->findChild<QPushButton *>("pbAccounts") : nullptr;
}
} // namespace

// What the operator sees of a relayer's accounts: the table, and the relayer
// row that says some are silent.
class tst_AccountsView : public QObject
{
    Q_OBJECT

private slots:
    void init() { sandbox = std::make_unique<GuiKit::Sandbox>(); }
    void cleanup() { sandbox.reset(); }

    void showsEachAccountAndFollowsItsState()
    {
        auto registry = std::make_shared<AccountRegistry>();
        // Judging by the states below, input 1 is supervised with a 60 s window, and accounts
        // heard on input 0 show as not supervised.
        registry->setSupervision(1, 60);
        const qint64 now = Clock::steadyMs();
        registry->heardEvent(0, makeEvent("1111", '1', "130"), now, t0);
        // The result arrives 40 after the event was heard. With a single sample, both the mean and
        // the 95th percentile are 40.
        registry->deviceResult(0, "1111", true, now, now + 40);
        // 2222 was last heard 61,000 ms ago, one second past its window. The view still shows it
        // reporting until due() has run.
        registry->heardEvent(1, makeEvent("2222", '3', "401"), now - 61'000, t0.addSecs(-61));
        // An account known only from a link test has no last event, so that cell is empty.
        registry->heardLinkTest(1, "3333", now, t0);

        // Inputs are named by index: input 0 becomes "0 Panels".
        AccountsView view("Station", registry, {"Panels", "Receivers"});
        view.show();
        QStandardItemModel *model = view.model();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(cell(model, "1111", AccountsView::InputColumn), QString("0 Panels"));
        QCOMPARE(cell(model, "1111", AccountsView::LastEventColumn), QString("1 130 01 015"));
        QCOMPARE(cell(model, "1111", AccountsView::StateColumn), QString("reporting (not supervised)"));
        QCOMPARE(cell(model, "1111", AccountsView::RelayMeanColumn), QString("40"));
        QCOMPARE(cell(model, "1111", AccountsView::RelayP95Column), QString("40"));
        QCOMPARE(cell(model, "2222", AccountsView::StateColumn), QString("reporting"));
        QCOMPARE(cell(model, "3333", AccountsView::LastEventColumn), QString());
        QCOMPARE(cell(model, "2222", AccountsView::LastHeardColumn),
                 t0.addSecs(-61).toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(model->index(0, 0).data(Qt::ToolTipRole).toString().contains("Relay time since start"));

        // 2222 has been quiet longer than its 60 s: the relayer finds it silent.
        QCOMPARE(registry->due(Clock::steadyMs()).size(), 1);
        view.refresh();
        QCOMPARE(
            cell(model, "2222", AccountsView::StateColumn),
            QString("silent since %1").arg(t0.addSecs(-61).toLocalTime().toString("yyyy-MM-dd HH:mm:ss")));
        // The summary counts all three accounts and the single silent one.
        QCOMPARE(view.findChild<QLabel *>("lblAccountsSummary")->text(), QString("Accounts: 3, silent: 1"));
    }

    void relayerRowSaysWhenAccountsAreSilent()
    {
        Relayers page;
        page.resize(1300, 600);
        page.show();
        OutputSettings output;
        output.name = "Station";
        output.connection.type = ConnectionType::Tcp;
        output.connection.setTcpRemoteAddress("10.0.0.9");
        output.connection.tcpRemotePort = 3061;
        output.protocol.type = ProtocolType::Surgard;
        // The row belongs to relayer id 4, and setSilentAccounts and accountsClicked use that id,
        // not the row index.
        page.addRelayerRow(4, output, new InputTableModel(&page), "Station", "", true);
        QPushButton *button = accountsButton(page, 0);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QString("Accounts"));

        page.setSilentAccounts(4, 2);
        QCOMPARE(button->toolTip(), QString("Accounts, silent: 2"));
        page.setSilentAccounts(4, 0);
        QCOMPARE(button->toolTip(), QString("Accounts"));
        // With no silent accounts the button shows only its icon and no count.
        QCOMPARE(button->text(), QString());

        QSignalSpy asked(&page, &Relayers::accountsClicked);
        QVERIFY(GuiKit::click(button));
        QCOMPARE(asked.count(), 1);
        // The click reports the relayer id, 4, not row 0.
        QCOMPARE(asked.at(0).at(0).toInt(), 4);
    }

    // Silent accounts show on the row without hovering: the warning sign and
    // the count, in both languages and at the largest font, never cut off.
    void silentSignIsSeenOnTheRow_data()
    {
        QTest::addColumn<bool>("russian");
        QTest::addColumn<int>("pointSize");
        QTest::newRow("English, 10 pt") << false << 10;
        QTest::newRow("Russian, 12 pt") << true << 12;
        QTest::newRow("Russian, 20 pt") << true << 20;
    }
    void silentSignIsSeenOnTheRow()
    {
        QFETCH(bool, russian);
        QFETCH(int, pointSize);
        // The translator is installed only for the Russian rows. The scope guard removes it at
        // every exit, including an early return from a failed QVERIFY.
        QTranslator translator;
        if (russian) {
            QVERIFY(translator.load(":/i18n/Relayer_ru_RU.qm"));
            QCoreApplication::installTranslator(&translator);
        }
        const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        Relayers page;
        page.resize(1280, 700);
        page.show();
        QFont font = page.font();
        font.setPointSize(pointSize);
        // The font is set before the row is added, so the actions cell is sized with it.
        page.setTableFont(font);
        OutputSettings output;
        output.name = "Station";
        output.connection.type = ConnectionType::Tcp;
        output.connection.setTcpRemoteAddress("10.0.0.9");
        output.connection.tcpRemotePort = 3061;
        output.protocol.type = ProtocolType::Surgard;
        page.addRelayerRow(4, output, new InputTableModel(&page), "Station", "", true);
        QPushButton *button = accountsButton(page, 0);
        QVERIFY(button);
        // An icon's cacheKey identifies its image, so a different key shows the icon was replaced.
        const qint64 plainIcon = button->icon().cacheKey();

        page.setSilentAccounts(4, 4);
        QCOMPARE(button->text(), QString("4"));
        QVERIFY(button->icon().cacheKey() != plainIcon);
        // Our warning triangle, yellow: the white circle vanished on the white row.
        const QImage sign = button->icon().pixmap(20, 20).toImage();
        QVERIFY(!sign.isNull());
        // The pixel near the lower left of the 20 px sign must be yellowish: strong red, moderate
        // green, little blue.
        const QColor middle = sign.pixelColor(6, 15);
        QVERIFY2(middle.red() > 200 && middle.green() > 120 && middle.blue() < 100,
                 qPrintable(middle.name()));
        QCOMPARE(button->accessibleName(),
                 russian ? QString::fromUtf8("Объекты, без связи: 4") : QString("Accounts, silent: 4"));
        QVERIFY(button->isVisible());
        auto *view = page.findChild<QTableView *>("view");
        QWidget *actions = button->parentWidget();
        // The column width settles only after layout events, so the check is retried.
        QTRY_VERIFY(view->columnWidth(Relayers::ActionsColumn) >= actions->sizeHint().width());
        // Every button of the row lies inside the cell.
        for (QPushButton *b : actions->findChildren<QPushButton *>())
            QVERIFY2(b->geometry().right() < actions->width(), qPrintable(b->toolTip()));
    }

private:
    std::unique_ptr<GuiKit::Sandbox> sandbox;
};

// Widgets are shown, so QTEST_MAIN is used with a full QApplication.
QTEST_MAIN(tst_AccountsView)
#include "tst_AccountsView.moc"
