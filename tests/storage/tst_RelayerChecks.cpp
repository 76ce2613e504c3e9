#include "core/RelayerTypes.h"
#include "storage/RelayerChecks.h"
#include "support/RecordBuilder.h"

#include <QtTest>

using namespace RecordBuilder;

namespace {
// Builds an input record from its connection, protocol and name only; other fields keep their
// defaults.
InputRecord input(const ConnectionSettings &c, const ProtocolSettings &p = protocol(ProtocolType::Surgard),
                  const QString &name = QStringLiteral("Panel"))
{
    InputRecord in;
    in.settings.name = name;
    in.settings.connection = c;
    in.settings.protocol = p;
    return in;
}

// A relayer that can run: TCP output to a station, one TCP input.
RelayerRecord relayer(int id, const QVector<InputRecord> &inputs = {input(tcp("0.0.0.0", 6001))})
{
    RelayerRecord r;
    r.id = id;
    r.output.name = QStringLiteral("Station");
    r.output.connection = tcp("0.0.0.0", 0, "10.0.0.5", 5000);
    r.output.protocol = protocol(ProtocolType::Surgard);
    r.inputs = inputs;
    // Marks the relayer to be started, the state these run checks apply to.
    r.launch = true;
    return r;
}

// 32 hexadecimal digits, one of the lengths the DC-09 key rule accepts.
const QByteArray goodKey = "00112233445566778899AABBCCDDEEFF";
} // namespace

// Lets a RelayerRecord travel in a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(RelayerRecord)

// The rules that decide whether a relayer can run, as the service and the
// desktop program's forms apply them.
class tst_RelayerChecks : public QObject
{
    Q_OBJECT
private slots:
    void connectionsClash_data()
    {
        QTest::addColumn<ConnectionSettings>("a");
        QTest::addColumn<bool>("aIsInput");
        QTest::addColumn<ConnectionSettings>("b");
        QTest::addColumn<bool>("bIsInput");
        QTest::addColumn<bool>("clash");
        // Names for the role column, so each row reads as connection, role, connection, role,
        // expected result.
        const bool in = true;
        const bool out = false;
        QTest::newRow("tcp same address and port")
            << tcp("127.0.0.1", 6000) << in << tcp("127.0.0.1", 6000) << in << true;
        QTest::newRow("tcp any overlaps one")
            << tcp("0.0.0.0", 6000) << in << tcp("10.1.1.1", 6000) << in << true;
        QTest::newRow("tcp one overlaps any")
            << tcp("10.1.1.1", 6000) << in << tcp("0.0.0.0", 6000) << in << true;
        QTest::newRow("tcp other port") << tcp("0.0.0.0", 6000) << in << tcp("0.0.0.0", 6001) << in << false;
        QTest::newRow("tcp other addresses")
            << tcp("127.0.0.1", 6000) << in << tcp("10.1.1.1", 6000) << in << false;
        // Port 0 means no fixed port, so two such connections never clash.
        QTest::newRow("tcp port 0 never") << tcp("0.0.0.0", 0) << in << tcp("0.0.0.0", 0) << in << false;
        // An input whose local port is 0 listens on the port in its remote field, here 6000, and
        // so clashes with another listener on 6000.
        QTest::newRow("tcp input listens on its port when the local one is 0")
            << tcp("0.0.0.0", 0, "", 6000) << in << tcp("0.0.0.0", 6000) << in << true;
        QTest::newRow("tcp input and an output bound to its port")
            << tcp("0.0.0.0", 6000) << in << tcp("127.0.0.1", 6000, "10.0.0.5", 5000) << out << true;
        // An output's remote port belongs to the station, so it takes no local port and cannot
        // clash with an input.
        QTest::newRow("tcp output's remote port is no listening port")
            << tcp("0.0.0.0", 5000) << in << tcp("0.0.0.0", 0, "10.0.0.5", 5000) << out << false;
        // The input still listens on 5000 through its remote field, but the output's local port is
        // 0, so the two share nothing.
        QTest::newRow("tcp output with local port 0 and an input listening on its port")
            << tcp("0.0.0.0", 0, "", 5000) << in << tcp("0.0.0.0", 0, "10.0.0.1", 5000) << out << false;
        QTest::newRow("udp output with local port 0 and an input on port 0")
            << udp("0.0.0.0", 0) << in << udp("0.0.0.0", 0, "10.0.0.5", 9000) << out << false;
        // Two outputs clash only when every field matches; a different station address alone keeps
        // them apart.
        QTest::newRow("tcp outputs, all equal") << tcp("0.0.0.0", 0, "10.0.0.5", 5000) << out
                                                << tcp("0.0.0.0", 0, "10.0.0.5", 5000) << out << true;
        QTest::newRow("tcp outputs to other stations") << tcp("0.0.0.0", 0, "10.0.0.5", 5000) << out
                                                       << tcp("0.0.0.0", 0, "10.0.0.6", 5000) << out << false;
        QTest::newRow("udp same") << udp("0.0.0.0", 7000) << in << udp("0.0.0.0", 7000) << in << true;
        QTest::newRow("udp any overlaps one")
            << udp("192.168.0.2", 7000) << in << udp("0.0.0.0", 7000) << in << true;
        QTest::newRow("udp port 0 never") << udp("0.0.0.0", 0) << in << udp("0.0.0.0", 0) << in << false;
        QTest::newRow("udp input and output on one local port")
            << udp("0.0.0.0", 7000) << in << udp("0.0.0.0", 7000, "10.0.0.5", 9000) << out << true;
        QTest::newRow("udp outputs, all equal") << udp("0.0.0.0", 7000, "10.0.0.5", 9000) << out
                                                << udp("0.0.0.0", 7000, "10.0.0.5", 9000) << out << true;
        QTest::newRow("udp outputs to other stations")
            << udp("0.0.0.0", 7000, "10.0.0.5", 9000) << out << udp("0.0.0.0", 7000, "10.0.0.6", 9000) << out
            << false;
        // TCP and UDP ports are separate spaces, so the same number in each is no clash.
        QTest::newRow("tcp and udp on one port")
            << tcp("0.0.0.0", 7000) << in << udp("0.0.0.0", 7000) << in << false;
        // COM ports clash by name whatever the roles, but an empty name never clashes.
        QTest::newRow("com same name") << com("/dev/ttyS0") << in << com("/dev/ttyS0") << out << true;
        QTest::newRow("com outputs, same name")
            << com("/dev/ttyS0") << out << com("/dev/ttyS0") << out << true;
        QTest::newRow("com other name") << com("/dev/ttyS0") << in << com("/dev/ttyS1") << in << false;
        QTest::newRow("com without a name") << com("") << in << com("") << in << false;
    }
    void connectionsClash()
    {
        QFETCH(ConnectionSettings, a);
        QFETCH(bool, aIsInput);
        QFETCH(ConnectionSettings, b);
        QFETCH(bool, bIsInput);
        QFETCH(bool, clash);
        // Maps the boolean columns onto the roles the function takes.
        const auto role = [](bool input) { return input ? ConnectionRole::Input : ConnectionRole::Output; };
        QCOMPARE(RelayerChecks::connectionsClash(a, role(aIsInput), b, role(bIsInput)), clash);
        // The swapped call must give the same answer.
        QCOMPARE(RelayerChecks::connectionsClash(b, role(bIsInput), a, role(aIsInput)), clash);
    }

