/*
 * Checks the value records and helpers the relayer core shares: event id numbering, defaults,
 * labels, clamped settings, bounded text fields, metatype registration and protocol naming. Qt
 * Test runs the slots in declaration order, and the first slot relies on that, since it expects
 * the very first ids taken in the process. The thread slot's lower bound of 3 likewise assumes the
 * first slot already took 1 and 2.
 */
#include "core/ConnectionLabel.h"
#include "core/EventId.h"
#include "core/GeneralData.h"
#include "core/InputSettings.h"
#include "core/MetaTypes.h"
#include "core/OutputSettings.h"
#include "core/RelayerTypes.h"

#include <QtTest>
#include <set>
#include <thread>

class tst_SharedRecords : public QObject
{
    Q_OBJECT
private slots:
    // Must run first: nothing else in this process takes ids before it.
    void firstEventIdIsOneAndIdsAreConsecutive()
    {
        QCOMPARE(takeEventId(), quint64(1));
        QCOMPARE(takeEventId(), quint64(2));
    }

    void eventIdsAreUniqueAcrossThreads()
    {
        // Four threads take 20000 ids each; each thread fills only its own vector, so the test
        // itself needs no lock.
        constexpr int perThread = 20000;
        std::vector<std::vector<quint64>> taken(4);
        std::vector<std::thread> threads;
        for (auto &v : taken)
            threads.emplace_back([&v] {
                for (int i = 0; i < perThread; ++i)
                    v.push_back(takeEventId());
            });
        for (auto &t : threads)
            t.join();
        std::set<quint64> all;
        for (const auto &v : taken) {
            // Ids one thread takes must rise; the set then drops duplicates, so a size of 80000
            // proves no id was handed out twice.
            QVERIFY(std::is_sorted(v.begin(), v.end()));
            all.insert(v.begin(), v.end());
        }
        QCOMPARE(all.size(), size_t(4 * perThread));
        QVERIFY(*all.begin() >= 3);
    }

    void generalDataDefaultsSurviveCopy()
    {
        GeneralData a;
        GeneralData b = a;
        QCOMPARE(b.receiverText(), QByteArray("00"));
        QCOMPARE(b.line, '0');
        QCOMPARE(b.account, QByteArray("000000"));
        QCOMPARE(b.qualifier, '0');
        QCOMPARE(b.eventCodeText(), QByteArray("000"));
        QCOMPARE(b.groupText(), QByteArray("00"));
        QCOMPARE(b.zoneText(), QByteArray("000"));
        QCOMPARE(b.eventId, quint64(0));
        // A copy compares equal, and changing only the zone makes them differ, so equality covers
        // the zone.
        QCOMPARE(a, b);
        b.setZone("015");
        QVERIFY(a != b);
    }

    void connectionLabel_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("named") << 2 << "Panel A" << QByteArray("2 (Panel A)");
        // A name of only spaces gives the bare id, yet the untrimmed row shows that a name that is
        // kept is printed with its spaces.
        QTest::newRow("blank") << 0 << "   " << QByteArray("0");
        QTest::newRow("empty") << 7 << "" << QByteArray("7");
        QTest::newRow("untrimmed") << 5 << " A " << QByteArray("5 ( A )");
        // The expected label is a byte array holding the name in UTF-8.
        QTest::newRow("utf8") << 1 << QString::fromUtf8("Пульт") << QString::fromUtf8("1 (Пульт)").toUtf8();
    }
    void connectionLabel()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(QByteArray, label);
        QCOMPARE(::connectionLabel(id, name), label);
    }

    void outputSettingsClampLengthAndShift_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("effectiveLength");
        QTest::addColumn<int>("effectiveShift");
        // Shifts beyond plus or minus 99999999 are clamped to that bound; lengths of 5 and 0
        // become 6 while 8 passes unchanged.
        QTest::newRow("valid") << 8 << -5 << 8 << -5;
        QTest::newRow("length 5") << 5 << 0 << 6 << 0;
        QTest::newRow("length 0") << 0 << 0 << 6 << 0;
        QTest::newRow("shift too big") << 4 << 123456789 << 4 << 99999999;
        QTest::newRow("shift too small") << 6 << -123456789 << 6 << -99999999;
    }
    void outputSettingsClampLengthAndShift()
    {
        QFETCH(int, length);
        QFETCH(int, shift);
        OutputSettings s;
        s.accountNumberLength = length;
        s.objectNumberShift = shift;
        QTEST(s.effectiveAccountNumberLength(), "effectiveLength");
        QTEST(s.effectiveObjectNumberShift(), "effectiveShift");
    }

    void fixedTextFieldsStayTerminated()
    {
        ConnectionSettings c;
        c.setPortName(QString(150, QLatin1Char('x')));
        QCOMPARE(c.portNameText().size(), 99);
        // A two-byte character straddling the limit is dropped whole, not cut.
        c.setPortName(QString(98, QLatin1Char('a')) + QString::fromUtf8("é"));
        // 98 one-byte letters plus é, two bytes in UTF-8, make 100 bytes, one past the 99 kept, so
        // the é goes and 98 letters remain.
        QCOMPARE(c.portNameText(), QString(98, QLatin1Char('a')));
        c.setTcpRemoteAddress("127.0.0.5");
        QCOMPARE(c.tcpRemoteAddressText(), QString("127.0.0.5"));
        ConnectionSettings copy = c;
        QCOMPARE(copy, c);
    }

    void recordsTravelThroughQueuedCallsByName()
    {
        registerRelayerMetaTypes();
        // The second call must leave the registration usable.
        registerRelayerMetaTypes(); // idempotent
        // Each name, namespaced ones included, must resolve through QMetaType::type, since queued
        // calls find a type by that name.
        for (const char *name :
             {"GeneralData", "InConnection::InputSettings", "OutConnection::OutputSettings",
              "Connection::ConnectionSettings", "Protocol::ProtocolSettings", "quint64"})
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);

        InputSettings in;
        in.name = "Panel";
        in.connection.type = ConnectionType::Udp;
        in.protocol.type = ProtocolType::Dc09;
        int called = -1;
        in.eventCallback = [&called](int code) { called = code; };
        QVariant v = QVariant::fromValue(in);
        InputSettings back = v.value<InputSettings>();
        QCOMPARE(back.name, QString("Panel"));
        QCOMPARE(back.connection.type, int(ConnectionType::Udp));
        // eventCallback survives the trip through QVariant and still reaches the lambda's captured
        // variable, which receives the enum value as 3.
        back.eventCallback(RelayerEvent::ProtocolUnknown);
        QCOMPARE(called, 3);
    }

    void protocolNamesFollowTypeOrder()
    {
        QCOMPARE(protocolNames(), QStringList({"None", "Surgard", "DC-09", "Egida", "Ademco685"}));
        // Names are indexed by ProtocolType, so Dc09 picks the third entry.
        QCOMPARE(protocolNames().at(ProtocolType::Dc09), QString("DC-09"));
    }
};

QTEST_GUILESS_MAIN(tst_SharedRecords)
#include "tst_SharedRecords.moc"
