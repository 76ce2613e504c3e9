/*
 * Runs relayerd as a separate process with one encrypted DC-09 UDP input and one encrypted DC-09
 * UDP output, and feeds it events from two simulated devices on different local addresses.
 * stationAck answers each forwarded event with an encrypted receipt built from that event's
 * header. Each device must get exactly one receipt that checks out under the device key for its
 * own sequence and account. decoded() decrypts what the station received with the station key, so
 * relayerd must have re-encrypted each event with the output's key. Devices send only after the
 * program log reports the UDP input bound.
 */
#include "RelayerdKit.h"
#include "core/Clock.h"
#include "protocol/Protocol_DC_09.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace RelayerdKit;

namespace {
const QByteArray deviceKey = "000102030405060708090A0B0C0D0E0F";
const QByteArray stationKey = "F0E0D0C0B0A090807060504030201000";

QByteArray encryptedEvent(quint16 sequence, const QByteArray &account)
{
    return encryptedDc09Event(sequence, account, deviceKey);
}

// The station answers every encrypted event with "*ACK" and a fresh timestamp.
LoopbackStation::Reply stationAck(const QByteArray &frame)
{
    // Group 1 is the sequence, group 2 the optional R receiver plus the L line, and group 3 the
    // account; "*ADM-CID"0011L0#1111[ yields 0011, L0 and 1111.
    static const QRegularExpression header(R"("\*ADM-CID"(\d{4})((?:R[0-9A-F]+)?L[0-9A-F]+)#([0-9A-F]+)\[)");
    const auto m = header.match(QString::fromLatin1(frame));
    if (!m.hasMatch())
        return {};
    // The encrypted part starts with "]" and holds only a timestamp, encrypted with the station
    // key, the key relayerd's output is configured with.
    const QByteArray text =
        Protocol_DC_09::encrypt("]" + Protocol_DC_09::timestampText(Clock::nowUtc()), stationKey);
    return {Protocol_DC_09::frame("\"*ACK\"" + m.captured(1).toLatin1() + m.captured(2).toLatin1() + "#" +
                                  m.captured(3).toLatin1() + "[" + text),
            false};
}

// Whether `frame` is a valid positive receipt for `sequence` and `account` under the device's key.
bool isValidAck(const QByteArray &frame, quint16 sequence, const QByteArray &account)
{
    Protocol_DC_09 judge;
    judge.setKey(deviceKey);
    QDateTime stationTime;
    // Only ReceiptAck counts as valid; the station time written into stationTime is not checked.
    return judge.parseReceipt(frame, sequence, account, true, stationTime) == Protocol_DC_09::ReceiptAck;
}

GeneralData decoded(const QByteArray &frame)
{
    Protocol_DC_09 codec;
    codec.setKey(stationKey);
    QSignalSpy spy(&codec, &Protocol::getGeneralDataSignal);
    codec.toProtocolData(frame);
    // If the codec emits no data, for instance when decryption fails, a default GeneralData is
    // returned and its account cannot match the expected list.
    return spy.isEmpty() ? GeneralData() : spy.first().first().value<GeneralData>();
}
} // namespace

// relayerd as a black box: encrypted DC-09 devices on UDP, an encrypted DC-09 station on UDP.
class tst_RelayerdDc09 : public QObject
{
    Q_OBJECT

private slots:
    void twoDevicesOnOneUdpInputEachGetTheirAck()
    {
        LoopbackStation station(LoopbackStation::Udp);
        QVERIFY(station.isListening());
        station.setPolicy(stationAck);
        const quint16 port = freeUdpPort();
        Daemon d;
        QVERIFY(
            d.writeConfig({relayer(1, udpOutput(station.port(), 2, QString::fromLatin1(stationKey)),
                                   "1,3,5,0,0,0,6,0", {udpInput(port, 2, QString::fromLatin1(deviceKey))})}));
        d.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            d.programLog().contains(QStringLiteral("UDP bound to 127.0.0.1:%1").arg(port).toLatin1()),
            longWait);

        Device a(Device::Udp);
        Device b(Device::Udp, QHostAddress("127.0.0.2"));
        QVERIFY(a.connectTo(port));
        QVERIFY(b.connectTo(port));
        const QByteArray fromA = encryptedEvent(11, "1111");
        const QByteArray fromB = encryptedEvent(22, "2222");
        QVERIFY(fromA.contains("\"*ADM-CID\"0011"));
        QVERIFY(a.send(fromA));
        QVERIFY(b.send(fromB));

        QTRY_COMPARE_WITH_TIMEOUT(a.datagrams().size(), 1, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.datagrams().size(), 1, longWait);
        QVERIFY2(isValidAck(a.datagrams().first(), 11, "1111"), a.datagrams().first().constData());
        QVERIFY2(isValidAck(b.datagrams().first(), 22, "2222"), b.datagrams().first().constData());
        // A's receipt must fail when checked against B's sequence and account, so receipts are
        // bound to the event they answer.
        QVERIFY(!isValidAck(a.datagrams().first(), 22, "2222"));

        // The station got both events encrypted with its own key.
        QCOMPARE(station.messages().size(), 2);
        QList<QByteArray> accounts;
        for (const QByteArray &frame : station.payloads()) {
            QVERIFY2(frame.contains("\"*ADM-CID\""), frame.constData());
            accounts << decoded(frame).account;
        }
        std::sort(accounts.begin(), accounts.end());
        // Sorted because the arrival order at the station is not fixed; the station sees each
        // four-digit account as six digits, 1111 becoming 001111.
        QCOMPARE(accounts, (QList<QByteArray>{"001111", "002222"}));

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
        // Nothing more for either device: one receipt per event.
        QCOMPARE(a.datagrams().size(), 1);
        QCOMPARE(b.datagrams().size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdDc09)
#include "tst_RelayerdDc09.moc"