    void problems_data()
    {
        QTest::addColumn<RelayerRecord>("record");
        QTest::addColumn<QStringList>("expected");
        // The unchanged helper relayer must produce no problems at all.
        QTest::newRow("can run") << relayer(1) << QStringList();

        // The same record is edited from row to row; each row keeps the copy streamed into it, so
        // later edits do not change earlier rows.
        RelayerRecord r = relayer(2);
        r.output.connection = tcp("0.0.0.0", 0, "", 5000);
        QTest::newRow("output without station")
            << r
            << QStringList{"relayer 2 (Station): the output has no station address and port to connect to."};

        // The station addresses the form refuses: the file is held to the
        // same rule.
        const QString noStation = QStringLiteral(
            "relayer 2 (Station): the output has the station address '%1', which is not a station's IPv4 "
            "address (four numbers 0-255 without leading zeros, not 0.0.0.0).");
        // Each refused address is tried on a TCP and a UDP output, and both give the same sentence
        // with the address filled in.
        for (const char *address : {"0.0.0.0", "999.1.1.1", "010.1.1.1", "10.0.0", "station.example"}) {
            r.output.connection = tcp("0.0.0.0", 0, address, 5000);
            QTest::addRow("tcp output to %s", address) << r << QStringList{noStation.arg(address)};
            r.output.connection = udp("0.0.0.0", 0, address, 5000);
            QTest::addRow("udp output to %s", address) << r << QStringList{noStation.arg(address)};
        }
        // A remote port of 0 counts as no station: TCP says "connect to", while UDP below says "IP
        // address" and "send to".
        r.output.connection = tcp("0.0.0.0", 0, "10.0.0.5", 0);
        QTest::newRow("tcp output to port 0")
            << r
            << QStringList{"relayer 2 (Station): the output has no station address and port to connect to."};
        r.output.connection = udp("0.0.0.0", 0, "10.0.0.5", 0);
        QTest::newRow("udp output to port 0")
            << r
            << QStringList{"relayer 2 (Station): the output has no station IP address and port to send to."};
        // The broadcast address passes as a station address, so a UDP output may send to it.
        r.output.connection = udp("0.0.0.0", 0, "255.255.255.255", 5000);
        QTest::newRow("udp output to the broadcast address") << r << QStringList();

        // Input 0 has no TCP port to listen on, and input 1 has the unknown protocol 3; problems
        // come in input order, each tagged with the input's index and name.
        r = relayer(3, {input(tcp("0.0.0.0", 0)), input(udp("0.0.0.0", 7000), protocol(3), "Door")});
        QTest::newRow("input problems")
            << r
            << QStringList{
                   "relayer 3 (Station), input 0 (Panel) has no TCP port to listen on.",
                   "relayer 3 (Station), input 1 (Door) has protocol 3; only 1 (Surgard) and 2 (DC-09) "
                   "can run."};

        // "12345" is five digits, short of every accepted key length.
        r = relayer(4);
        r.output.connection = udp("0.0.0.0", 0, "10.0.0.5", 5000);
        r.output.protocol = protocol(ProtocolType::Dc09, "12345");
        QTest::newRow("short key") << r
                                   << QStringList{"relayer 4 (Station): the output has a DC-09 key that is "
                                                  "not 32, 48 or 64 hexadecimal digits."};

        // The input has a valid DC-09 key, so the unknown output type 7 is the only fault.
        r = relayer(5, {input(udp("0.0.0.0", 7000), protocol(ProtocolType::Dc09, goodKey))});
        r.output.connection.type = 7;
        QTest::newRow("unknown output type")
            << r
            << QStringList{
                   "relayer 5 (Station): the output has connection type 7; it must be 1 (COM port), 2 "
                   "(TCP) or 3 (UDP)."};

        // Key errors are set directly as if decryption had failed; each error's text appears in
        // parentheses after the fixed sentence, first the output's, then the input's.
        r = relayer(6, {input(udp("0.0.0.0", 7000), protocol(ProtocolType::Dc09))});
        r.output.protocol = protocol(ProtocolType::Dc09);
        r.outputKeyError = "invalid padding";
        r.inputs[0].keyError = "this user has no session key";
        QTest::newRow("keys that could not be decrypted")
            << r
            << QStringList{
                   "relayer 6 (Station): the DC-09 key cannot be decrypted with this installation's "
                   "session key (invalid padding).",
                   "relayer 6 (Station), input 0 (Panel): the DC-09 key cannot be decrypted with this "
                   "installation's session key (this user has no session key)."};

        // Only a DC-09 connection has a key to lose.
        r = relayer(7);
        // The output is Surgard, so its key error must be ignored.
        r.outputKeyError = "invalid padding";
        QTest::newRow("key error of a Surgard output") << r << QStringList();

        // With a read error on record, a port of 0 is reported as that invalid value instead of as
        // a missing port; each error text gets the relayer or input prefix and a closing full
        // stop.
        r = relayer(8, {input(tcp("0.0.0.0", 0))});
        r.output.connection.tcpRemotePort = 0;
        r.outputReadErrors << "has \"remote_port\" 1e+300, which is not a valid port";
        r.inputs[0].readErrors << "has \"local_port\" 2.5, which is not a valid port";
        QTest::newRow("values that are no port, not missing ports")
            << r
            << QStringList{
                   "relayer 8 (Station): the output has \"remote_port\" 1e+300, which is not a valid port.",
                   "relayer 8 (Station), input 0 (Panel) has \"local_port\" 2.5, which is not a valid "
                   "port."};

        r = relayer(9, {input(tcp("0.0.0.0", 6001)), input(tcp("127.0.0.1", 6001), protocol(1), "Twin"),
                        input(com("/dev/ttyS0"), protocol(1), "Serial"),
                        input(com("/dev/ttyS0"), protocol(1), "Serial twin")});
        QTest::newRow("inputs of one relayer clash")
            << r
            << QStringList{
                   "relayer 9 (Station), input 1 (Twin) uses TCP port 6001, which relayer 9 (Station), "
                   "input 0 (Panel) uses too.",
                   "relayer 9 (Station), input 3 (Serial twin) uses the COM port /dev/ttyS0, which "
                   "relayer 9 (Station), input 2 (Serial) uses too."};
    }
    void problems()
    {
        QFETCH(RelayerRecord, record);
        // An empty list of other relayers, so only the record's own rules and its inputs among
        // themselves are checked.
        QTEST(RelayerChecks::problems(record, {}), "expected");
    }

