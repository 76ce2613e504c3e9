/*
 * Qt Test cases for the relayer configuration reader and writer. Each case builds a JSON root with
 * a "config" array, often through oneRelayer, and reads it with RelayersConfig::fromJson,
 * fromStoredJson or load. It then compares the records, notes, read errors and RelayerChecks
 * warnings and problems with expected values. Most cases then write the records back through
 * toJson or save to see what the file keeps. init gives every case a fresh StorageSandbox, a
 * LogCapture and a known session key, and cleanup drops them, so cases share no files, log lines
 * or keys. The describe helpers turn records into text, so a failed comparison prints the fields
 * that differ.
 */
#include "core/RelayerTypes.h"
#include "storage/JsonManager.h"
#include "storage/RelayerChecks.h"
#include "storage/RelayersConfig.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/RecordBuilder.h"
#include "support/StorageSandbox.h"

#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace RecordBuilder;

namespace {
// Puts the fields of all three connection kinds into one line, whatever the type, so two settings
// compare equal as text only when the serial, TCP and UDP fields all match. portName and
// tcpRemoteAddress are decoded as UTF-8 before they are printed.
QString describe(const ConnectionSettings &c)
{
    // QString::arg fills the lowest-numbered marker still left, so the fourteen chained calls fill
    // %1 to %14 in order, and %1 is not confused with %10 to %14.
    return QString("type %1 port '%2' %3/%4/%5/%6 tcp '%7':%8 local %9:%10 udp '%11':%12 local %13:%14")
        .arg(c.type)
        .arg(QString::fromUtf8(c.portName))
        .arg(c.baudRate)
        .arg(c.dataBits)
        .arg(c.stopBits)
        .arg(c.parity)
        .arg(QString::fromUtf8(c.tcpRemoteAddress))
        .arg(c.tcpRemotePort)
        .arg(c.tcpLocalAddress)
        .arg(c.tcpLocalPort)
        .arg(c.udpRemoteAddress)
        .arg(c.udpRemotePort)
        .arg(c.udpLocalAddress)
        .arg(c.udpLocalPort);
}

// Only the fields printed here take part in comparisons made through describe. The time window,
// for one, is not printed. The key is decoded as Latin-1, so every byte appears in a failure
// message.
QString describe(const ProtocolSettings &p)
{
    return QString("protocol %1 key '%2' enc %3 ts %4 hex %5")
        .arg(p.type)
        .arg(QString::fromLatin1(p.key))
        .arg(p.encryption)
        .arg(p.timestamp)
        .arg(p.accountDecToHex);
}

// Readable text of a record, so a failed comparison shows what differs.
QString describe(const RelayerRecord &r)
{
    const OutputSettings &o = r.output;
    // The output's own fields, its connection and its protocol go on one line. Input supervision,
    // read errors and key errors are not printed, so comparisons through describe ignore them.
    QString text = QString("id %1 launch %2 '%3' | out '%4' %5 %6 | conf %7 limit %8 timeout %9 letters %10 "
                           "length %11 shift %12 dict '%13' heartbeat %14")
                       .arg(r.id)
                       .arg(r.launch)
                       .arg(r.description)
                       .arg(o.name)
                       .arg(describe(o.connection))
                       .arg(describe(o.protocol))
                       .arg(o.confirmation)
                       .arg(o.repeatLimit)
                       .arg(o.repeatTimeout)
                       .arg(o.eventQualifiers)
                       .arg(o.accountNumberLength)
                       .arg(o.objectNumberShift)
                       .arg(o.dictionary)
                       .arg(o.heartbeat);
    // Each input adds an indented line in array order, so a missing, extra or reordered input
    // shows up as a differing line.
    for (const InputRecord &in : r.inputs)
        text += QString("\n  in '%1' %2 %3 '%4'")
                    .arg(in.settings.name)
                    .arg(describe(in.settings.connection))
                    .arg(describe(in.settings.protocol))
                    .arg(in.description);
    return text;
}

// Converts a record list element by element, so QCOMPARE on two lists reports the index of the
// first record that differs instead of only saying that the vectors differ.
QStringList describe(const QVector<RelayerRecord> &records)
{
    QStringList list;
    for (const RelayerRecord &r : records)
        list << describe(r);
    return list;
}

// Every kind of connection, both protocols and both "session" cases.
QVector<RelayerRecord> sampleRelayers()
{
    // The first relayer covers a TCP output with a DC-09 key and all eight delivery fields set
    // away from their defaults, plus a heartbeat, a dictionary, a description and three inputs:
    // serial, TCP with its own key and accountDecToHex set, and UDP without a key.
    RelayerRecord first;
    first.id = 3;
    first.output.name = "Station A";
    first.output.connection = tcp("0.0.0.0", 0, "10.0.0.5", 5000);
    first.output.protocol = protocol(ProtocolType::Dc09, "00112233445566778899AABBCCDDEEFF");
    first.output.confirmation = false;
    first.output.repeatLimit = 5;
    first.output.repeatTimeout = 10;
    first.output.eventQualifiers = true;
    first.output.accountNumberLength = 4;
    // A negative shift checks that the sign survives the "extra" text; recordsSurviveJsonRoundTrip
    // expects it written as -20.
    first.output.objectNumberShift = -20;
    first.output.dictionary = "Kestra to CNord";
    first.output.heartbeat = 30;
    first.description = "Main building";
    first.launch = true;
    // The first input name holds non-ASCII UTF-8 bytes, so the round trip also covers such names.
    // The UDP input has an empty remote address and port 0.
    first.inputs << input("Panel \xd0\x90", com("/dev/ttyUSB0", 19200, 7, 2, 3),
                          protocol(ProtocolType::Surgard), "serial panel")
                 << input("Receiver", tcp("127.0.0.1", 4001, "192.168.1.9", 4000),
                          protocol(ProtocolType::Dc09, "FFEEDDCCBBAA99887766554433221100", true), "tcp input")
                 << input("UDP in", udp("0.0.0.0", 6000, "", 0), protocol(ProtocolType::Dc09), "udp input");

    // The second relayer is serial with Surgard, has no inputs, no key, no heartbeat and launch
    // off. Its written object is the smallest one, whose members recordsSurviveJsonRoundTrip lists
    // exactly.
    RelayerRecord second;
    second.id = 7;
    second.output.name = "Serial out";
    second.output.connection = com("COM3", 9600, 8, 1, 0);
    second.output.protocol = protocol(ProtocolType::Surgard);
    second.output.confirmation = true;
    second.output.repeatLimit = 3;
    second.output.repeatTimeout = 1;
    second.launch = false;

    // The third relayer uses UDP, account number length 8 and the largest accepted shift,
    // 99999999. Its input has a null description, so boundary values and an empty text both have
    // to survive a round trip.
    RelayerRecord third;
    third.id = 8;
    third.output.name = "UDP station";
    third.output.connection = udp("0.0.0.0", 9001, "10.1.1.1", 9000);
    third.output.protocol = protocol(ProtocolType::Dc09);
    third.output.repeatLimit = 2;
    third.output.repeatTimeout = 4;
    third.output.accountNumberLength = 8;
    third.output.objectNumberShift = 99999999;
    third.inputs << input("Other input", tcp("0.0.0.0", 7000, "0.0.0.0", 7000),
                          protocol(ProtocolType::Surgard), QString());
    return {first, second, third};
}

// Wraps one relayer object in the root shape the reader expects: a "config" array with one
// element.
QJsonObject oneRelayer(const QJsonObject &relayer)
{
    return QJsonObject{{"config", QJsonArray{relayer}}};
}
} // namespace

