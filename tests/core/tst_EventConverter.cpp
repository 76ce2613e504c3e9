/*
 * Checks EventConverter's outgoing conversions: shifting an account and fitting it to the output's
 * width, building a code replacement table from JSON rows, and turning a GeneralData event into a
 * Surgard line or a DC-09 event through that table. Each case captures the log with LogCapture and
 * counts exact lines on the "logger" sink and on the journal, so a warning that is missing,
 * doubled or at the wrong level fails. The table key is the qualifier digit followed by the
 * three-digit code: qualifier 1 and code 130 give 1130, with E read as 1 and R as 3.
 */
#include "core/EventConverter.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// Every warning from a converter built with relayer 3 and output "0 (Station)" starts with this
// text; the tests join it to the warning with one space.
const char *prefix = "Relayer 3. Outgoing connection 0 (Station).";

GeneralData makeEvent(const QByteArray &account, char qualifier, const QByteArray &code)
{
    GeneralData g;
    g.setReceiver("01");
    g.line = '2';
    g.account = account;
    g.qualifier = qualifier;
    g.setEventCode(code);
    g.setGroup("05");
    g.setZone("017");
    g.eventId = 77;
    return g;
}

QJsonObject row(bool active, int in, int out)
{
    return QJsonObject{{"name", "row"}, {"isActive", active}, {"inCode", in}, {"outCode", out}};
}

// Joins the fields in transmission order, copying the fixed-width fields with their widths of 2 or
// 3 so they need no terminating zero. The first Surgard row reads 5, 01, 2, space, 18, 001234, 1,
// 131, 05, 017 and then DC4.
QByteArray surgardLine(const SurgardData &d)
{
    return QByteArray(1, d.prefix) + QByteArray(d.receiver, 2) + d.line + d.separator +
           QByteArray(d.format, 2) + d.account + d.qualifier + QByteArray(d.eventCode, 3) +
           QByteArray(d.group, 2) + QByteArray(d.zone, 3) + d.terminator;
}

} // namespace

class tst_EventConverter : public QObject
{
    Q_OBJECT
private slots:
    void shiftAccount_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("warning"); // empty: no line at all

        const QString below =
            "Incorrect object number shift setting: %1 is below zero; sending a zero account number";
        const QString over = "Incorrect object number shift setting: %1; sending the last %2 digits: %3";
        const QString cannot =
            "Cannot apply object number shift %1 to account %2; sending the original account number";

