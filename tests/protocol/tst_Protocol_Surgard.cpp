/*
 * Exercises the Surgard codec, which turns DC4-terminated lines into GeneralData events and builds
 * lines back from a SurgardData record. Each test feeds toProtocolData or fromProtocolData and
 * watches the codec's signals with QSignalSpy: getGeneralDataSignal for accepted events,
 * receiptResponseSignal for ACK or NAK bytes, linkTestSignal for receiver heartbeats, and
 * fromProtocolDataSignal for built lines. Diagnostics go to the log handler when one is installed,
 * and otherwise to the "logger" and journal spdlog sinks that LogCapture records. Each data-driven
 * test pairs a _data function with a same-named test that fetches its columns.
 */
#include "protocol/Protocol_Surgard.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Appends the DC4 terminator (0x14) that the codec requires. Because it takes a C string, any text
// with an embedded NUL must be built another way.
QByteArray framed(const char *text)
{
    return QByteArray(text) + char(0x14);
}
} // namespace

class tst_Protocol_Surgard : public QObject
{
    Q_OBJECT
private slots:
    // Layout of "5011 181234E13001015": '5', receiver "01", line '1', separator ' ', format "18",
    // account "1234", qualifier 'E', event "130", group "01", zone "015", then DC4. An account of
    // 4, 6 or 8 characters gives 21, 23 or 25 bytes. The last row's format "77" is accepted as
    // well, so the format's value is not compared.
    void parsesEveryAccountWidth_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QByteArray>("receiver");
        QTest::addColumn<char>("line");
        QTest::addColumn<char>("qualifier");
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QByteArray>("group");
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("21 bytes") << framed("5011 181234E13001015") << QByteArray("1234") << QByteArray("01")
                                  << '1' << 'E' << QByteArray("130") << QByteArray("01") << QByteArray("015");
        QTest::newRow("23 bytes") << framed("5022 18123456R60202999") << QByteArray("123456")
                                  << QByteArray("02") << '2' << 'R' << QByteArray("602") << QByteArray("02")
                                  << QByteArray("999");
        QTest::newRow("25 bytes") << framed("5993 18ABCDEF12340100000") << QByteArray("ABCDEF12")
                                  << QByteArray("99") << '3' << '3' << QByteArray("401") << QByteArray("00")
                                  << QByteArray("000");
        // Fields are taken as they stand, letters included.
        QTest::newRow("letters kept")
            << framed("5011 771234EX3Y01AB5") << QByteArray("1234") << QByteArray("01") << '1' << 'E'
            << QByteArray("X3Y") << QByteArray("01") << QByteArray("AB5");
    }
    // One message yields exactly one event, with every field cut out by position. eventId is
    // expected to stay zero.
    void parsesEveryAccountWidth()
    {
        QFETCH(QByteArray, message);
        Protocol_Surgard codec;
        QSignalSpy spy(&codec, &Protocol_Surgard::getGeneralDataSignal);
        codec.toProtocolData(message);
        QCOMPARE(spy.count(), 1);
        const auto g = spy.at(0).at(0).value<GeneralData>();
        QTEST(g.account, "account");
        QTEST(g.receiverText(), "receiver");
        QTEST(g.line, "line");
        QTEST(g.qualifier, "qualifier");
        QTEST(g.eventCodeText(), "event");
        QTEST(g.groupText(), "group");
        QTEST(g.zoneText(), "zone");
        QCOMPARE(g.eventId, quint64(0));
    }

    // Accounts of 3 and 9 characters give 20 and 26 bytes, outside the three accepted lengths. An
    // empty message reports the missing DC4, while a lone DC4 reports invalid data, so the
    // terminator is checked before the length. The leading space in notValid is part of the exact
    // text matched.
    void rejectsBadMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("diagnostic");
        const QString notValid = " Byte array data is not valid to protocol Surgard";
        const QString noDc4 = "Protocol Surgard: received message must end with DC4 (0x14)";
        QTest::newRow("20 bytes") << framed("5011 18123E13001015") << notValid;
        QTest::newRow("26 bytes") << framed("5011 18123456789E13001015") << notValid;
        QTest::newRow("ends in CR") << QByteArray("5011 18123456E1300101\r") << noDc4;
        QTest::newRow("empty") << QByteArray() << noDc4;
        QTest::newRow("only DC4") << framed("") << notValid;
    }
    void rejectsBadMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, diagnostic);
        LogCapture log;
        Protocol_Surgard codec;
        // A valid message is parsed first, so the check at the end can show that a bad message
        // leaves the stored account "1234" in place rather than clearing it.
        codec.toProtocolData(framed("5011 181234E13001015"));
        QSignalSpy spy(&codec, &Protocol_Surgard::getGeneralDataSignal);
        codec.toProtocolData(message);
        QCOMPARE(spy.count(), 0);
        // Without a handler the diagnostic goes to both logs at warn.
        QCOMPARE(log.countExact(diagnostic, "logger", spdlog::level::warn), 1);
        QCOMPARE(log.countExact(diagnostic, Log::journalName, spdlog::level::warn), 1);
        // The previous record is untouched.
        QCOMPARE(codec.data().account, QByteArray("1234"));
    }

    // Receiver heartbeats want an answer but are no event; a line without an
    // account is refused with NAK rather than reaching the station.
    void supervisionAndBlankAccounts_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("linkTests");
        QTest::addColumn<QByteArray>("receipt"); // sent by the codec itself
        QTest::addColumn<int>("events");
        // NAK is the codec's refusal byte. The receipt column holds what the codec is expected to
        // emit on its own.
        const QByteArray nak(1, Protocol_Surgard::NAK);
        // '1', receiver "01", line '1', eleven blanks, '@' at index 15, four blanks and DC4 make
        // 4+11+1+4+1 = 21 bytes, which the next line checks.
        const QByteArray heartbeat = "1011" + QByteArray(11, ' ') + "@" + QByteArray(4, ' ') + char(0x14);
        QCOMPARE(heartbeat.size(), 21);
        QVERIFY(Protocol_Surgard::isHeartbeat(heartbeat));
        QTest::newRow("heartbeat") << heartbeat << 1 << QByteArray() << 0;
        QTest::newRow("heartbeat, receiver 02 line 3")
            << QByteArray(heartbeat).replace(1, 3, "023") << 1 << QByteArray() << 0;
        // With '@' at index 16 the shape no longer matches. The line is parsed normally and
        // refused for its all-blank account.
        QTest::newRow("heartbeat shape, '@' one place later")
            << "1011" + QByteArray(12, ' ') + "@" + QByteArray(3, ' ') + char(0x14) << 0 << nak << 0;
        // The receiver "0A" also falls through to normal parsing, even though 'A' is inside the
        // receiver's own character set.
        QTest::newRow("heartbeat shape, letter receiver")
            << QByteArray(heartbeat).replace(1, 2, "0A") << 0 << nak << 0;
        QTest::newRow("blank account, 21 bytes") << framed("5011 18    E13001015") << 0 << nak << 0;
        QTest::newRow("blank account, 25 bytes") << framed("5011 18        E13001015") << 0 << nak << 0;
        // An account of " 12 " is accepted, because only an all-blank account is refused.
        QTest::newRow("partly blank account") << framed("5011 18 12 E13001015") << 0 << QByteArray() << 1;
    }
    // Refused rows must report only the blank-account diagnostic. The heartbeat-shaped rows also
    // have a blank qualifier, which lies outside 0-9 and A-Z, yet no diagnostic names it. A
    // heartbeat raises a link test without any receipt, and an accepted event sends no ACK.
    void supervisionAndBlankAccounts()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, receipt);
        Protocol_Surgard codec;
        QStringList diagnostics;
        codec.setLogHandler([&diagnostics](const char *text) { diagnostics << QString::fromUtf8(text); });
        const SurgardData before = codec.data();
        QSignalSpy links(&codec, &Protocol::linkTestSignal);
        QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
        QSignalSpy events(&codec, &Protocol::getGeneralDataSignal);
        codec.toProtocolData(message);
        QTEST(int(links.count()), "linkTests");
        QTEST(int(events.count()), "events");
        QCOMPARE(receipts.count(), receipt.isEmpty() ? 0 : 1);
        if (!receipt.isEmpty()) {
            QCOMPARE(receipts.at(0).at(0).toByteArray(), receipt);
            QCOMPARE(diagnostics, QStringList{"Protocol Surgard: blank account field; message refused"});
            QCOMPARE(codec.data().account, before.account);
        } else {
            QVERIFY(diagnostics.isEmpty());
        }
    }

    // A field outside its character set would reach the station and the
    // logs as it stands: the codec answers NAK and names the field, escaped.
    void fieldsOutsideTheirSetsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("diagnostic"); // empty: accepted as an event
        // Builds the exact expected text from the field name, the whole field value with its bytes
        // escaped, and the set the field allows.
        const auto refused = [](const char *field, const char *value, const char *set) {
            return QStringLiteral("Protocol Surgard: %1 field \"%2\" holds characters outside %3; message "
                                  "refused")
                .arg(QLatin1String(field), QLatin1String(value), QLatin1String(set));
        };
        const char *alnum = "0-9 and A-Z";
        // The account set is checked without regard to case: the "lower-case hexadecimal account"
        // row below is accepted.
        const char *account = "0-9, A-F and blank";
        // The literal is split after \x07 so the hex escape does not swallow the following '1';
        // the other split literals work the same way. The six-byte account ESC ] 0 ; X BEL makes a
        // 23-byte message, and bytes outside printable ASCII appear as \x with two lower-case hex
        // digits.
        QTest::newRow("terminal title in the account") << framed("5011 18\x1b]0;X\x07"
                                                                 "113001015")
                                                       << refused("account", "\\x1b]0;X\\x07", account);
        QTest::newRow("LF in the account")
            << framed("5011 1812\n4E13001015") << refused("account", "12\\x0a4", account);
        QTest::newRow("letter beyond F in the account")
            << framed("5011 1812G4E13001015") << refused("account", "12G4", account);
        QTest::newRow("CR in the receiver")
            << framed("5\r11 181234E13001015") << refused("receiver", "\\x0d1", alnum);
        // framed cannot carry a NUL because it reads a C string. Instead, 21 bytes (DC4 included)
        // are taken with an explicit length, and replace puts a one-byte NUL at index 3, the line
        // field.
        QTest::newRow("NUL as the line")
            << QByteArray("5010 181234E13001015\x14", 21).replace(3, 1, QByteArray(1, '\0'))
            << refused("line", "\\x00", alnum);
        QTest::newRow("ESC in the group") << framed("5011 181234E130\x1b"
                                                    "1015")
                                          << refused("group", "\\x1b1", alnum);
        QTest::newRow("LF in the zone")
            << framed("5011 181234E13001\n15") << refused("zone", "\\x0a15", alnum);
        QTest::newRow("DEL in the event code") << framed("5011 181234E1\x7f"
                                                         "001015")
                                               << refused("event code", "1\\x7f0", alnum);
        QTest::newRow("byte above ASCII as the qualifier") << framed("5011 181234\xc3"
                                                                     "13001015")
                                                           << refused("qualifier", "\\xc3", alnum);
        // The separator is checked against all of printable ASCII, a wider set than the other
        // fields use.
        QTest::newRow("ESC as the separator") << framed("5011\x1b"
                                                        "181234E13001015")
                                              << refused("separator", "\\x1b", "printable ASCII");
        // The C++ literal "1\\" is the format field 1 followed by a backslash. The diagnostic
        // shows that backslash doubled, next to the single-backslash \x escapes.
        QTest::newRow("backslash in the format")
            << framed("5011 1\\1234E13001015") << refused("format", "1\\\\", alnum);
        QTest::newRow("lower-case hexadecimal account") << framed("5011 18abcdE13001015") << QString();
        QTest::newRow("letters in event, group and zone") << framed("5011 181234EA3BC1D15") << QString();
    }
    // A refusal means one NAK, no event, exactly one diagnostic and an unchanged stored account.
    // An empty diagnostic column means the message must pass as one event with no receipt.
    void fieldsOutsideTheirSetsAreRefused()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, diagnostic);
        Protocol_Surgard codec;
        QStringList diagnostics;
        codec.setLogHandler([&diagnostics](const char *text) { diagnostics << QString::fromUtf8(text); });
        const SurgardData before = codec.data();
        QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
        QSignalSpy events(&codec, &Protocol::getGeneralDataSignal);
        codec.toProtocolData(message);
        if (diagnostic.isEmpty()) {
            QCOMPARE(events.count(), 1);
            QCOMPARE(receipts.count(), 0);
            QVERIFY(diagnostics.isEmpty());
            return;
        }
        QCOMPARE(events.count(), 0);
        QCOMPARE(receipts.count(), 1);
        QCOMPARE(receipts.at(0).at(0).toByteArray(), QByteArray(1, Protocol_Surgard::NAK));
        QCOMPARE(diagnostics, QStringList{diagnostic});
        QCOMPARE(codec.data().account, before.account);
    }

    // "garbage" has no DC4. With a handler set, the text reaches only the handler and no log line
    // is written.
    void logHandlerTakesDiagnosticsInsteadOfLogs()
    {
        LogCapture log;
        Protocol_Surgard codec;
        QStringList seen;
        codec.setLogHandler([&seen](const char *text) { seen << QString::fromUtf8(text); });
        codec.toProtocolData("garbage");
        QCOMPARE(seen, QStringList{"Protocol Surgard: received message must end with DC4 (0x14)"});
        QVERIFY2(log.lines().empty(), qPrintable(log.dump()));
    }

    // When LogCapture has no journal, the warning still reaches "logger" and the journal line is
    // simply skipped.
    void journalLineSkippedWhenJournalMissing()
    {
        LogCapture log(LogCapture::WithoutJournal);
        Protocol_Surgard codec;
        codec.toProtocolData("x");
        QCOMPARE(log.count("must end with DC4", "logger"), 1);
        QCOMPARE(log.count("must end with DC4", Log::journalName), 0);
    }

    // The hex result keeps the input's width, padded with zeros: 1234 = 4*256 + 13*16 + 2 gives
    // "04D2", and 000010 gives "00000A". Input that is not all decimal digits is reported and
    // returned unchanged. When conversion is off, the input is returned unchanged without a
    // report.
    void decToHexAccount_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<bool>("reported");
        QTest::newRow("1234") << true << QByteArray("1234") << QByteArray("04D2") << false;
        QTest::newRow("000010") << true << QByteArray("000010") << QByteArray("00000A") << false;
        QTest::newRow("99999999") << true << QByteArray("99999999") << QByteArray("05F5E0FF") << false;
        QTest::newRow("0000") << true << QByteArray("0000") << QByteArray("0000") << false;
        QTest::newRow("9999") << true << QByteArray("9999") << QByteArray("270F") << false;
        QTest::newRow("empty") << true << QByteArray() << QByteArray() << true;
        QTest::newRow("letter") << true << QByteArray("12A4") << QByteArray("12A4") << true;
        QTest::newRow("sign") << true << QByteArray("+123") << QByteArray("+123") << true;
        // Twenty-five nines exceed 2^64 (about 1.8e19). The value gets the same "not a decimal
        // number" text even though every byte is a digit.
        QTest::newRow("25 digits") << true << QByteArray(25, '9') << QByteArray(25, '9') << true;
        QTest::newRow("off") << false << QByteArray("12A4") << QByteArray("12A4") << false;
    }
    void decToHexAccount()
    {
        QFETCH(bool, enabled);
        QFETCH(QByteArray, account);
        QFETCH(bool, reported);
        Protocol_Surgard codec;
        codec.setDecToHex(enabled);
        QStringList seen;
        codec.setLogHandler([&seen](const char *text) { seen << QString::fromUtf8(text); });
        QTEST(codec.decToHexAccount(account), "result");
        if (reported)
            QCOMPARE(seen, QStringList{"Cannot convert account number " + QString::fromLatin1(account) +
                                       " from DEC to HEX: the value is not a decimal number; the original "
                                       "number is used"});
        else
            QVERIFY(seen.isEmpty());
    }

    // Account "001015" holds 1015 = 3*256 + 15*16 + 7, which is "3F7" and is padded to the six
    // characters "0003F7". This shows the conversion runs before the event is emitted.
    void parseAppliesDecToHex()
    {
        Protocol_Surgard codec;
        codec.setDecToHex(true);
        QSignalSpy spy(&codec, &Protocol_Surgard::getGeneralDataSignal);
        codec.toProtocolData(framed("5011 18001015E13001015"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<GeneralData>().account, QByteArray("0003F7"));
    }

    // The record never sets format or terminator, yet the expected line holds "18" and DC4. Those
    // bytes therefore come from the codec or from SurgardData's defaults.
    void buildsLineFromRecord()
    {
        Protocol_Surgard codec;
        QSignalSpy spy(&codec, &Protocol_Surgard::fromProtocolDataSignal);
        SurgardData d;
        d.receiver[0] = '0';
        d.receiver[1] = '1';
        d.line = '1';
        d.account = "1234";
        d.qualifier = 'E';
        std::memcpy(d.eventCode, "130", 3);
        std::memcpy(d.group, "01", 2);
        std::memcpy(d.zone, "015", 3);
        codec.setData(d);
        codec.fromProtocolData();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toByteArray(), framed("5011 181234E13001015"));

        // An eight-character account must give the 25-byte form.
        d.account = "12345678";
        codec.setData(d);
        codec.fromProtocolData();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toByteArray().size(), 25);

        // Round trip: what we build parses back to the same fields.
        QSignalSpy parsed(&codec, &Protocol_Surgard::getGeneralDataSignal);
        // Parsing the built line again has to recover the same account, so building and parsing
        // agree on field positions.
        codec.toProtocolData(spy.at(1).at(0).toByteArray());
        QCOMPARE(parsed.count(), 1);
        QCOMPARE(parsed.at(0).at(0).value<GeneralData>().account, QByteArray("12345678"));
    }

    // Accounts of 3 and 9 characters are each logged once at info to both logs, with text that
    // starts with a space. No line is built for either record.
    void refusesToBuildBadRecords()
    {
        LogCapture log;
        Protocol_Surgard codec;
        QSignalSpy spy(&codec, &Protocol_Surgard::fromProtocolDataSignal);
        SurgardData d;
        d.account = "123";
        codec.setData(d);
        codec.fromProtocolData();
        d.account = "123456789";
        codec.setData(d);
        codec.fromProtocolData();
        QCOMPARE(log.countExact(" Invalid account number length for protocol Surgard", "logger",
                                spdlog::level::info),
                 2);
        QCOMPARE(log.countExact(" Invalid account number length for protocol Surgard", Log::journalName,
                                spdlog::level::info),
                 2);
        // With a valid account and the terminator set to CR, the record is refused with a warning
        // instead, and fromProtocolDataSignal still never fires.
        d.account = "1234";
        d.terminator = '\r';
        codec.setData(d);
        codec.fromProtocolData();
        QCOMPARE(log.countExact("Protocol Surgard: message must end with DC4 (0x14)", "logger",
                                spdlog::level::warn),
                 1);
        QCOMPARE(spy.count(), 0);
    }

    // The junk message lacks DC4, so it only logs and sends no receipt. The two receipts therefore
    // come from sendAck (0x06) and sendNak (0x15), each a single byte.
    void receiptsAreSingleBytes()
    {
        Protocol_Surgard codec;
        QSignalSpy spy(&codec, &Protocol_Surgard::receiptResponseSignal);
        codec.toProtocolData("junk that sets nothing");
        codec.sendAck();
        codec.sendNak();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray(1, 0x06));
        QCOMPARE(spy.at(1).at(0).toByteArray(), QByteArray(1, 0x15));
    }
};

// A QCoreApplication is enough for the signals under test. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_Protocol_Surgard)
#include "tst_Protocol_Surgard.moc"