// QTest runs each private slot with init before it and cleanup after it. A slot with a _data
// companion runs once per row of that table.
class tst_RelayersConfig : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // QVERIFY in init fails the case before its body runs if the sandbox could not be set up.
        box = std::make_unique<StorageSandbox>();
        QVERIFY(box->isValid());
        // Captures log output, so cases can count exact warning lines sent to the "logger" logger.
        log = std::make_unique<LogCapture>();
        // Every case starts with the same known session key. Cases about undecryptable keys
        // protect values with it first and then forget or replace it.
        InstallationSecrets::setSessionKey(QByteArray::fromHex("009e604a6e419cd6a010ed980eea3d8a"));
    }
    void cleanup()
    {
        // The log capture is dropped before the sandbox, the reverse of the order init created
        // them.
        log.reset();
        box.reset();
    }

    // An input's supervision time: accepted values run, others are named by
    // the checks and run as off; the file is written back as it was, and a
    // file without the member stays without it.
    void supervision_data()
    {
        // "stored" is the JSON value put into the input, with Undefined meaning the member is left
        // out. "seconds" is the supervision time read, and "warned" says whether
        // RelayerChecks::warnings reports the value.
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("warned");

        const QJsonValue absent(QJsonValue::Undefined);
        // The rows cover 0 as off and the accepted range 60 to 90000 at both ends. 59 and 90001,
        // just outside that range, must read as 0 with a warning.
        QTest::newRow("absent") << absent << 0 << false;
        QTest::newRow("zero") << QJsonValue(0) << 0 << false;
        QTest::newRow("lowest") << QJsonValue(60) << 60 << false;
        QTest::newRow("highest") << QJsonValue(90000) << 90000 << false;
        QTest::newRow("too short") << QJsonValue(59) << 0 << true;
        QTest::newRow("too long") << QJsonValue(90001) << 0 << true;
        QTest::newRow("negative") << QJsonValue(-60) << 0 << true;
        // 60.5 lies inside the range but is not whole, so it is rejected like an out-of-range
        // value.
        QTest::newRow("fraction") << QJsonValue(60.5) << 0 << true;
        // Numeric text is read as its number (the reader names the type, see membersNotAsDocumented).
        QTest::newRow("numeric text") << QJsonValue("120") << 120 << false;
        // Text that is no number, a boolean and JSON null are all of the wrong type, and each
        // reads as 0 with a warning.
        QTest::newRow("text") << QJsonValue("two minutes") << 0 << true;
        QTest::newRow("boolean") << QJsonValue(true) << 0 << true;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0 << true;
    }
    void supervision()
    {
        QFETCH(QJsonValue, stored);
        // A minimal TCP input (type 2) with protocol 1. "supervision" is inserted only when the
        // row has a value, so the "absent" row covers a missing member.
        QJsonObject input{{"type", 2}, {"protocol", 1}, {"setts", "0.0.0.0:6001"}, {"name", "Panel"}};
        if (!stored.isUndefined())
            input.insert("supervision", stored);
        const QJsonObject relayer{{"id", 1},
                                  {"type", 2},
                                  {"protocol", 1},
                                  {"setts", "10.0.0.5:5000"},
                                  {"inputs", QJsonArray{input}}};
        const auto content = RelayersConfig::fromJson(oneRelayer(relayer));
        const RelayerRecord &record = content.relayers.at(0);
        QTEST(record.inputs.at(0).settings.supervision, "seconds");
        const QStringList warnings = RelayerChecks::warnings(record);
        QFETCH(bool, warned);
        // A warning is expected exactly when the row says so. The first warning must name the
        // relayer, input 0 by its name, the member, and that the input runs without supervision.
        QCOMPARE(!warnings.isEmpty(), warned);
        if (!warnings.isEmpty())
            QVERIFY2(warnings.at(0).startsWith("relayer 1 (") && warnings.at(0).contains("input 0 (Panel)") &&
                         warnings.at(0).contains("\"supervision\"") &&
                         warnings.at(0).contains("runs without supervision"),
                     qPrintable(warnings.at(0)));
        // Never a reason not to run.
        QVERIFY(RelayerChecks::problems(record, {}).isEmpty());

        // Writes the record back and takes relayer 0 from the "config" array, then its input 0.
        const QJsonObject written =
            RelayersConfig::toJson(content.relayers).value("config").toArray().at(0).toObject();
        const QJsonObject writtenInput = written.value("inputs").toArray().at(0).toObject();
        // As it was, except numeric text, which was read as its number.
        const int seconds = record.inputs.at(0).settings.supervision;
        // The expected value is what the file held, except that accepted numeric text (seconds
        // above 0) comes back as a number, so "120" is written as 120. Rejected text reads as 0
        // and is written back unchanged. An absent member stays absent, because value() on a
        // missing key gives Undefined, which equals the row's Undefined.
        QCOMPARE(writtenInput.value("supervision"),
                 stored.isString() && seconds > 0 ? QJsonValue(seconds) : stored);

        // A form that sets a time writes it; one that turns it off writes 0
        // over an accepted value.
        RelayerRecord edited = record;
        // A value set in the record replaces whatever the file held, even a rejected one, so 300
        // must be written.
        edited.inputs[0].settings.supervision = 300;
        QCOMPARE(RelayersConfig::toJson({edited})
                     .value("config")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("inputs")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("supervision"),
                 QJsonValue(300));
    }

    // A DC-09 input's time window: accepted values widen it, others are named
    // by the checks and leave the default; the file keeps what it held.
    void timeWindow_data()
    {
        // "before" and "after" are the window read into the protocol settings. "warning" is the
        // part of the sentence after the input's name.
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("warning"); // empty: none

        const QJsonValue absent(QJsonValue::Undefined);
        // Every rejected row ends with this rule, which also states the default window of 40 s
        // before and 20 s after.
        const QString rule = "an object with whole seconds \"before\" from 40 to 86400 and \"after\" from 20 "
                             "to 86400; the input keeps the window of 40 s before to 20 s after";
        QTest::newRow("absent") << absent << 40 << 20 << QString();
        QTest::newRow("both widened")
            << QJsonValue(QJsonObject{{"before", 120}, {"after", 60}}) << 120 << 60 << QString();
        QTest::newRow("before only") << QJsonValue(QJsonObject{{"before", 86400}}) << 86400 << 20
                                     << QString();
        // An empty object is accepted and keeps both defaults, with no warning.
        QTest::newRow("empty object") << QJsonValue(QJsonObject{}) << 40 << 20 << QString();
        // 10 is a whole number but below the lower bound of 40, so a stored window can only widen
        // the default, never narrow it.
        QTest::newRow("narrower than the default")
            << QJsonValue(QJsonObject{{"before", 10}}) << 40 << 20
            << "has \"time_window\" \"before\" 10, which is not " + rule;
        // A fractional "after" is rejected even though 20.5 is above the lower bound of 20.
        QTest::newRow("fraction") << QJsonValue(QJsonObject{{"after", 20.5}}) << 40 << 20
                                  << "has \"time_window\" \"after\" 20.5, which is not " + rule;
        // A member name containing a newline is shown escaped as \x0a, so the warning stays on one
        // line.
        QTest::newRow("unknown member, escaped")
            << QJsonValue(QJsonObject{{"befor\ne", 60}}) << 40 << 20
            << "has \"time_window\" with the member \"befor\\x0ae\", which is not " + rule;
        // A bare number is not the object form and is rejected as a whole.
        QTest::newRow("a number") << QJsonValue(60) << 40 << 20
                                  << "has \"time_window\" 60, which is not " + rule;
        // Text is rejected too, and its escape character is shown as \x1b.
        QTest::newRow("text, escaped")
            << QJsonValue("60\u001b") << 40 << 20 << "has \"time_window\" \"60\\x1b\", which is not " + rule;
    }
    void timeWindow()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QString, warning);
        // A UDP input (type 3) using DC-09 (protocol 2) with a plain session key, since the time
        // window belongs to DC-09 inputs.
        QJsonObject input{{"type", 3},
                          {"protocol", 2},
                          {"setts", "0.0.0.0:6001"},
                          {"name", "Panel"},
                          {"session", "000102030405060708090A0B0C0D0E0F"}};
        if (!stored.isUndefined())
            input.insert("time_window", stored);
        const QJsonObject relayer{{"id", 1},
                                  {"type", 2},
                                  {"protocol", 1},
                                  {"setts", "10.0.0.5:5000"},
                                  {"inputs", QJsonArray{input}}};
        const auto content = RelayersConfig::fromJson(oneRelayer(relayer));
        const RelayerRecord &record = content.relayers.at(0);
        QTEST(record.inputs.at(0).settings.protocol.timeWindowBefore, "before");
        QTEST(record.inputs.at(0).settings.protocol.timeWindowAfter, "after");
        const QStringList warnings = RelayerChecks::warnings(record);
        // With no expected warning the list must be empty. Otherwise it must hold exactly one
        // sentence built from the relayer, the input and the row's text, ending with a full stop.
        if (warning.isEmpty())
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        else
            QCOMPARE(warnings,
                     QStringList{"relayer 1 (TCP 10.0.0.5:5000), input 0 (Panel) " + warning + "."});
        // As with supervision, a rejected window never stops the relayer from running.
        QVERIFY(RelayerChecks::problems(record, {}).isEmpty());

        const QJsonObject written =
            RelayersConfig::toJson(content.relayers).value("config").toArray().at(0).toObject();
        // The member is written back exactly as stored, even when rejected or empty, and stays
        // absent when it was absent.
        QCOMPARE(written.value("inputs").toArray().at(0).toObject().value("time_window"), stored);
    }

    // Short or odd texts get the connection form's delivery defaults and a
    // warning naming the relayer; the old 1000 s time-out never comes back.
    void extraFields_data()
    {
        // The columns are the six delivery settings read from the output's "extra" text, plus the
        // expected note.
        QTest::addColumn<QJsonValue>("extra");
        QTest::addColumn<bool>("confirmation");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("letters");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QString>("warning"); // empty: none
        // The tail of every note for an unusable "extra" states the defaults: confirmation on, 3
        // repeats and 1 s per receipt.
        const QString defaults =
            ", so the output confirms every event, repeats it up to 3 times and waits 1 s for each receipt";
        // The eight fields are read in this order: confirmation, repeat limit, repeat time-out,
        // two fields not checked here, event qualifiers, account number length and object number
        // shift.
        QTest::newRow("all eight") << QJsonValue("0,5,10,0,0,1,4,-20") << false << 5 << 10 << true << 4 << -20
                                   << QString();
        // With fewer than five fields none of the text is used, not even a good first field.
        // "1,0,0" and "0,9,9,0" both give the defaults.
        QTest::newRow("three fields") << QJsonValue("1,0,0") << true << 3 << 1 << false << 6 << 0
                                      << "\"extra\" '1,0,0' has fewer than five fields" + defaults;
        QTest::newRow("four fields, confirmation off")
            << QJsonValue("0,9,9,0") << true << 3 << 1 << false << 6 << 0
            << "\"extra\" '0,9,9,0' has fewer than five fields" + defaults;
        // An empty string counts as fewer than five fields, and the note quotes it as ''.
        QTest::newRow("empty") << QJsonValue("") << true << 3 << 1 << false << 6 << 0
                               << "\"extra\" '' has fewer than five fields" + defaults;
        // A missing member and a non-text value each get their own wording but the same defaults.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << true << 3 << 1 << false << 6 << 0
                                 << "\"extra\" is missing" + defaults;
        QTest::newRow("a number") << QJsonValue(10) << true << 3 << 1 << false << 6 << 0
                                  << "\"extra\" is not a text" + defaults;
        // Five fields are enough. A repeat limit or time-out of 0 reads as 1, and the later fields
        // keep their defaults: letters off, length 6, shift 0.
        QTest::newRow("five fields, zeros")
            << QJsonValue("1,0,0,0,0") << true << 1 << 1 << false << 6 << 0 << QString();
        // Unreadable fields still count as fields and read as 0, with no note. So confirmation is
        // off, and the limit and time-out are raised to 1.
        QTest::newRow("unreadable numbers")
            << QJsonValue("x,y,z,0,0") << false << 1 << 1 << false << 6 << 0 << QString();
        QTest::newRow("six fields") << QJsonValue("1,2,3,0,0,1") << true << 2 << 3 << true << 6 << 0
                                    << QString();
        // A length of 5 is not taken, and the default 6 stays. The 4 in the first row and the 8
        // below are kept.
        QTest::newRow("length 5 ignored")
            << QJsonValue("1,2,3,0,0,0,5") << true << 2 << 3 << false << 6 << 0 << QString();
        QTest::newRow("length 8") << QJsonValue("1,2,3,0,0,0,8") << true << 2 << 3 << false << 8 << 0
                                  << QString();
        // A shift beyond eight digits is clamped to plus or minus 99999999 rather than rejected.
        // 99999999999999 does not fit in 32 bits, yet it still clamps to the top instead of
        // wrapping.
        QTest::newRow("shift clamped up")
            << QJsonValue("1,2,3,0,0,0,6,123456789") << true << 2 << 3 << false << 6 << 99999999 << QString();
        QTest::newRow("shift clamped down") << QJsonValue("1,2,3,0,0,0,6,-123456789") << true << 2 << 3
                                            << false << 6 << -99999999 << QString();
        QTest::newRow("huge shift") << QJsonValue("1,2,3,0,0,0,6,99999999999999") << true << 2 << 3 << false
                                    << 6 << 99999999 << QString();
    }
    void extraFields()
    {
        QFETCH(QJsonValue, extra);
        QFETCH(QString, warning);
        // The output has no "setts", since only the delivery fields matter here. The name
        // "Station" appears in the expected log line.
        QJsonObject relayer{{"id", 5}, {"type", 2}, {"protocol", 1}, {"name", "Station"}};
        relayer.insert("extra", extra);
        const auto content = RelayersConfig::fromJson(oneRelayer(relayer));
        QCOMPARE(content.relayers.size(), 1);
        const OutputSettings &o = content.relayers.at(0).output;
        QTEST(o.confirmation, "confirmation");
        QTEST(o.repeatLimit, "limit");
        QTEST(o.repeatTimeout, "timeout");
        QTEST(o.eventQualifiers, "letters");
        QTEST(o.accountNumberLength, "length");
        QTEST(o.objectNumberShift, "shift");
        // A good "extra" gives neither a note nor any log line about relayer 5. A bad one gives
        // one note, tied to relayer index 0 rather than id 5, and exactly one warning line with
        // the id and name before the note's text.
        if (warning.isEmpty()) {
            QVERIFY(content.notes.isEmpty());
            QVERIFY(!log->contains("Relayer 5", "logger"));
        } else {
            QCOMPARE(content.notes.size(), 1);
            QCOMPARE(content.notes.at(0).relayer, 0);
            QCOMPARE(content.notes.at(0).text, warning);
            QCOMPARE(log->countExact("Relayer 5 (Station): " + warning, "logger", spdlog::level::warn), 1);
        }
    }

    void comSetts_data()
    {
        // A serial "setts" is port,baud,data bits,stop bits,parity. "valid" says whether the file
        // as a whole is read as valid, which is the opposite of notValid.
        QTest::addColumn<QString>("setts");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<bool>("valid");
        // Values that are accepted as they stand (7 data bits, 2 stop bits, parity 4) are kept.
        QTest::newRow("values") << "COM5,19200,7,2,4"
                                << "COM5" << 19200 << 7 << 2 << 4 << true;
        // Data bits 3, stop bits 1 and parity 2 are read here as list positions and give 8, 2 and
        // 3. The first positions, all 0, give 5, 1 and 0.
        QTest::newRow("earlier list positions") << "COM5,19200,3,1,2"
                                                << "COM5" << 19200 << 8 << 2 << 3 << true;
        QTest::newRow("positions, first entries") << "COM1,1200,0,0,0"
                                                  << "COM1" << 1200 << 5 << 1 << 0 << true;
        // Positions past the end fall back to 1 stop bit and parity 0, while data bits 1 still
        // gives 6.
        QTest::newRow("positions out of range") << "COM1,1200,1,7,9"
                                                << "COM1" << 1200 << 6 << 1 << 0 << true;
        // Data bits 9 is neither a value nor a position. These out-of-range fields take the
        // defaults 8, 1 and 0, and the file still counts as valid.
        QTest::newRow("values out of range") << "COM1,1200,9,4,1"
                                             << "COM1" << 1200 << 8 << 1 << 0 << true;
        // A negative data bits count falls back to 8 without touching stop bits 3 and parity 5,
        // which are kept as they are.
        QTest::newRow("negative data bits") << "COM1,1200,-1,3,5"
                                            << "COM1" << 1200 << 8 << 3 << 5 << true;
        // A port alone, or nothing, is too little. The output gets an empty port and the defaults
        // 9600, 8, 1 and 0, and the whole file is marked notValid.
        QTest::newRow("port only") << "COM5"
                                   << "" << 9600 << 8 << 1 << 0 << false;
        QTest::newRow("empty") << ""
                               << "" << 9600 << 8 << 1 << 0 << false;
    }
    void comSetts()
    {
        QFETCH(QString, setts);
        QFETCH(bool, valid);
        // A serial output (type 1) whose name is a single space, with one well-formed serial
        // input. This shows that a bad output "setts" does not spread to the input.
        const auto content = RelayersConfig::fromJson(oneRelayer(QJsonObject{
            {"id", 1},
            {"type", 1},
            {"protocol", 1},
            {"setts", setts},
            {"name", " "},
            {"inputs",
             QJsonArray{QJsonObject{{"type", 1}, {"protocol", 1}, {"setts", "COM9,9600,8,1,0"}}}}}));
        QCOMPARE(content.notValid, !valid);
        const ConnectionSettings &c = content.relayers.at(0).output.connection;
        QTEST(c.portNameText(), "port");
        QTEST(c.baudRate, "baud");
        QTEST(c.dataBits, "dataBits");
        QTEST(c.stopBits, "stopBits");
        QTEST(c.parity, "parity");
        QFETCH(QString, port);
        // A blank name is replaced by the port, or by "COM" when there is no port.
        QCOMPARE(content.relayers.at(0).output.name, port.isEmpty() ? QString("COM") : port);
        // The other connections load normally.
        QCOMPARE(content.relayers.at(0).inputs.at(0).settings.name, QString("COM9"));
        QVERIFY(content.relayers.at(0).inputs.at(0).settings.connection == com("COM9", 9600, 8, 1, 0));
    }

    void addressMembersAndDefaults()
    {
        // A TCP output with a blank name and five inputs: TCP with only "setts", TCP with every
        // address member, UDP with only "setts", UDP with a name and odd ports, and an unknown
        // type 9.
        const QJsonObject relayer{
            {"id", 1},
            {"type", 2},
            {"protocol", 1},
            {"name", "   "},
            {"setts", "10.0.0.5:5000"},
            {"local_port", 4444}, // outputs ignore it
            {"inputs", QJsonArray{QJsonObject{{"type", 2}, {"protocol", 1}, {"setts", "10.0.0.5:5000"}},
                                  QJsonObject{{"type", 2},
                                              {"protocol", 1},
                                              {"setts", "1.2.3.4:10"},
                                              {"remote_address", "5.6.7.8"},
                                              {"local_address", "127.0.0.1"},
                                              {"local_port", 6001}},
                                  QJsonObject{{"type", 3}, {"protocol", 1}, {"setts", "10.9.9.9:7000"}},
                                  QJsonObject{{"type", 3},
                                              {"protocol", 1},
                                              {"name", "Named"},
                                              {"setts", "10.9.9.9:7000"},
                                              {"remote_port", "7100"},
                                              {"local_port", 70000}},
                                  QJsonObject{{"type", 9}, {"protocol", 1}}}}};
        const RelayerRecord r = RelayersConfig::fromJson(oneRelayer(relayer)).relayers.at(0);
        QCOMPARE(describe(r.output.connection), describe(tcp("0.0.0.0", 0, "10.0.0.5", 5000)));
        // A blank output name becomes the connection kind followed by the remote address.
        QCOMPARE(r.output.name, QString("TCP 10.0.0.5:5000"));
        QCOMPARE(r.inputs.size(), 5);
        QCOMPARE(describe(r.inputs.at(0).settings.connection),
                 describe(tcp("0.0.0.0", 5000, "10.0.0.5", 5000)));
        QCOMPARE(r.inputs.at(0).settings.name, QString("TCP server 0.0.0.0:5000"));
        QCOMPARE(describe(r.inputs.at(1).settings.connection),
                 describe(tcp("127.0.0.1", 6001, "5.6.7.8", 10)));
        QCOMPARE(r.inputs.at(1).settings.name, QString("TCP server 127.0.0.1:6001"));
        // A UDP input likewise takes the "setts" port as its local port, and its default name uses
        // "UDP" with the local side.
        QCOMPARE(describe(r.inputs.at(2).settings.connection),
                 describe(udp("0.0.0.0", 7000, "10.9.9.9", 7000)));
        QCOMPARE(r.inputs.at(2).settings.name, QString("UDP 0.0.0.0:7000"));
        // Numeric text is read; a port beyond 16 bits is no port.
        QCOMPARE(describe(r.inputs.at(3).settings.connection), describe(udp("0.0.0.0", 0, "10.9.9.9", 7100)));
        QCOMPARE(r.inputs.at(3).settings.name, QString("Named"));
        // An unknown type 9 is kept as it is and gets the generic name "Connection".
        QCOMPARE(r.inputs.at(4).settings.connection.type, 9);
        QCOMPARE(r.inputs.at(4).settings.name, QString("Connection"));
    }

    // A port given as a fraction, a negative or a huge number reads as 0 and
    // is named for what it is, so the check can say so instead of "no port".
    void portsThatAreNoPorts_data()
    {
        // true places the connection under "inputs" of an otherwise fixed relayer. false copies
        // its members into the relayer itself, as its output.
        QTest::addColumn<bool>("input");
        QTest::addColumn<QJsonObject>("connection");
        QTest::addColumn<int>("port"); // TCP input: local; TCP output: remote; UDP input: local
        QTest::addColumn<QStringList>("errors");
        const QJsonObject tcp{{"type", 2}, {"protocol", 1}, {"setts", "10.0.0.5:5000"}};
        const QJsonObject udp{{"type", 3}, {"protocol", 1}, {"setts", "10.0.0.5:5000"}};
        // Copies the base object with one member added or replaced. The object is taken by value,
        // so tcp and udp stay unchanged for later rows.
        const auto with = [](QJsonObject o, const char *member, const QJsonValue &value) {
            o.insert(member, value);
            return o;
        };
        // A fractional local port must read as 0 and be reported. It must not fall back to the
        // port from "setts".
        QTest::newRow("fraction, not the remote port instead")
            << true << with(tcp, "local_port", 2.5) << 0
            << QStringList{"has \"local_port\" 2.5, which is not a valid port"};
        // The error shows the number the way the reader formats it, 1e+300.
        QTest::newRow("huge") << true << with(tcp, "local_port", 1e300) << 0
                              << QStringList{"has \"local_port\" 1e+300, which is not a valid port"};
        // Text holding a number above 16 bits is no port either, and it is reported without
        // quotes.
        QTest::newRow("text beyond 16 bits")
            << true << with(udp, "local_port", "70000") << 0
            << QStringList{"has \"local_port\" 70000, which is not a valid port"};
        QTest::newRow("negative remote port")
            << false << with(tcp, "remote_port", -1) << 0
            << QStringList{"has \"remote_port\" -1, which is not a valid port"};
        // Without a remote_port member the port comes from "setts", so a bad port there is
        // reported with wording that names "setts".
        QTest::newRow("setts port used for a missing member")
            << false << with(tcp, "setts", "10.0.0.5:99999") << 0
            << QStringList{"has the port \"99999\" in \"setts\", which is not a valid port"};
        // An explicit remote_port means the bad "setts" port is never used, so nothing is
        // reported.
        QTest::newRow("setts port not used")
            << false << with(with(tcp, "setts", "10.0.0.5:99999"), "remote_port", 5001) << 5001
            << QStringList();
        // Outputs ignore local_port entirely, so even 1e300 there gives no error, and the remote
        // port stays 5000 from "setts".
        QTest::newRow("output local port ignored")
            << false << with(tcp, "local_port", 1e300) << 5000 << QStringList();
        // Text that is no number reads as 0 without an error, unlike a number that is no port.
        QTest::newRow("unparsable text reads as 0")
            << true << with(udp, "local_port", "none") << 0 << QStringList();
        // Spaces around numeric text are allowed, so " 6000 " reads as 6000.
        QTest::newRow("whole number as text")
            << true << with(udp, "local_port", " 6000 ") << 6000 << QStringList();
    }
    void portsThatAreNoPorts()
    {
        QFETCH(bool, input);
        QFETCH(QJsonObject, connection);
        // A complete "extra" keeps delivery notes out, so only port errors can appear.
        QJsonObject relayer{{"id", 1}, {"extra", "1,3,1,0,0,0,6,0"}};
        if (input) {
            relayer.insert("type", 2);
            relayer.insert("protocol", 1);
            relayer.insert("setts", "10.0.0.9:4000");
            relayer.insert("inputs", QJsonArray{connection});
        } else {
            for (auto it = connection.begin(); it != connection.end(); ++it)
                relayer.insert(it.key(), it.value());
        }
        const RelayerRecord r = RelayersConfig::fromJson(oneRelayer(relayer)).relayers.at(0);
        const ConnectionSettings &c = input ? r.inputs.at(0).settings.connection : r.output.connection;
        // The port compared depends on the row: the local port for UDP and for TCP inputs, and the
        // remote port for TCP outputs.
        const int port = c.type == ConnectionType::Udp ? c.udpLocalPort
                         : input                       ? c.tcpLocalPort
                                                       : c.tcpRemotePort;
        QTEST(port, "port");
        // Errors must land on the side that was read.
        QTEST(input ? r.inputs.at(0).readErrors : r.outputReadErrors, "errors");
        // For input rows the output must have no errors as well. For output rows this check is
        // empty by construction.
        QVERIFY((input ? r.outputReadErrors : QStringList()).isEmpty());
    }

    // Protected values are read with the stored key; one that cannot be read
    // says why, and reading makes no key where there was none.
    void storedKeysThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("readingKey"); // hex; empty: this user has none
        QTest::addColumn<QString>("keyError");
        QTest::newRow("same key") << "009e604a6e419cd6a010ed980eea3d8a" << QString();
        // A different key fails with the padding error text. With no key at all, the error is
        // InstallationSecrets::missingKeyText().
        QTest::newRow("other key") << "0f0e0d0c0b0a09080706050403020100"
                                   << "invalid padding";
        QTest::newRow("no key") << QString() << InstallationSecrets::missingKeyText();
    }
    void storedKeysThatCannotBeRead()
    {
        QFETCH(QString, readingKey);
        QFETCH(QString, keyError);
        // The value is protected with the key set in init, before that key is replaced or
        // forgotten, so only the "same key" row can read it back.
        const QString stored = JsonManager::protectSessionValue("00112233445566778899AABBCCDDEEFF");
        QVERIFY(stored.startsWith("enc:"));
        // The output and input 0 hold the protected value. Input 1 holds a plain text key, which
        // must load whatever key is set.
        const QJsonObject root = oneRelayer(QJsonObject{
            {"id", 1},
            {"type", 3},
            {"protocol", 2},
            {"session", stored},
            {"inputs",
             QJsonArray{QJsonObject{{"type", 3}, {"protocol", 2}, {"session", stored}},
                        QJsonObject{{"type", 3}, {"protocol", 2}, {"session", "plain text key"}}}}});
        // The key is forgotten first, so the "no key" row really has none rather than the one from
        // init.
        InstallationSecrets::forgetSessionKey();
        if (!readingKey.isEmpty())
            InstallationSecrets::setSessionKey(QByteArray::fromHex(readingKey.toLatin1()));
        // Read with fromStoredJson, which is given the protected "enc:" values.
        const RelayerRecord r = RelayersConfig::fromStoredJson(root).relayers.at(0);
        QCOMPARE(r.outputKeyError, keyError);
        QCOMPARE(r.inputs.at(0).keyError, keyError);
        QCOMPARE(r.inputs.at(1).keyError, QString());
        QCOMPARE(r.inputs.at(1).settings.protocol.key, QByteArray("plain text key"));
        // A failed decryption leaves the key empty and encryption off. A successful one gives the
        // original text and turns encryption on.
        const QByteArray key =
            keyError.isEmpty() ? QByteArray("00112233445566778899AABBCCDDEEFF") : QByteArray();
        QCOMPARE(r.output.protocol.key, key);
        QCOMPARE(r.output.protocol.encryption, !key.isEmpty());
        QCOMPARE(r.inputs.at(0).settings.protocol.key, key);
        // Reading must not have created a key, in the settings or in the key file, even when none
        // existed.
        QVERIFY(!AppSettings::store().contains(InstallationSecrets::sessionKeySetting));
        QVERIFY(!QFile::exists(box->protection.keyFilePath()));
    }

    void sessionMembersGiveKeyAndEncryption()
    {
        // For DC-09 (protocol 2) a non-empty "session" gives the key and turns encryption on, and
        // an empty one gives no key. A Surgard input (protocol 1) ignores "session", and
        // "accountDecToHex" sets only its own flag.
        const QJsonObject relayer{
            {"id", 1},
            {"type", 2},
            {"protocol", 2},
            {"session", "00112233445566778899AABBCCDDEEFF"},
            {"inputs", QJsonArray{QJsonObject{{"type", 2}, {"protocol", 2}, {"session", ""}},
                                  QJsonObject{{"type", 2}, {"protocol", 1}, {"session", "ignored"}},
                                  QJsonObject{{"type", 2}, {"protocol", 2}, {"accountDecToHex", true}}}}};
        const RelayerRecord r = RelayersConfig::fromJson(oneRelayer(relayer)).relayers.at(0);
        QCOMPARE(describe(r.output.protocol),
                 describe(protocol(ProtocolType::Dc09, "00112233445566778899AABBCCDDEEFF")));
        QCOMPARE(describe(r.inputs.at(0).settings.protocol), describe(protocol(ProtocolType::Dc09)));
        QCOMPARE(describe(r.inputs.at(1).settings.protocol), describe(protocol(ProtocolType::Surgard)));
        QCOMPARE(describe(r.inputs.at(2).settings.protocol),
                 describe(protocol(ProtocolType::Dc09, {}, true)));
    }

    void recordsSurviveJsonRoundTrip()
    {
        const QVector<RelayerRecord> relayers = sampleRelayers();
        const QJsonObject json = RelayersConfig::toJson(relayers);
        const QJsonObject first = json.value("config").toArray().at(0).toObject();
        // The delivery settings are written as the eight-field text, in the order they are read.
        QCOMPARE(first.value("extra").toString(), QString("0,5,10,0,0,1,4,-20"));
        QCOMPARE(first.value("setts").toString(), QString("10.0.0.5:5000"));
        // toJson leaves the key as plain text. save, in fileRoundTripKeepsSecretsProtected, is
        // what protects it.
        QCOMPARE(first.value("session").toString(), QString("00112233445566778899AABBCCDDEEFF"));
        QCOMPARE(first.value("heartbeat"), QJsonValue(30));
        const QJsonArray inputs = first.value("inputs").toArray();
        // A serial input's settings are written as port,baud,data bits,stop bits,parity.
        QCOMPARE(inputs.at(0).toObject().value("setts").toString(), QString("/dev/ttyUSB0,19200,7,2,3"));
        // "num" is the input's position in the array, here 2 for the third input.
        QCOMPARE(inputs.at(2).toObject().value("num").toInt(), 2);
        // A Surgard input is written without "session", and a serial one without "local_port".
        QVERIFY(!inputs.at(0).toObject().contains("session"));
        QVERIFY(!inputs.at(0).toObject().contains("local_port"));
        // A relayer with no inputs, key or heartbeat writes exactly these members. keys() returns
        // them sorted.
        QCOMPARE(json.value("config").toArray().at(1).toObject().keys(),
                 (QStringList{"description", "dictionary", "extra", "id", "inputs", "launch", "name",
                              "protocol", "setts", "type"}));

        // Reading the written object back must give the same records field for field and mark the
        // file valid.
        const auto content = RelayersConfig::fromJson(json);
        QVERIFY(!content.notValid);
        QCOMPARE(describe(content.relayers), describe(relayers));
    }

    // "heartbeat": only a whole JSON number of 5 to 3600 seconds is used;
    // anything else is reported and off. Whatever the file held is written
    // back as it was, and a file without it gets none.
    void heartbeatValues_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("effective");
        QTest::addColumn<QString>("warning"); // empty: none
        // There are two wordings: one for a whole number outside 5 to 3600, and one for a value
        // that is not a whole number.
        const QString outside = "relayer 1 (Station): the output's \"heartbeat\" %1 is outside 5 to 3600 "
                                "seconds; the station link is not checked.";
        const QString notNumber = "relayer 1 (Station): the output's \"heartbeat\" %1 is not a whole number "
                                  "of seconds; the station link is not checked.";
        // Absent and 0 both mean off with no warning. 5 and 3600 are the inclusive bounds.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 0 << QString();
        QTest::newRow("0 is off") << QJsonValue(0) << 0 << QString();
        QTest::newRow("5") << QJsonValue(5) << 5 << QString();
        QTest::newRow("3600") << QJsonValue(3600) << 3600 << QString();
        QTest::newRow("4") << QJsonValue(4) << 0 << outside.arg(4);
        QTest::newRow("3601") << QJsonValue(3601) << 0 << outside.arg(3601);
        QTest::newRow("-30") << QJsonValue(-30) << 0 << outside.arg(-30);
        // 1e12 is whole but too large for an int, so it gets the "not a whole number" wording, not
        // the range wording.
        QTest::newRow("beyond int") << QJsonValue(1e12) << 0 << notNumber.arg("1e+12");
        QTest::newRow("fraction") << QJsonValue(30.5) << 0 << notNumber.arg("30.5");
        // Numeric text is read as its number (with a warning of its own, see
        // membersNotAsDocumented); other text is no number.
        QTest::newRow("text") << QJsonValue("thirty") << 0 << notNumber.arg("\"thirty\"");
        QTest::newRow("bool") << QJsonValue(true) << 0 << notNumber.arg("true");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0 << notNumber.arg("null");
    }
    void heartbeatValues()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(int, effective);
        QFETCH(QString, warning);
        QJsonObject object{{"id", 1},
                           {"type", 2},
                           {"protocol", 1},
                           {"name", "Station"},
                           {"setts", "10.0.0.5:5000"},
                           {"extra", "1,3,1,0,0,0,6,0"}};
        if (!stored.isUndefined())
            object.insert("heartbeat", stored);
        const auto content = RelayersConfig::fromJson(oneRelayer(object));
        QCOMPARE(content.relayers.size(), 1);
        const RelayerRecord &relayer = content.relayers.first();
        // effectiveHeartbeat gives 0 for every rejected value, whatever number was stored.
        QCOMPARE(relayer.output.effectiveHeartbeat(), effective);
        QCOMPARE(RelayerChecks::heartbeatWarning(relayer), warning);
        // A value that is off does not stop the relayer.
        QVERIFY(RelayerChecks::problems(relayer, {}).isEmpty());

        const QJsonObject written =
            RelayersConfig::toJson(content.relayers).value("config").toArray().at(0).toObject();
        // The stored value, accepted or not, is written back untouched, and no member is added
        // when there was none.
        QCOMPARE(written.contains("heartbeat"), !stored.isUndefined());
        QCOMPARE(written.value("heartbeat"), stored);
    }

    // The one reader of both programs names every member that is not as
    // documented, takes a value of the wrong type that reads as the right
    // one, and leaves the rest to the defaults.
    void membersNotAsDocumented()
    {
        // The input has text where numbers belong, and a misspelt "supervison" next to the correct
        // member.
        QJsonObject input{{"type", 2},
                          {"protocol", 1},
                          {"name", "Panel"},
                          {"setts", "10.0.0.5:5000"},
                          {"local_port", "25601"},
                          {"supervison", 120},
                          {"supervision", "120"}};
        // The relayer has text for id and launch, wrong types for description and dictionary, and
        // a misspelt "lauch" next to "launch".
        QJsonObject relayer{{"id", "7"},
                            {"type", 2},
                            {"protocol", 1},
                            {"name", "Station"},
                            {"setts", "10.0.0.6:6000"},
                            {"extra", "1,3,1,0,0,0,6,0"},
                            {"lauch", true},
                            {"launch", "true"},
                            {"description", 5},
                            {"dictionary", QJsonArray{}},
                            {"inputs", QJsonArray{input}}};
        const auto content = RelayersConfig::fromJson(oneRelayer(relayer));
        QCOMPARE(content.relayers.size(), 1);
        const RelayerRecord &r = content.relayers.first();
        // Text that reads as the right type is used: id "7", launch "true", and the input's
        // local_port and supervision. Values of a type that cannot be read, such as 5 for a text,
        // fall back to empty.
        QCOMPARE(r.id, 7);
        QVERIFY(r.launch);
        QCOMPARE(r.description, QString());
        QCOMPARE(r.output.dictionary, QString());
        QCOMPARE(r.inputs.at(0).settings.connection.tcpLocalPort, quint16(25601));
        QCOMPARE(r.inputs.at(0).settings.supervision, 120);
        // Each note must point at relayer index 0. The notes are sorted because their order is not
        // part of what is checked.
        QStringList sentences;
        for (const auto &note : content.memberNotes) {
            QCOMPARE(note.relayer, 0);
            sentences << note.text;
        }
        sentences.sort();
        // Notes name a relayer by id and output name, and an input by index and name.
        const QString who = "relayer 7 (Station)";
        const QString input0 = who + ", input 0 (Panel)";
        QStringList expected{
            "\"id\" in " + who + " should be a number, not the text \"7\"; it is read as 7.",
            "\"launch\" in " + who + " should be true or false, not the text \"true\"; it is read as true.",
            "\"description\" in " + who + " should be a text, not the number 5.",
            "\"dictionary\" in " + who + " should be a text, not a list.",
            "unknown key \"lauch\" in " + who + " is ignored; did you mean \"launch\"?",
            "\"local_port\" in " + input0 +
                " should be a number, not the text \"25601\"; it is read as 25601.",
            "\"supervision\" in " + input0 + " should be a number, not the text \"120\"; it is read as 120.",
            "unknown key \"supervison\" in " + input0 + " is ignored; did you mean \"supervision\"?"};
        expected.sort();
        QCOMPARE(sentences, expected);
        // What the program writes is as documented: read back, it says nothing.
        QVERIFY(RelayersConfig::fromJson(RelayersConfig::toJson(content.relayers)).memberNotes.isEmpty());
    }

    // docs/config.schema.json stays true: the files the desktop program
    // writes (every kind of connection, protected keys, supervision,
    // heartbeat) and the example data directory match it, checked by a
    // real validator (Debian's python3-jsonschema); a typo does not.
    void schemaMatchesWrittenFilesAndExamples()
    {
        // The validator runs by absolute path. QFINDTESTDATA finds the script, schema and example
        // relative to this source, and gives an empty string if one is missing.
        const QString python = QStringLiteral("/usr/bin/python3");
        const QString script = QFINDTESTDATA("../../tools/check-config-schema.py");
        const QString schema = QFINDTESTDATA("../../docs/config.schema.json");
        const QString example = QFINDTESTDATA("../../examples/data/config.json");
        QVERIFY(!script.isEmpty() && !schema.isEmpty() && !example.isEmpty());
        QVector<RelayerRecord> relayers = sampleRelayers();
        // An input supervision time is set, so the written file covers that member too.
        relayers[0].inputs[1].settings.supervision = 3600;
        QVERIFY(RelayersConfig::save(relayers));
        const QString written = box->dataFile("config.json");
        // save protects keys, so the written file must hold an "enc:" value, which the schema has
        // to accept.
        QVERIFY(StorageSandbox::read(written).contains("\"enc:"));
        // An empty list is saved and copied aside, so the schema is also checked on a file with no
        // relayers. Saving the sample again restores the main file.
        QVERIFY(RelayersConfig::save({}));
        const QString emptyList = box->path() + "/empty.json";
        QVERIFY(QFile::copy(written, emptyList));
        QVERIFY(RelayersConfig::save(relayers));
        // A copy of the written JSON with the misspelt member "lauch" added to the first relayer.
        // The schema must reject it.
        QJsonObject typo = RelayersConfig::toJson(relayers);
        QJsonArray list = typo.value("config").toArray();
        QJsonObject first = list.at(0).toObject();
        first.insert("lauch", true);
        list.replace(0, first);
        typo.insert("config", list);
        const QString typoFile = box->path() + "/typo.json";
        QVERIFY(StorageSandbox::write(typoFile, QJsonDocument(typo).toJson()));

        // Runs the script with the schema and the given files, with standard output and errors
        // merged. It returns -1 after a 60 s time-out or a crash, and the script's exit code
        // otherwise.
        const auto validate = [&](const QStringList &files, QByteArray *out) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(python, QStringList{script, schema} + files);
            if (!process.waitForFinished(60000))
                return -1;
            *out = process.readAll();
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        QByteArray out;
        const int good = validate({written, emptyList, example}, &out);
        // A missing Python module is reported as a setup failure with its own message, instead of
        // as a schema mismatch.
        if (good != 0 && out.contains("No module named 'jsonschema'"))
            QFAIL("python3-jsonschema is not installed (tools/install-deps.sh installs it)");
        QVERIFY2(good == 0, out.constData());
        // Both exit code 1 and the validator's message naming 'lauch' are required, so a failure
        // for any other reason does not pass.
        QCOMPARE(validate({typoFile}, &out), 1);
        QVERIFY2(out.contains("'lauch' was unexpected"), out.constData());
    }

    void fileRoundTripKeepsSecretsProtected()
    {
        RelayersConfig::Content content;
        // Loading in a fresh sandbox succeeds with no relayers and leaves a file with an empty
        // "config" array, in exactly this layout.
        QVERIFY(RelayersConfig::load(&content));
        QVERIFY(content.relayers.isEmpty());
        QCOMPARE(StorageSandbox::read(box->dataFile("config.json")),
                 QByteArray("{\n    \"config\": [\n    ]\n}\n"));

        const QVector<RelayerRecord> relayers = sampleRelayers();
        QVERIFY(RelayersConfig::save(relayers));
        const QByteArray onDisk = StorageSandbox::read(box->dataFile("config.json"));
        // Neither key may appear in plain text on disk. Each "session" is written as an "enc:"
        // value.
        QVERIFY(!onDisk.contains("00112233445566778899AABBCCDDEEFF"));
        QVERIFY(!onDisk.contains("FFEEDDCCBBAA99887766554433221100"));
        QVERIFY(onDisk.contains("\"session\": \"enc:"));

        // Loading decrypts with the same session key, so the records match what was saved.
        QVERIFY(RelayersConfig::load(&content));
        QCOMPARE(describe(content.relayers), describe(relayers));
        // The first sample relayer has launch on and at least one input, so it starts
        // automatically.
        QVERIFY(content.relayers.at(0).startsAutomatically());
        // No user message is raised on this path.
        QVERIFY(box->notifier.messages.isEmpty());
    }

    void inputOrderFollowsTheArray()
    {
        // The "num" values 5, none and 0 are out of order, yet the inputs must come back in array
        // order.
        const QJsonObject relayer{
            {"id", 1},
            {"type", 2},
            {"protocol", 1},
            {"launch", true},
            {"inputs", QJsonArray{QJsonObject{{"num", 5}, {"type", 3}, {"name", "first"}},
                                  QJsonObject{{"type", 3}, {"name", "second"}},
                                  QJsonObject{{"num", 0}, {"type", 3}, {"name", "third"}}}}};
        const RelayerRecord r = RelayersConfig::fromJson(oneRelayer(relayer)).relayers.at(0);
        QCOMPARE(r.inputs.size(), 3);
        QCOMPARE(r.inputs.at(0).settings.name, QString("first"));
        QCOMPARE(r.inputs.at(1).settings.name, QString("second"));
        QCOMPARE(r.inputs.at(2).settings.name, QString("third"));

        // With launch on but no inputs, the record keeps launch yet does not start automatically.
        const QJsonObject noInputs{
            {"id", 2}, {"type", 2}, {"protocol", 1}, {"launch", true}, {"inputs", QJsonArray()}};
        const RelayerRecord lonely = RelayersConfig::fromJson(oneRelayer(noInputs)).relayers.at(0);
        QVERIFY(lonely.launch);
        QVERIFY(!lonely.startsAutomatically());
    }

    void oddFilesStillLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        // Files that parse but have another shape, and a zero-byte file, all load without a
        // message.
        QTest::newRow("no config member") << QByteArray("{\"other\": []}") << 0;
        QTest::newRow("config not an array") << QByteArray("{\"config\": {\"id\": 1}}") << 0;
        // Each element of the array becomes a relayer, even a number or a text, so three come
        // back.
        QTest::newRow("elements of the wrong type")
            << QByteArray("{\"config\": [1, \"x\", {\"id\": \"4\"}]}") << 3;
        QTest::newRow("zero bytes") << QByteArray() << 0;
    }
    void oddFilesStillLoad()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QVERIFY(StorageSandbox::write(box->dataFile("config.json"), content));
        RelayersConfig::Content loaded;
        // load reports success for each of these files.
        QVERIFY(RelayersConfig::load(&loaded));
        QCOMPARE(loaded.relayers.size(), count);
        // No user message is raised for any of them.
        QVERIFY(box->notifier.messages.isEmpty());
        // Loading never rewrites the file.
        QCOMPARE(StorageSandbox::read(box->dataFile("config.json")), content);
    }

    // Repeated ids and ids that are no int are renumbered to a free id, with a
    // note that says which case it was; the largest int never wraps round.
    void idsAreRenumbered_data()
    {
        // "note" and "logLine" are the texts expected for the last relayer, the only one
        // renumbered in each row.
        QTest::addColumn<QJsonArray>("ids");
        QTest::addColumn<QList<int>>("loaded");
        QTest::addColumn<QString>("note"); // on the last relayer
        QTest::addColumn<QString>("logLine");
        // A repeated id takes one more than the largest id seen so far: 4, 9, 4 gives 10.
        QTest::newRow("repeated")
            << QJsonArray{4, 9, 4} << QList<int>{4, 9, 10}
            << "the id 4 is used by an earlier relayer, so this one runs as relayer 10"
            << "Relayer id 4 is repeated in config.json; the later relayer is loaded as id 10";
        // When the largest id is the largest int, adding one would overflow, so the lowest free id
        // from 1 is used instead.
        QTest::newRow("largest int repeated")
            << QJsonArray{2147483647, 2147483647} << QList<int>{2147483647, 1}
            << "the id 2147483647 is used by an earlier relayer, so this one runs as relayer 1"
            << "Relayer id 2147483647 is repeated in config.json; the later relayer is loaded as id 1";
        // With 1 and 2 already taken, that lowest free id is 3.
        QTest::newRow("largest int repeated, low ids taken")
            << QJsonArray{2147483647, 1, 2, 2147483647} << QList<int>{2147483647, 1, 2, 3}
            << "the id 2147483647 is used by an earlier relayer, so this one runs as relayer 3"
            << "Relayer id 2147483647 is repeated in config.json; the later relayer is loaded as id 3";
        // Numbers that are no int, by size or as a fraction, and text beyond the int range get the
        // "not a valid id" wording and the next id after the largest.
        QTest::newRow("beyond any integer")
            << QJsonArray{5, 1e300} << QList<int>{5, 6}
            << "the id 1e+300 is not a valid id, so this one runs as relayer 6"
            << "Relayer id 1e+300 in config.json is not a valid id; the relayer is loaded as id 6";
        // With no earlier relayer, an invalid id becomes 1.
        QTest::newRow("beyond int")
            << QJsonArray{3000000000.0} << QList<int>{1}
            << "the id 3000000000 is not a valid id, so this one runs as relayer 1"
            << "Relayer id 3000000000 in config.json is not a valid id; the relayer is "
               "loaded as id 1";
        QTest::newRow("below int, as text")
            << QJsonArray{7, "-3000000000"} << QList<int>{7, 8}
            << "the id -3000000000 is not a valid id, so this one runs as relayer 8"
            << "Relayer id -3000000000 in config.json is not a valid id; the relayer is loaded as id 8";
        QTest::newRow("fraction")
            << QJsonArray{3, 2.5} << QList<int>{3, 4}
            << "the id 2.5 is not a valid id, so this one runs as relayer 4"
            << "Relayer id 2.5 in config.json is not a valid id; the relayer is loaded as id 4";
        // Text that is no number reads as id 0 without a note, so it is the later 0 that counts as
        // repeated.
        QTest::newRow("text that is no number reads as 0")
            << QJsonArray{"x", 0} << QList<int>{0, 1}
            << "the id 0 is used by an earlier relayer, so this one runs as relayer 1"
            << "Relayer id 0 is repeated in config.json; the later relayer is loaded as id 1";
    }
    void idsAreRenumbered()
    {
        QFETCH(QJsonArray, ids);
        QFETCH(QList<int>, loaded);
        QFETCH(QString, note);
        QFETCH(QString, logLine);
        QJsonArray relayers;
        // Each relayer has only an id, a name and a usable "extra", so the only note can be about
        // its id.
        for (const QJsonValue &id : ids)
            relayers.append(QJsonObject{{"id", id}, {"name", "r"}, {"extra", "1,3,1,0,0,0,6,0"}});
        const auto content = RelayersConfig::fromJson(QJsonObject{{"config", relayers}});
        QList<int> got;
        for (const RelayerRecord &r : content.relayers)
            got << r.id;
        QCOMPARE(got, loaded);
        QCOMPARE(content.notes.size(), 1);
        // The note points at the last relayer by index, not by id.
        QCOMPARE(content.notes.at(0).relayer, ids.size() - 1);
        QCOMPARE(content.notes.at(0).text, note);
        QCOMPARE(log->countExact(logLine, "logger", spdlog::level::warn), 1);
    }

    // "lastId" keeps the highest id given, so a deleted relayer's id is not
    // given again; files without it take their largest id.
    void lastIdKeepsDeletedIds_data()
    {
        // "lastId" as stored, with Null meaning leave it out, then the relayer ids in the file,
        // the ids loaded and the expected content.lastId.
        QTest::addColumn<QJsonValue>("lastId");
        QTest::addColumn<QJsonArray>("ids");
        QTest::addColumn<QList<int>>("loaded");
        QTest::addColumn<int>("highest");
        // Without lastId the highest id in the file is taken, or -1 when there are no relayers.
        QTest::newRow("older file without it") << QJsonValue() << QJsonArray{3, 1} << QList<int>{3, 1} << 3;
        QTest::newRow("new file") << QJsonValue() << QJsonArray{} << QList<int>{} << -1;
        QTest::newRow("no relayer left") << QJsonValue(5) << QJsonArray{} << QList<int>{} << 5;
        QTest::newRow("above every id") << QJsonValue(9) << QJsonArray{3} << QList<int>{3} << 9;
        // A lastId below an id in use is raised to that id.
        QTest::newRow("below an id") << QJsonValue(1) << QJsonArray{3} << QList<int>{3} << 3;
        // A repeated id is renumbered above lastId 9, and lastId follows it to 10.
        QTest::newRow("repeated id renumbered past it")
            << QJsonValue(9) << QJsonArray{3, 3} << QList<int>{3, 10} << 10;
        // A lastId that is text or negative is ignored, as if it were absent.
        QTest::newRow("not a number") << QJsonValue("x") << QJsonArray{2} << QList<int>{2} << 2;
        QTest::newRow("negative") << QJsonValue(-4) << QJsonArray{} << QList<int>{} << -1;
    }
    void lastIdKeepsDeletedIds()
    {
        QFETCH(QJsonValue, lastId);
        QFETCH(QJsonArray, ids);
        QFETCH(QList<int>, loaded);
        QFETCH(int, highest);
        QJsonArray relayers;
        for (const QJsonValue &id : ids)
            relayers.append(QJsonObject{{"id", id}, {"name", "r"}, {"extra", "1,3,1,0,0,0,6,0"}});
        QJsonObject root{{"config", relayers}};
        // A default QJsonValue is Null, which the rows use for "no member".
        if (!lastId.isNull())
            root.insert("lastId", lastId);
        const auto content = RelayersConfig::fromJson(root);
        QList<int> got;
        for (const RelayerRecord &r : content.relayers)
            got << r.id;
        QCOMPARE(got, loaded);
        QCOMPARE(content.lastId, highest);
        // Written back only when given, so other writers' files stay as they were.
        QCOMPARE(RelayersConfig::toJson(content.relayers, content.lastId).value("lastId").toInt(-1), highest);
        // Without the second argument no "lastId" is written at all.
        QVERIFY(!RelayersConfig::toJson(content.relayers).contains("lastId"));
    }

    void failedSaveKeepsTheFile()
    {
        // A small file holding one relayer is saved first, as the content that must survive.
        QVERIFY(RelayersConfig::save(sampleRelayers().mid(1, 1)));
        const QByteArray before = StorageSandbox::read(box->dataFile("config.json"));
        {
            // The limit allows only ten bytes more than the current file, so saving all three
            // sample relayers must fail. The limit object exists only inside this block.
            FileSizeLimit limit(before.size() + 10);
            QVERIFY(limit.isActive());
            QVERIFY(!RelayersConfig::save(sampleRelayers()));
        }
        // The old file must be intact, and the user gets exactly one message.
        QCOMPARE(StorageSandbox::read(box->dataFile("config.json")), before);
        QCOMPARE(box->notifier.messages, QStringList{"An error occurred while saving the json file"});
        QCOMPARE(RelayersConfig::notUpdatedMessage(), QString("Config file not updated"));
    }

    void unreadableFileLoadsNothingAndIsKept()
    {
        // A JSON text cut off in the middle of an object.
        QVERIFY(StorageSandbox::write(box->dataFile("config.json"), "{\"config\": [ {\"id\": 1"));
        RelayersConfig::Content content;
        // Two placeholder records show that load clears whatever the content held before.
        content.relayers.resize(2);
        // load still returns true for an unparsable file. It reports the problem once to the user
        // and leaves the file untouched.
        QVERIFY(RelayersConfig::load(&content));
        QVERIFY(content.relayers.isEmpty());
        QCOMPARE(box->notifier.messages.size(), 1);
        QVERIFY(box->notifier.messages.at(0).endsWith("while parsing the json file"));
        QCOMPARE(StorageSandbox::read(box->dataFile("config.json")), QByteArray("{\"config\": [ {\"id\": 1"));
    }

    // A key this user cannot decrypt stays in the file as it was: the relayer
    // is not runnable, says why, and a save (of an unrelated change) writes
    // the protected value back, so the user who owns the key still has it.
    void undecryptableKeysSurviveASave_data()
    {
        QTest::addColumn<QString>("readingKey"); // hex; empty: this user has none
        QTest::newRow("other user's key") << "0f0e0d0c0b0a09080706050403020100";
        QTest::newRow("no key") << QString();
    }
    void undecryptableKeysSurviveASave()
    {
        QFETCH(QString, readingKey);
        // The owner's key is the same as the one init sets. It is set again so the protected
        // values below do not depend on init.
        const QByteArray ownerKey = QByteArray::fromHex("009e604a6e419cd6a010ed980eea3d8a");
        InstallationSecrets::setSessionKey(ownerKey);
        const QString outputKey = JsonManager::protectSessionValue("00112233445566778899AABBCCDDEEFF");
        const QString inputKey = JsonManager::protectSessionValue("FFEEDDCCBBAA99887766554433221100");
        QVERIFY(outputKey.startsWith("enc:") && inputKey.startsWith("enc:"));
        // A UDP output with a protected key, and two UDP DC-09 inputs: input 0 with a protected
        // key and input 1 with an empty session.
        const QJsonObject relayer{
            {"id", 1},
            {"type", 3},
            {"protocol", 2},
            {"setts", "127.0.0.1:7000"},
            {"session", outputKey},
            {"extra", "1,3,1,0,0,0,6,0"},
            {"inputs",
             QJsonArray{
                 QJsonObject{
                     {"type", 3}, {"protocol", 2}, {"setts", "127.0.0.1:7001"}, {"session", inputKey}},
                 QJsonObject{{"type", 3}, {"protocol", 2}, {"setts", "127.0.0.1:7002"}, {"session", ""}}}}};
        QVERIFY(
            StorageSandbox::write(box->dataFile("config.json"), QJsonDocument(oneRelayer(relayer)).toJson()));
        // The file holds values protected with the owner's key. Now the reading user has another
        // key or none.
        InstallationSecrets::forgetSessionKey();
        if (!readingKey.isEmpty())
            InstallationSecrets::setSessionKey(QByteArray::fromHex(readingKey.toLatin1()));

        RelayersConfig::Content content;
        QVERIFY(RelayersConfig::load(&content));
        // A key that cannot be decrypted does not make the file unreadable.
        QCOMPARE(int(content.fileState), int(RelayersConfig::FileState::Readable));
        RelayerRecord loaded = content.relayers.at(0);
        QVERIFY(!loaded.outputKeyError.isEmpty());
        QVERIFY(!loaded.inputs.at(0).keyError.isEmpty());
        // The output key and input 0's key are each a problem that stops the relayer, output
        // first. The empty key of input 1 is not a problem.
        const QStringList problems = RelayerChecks::problems(loaded, {});
        QCOMPARE(problems.size(), 2);
        QVERIFY2(
            problems.at(0).startsWith("relayer 1 (UDP 127.0.0.1:7000): the DC-09 key cannot be decrypted"),
            qPrintable(problems.join('\n')));
        QVERIFY2(problems.at(1).startsWith("relayer 1 (UDP 127.0.0.1:7000), input 0"),
                 qPrintable(problems.join('\n')));

        // An unrelated edit is saved, and the undecryptable values must be written back exactly as
        // stored.
        loaded.description = "edited elsewhere on the page";
        QVERIFY(RelayersConfig::save({loaded}));
        const QJsonObject saved =
            QJsonDocument::fromJson(StorageSandbox::read(box->dataFile("config.json"))).object();
        const QJsonObject savedRelayer = saved.value("config").toArray().at(0).toObject();
        QCOMPARE(savedRelayer.value("description").toString(), QString("edited elsewhere on the page"));
        QCOMPARE(savedRelayer.value("session").toString(), outputKey);
        const QJsonArray savedInputs = savedRelayer.value("inputs").toArray();
        QCOMPARE(savedInputs.at(0).toObject().value("session").toString(), inputKey);
        // The empty key stays empty.
        QCOMPARE(savedInputs.at(1).toObject().value("session").toString(), QString());

        // The owner of the key reads the keys as they were entered.
        InstallationSecrets::setSessionKey(ownerKey);
        QVERIFY(RelayersConfig::load(&content));
        const RelayerRecord owner = content.relayers.at(0);
        QCOMPARE(owner.outputKeyError, QString());
        QCOMPARE(owner.output.protocol.key, QByteArray("00112233445566778899AABBCCDDEEFF"));
        QVERIFY(owner.output.protocol.encryption);
        QCOMPARE(owner.inputs.at(0).settings.protocol.key, QByteArray("FFEEDDCCBBAA99887766554433221100"));
        QVERIFY(RelayerChecks::problems(owner, {}).isEmpty());
    }

    // A key entered anew replaces the one that could not be read.
    void newKeyReplacesAnUndecryptableOne()
    {
        RelayerRecord r = sampleRelayers().at(0);
        // Sets a key error and a stored protected text, as for a record loaded with an
        // undecryptable key. toJson then writes the stored text, not the record's key.
        r.outputKeyError = "invalid padding";
        r.outputStoredKey = "enc:AAAA";
        QCOMPARE(RelayersConfig::toJson({r})
                     .value("config")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("session")
                     .toString(),
                 QString("enc:AAAA"));
        // Once both are cleared, as after a new key is entered, the record's own key is written.
        r.outputKeyError.clear();
        r.outputStoredKey.clear();
        QCOMPARE(RelayersConfig::toJson({r})
                     .value("config")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("session")
                     .toString(),
                 QString::fromLatin1(r.output.protocol.key));
    }

    // What the file holds decides whether a save may replace it: nothing to
    // lose (no file, zero bytes, an empty object) or relayers read are
    // replaced; anything the program cannot read is kept until replacing it
    // is agreed, and then a copy stays beside the new file.
    void unreadableFileIsReplacedOnlyWhenAgreed_data()
    {
        QTest::addColumn<QString>("kind"); // "bytes", "fifo" or "absent"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("problem");
        // The expected FileState is kept as an int. "problem" is the text given for an unreadable
        // file, and is empty otherwise.
        const int readable = int(RelayersConfig::FileState::Readable);
        const int empty = int(RelayersConfig::FileState::Empty);
        const int unreadable = int(RelayersConfig::FileState::Unreadable);
        // Any JSON object with a "config" array is Readable, even when the array is empty.
        QTest::newRow("relayers") << "bytes" << QByteArray("{\"config\": [{\"id\": 1}]}") << readable
                                  << QString();
        QTest::newRow("no relayers") << "bytes" << QByteArray("{\"config\": []}") << readable << QString();
        // No bytes and an empty object hold nothing to lose, so their state is Empty.
        QTest::newRow("zero bytes") << "bytes" << QByteArray() << empty << QString();
        QTest::newRow("empty object") << "bytes" << QByteArray("{}") << empty << QString();
        // The parse error is quoted with its line and column.
        QTest::newRow("trailing comma")
            << "bytes" << QByteArray("{\"config\": [{\"id\": 1},]}") << unreadable
            << "it is not valid JSON (object is missing after a comma at line 1, column 24)";
        QTest::newRow("top-level array")
            << "bytes" << QByteArray("[{\"id\": 1}]") << unreadable << "its top level is not a JSON object";
        // Member names are case sensitive, so "Config" is not "config" and the file counts as
        // unreadable.
        QTest::newRow("misspelt member") << "bytes" << QByteArray("{\"Config\": [{\"id\": 1}]}") << unreadable
                                         << "it has no \"config\" array";
        QTest::newRow("config not an array") << "bytes" << QByteArray("{\"config\": {\"id\": 1}}")
                                             << unreadable << "it has no \"config\" array";
        // A named pipe at the path is not a regular file, so it counts as unreadable.
        QTest::newRow("fifo") << "fifo" << QByteArray() << unreadable << "it is not a regular file";
    }
    void unreadableFileIsReplacedOnlyWhenAgreed()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(int, state);
        QFETCH(QString, problem);
        const QString path = box->dataFile("config.json");
        // The data directory is created first so that mkfifo can place the pipe in it.
        if (kind == "fifo") {
            QVERIFY(QDir().mkpath(box->dataPath()));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(StorageSandbox::write(path, content));
        }
        RelayersConfig::Content loaded;
        QVERIFY(RelayersConfig::load(&loaded));
        QCOMPARE(int(loaded.fileState), state);
        QCOMPARE(loaded.fileProblem, problem);
        // fileState, given only the directory, must agree with what load found.
        QCOMPARE(int(RelayersConfig::fileState(box->dataPath())), state);
        if (state != int(RelayersConfig::FileState::Readable))
            QVERIFY(loaded.relayers.isEmpty());

        const QVector<RelayerRecord> relayers = sampleRelayers();
        // Lists the copies that an agreed replacement leaves beside the file.
        const auto copies = [this] {
            return QDir(box->dataPath()).entryList({"config.json.unreadable-*"}, QDir::Files);
        };
        if (state == int(RelayersConfig::FileState::Unreadable)) {
            // A plain save refuses an unreadable file. It returns false, leaves the file as it
            // was, makes no copy and logs why, using the same problem text.
            QVERIFY(!RelayersConfig::save(relayers));
            QCOMPARE(QFileInfo(path).isFile(), kind != "fifo");
            if (kind != "fifo")
                QCOMPARE(StorageSandbox::read(path), content);
            QVERIFY(copies().isEmpty());
            QVERIFY(log->contains("config.json is not saved: the file on disk cannot be read (" + problem));

            // With UnreadableFile::Replace the save goes ahead. A regular file is first kept as
            // config.json.unreadable- followed by a time stamp ending in Z, holding the old bytes;
            // for a pipe no copy is made.
            QVERIFY(RelayersConfig::save(relayers, nullptr, RelayersConfig::UnreadableFile::Replace));
            if (kind == "fifo") {
                QVERIFY(copies().isEmpty());
            } else {
                QCOMPARE(copies().size(), 1);
                QVERIFY2(QRegularExpression("^config\\.json\\.unreadable-\\d{8}T\\d{6}Z$")
                             .match(copies().at(0))
                             .hasMatch(),
                         qPrintable(copies().at(0)));
                QCOMPARE(StorageSandbox::read(box->dataFile(copies().at(0))), content);
            }
        } else {
            // Readable and empty files are replaced without a copy.
            QVERIFY(RelayersConfig::save(relayers));
            QVERIFY(copies().isEmpty());
        }
        // In every row the file ends up readable and holding the sample relayers.
        QVERIFY(RelayersConfig::load(&loaded));
        QCOMPARE(int(loaded.fileState), int(RelayersConfig::FileState::Readable));
        QCOMPARE(describe(loaded.relayers), describe(relayers));
    }

    // Each agreed replacement of an unreadable file keeps its own copy.
    void secondUnreadableCopyDoesNotOverwriteTheFirst()
    {
        const QString path = box->dataFile("config.json");
        QVERIFY(StorageSandbox::write(path, "{ first"));
        // Two replacements in a row must leave two separate copies, even though both may be made
        // within the same second.
        QVERIFY(RelayersConfig::save({}, nullptr, RelayersConfig::UnreadableFile::Replace));
        QVERIFY(StorageSandbox::write(path, "{ second"));
        QVERIFY(RelayersConfig::save({}, nullptr, RelayersConfig::UnreadableFile::Replace));
        QStringList kept;
        for (const QString &name : QDir(box->dataPath()).entryList({"config.json.unreadable-*"}, QDir::Files))
            kept << QString::fromUtf8(StorageSandbox::read(box->dataFile(name)));
        // Sorted because the order of the directory listing is not checked.
        kept.sort();
        QCOMPARE(kept, (QStringList{"{ first", "{ second"}));
    }

private:
    // Created in init for each case and reset in cleanup.
    std::unique_ptr<StorageSandbox> box;
    std::unique_ptr<LogCapture> log;
};

// Creates a QCoreApplication, so no GUI is needed, and runs every slot of the class.
QTEST_GUILESS_MAIN(tst_RelayersConfig)
#include "tst_RelayersConfig.moc"