        // 1234 + 10 = 1244, padded on the left to six digits, with nothing logged.
        QTest::newRow("pad 6") << QByteArray("1234") << 10 << 6 << QByteArray("001244") << QString();
        QTest::newRow("no shift, same width")
            << QByteArray("123456") << 0 << 6 << QByteArray("123456") << QString();
        // 9990 + 20 = 10010 does not fit in four digits, whose largest value is 9999, so only the
        // last four digits, 0010, are sent, with a warning.
        QTest::newRow("wrap 4") << QByteArray("9990") << 20 << 4 << QByteArray("0010")
                                << over.arg("9990 + 20 = 10010 exceeds 9999").arg(4).arg("0010");
        QTest::newRow("9999 + 1 at 4") << QByteArray("9999") << 1 << 4 << QByteArray("0000")
                                       << over.arg("9999 + 1 = 10000 exceeds 9999").arg(4).arg("0000");
        // 9998 + 1 = 9999 still fits, so nothing is logged.
        QTest::newRow("exactly the limit - 1")
            << QByteArray("9998") << 1 << 4 << QByteArray("9999") << QString();
        // 0005 - 10 = -5: a negative result sends zeros at the output's width instead of wrapping.
        QTest::newRow("below zero") << QByteArray("0005") << -10 << 6 << QByteArray("000000")
                                    << below.arg("0005 + -10 = -5");
        QTest::newRow("down to zero") << QByteArray("0010") << -10 << 4 << QByteArray("0000") << QString();
        // The largest eight-digit shift still works: 99999999 + 99999999 = 199999998, and its last
        // eight digits are kept.
        QTest::newRow("8 digits, wrap at 10^8")
            << QByteArray("99999999") << 99999999 << 8 << QByteArray("99999998")
            << over.arg("99999999 + 99999999 = 199999998 exceeds 99999999").arg(8).arg("99999998");
        // A decimal account longer than the length is cut; with no shift set
        // the line says what is wrong: the account, not a shift.
        QTest::newRow("long account cut to 4")
            << QByteArray("12345678") << 0 << 4 << QByteArray("5678")
            << QString("Account 12345678 has more than 4 digits, the output's account number length; "
                       "sending the last 4 digits: 5678");
        QTest::newRow("8 digits to a 6-digit output")
            << QByteArray("12345678") << 0 << 6 << QByteArray("345678")
            << QString("Account 12345678 has more than 6 digits, the output's account number length; "
                       "sending the last 6 digits: 345678");
        // The warning quotes the account as received, leading zero included, but writes the sum
        // without it: 01234567 + 1 = 1234568, cut to the last six digits 234568.
        QTest::newRow("shift on 8 digits, length 6 wraps")
            << QByteArray("01234567") << 1 << 6 << QByteArray("234568")
            << over.arg("01234567 + 1 = 1234568 exceeds 999999").arg(6).arg("234568");
        // With no shift, a hexadecimal account is only padded, without a warning.
        QTest::newRow("hex, shift 0: only fitted")
            << QByteArray("12AB") << 0 << 6 << QByteArray("0012AB") << QString();
        // With a shift set, an account that is not all decimal digits cannot be shifted and goes
        // out unchanged.
        QTest::newRow("hex, shift set")
            << QByteArray("04D2") << 5 << 4 << QByteArray("04D2") << cannot.arg(5).arg("04D2");
        // Nine digits cannot be shifted, yet the account is still cut to the output's eight
        // digits.
        QTest::newRow("9 digits cannot shift")
            << QByteArray("123456789") << 1 << 8 << QByteArray("23456789") << cannot.arg(1).arg("123456789");
        // An empty account cannot be shifted but is still padded to 0000.
        QTest::newRow("empty") << QByteArray() << 3 << 4 << QByteArray("0000") << cannot.arg(3).arg("");
        // A minus sign is not a digit, so -123 goes out unchanged instead of being read as a
        // negative number.
        QTest::newRow("sign is not a digit")
            << QByteArray("-123") << 1 << 4 << QByteArray("-123") << cannot.arg(1).arg("-123");
    }
    void shiftAccount()
    {
        QFETCH(QByteArray, account);
        QFETCH(int, shift);
        QFETCH(int, length);
        QFETCH(QString, warning);
        LogCapture log;
        // The account length and shift come from the row, and letter qualifiers are off for every
        // shift case.
        EventConverter converter(3, "0 (Station)", length, shift, false);
        QTEST(converter.shiftAccount(account), "sent");
        if (warning.isEmpty()) {
            // When no warning is expected, no line at all is allowed, on any sink and at any
            // level.
            QVERIFY2(log.lines().empty(), qPrintable(log.dump()));
        } else {
            const QString line = QString(prefix) + ' ' + warning;
            // Exactly one copy on each of the two sinks, at warning level.
            QCOMPARE(log.countExact(line, "logger", spdlog::level::warn), 1);
            QCOMPARE(log.countExact(line, Log::journalName, spdlog::level::warn), 1);
        }
    }

    void tableFromJson()
    {
        // The inactive row is skipped and the two active rows for 1130 fall onto one key, so four
        // rows give two entries.
        const QJsonArray array{row(true, 1130, 1131), row(false, 1140, 1999), row(true, 1130, 1132),
                               row(true, 3401, 3402)};
        const auto table = EventConverter::tableFromJson(array);
        QCOMPARE(table.size(), 2);
        QCOMPARE(table.value(1130), 1132); // the later active row wins
        QVERIFY(!table.contains(1140));
        QCOMPARE(table.value(3401), 3402);
    }

    void surgard_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<char>("qualifier");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("letters");
        QTest::addColumn<QByteArray>("line");    // without DC4; empty: not sent
        QTest::addColumn<QString>("missingKey"); // key named in the "not contained" line, empty: no line

        // Table: 1130 -> 1131, 3130 -> 3602, 1401 -> 602 (short), 1402 -> 7 (short), 1403 -> 12345 (too long)
        QTest::newRow("replaced, digits") << QByteArray("1234") << '1' << QByteArray("130") << false
                                          << QByteArray("5012 18001234113105017") << QString();
        // With letters on, qualifier 1 goes out as E; the code is still replaced, 130 by 131.
        QTest::newRow("replaced, letters") << QByteArray("1234") << '1' << QByteArray("130") << true
                                           << QByteArray("5012 18001234E13105017") << QString();
        QTest::newRow("E reads as 1") << QByteArray("1234") << 'E' << QByteArray("130") << false
                                      << QByteArray("5012 18001234113105017") << QString();
        QTest::newRow("E with letters") << QByteArray("1234") << 'E' << QByteArray("130") << true
                                        << QByteArray("5012 18001234E13105017") << QString();
        // R reads as 3, so key 3130 maps to 3602: its first digit becomes the qualifier, sent as
        // the letter R, and 602 becomes the code.
        QTest::newRow("R reads as 3, restore replaced")
            << QByteArray("1234") << 'R' << QByteArray("130") << true << QByteArray("5012 18001234R60205017")
            << QString();
        // Key 1999 is not in the table, so the code goes out as it came and the missing key is
        // named in the log.
        QTest::newRow("not in table, digits") << QByteArray("1234") << 'E' << QByteArray("999") << false
                                              << QByteArray("5012 18001234199905017") << QString("1999");
        QTest::newRow("not in table, letters") << QByteArray("1234") << '3' << QByteArray("999") << true
                                               << QByteArray("5012 18001234R99905017") << QString("3999");
        QTest::newRow("qualifier 6 stays") << QByteArray("1234") << '6' << QByteArray("130") << true
                                           << QByteArray("5012 18001234613005017") << QString("6130");
        // 1401 maps to the three-digit 602, so the event's own qualifier 1 stays in front of it.
        QTest::newRow("short code keeps qualifier") << QByteArray("1234") << '1' << QByteArray("401") << false
                                                    << QByteArray("5012 18001234160205017") << QString();
        QTest::newRow("short code keeps letter") << QByteArray("1234") << 'E' << QByteArray("401") << true
                                                 << QByteArray("5012 18001234E60205017") << QString();
        // 1402 maps to 7, which is padded to 007 after qualifier 1.
        QTest::newRow("one-digit code padded") << QByteArray("1234") << '1' << QByteArray("402") << false
                                               << QByteArray("5012 18001234100705017") << QString();
        QTest::newRow("code above 9999 refused")
            << QByteArray("1234") << '1' << QByteArray("403") << false << QByteArray() << QString();
        // A code containing a letter forms key 113A, which no numeric key can match, so it goes
        // out unchanged and is named as missing.
        QTest::newRow("letter in code matches nothing")
            << QByteArray("1234") << '1' << QByteArray("13A") << false
            << QByteArray("5012 1800123411"
                          "3A05017")
            << QString("113A");
        QTest::newRow("hex account padded") << QByteArray("04D2") << '1' << QByteArray("130") << false
                                            << QByteArray("5012 180004D2113105017") << QString();
    }
    void surgard()
    {
        QFETCH(QByteArray, account);
        QFETCH(char, qualifier);
        QFETCH(QByteArray, code);
        QFETCH(bool, letters);
        QFETCH(QByteArray, line);
        QFETCH(QString, missingKey);
        // 1401 and 1402 map to codes shorter than four digits and 1403 to a longer one; together
        // they cover padding, keeping the qualifier and refusal.
        const EventConverter::Table table{{1130, 1131}, {3130, 3602}, {1401, 602}, {1402, 7}, {1403, 12345}};
        LogCapture log;
        // Width six and no shift, so account 1234 becomes 001234; the letters flag comes from the
        // row.
        EventConverter converter(3, "0 (Station)", 6, 0, letters);
        SurgardData out;
        const bool ok = converter.toSurgard(makeEvent(account, qualifier, code), table, out);
        QCOMPARE(ok, !line.isEmpty());
        // When converted, the line ends with DC4, 0x14; when refused, only the out-of-range
        // warning for 1403 is checked, because no line was built.
        if (ok)
            QCOMPARE(surgardLine(out), line + char(0x14));
        else
            QCOMPARE(log.count("Replacement event code 12345 for event 1403 is outside 0 to 9999", "logger",
                               spdlog::level::warn),
                     1);
        const QString missing =
            "Relayer: 3. Outgoing connection 0 (Station). Replacing_events is not contained value "
            "of event %1. Instead of replacing, the value is substituted";
        if (missingKey.isEmpty()) {
            // Rows with no missing key must write no such line anywhere.
            QCOMPARE(log.count("Replacing_events is not contained"), 0);
        } else {
            QCOMPARE(log.countExact(missing.arg(missingKey), "logger", spdlog::level::warn), 1);
            QCOMPARE(log.countExact(missing.arg(missingKey), Log::journalName, spdlog::level::warn), 1);
        }
    }

    // A code missing from the table is said once per code, then counted at
    // the 10th, 100th ... event; without any table that is info, not a
    // warning, as there is nothing to mend. A new table starts anew.
    void surgardUnreplacedCodeSaidOncePerCode_data()
    {
        QTest::addColumn<bool>("withTable");
        QTest::newRow("no table") << false;
        QTest::newRow("code missing from the table") << true;
    }
    void surgardUnreplacedCodeSaidOncePerCode()
    {
        QFETCH(bool, withTable);
        // Only 3401 is in the table, so key 1130, from E and 130, and key 3402, from R and 402,
        // are both missing.
        const EventConverter::Table table =
            withTable ? EventConverter::Table{{3401, 3402}} : EventConverter::Table{};
        const auto level = withTable ? spdlog::level::warn : spdlog::level::info;
        LogCapture log;
        // Width four and no shift, so account 1234 goes out as it is.
        EventConverter converter(2, "0", 4, 0, false);
        SurgardData out;
        // Ten identical events: the first names key 1130 and the tenth brings the count line.
        for (int i = 0; i < 10; ++i)
            QVERIFY(converter.toSurgard(makeEvent("1234", 'E', "130"), table, out));
        QVERIFY(converter.toSurgard(makeEvent("1234", 'R', "402"), table, out));
        // With letters off, R goes out as 3, and the missing key 3402 goes out unchanged as 3 and
        // 402.
        QCOMPARE(surgardLine(out), QByteArray("5012 181234340205017\x14"));
        const QString first = "Relayer: 2. Outgoing connection 0. Replacing_events is not contained value of "
                              "event %1. Instead of replacing, the value is substituted";
        for (const char *name : {"logger", Log::journalName}) {
            QCOMPARE(log.countExact(first.arg(1130), name, level), 1);
            QCOMPARE(log.countExact(first.arg(3402), name, level), 1);
            QCOMPARE(
                log.count("Relayer: 2. Outgoing connection 0. 10 events with code 1130 were sent unchanged "
                          "since ",
                          name, level),
                1);
        }
        // Two missing-key lines, each on both sinks, make four; the one count line on both sinks
        // makes two.
        QCOMPARE(log.count("Replacing_events"), 4);
        QCOMPARE(log.count("events with code"), 2);

        // After forgetUnreplaced the same key is named again, which gives a second line on logger.
        converter.forgetUnreplaced();
        QVERIFY(converter.toSurgard(makeEvent("1234", 'E', "130"), table, out));
        QCOMPARE(log.countExact(first.arg(1130), "logger", level), 2);
    }

    void dc09_data()
    {
        QTest::addColumn<char>("qualifier");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<char>("sentQualifier");
        QTest::addColumn<QByteArray>("sentCode");

        // Table: 1130 -> 1131, 1401 -> 602, 1402 -> 12345
        QTest::newRow("replaced") << '1' << QByteArray("130") << true << '1' << QByteArray("131");
        QTest::newRow("E reads as 1 and is sent as 1")
            << 'E' << QByteArray("130") << true << '1' << QByteArray("131");
        // 3999 is not in the table, so only the R is turned into 3.
        QTest::newRow("R becomes 3") << 'R' << QByteArray("999") << true << '3' << QByteArray("999");
        QTest::newRow("not in table: unchanged")
            << '6' << QByteArray("130") << true << '6' << QByteArray("130");
        QTest::newRow("three-digit replacement refused")
            << '1' << QByteArray("401") << false << '0' << QByteArray();
        QTest::newRow("five-digit replacement refused")
            << '1' << QByteArray("402") << false << '0' << QByteArray();
    }
    void dc09()
    {
        QFETCH(char, qualifier);
        QFETCH(QByteArray, code);
        QFETCH(bool, sent);
        // 1401 gives a three-digit code and 1402 a five-digit one; DC-09 needs exactly four
        // digits, so both are refused.
        const EventConverter::Table table{{1130, 1131}, {1401, 602}, {1402, 12345}};
        LogCapture log;
        // Width four and shift 10, so account 1234 is always sent as 1244.
        EventConverter converter(3, "0 (Station)", 4, 10, false);
        GeneralData out;
        QCOMPARE(converter.toDc09(makeEvent("1234", qualifier, code), table, out), sent);
        const QString refused = QString(prefix) + " DC-09: replacement event code must contain four digits";
        // A refusal writes its line once per sink; an event that is sent writes none.
        QCOMPARE(log.countExact(refused, "logger", spdlog::level::warn), sent ? 0 : 1);
        QCOMPARE(log.countExact(refused, Log::journalName, spdlog::level::warn), sent ? 0 : 1);
        // A DC-09 output never writes the Surgard "not contained" line.
        QCOMPARE(log.count("Replacing_events"), 0);
        // A refused event leaves out unchecked.
        if (!sent)
            return;
        QCOMPARE(out.account, QByteArray("1244"));
        QTEST(out.qualifier, "sentQualifier");
        QTEST(out.eventCodeText(), "sentCode");
        QCOMPARE(out.groupText(), QByteArray("05"));
        QCOMPARE(out.zoneText(), QByteArray("017"));
        // The id 77 set by makeEvent is carried over unchanged.
        QCOMPARE(out.eventId, quint64(77));
    }
};

QTEST_GUILESS_MAIN(tst_EventConverter)
#include "tst_EventConverter.moc"