    // The address rule of the forms' address fields and of the file.
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ipV4");
        QTest::addColumn<bool>("station");
        QTest::newRow("station") << "192.168.0.10" << true << true;
        QTest::newRow("highest numbers") << "255.255.255.255" << true << true;
        QTest::newRow("any") << "0.0.0.0" << true << false;
        QTest::newRow("number above 255") << "999.1.1.1" << false << false;
        QTest::newRow("256") << "10.0.0.256" << false << false;
        // A number written with a leading zero is refused, and so is "00" in the next row.
        QTest::newRow("leading zero") << "010.1.1.1" << false << false;
        QTest::newRow("zero written twice") << "10.00.1.1" << false << false;
        QTest::newRow("three numbers") << "10.0.1" << false << false;
        QTest::newRow("five numbers") << "10.0.1.1.1" << false << false;
        QTest::newRow("empty number") << "10..1.1" << false << false;
        QTest::newRow("four digits") << "1000.0.1.1" << false << false;
        QTest::newRow("sign") << "+1.0.1.1" << false << false;
        QTest::newRow("IPv6") << "::1" << false << false;
        QTest::newRow("host name") << "localhost" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void addresses()
    {
        QFETCH(QString, text);
        QTEST(RelayerChecks::isIpV4Address(text), "ipV4");
        QTEST(RelayerChecks::isStationAddress(text), "station");
    }

