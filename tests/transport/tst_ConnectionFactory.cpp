/*
 * Checks ConnectionFactory::create for each transport type and role. The factory builds a
 * Connection parented to the given owner and writes a description whose first line names what it
 * opened. Each case then sends data through the new transport to show which side it plays: an
 * input listens on a free local port for a Device to reach it, and an output connects to a
 * LoopbackStation that answers "ok". Types the factory does not build give null and leave the
 * owner with no children.
 */
#include "core/RelayerTypes.h"
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/LoopbackStation.h"
#include "transport/Connection.h"
#include "transport/ConnectionFactory.h"

#include <QtTest>
#include <memory>

namespace {
// Timeout in milliseconds for each QTRY poll below.
constexpr int wait = 5000;
using Role = ConnectionFactory::Role;
} // namespace

// Role has to be a registered metatype before QTest can keep it in a data column and QFETCH can
// read it back.
Q_DECLARE_METATYPE(ConnectionFactory::Role)

// The role decides what a TCP or UDP transport is: an input's waits for its
// device, an output's reaches out to the station.
class tst_ConnectionFactory : public QObject
{
    Q_OBJECT
private slots:
    void roleDecidesThePeer_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("tcp input") << int(ConnectionType::Tcp) << Role::Input
                                   << "Opening TCP server. Setup settings:";
        QTest::newRow("tcp output") << int(ConnectionType::Tcp) << Role::Output
                                    << "Opening tcp connection. Setup settings:";
        QTest::newRow("udp input") << int(ConnectionType::Udp) << Role::Input
                                   << "Opening Udp connection. Setup settings:";
        QTest::newRow("udp output") << int(ConnectionType::Udp) << Role::Output
                                    << "Opening Udp connection. Setup settings:";
    }
    void roleDecidesThePeer()
    {
        QFETCH(int, type);
        QFETCH(Role, role);
        QFETCH(QString, firstLine);
        // The type travels through the data table as an int, so it is compared with
        // ConnectionType::Tcp here.
        const bool tcp = type == ConnectionType::Tcp;

        ConnectionSettings settings;
        settings.type = type;
        std::unique_ptr<LoopbackStation> station;
        quint16 inputPort = 0;
        if (role == Role::Input) {
            inputPort = tcp ? freeTcpPort() : freeUdpPort();
            settings.tcpLocalAddress = settings.udpLocalAddress = QStringLiteral("127.0.0.1");
            // Settings from older versions name the listening port only in the remote field.
            settings.tcpRemotePort = inputPort;
            settings.udpLocalPort = inputPort;
        } else {
            station = std::make_unique<LoopbackStation>(tcp ? LoopbackStation::Tcp : LoopbackStation::Udp);
            station->setPolicy(LoopbackStation::answer("ok"));
            settings.setTcpRemoteAddress(QStringLiteral("127.0.0.1"));
            settings.tcpRemotePort = station->port();
            settings.udpRemoteAddress = QStringLiteral("127.0.0.1");
            settings.udpRemotePort = station->port();
            settings.tcpLocalAddress = settings.udpLocalAddress = QStringLiteral("127.0.0.1");
        }

        QByteArray received; // outlives the transport that fills it
        QObject owner;
        QString description;
        // The description is filled through the out parameter. The owner becomes the transport's
        // parent, so the transport is deleted with the owner at the end of the test.
        Connection *transport = ConnectionFactory::create(settings, role, &owner, description);
        QVERIFY(transport);
        QCOMPARE(transport->parent(), &owner);
        // Only the first line of the description is compared, for example "Opening TCP server.
        // Setup settings:". The setting lines after it are not checked.
        QCOMPARE(description.section('\n', 0, 0), firstLine);
        connect(transport, &Connection::dataReceived, this,
                [&](const QByteArray &data) { received += data; });
        transport->connectToDevice();

        if (role == Role::Input) {
            Device device(tcp ? Device::Tcp : Device::Udp);
            QVERIFY(device.connectTo(inputPort));
            // Only TCP has connection state to wait for. A UDP input takes the datagram without
            // any prior connect.
            if (tcp)
                QTRY_VERIFY_WITH_TIMEOUT(transport->isConnected(), wait);
            QVERIFY(device.send("hello"));
            QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("hello"), wait);
            // The reply back to the device is checked on TCP only.
            if (tcp) {
                transport->writeData("ok");
                QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray("ok"), wait);
            }
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(transport->isConnected(), wait);
            transport->writeData("hello");
            QTRY_COMPARE_WITH_TIMEOUT(station->payloads(), QList<QByteArray>{"hello"}, wait);
            // The station's "ok" answer must come back through dataReceived, which shows that the
            // output both writes and reads.
            QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("ok"), wait);
        }
    }

    void unknownTypeBuildsNothing()
    {
        // Each of these types must give null for both roles.
        for (int type : {0, 4, -1}) {
            ConnectionSettings settings;
            settings.type = type;
            QObject owner;
            QString description;
            QVERIFY(!ConnectionFactory::create(settings, Role::Input, &owner, description));
            QVERIFY(!ConnectionFactory::create(settings, Role::Output, &owner, description));
            // An empty child list shows that no half-built object was left parented to the owner.
            QVERIFY(owner.children().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_ConnectionFactory)
#include "tst_ConnectionFactory.moc"