    // The keys the page marks "Not runnable" are those the checks report.
    void keyFaults()
    {
        // Input 1 is Surgard, so its key error must not become a fault; faults come output first,
        // then inputs in order, each naming who is affected.
        RelayerRecord r = relayer(6, {input(udp("0.0.0.0", 7000), protocol(ProtocolType::Dc09)),
                                      input(udp("0.0.0.0", 7001), protocol(ProtocolType::Surgard), "Door")});
        r.output.protocol = protocol(ProtocolType::Dc09);
        r.outputKeyError = "invalid padding";
        r.inputs[0].keyError = "no session key";
        r.inputs[1].keyError = "ignored for Surgard";
        const QVector<RelayerChecks::KeyFault> faults = RelayerChecks::keyFaults(r);
        QCOMPARE(faults.size(), 2);
        QCOMPARE(faults.at(0).who, QStringLiteral("relayer 6 (Station)"));
        QCOMPARE(faults.at(0).error, QStringLiteral("invalid padding"));
        QCOMPARE(faults.at(1).who, QStringLiteral("relayer 6 (Station), input 0 (Panel)"));
        QCOMPARE(faults.at(1).error, QStringLiteral("no session key"));

        // With the output switched to Surgard and input 0's error cleared, no DC-09 connection has
        // a key error left.
        r.output.protocol = protocol(ProtocolType::Surgard);
        r.inputs[0].keyError.clear();
        QVERIFY(RelayerChecks::keyFaults(r).isEmpty());
    }

    // A relayer is checked against the relayers beside it; itself among them
    // (an edited record against the stored list) is no clash.
    void clashesWithOthers()
    {
        const RelayerRecord first = relayer(1, {input(tcp("0.0.0.0", 6001)), input(udp("0.0.0.0", 7001))});
        const RelayerRecord udpTwin =
            relayer(2, {input(tcp("0.0.0.0", 6002)), input(udp("127.0.0.1", 7001), protocol(1), "Twin")});
        QCOMPARE(
            RelayerChecks::problems(udpTwin, {first}),
            QStringList{"relayer 2 (Station), input 1 (Twin) uses UDP port 7001, which relayer 1 (Station), "
                        "input 1 (Panel) uses too."});
        // Checked without other relayers, the same record has no problems.
        QCOMPARE(RelayerChecks::problems(udpTwin, {}), QStringList());

        RelayerRecord edited = first;
        // The edit moves the TCP port to 6009; id 1 matches the stored first, which is skipped, so
        // the only clash left is the UDP one with relayer 2.
        edited.inputs[0].settings.connection.tcpLocalPort = 6009;
        QCOMPARE(
            RelayerChecks::problems(edited, {first, udpTwin}),
            QStringList{"relayer 1 (Station), input 1 (Panel) uses UDP port 7001, which relayer 2 (Station), "
                        "input 1 (Twin) uses too."});
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(tst_RelayerChecks)
#include "tst_RelayerChecks.moc"
