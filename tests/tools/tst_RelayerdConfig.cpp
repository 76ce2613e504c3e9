/*
 * Drives the relayerd executable as a child process against temporary data directories, and checks
 * its output, its exit code and the files it leaves behind. Each test builds a config.json from
 * the kit's relayer, input and output helpers and writes it through a Daemon. It then either runs
 * the process to the end with --check, or starts it, waits for lines on stdout or stderr, sends
 * SIGHUP or SIGTERM and waits for it to finish. Data-driven tests pair a _data method that fills
 * QTest columns with a test method that fetches them by the same names. Tests about the default
 * directory point HOME and the XDG variables at a fresh temporary directory, so anything relayerd
 * creates there can be listed afterwards.
 */
#include "RelayerdKit.h"
#include "storage/InstallationSecrets.h"
#include "storage/JsonManager.h"
#include "support/Device.h"

#include <QSettings>

#include <QTcpServer>

using namespace RelayerdKit;

// What relayerd makes of its data directory: --check, files it cannot load,
// ports it cannot open, and a reload on SIGHUP.
class tst_RelayerdConfig : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one whole config.json, the exit code --check must give (0 when usable, 1 when
    // not) and lines that must each appear somewhere in stdout; their order and any other lines
    // are not checked.
    void check_data()
    {
        QTest::addColumn<QByteArray>("config"); // empty: no config.json at all
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArrayList>("expected");

        // Wraps a relayer list as the top-level object {"config": [...]} and serialises it to JSON
        // bytes, so each row only spells out its relayers.
        const auto doc = [](const QJsonArray &relayers) {
            return QJsonDocument(QJsonObject{{"config", relayers}}).toJson();
        };
        // A DC-09 output whose key has 32 hex digits, one of the accepted lengths, so the summary
        // lists it as encrypted.
        QJsonObject dc09Out = udpOutput(7000, 2, "000102030405060708090A0B0C0D0E0F");
        // Relayer 3 has two inputs on different transports, and relayer 4 has only an output and
        // launch false; the totals add up to 2 relayers and 2 inputs across both.
        QTest::newRow("usable") << doc({relayer(3, tcpOutput(6000, 1), "1,3,1,0,0,0,6,0",
                                                {tcpInput(6001, 1), udpInput(6002, 2, "", "Door")}),
                                        relayer(4, dc09Out, "0,1,1,0,0,0,6,0", {}, false)})
                                << 0
                                << QByteArrayList{
                                       "relayer 3 \"Station\": TCP 127.0.0.1:6000, Surgard, launch yes",
                                       "  input 0 \"Panel\": TCP server 127.0.0.1:6001, Surgard",
                                       "  input 1 \"Door\": UDP 127.0.0.1:6002, DC-09",
                                       "relayer 4 \"Station\": UDP 127.0.0.1:7000, DC-09 encrypted, "
                                       "launch no",
                                       "usable, 2 relayers, 2 inputs"};
        // Protocol 3 is neither of the two protocols the daemon can run, so this input is an
        // error.
        QJsonObject egida = tcpInput(6001, 3);
        // With port 0 both as the member and in "setts", the input has no TCP port to listen on.
        QJsonObject noPort = tcpInput(0, 1);
        noPort.insert("setts", "127.0.0.1:0");
        // Five hex digits is none of the accepted key lengths of 32, 48 or 64.
        QJsonObject badKey = udpOutput(7000, 2, "12345");
        // Three errors make the file unusable; relayer 5, built with the last argument "Missing",
        // draws only a warning about its replacement table, which is not counted among the errors.
        QTest::newRow("errors")
            << doc({relayer(1, tcpOutput(6000, 1), "1,3,1,0,0,0,6,0", {egida, noPort}),
                    relayer(2, badKey, "1,3,1,0,0,0,6,0", {udpInput(6001, 1)}),
                    relayer(5, tcpOutput(6000, 1), "1,3,1,0,0,0,6,0", {tcpInput(6005, 1)}, true, "Missing")})
            << 1
            << QByteArrayList{"error: relayer 1 (Station), input 0 (Panel) has protocol 3; "
                              "only 1 (Surgard) and 2 (DC-09) can run.",
                              "error: relayer 1 (Station), input 1 (Panel) has no TCP port to "
                              "listen on.",
                              "error: relayer 2 (Station): the output has a DC-09 key that is "
                              "not 32, 48 or 64 hexadecimal digits.",
                              "warning: relayer 5 (Station): the replacement table", "not usable, 3 errors"};
        // Both relayers listen on input port 6001; only the later one is reported, and the message
        // names the earlier owner.
        QTest::newRow("shared port")
            << doc({relayer(1, tcpOutput(6000, 1), "1,3,1,0,0,0,6,0", {tcpInput(6001, 1)}),
                    relayer(2, tcpOutput(6000, 1), "1,3,1,0,0,0,6,0", {tcpInput(6001, 1, "Twin")})})
            << 1
            << QByteArrayList{"error: relayer 2 (Station), input 0 (Twin) uses TCP port "
                              "6001, which relayer 1 (Station), input 0 (Panel) uses too."};
        // The id 1e300 does not fit an int, so this relayer gets renumbered; its three-field
        // "extra" also draws the defaults warning.
        QJsonObject hugeId = relayer(0, tcpOutput(6000, 1), "1,0,0", {}, false);
        hugeId.insert("id", 1e300);
        // 70000 is above the 16-bit port range, so this input is an error rather than a warning.
        QJsonObject bigPort = tcpInput(6001, 1);
        bigPort.insert("local_port", 70000);
        // The second 2147483647 becomes relayer 1 and the 1e300 one becomes relayer 2, taken in
        // file order, and the port error already uses the new number 1; three warnings and one
        // error give "not usable, 1 errors".
        QTest::newRow("odd numbers")
            << doc({relayer(2147483647, tcpOutput(6000, 1), "1,3,1,0,0,0,6,0", {}, false),
                    relayer(2147483647, tcpOutput(6000, 1), "1,3,1,0,0,0,6,0", {bigPort}, false), hugeId})
            << 1
            << QByteArrayList{
                   "warning: relayer 1 (Station): the id 2147483647 is used by an earlier relayer, so "
                   "this one runs as relayer 1.",
                   "warning: relayer 2 (Station): the id 1e+300 is not a valid id, so this one runs as "
                   "relayer 2.",
                   "warning: relayer 2 (Station): \"extra\" '1,0,0' has fewer than five fields, so the "
                   "output confirms every event, repeats it up to 3 times and waits 1 s for each "
                   "receipt.",
                   "error: relayer 1 (Station), input 0 (Panel) has \"local_port\" 70000, which is not "
                   "a valid port.",
                   "not usable, 1 errors"};
        // The station addresses and port the form refuses are refused here too.
        const auto station = [](const char *address, int port) {
            // Writes the address and port both as separate members and as the "setts" text
            // address:port, so both forms carry the same value.
            QJsonObject o = tcpOutput(6000, 1);
            o.insert("remote_address", address);
            o.insert("remote_port", port);
            o.insert("setts", QStringLiteral("%1:%2").arg(QLatin1String(address)).arg(port));
            return o;
        };
        QJsonObject udpAny = udpOutput(7000, 1);
        udpAny.insert("remote_address", "0.0.0.0");
        udpAny.insert("setts", "0.0.0.0:7000");
        // Shared tail of the bad-address message, appended to each expected error.
        const QByteArray notStation = "which is not a station's IPv4 address (four numbers 0-255 without "
                                      "leading zeros, not 0.0.0.0).";
        // Relayer 6 has a valid station and draws no error, so there are 5 errors; port 0 gives a
        // different message from a bad address.
        QTest::newRow("station addresses")
            << doc({relayer(1, station("0.0.0.0", 6000), "1,3,1,0,0,0,6,0", {}),
                    relayer(2, station("999.1.1.1", 6000), "1,3,1,0,0,0,6,0", {}),
                    relayer(3, station("010.1.1.1", 6000), "1,3,1,0,0,0,6,0", {}),
                    relayer(4, station("127.0.0.1", 0), "1,3,1,0,0,0,6,0", {}),
                    relayer(5, udpAny, "1,3,1,0,0,0,6,0", {}),
                    relayer(6, station("127.0.0.1", 6000), "1,3,1,0,0,0,6,0", {})})
            << 1
            << QByteArrayList{
                   "error: relayer 1 (Station): the output has the station address '0.0.0.0', " + notStation,
                   "error: relayer 2 (Station): the output has the station address '999.1.1.1', " +
                       notStation,
                   "error: relayer 3 (Station): the output has the station address '010.1.1.1', " +
                       notStation,
                   "error: relayer 4 (Station): the output has no station address and port to "
                   "connect to.",
                   "error: relayer 5 (Station): the output has the station address '0.0.0.0', " + notStation,
                   "not usable, 5 errors"};
        // A "heartbeat" the output cannot use is a warning: the relayer runs, unchecked.
        const auto beating = [](const QJsonValue &seconds) {
            // Sets only "heartbeat" on an otherwise valid TCP output, so each row differs in
            // nothing else.
            QJsonObject o = tcpOutput(6000, 1);
            o.insert("heartbeat", seconds);
            return o;
        };
        // 30 lies inside 5 to 3600 and says nothing, 4 lies below the range, and "60" as text is
        // read as 60; all of these only warn, so the exit code stays 0.
        QTest::newRow("heartbeats")
            << doc({relayer(1, beating(30), "1,3,1,0,0,0,6,0", {tcpInput(6001, 1)}),
                    relayer(2, beating(4), "1,3,1,0,0,0,6,0", {tcpInput(6002, 1)}),
                    relayer(3, beating("60"), "1,3,1,0,0,0,6,0", {tcpInput(6003, 1)})})
            << 0
            << QByteArrayList{
                   "warning: relayer 2 (Station): the output's \"heartbeat\" 4 is outside 5 to 3600 "
                   "seconds; the station link is not checked.",
                   "warning: \"heartbeat\" in relayer 3 (Station) should be a number, not the text "
                   "\"60\"; it is read as 60.",
                   "usable, 3 relayers, 3 inputs"};
        // An empty config makes check() write no file, which tests a missing config.json.
        QTest::newRow("missing") << QByteArray() << 1
                                 << QByteArrayList{"the file does not exist", "not usable"};
        // Truncated JSON that cannot parse.
        QTest::newRow("not json") << QByteArray("{\"config\": [") << 1
                                  << QByteArrayList{"it is not valid JSON", "not usable"};
        // Valid JSON with the wrong top-level member; this row checks only the reason, not the
        // summary.
        QTest::newRow("no config array")
            << QByteArray("{\"relayers\": []}") << 1 << QByteArrayList{"it has no \"config\" array"};
    }

    // --check lists the file and its problems and tells usable from not.
    void check()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, exitCode);
        QFETCH(QByteArrayList, expected);
        Daemon d;
        // An empty row means no file at all, so nothing is written.
        if (!config.isEmpty())
            QVERIFY(d.writeFile("config.json", config));
        QVERIFY(d.run({"--data-dir", d.dataPath(), "--check"}));
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), exitCode);
        // Each expected line is searched as a substring of all of stdout; on failure the message
        // shows the missing line, then the whole output.
        for (const QByteArray &line : expected)
            QVERIFY2(d.out.contains(line), (line + "\n---\n" + d.out).constData());
        // Checking writes nothing: no log, no created config.json.
        QVERIFY(!QFile::exists(d.file("10Mlogs.txt")));
        // config.json exists afterwards only when the test wrote it, so --check did not create one
        // for a missing file.
        QCOMPARE(QFile::exists(d.file("config.json")), !config.isEmpty());
    }

    // A zero-byte config.json is read as a usable list of no relayers, unlike a missing file or
    // invalid JSON.
    void emptyFileIsAnEmptyList()
    {
        Daemon d;
        QVERIFY(d.writeFile("config.json", QByteArray()));
        QVERIFY(d.run({"--data-dir", d.dataPath(), "--check"}));
        QCOMPARE(d.process.exitCode(), 0);
        QVERIFY2(d.out.contains("usable, 0 relayers, 0 inputs"), d.out.constData());
    }

    // "session" values protected on disk are read with the installation's
    // session key; one that does not decrypt is an error, never a relayer
    // that quietly runs without encryption.
    void protectedSessionValues()
    {
        // Protects the same plain value under two session keys inside the test process: good uses
        // the key the daemon will get, and foreign uses another key.
        const QByteArray sessionKey = "00112233445566778899AABBCCDDEEFF";
        InstallationSecrets::setSessionKey(QByteArray::fromHex(sessionKey));
        const QString good = JsonManager::protectSessionValue("000102030405060708090A0B0C0D0E0F");
        InstallationSecrets::setSessionKey(QByteArray::fromHex("FFEEDDCCBBAA99887766554433221100"));
        const QString foreign = JsonManager::protectSessionValue("000102030405060708090A0B0C0D0E0F");
        // The key is dropped in this process before any daemon starts, so the daemon can only
        // learn it from RELAYER_SESSION_KEY.
        InstallationSecrets::forgetSessionKey();
        QVERIFY(good.startsWith("enc:"));
        // The two keys must give different protected text, or relayer 2 would not test a key
        // mismatch.
        QVERIFY(foreign.startsWith("enc:") && foreign != good);

        Daemon d;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The daemon gets the good key as hex text through its environment.
        env.insert("RELAYER_SESSION_KEY", QString::fromLatin1(sessionKey));
        d.process.setProcessEnvironment(env);
        // Relayer 1 uses the good value for both output and input, and relayer 2 uses the foreign
        // one for its output.
        QVERIFY(
            d.writeConfig({relayer(1, udpOutput(7000, 2, good), "1,3,1,0,0,0,6,0", {udpInput(7001, 2, good)}),
                           relayer(2, udpOutput(7002, 2, foreign), "1,3,1,0,0,0,6,0", {})}));
        QVERIFY(d.run({"--data-dir", d.dataPath(), "--check"}));
        QCOMPARE(d.process.exitCode(), 1);
        // The good value decrypts, so output and input are both listed as encrypted and relayer 1
        // shows "launch yes".
        QVERIFY2(d.out.contains("relayer 1 \"Station\": UDP 127.0.0.1:7000, DC-09 encrypted, launch yes\n"
                                "  input 0 \"Panel\": UDP 127.0.0.1:7001, DC-09 encrypted\n"),
                 d.out.constData());
        QVERIFY2(d.out.contains("error: relayer 2 (Station): the DC-09 key cannot be decrypted with this "
                                "installation's session key"),
                 d.out.constData());
        // The failure on relayer 2 produces no error line for relayer 1.
        QVERIFY(!d.out.contains("error: relayer 1"));

        // Running, the relayer with the undecryptable key is left out.
        Daemon run;
        // A running daemon with the same key leaves relayer 2 unstarted but keeps going, and still
        // exits 0 on SIGTERM.
        run.process.setProcessEnvironment(env);
        // The input gets a free UDP port so that starting cannot fail on a busy port instead.
        QVERIFY(run.writeConfig({relayer(2, udpOutput(7002, 2, foreign), "1,3,1,0,0,0,6,0",
                                         {udpInput(freeUdpPort(), 2, good)})}));
        run.start();
        DAEMON_WAIT_ERR(run, "Relayer 2 is not started: its configuration has errors.");
        QVERIFY(run.err.contains("the DC-09 key cannot be decrypted"));
        run.signal(SIGTERM);
        QVERIFY(run.finish());
        QCOMPARE(run.process.exitCode(), 0);
    }

    // A user without a session key checking a file with protected values
    // learns what is missing and how to provide it, and --check creates
    // nothing: no key, no settings value, no log.
    void checkWithoutSessionKey()
    {
        const QByteArray sessionKey = "00112233445566778899AABBCCDDEEFF";
        InstallationSecrets::setSessionKey(QByteArray::fromHex(sessionKey));
        // Protected under a key that is forgotten at once, so the daemon below has no means to
        // decrypt it.
        const QString stored = JsonManager::protectSessionValue("000102030405060708090A0B0C0D0E0F");
        InstallationSecrets::forgetSessionKey();
        QVERIFY(stored.startsWith("enc:"));

        // A fresh HOME and fresh XDG directories, with RELAYER_SESSION_KEY removed, leave the
        // daemon no stored or supplied session key.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.remove("RELAYER_SESSION_KEY");
        const QJsonArray config{
            relayer(1, udpOutput(7000, 2, stored), "1,3,1,0,0,0,6,0", {udpInput(7001, 2, stored)})};
        Daemon d;
        d.process.setProcessEnvironment(env);
        QVERIFY(d.writeConfig(config));
        QVERIFY(d.run({"--data-dir", d.dataPath(), "--check"}));
        QCOMPARE(d.process.exitCode(), 1);
        const QByteArray missing =
            "the DC-09 key cannot be decrypted with this installation's session key (this "
            "user has no session key; set RELAYER_SESSION_KEY to the 32 hexadecimal "
            "digits of the key the file was written with, or write the DC-09 key in plain "
            "text as the \"session\" value).\n";
        // The output and the input both carry the same explanation, each after its own prefix
        // naming relayer and input.
        QVERIFY2(d.out.contains("error: relayer 1 (Station): " + missing), d.out.constData());
        QVERIFY2(d.out.contains("error: relayer 1 (Station), input 0 (Panel): " + missing),
                 d.out.constData());
        // No program log was opened, so no log line points to one.
        QVERIFY(!d.out.contains("program log"));
        // Nothing was created under the temporary home: no key file and no settings file.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // The data directory still holds only the config.json the test wrote.
        QCOMPARE(QDir(d.dataPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"config.json"});

        // With the key named, the same file is usable.
        env.insert("RELAYER_SESSION_KEY", QString::fromLatin1(sessionKey));
        // A new Daemon gives a fresh data directory, so the first run's state cannot affect this
        // one.
        Daemon withKey;
        withKey.process.setProcessEnvironment(env);
        QVERIFY(withKey.writeConfig(config));
        QVERIFY(withKey.run({"--data-dir", withKey.dataPath(), "--check"}));
        QVERIFY2(withKey.out.contains("usable, 1 relayers, 1 inputs"), withKey.out.constData());
        QCOMPARE(withKey.process.exitCode(), 0);
    }

    // A configuration it cannot load stops the service with one sentence naming the file.
    void refusesWhatItCannotLoad_data()
    {
        // Each row pairs a file content with the start of the single stderr sentence; an empty
        // content means no file.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("sentence");
        QTest::newRow("missing") << QByteArray() << QByteArray("config.json: the file does not exist.");
        QTest::newRow("invalid") << QByteArray("{ not json")
                                 << QByteArray("config.json: it is not valid JSON (");
        QTest::newRow("array") << QByteArray("[]")
                               << QByteArray("config.json: its top level is not a JSON object.");
    }
    // Without --check the daemon starts for real; a load failure ends it with exit code 1.
    void refusesWhatItCannotLoad()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, sentence);
        Daemon d;
        if (!config.isEmpty())
            QVERIFY(d.writeFile("config.json", config));
        QVERIFY(d.run({"--data-dir", d.dataPath()}));
        QCOMPARE(d.process.exitCode(), 1);
        // The sentence is prefixed with the absolute data path, so it names the file completely.
        const QByteArray expected =
            "Cannot load " + QDir(d.dataPath()).absolutePath().toUtf8() + "/" + sentence;
        QVERIFY2(d.err.startsWith(expected), d.err.constData());
        // Exactly one newline means the whole failure is a single line.
        QCOMPARE(d.err.count('\n'), 1);
        // A missing file is not created here, unlike the first start in the default directory
        // below.
        QVERIFY(!QFile::exists(d.file("config.json")) || !config.isEmpty());
    }

    // Option errors exit with 2 and a missing data directory with 1; stderr must equal the
    // sentence exactly.
    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("sentence");
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2 << QByteArray("Unknown option 'bogus'.\n");
        QTest::newRow("bad program log level")
            << QStringList{"--program-log-level", "all"} << 2
            << QByteArray(
                   "Unknown program log level 'all': use trace, debug, info, warning, error or critical.\n");
        QTest::newRow("bad level") << QStringList{"--log-level", "loud"} << 2
                                   << QByteArray(
                                          "Unknown log level 'loud': use trace, debug, info, warning, error "
                                          "or critical.\n");
        QTest::newRow("no such directory")
            << QStringList{"--data-dir", "/nonexistent/relayerd"} << 1
            << QByteArray("Data directory /nonexistent/relayerd does not exist.\n");
    }
    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, sentence);
        Daemon d;
        QVERIFY(d.run(arguments));
        QCOMPARE(d.process.exitCode(), exitCode);
        // An exact comparison, so stderr carries nothing but that one line.
        QCOMPARE(d.err, sentence);
    }

    // Without --data-dir it works on the desktop program's directory: the
    // settings key "path", else the default location, where a first start
    // finds no config.json and creates an empty one as the desktop program does.
    void defaultDataDirectory()
    {
        // Fresh HOME and XDG locations, so the default directory and the settings file start out
        // absent.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        // The default data directory lies under XDG_DATA_HOME.
        const QString data = home.path() + "/data/Relayer";
        // A check there before the first start finds nothing, and makes nothing.
        Daemon check;
        check.process.setProcessEnvironment(env);
        // Run with no --data-dir, so the daemon falls back to the default directory.
        QVERIFY(check.run({"--check"}));
        QCOMPARE(check.process.exitCode(), 1);
        // A check before the first start fails with exit code 1 and creates nothing under home.
        QCOMPARE(check.err, ("Data directory " + data + " does not exist.\n").toUtf8());
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        Daemon d;
        d.process.setProcessEnvironment(env);
        // A real start with no arguments creates the directory and an empty config.json, and keeps
        // running.
        d.process.start();
        DAEMON_WAIT_ERR(d, (data + "/config.json did not exist; an empty one was created.").toUtf8());
        QVERIFY(d.running());
        QVERIFY(QFile::exists(data + "/config.json"));
        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
        // The settings file under XDG_CONFIG_HOME must now hold "path" pointing at the default
        // directory.
        QSettings settings(home.path() + "/config/Vantor/Relayer.conf", QSettings::IniFormat);
        QCOMPARE(settings.value("path").toString(), data);

        // The stored "path" wins over the default location.
        QTemporaryDir elsewhere;
        // Copies the empty config so that the new directory holds a usable file.
        QVERIFY(QFile::copy(data + "/config.json", elsewhere.filePath("config.json")));
        settings.setValue("path", elsewhere.path());
        // sync writes the change to disk before the child process reads the settings.
        settings.sync();
        Daemon again;
        again.process.setProcessEnvironment(env);
        QVERIFY(again.run({"--check"}));
        QCOMPARE(again.process.exitCode(), 0);
        // The summary names the file in the stored directory, not in the default one.
        QVERIFY2(again.out.contains((elsewhere.path() + "/config.json: usable, 0 relayers").toUtf8()),
                 again.out.constData());
    }

    // A busy port is reported, and the service keeps running and takes the
    // port as soon as it is free.
    void busyPortKeepsRunning()
    {
        // The squatter takes the input port before the daemon starts, so the bind fails.
        const quint16 port = freeTcpPort();
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));
        Daemon d;
        QVERIFY(
            d.writeConfig({relayer(1, tcpOutput(freeTcpPort(), 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_ERR(d,
                        QStringLiteral("Relayer 1, input 0 (Panel): TCP port 127.0.0.1:%1 cannot be opened (")
                            .arg(port)
                            .toLatin1());
        // The bind failure is reported on stderr, and the input keeps trying to bind.
        QVERIFY(d.err.contains("the input keeps retrying.\n"));
        DAEMON_WAIT_OUT(d, "Transport error:");
        QVERIFY(d.running());
        // Once the port is freed the daemon binds it without a restart, and Device then proves it
        // accepts connections.
        squatter.close();
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
    }

    // Five slips an administrator makes by hand, and a number written as
    // text: each is named with the member meant, by --check, at the start
    // and at every reload; the relayers still load as far as they can.
    void typosAreNamed_data()
    {
        // inInput chooses whether the member goes into the input or into the relayer; the warning
        // is the text expected after "warning: ".
        QTest::addColumn<bool>("inInput");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QByteArray>("warning");
        const QByteArray relayerWho = "relayer 1 (Station)";
        const QByteArray inputWho = "relayer 1 (Station), input 0 (Panel)";
        // "lauch" lacks one letter of "launch", so the nearest member is suggested.
        QTest::newRow("letter missing")
            << false << "lauch" << QJsonValue(true)
            << "unknown key \"lauch\" in " + relayerWho + " is ignored; did you mean \"launch\"?";
        QTest::newRow("input member")
            << true << "supervison" << QJsonValue(120)
            << "unknown key \"supervison\" in " + inputWho + " is ignored; did you mean \"supervision\"?";
        QTest::newRow("letters swapped")
            << false << "dictoinary" << QJsonValue("T")
            << "unknown key \"dictoinary\" in " + relayerWho + " is ignored; did you mean \"dictionary\"?";
        QTest::newRow("case") << false << "Heartbeat" << QJsonValue(60)
                              << "unknown key \"Heartbeat\" in " + relayerWho +
                                     " is ignored; did you mean \"heartbeat\"?";
        QTest::newRow("underscore missing") << true << "remoteaddress" << QJsonValue("127.0.0.1")
                                            << "unknown key \"remoteaddress\" in " + inputWho +
                                                   " is ignored; did you mean \"remote_address\"?";
        // No member is close to "colour", so the warning makes no suggestion.
        QTest::newRow("nothing near") << false << "colour" << QJsonValue("red")
                                      << "unknown key \"colour\" in " + relayerWho + " is ignored.";
        // A number written as text is still read, and the warning says what value was used.
        QTest::newRow("number as text") << false << "heartbeat" << QJsonValue("60")
                                        << "\"heartbeat\" in " + relayerWho +
                                               " should be a number, not the text \"60\"; it is read as 60.";
        QTest::newRow("port as text") << true << "local_port" << QJsonValue("25601")
                                      << "\"local_port\" in " + inputWho +
                                             " should be a number, not the text \"25601\"; it is read as "
                                             "25601.";
        // A number where true or false belongs draws a warning with no value read.
        QTest::newRow("boolean as number")
            << false << "launch" << QJsonValue(1)
            << "\"launch\" in " + relayerWho + " should be true or false, not the number 1.";
    }
    void typosAreNamed()
    {
        QFETCH(bool, inInput);
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(QByteArray, warning);
        // Free ports keep a busy port from adding a warning of its own.
        QJsonObject input = tcpInput(freeTcpPort(), 1);
        QJsonObject r = relayer(1, tcpOutput(freeTcpPort(), 1), "1,3,1,0,0,0,6,0", {});
        (inInput ? input : r).insert(member, value);
        // The input goes into r only after the member may have been added to it, because the array
        // stores its own copy of the object.
        r.insert("inputs", QJsonArray{input});
        Daemon d;
        QVERIFY(d.writeConfig({r}));
        QVERIFY(d.run({"--data-dir", d.dataPath(), "--check"}));
        QVERIFY2(d.out.contains("warning: " + warning + "\n"), d.out.constData());
        // Exactly one warning, so the row's slip causes no second warning.
        QCOMPARE(d.out.count("warning: "), 1);
        // A warning: the file stays usable.
        QCOMPARE(d.process.exitCode(), 0);
    }
    void typosAreSaidAtStartAndReload()
    {
        // Listening on this port shows that startup has finished the config.
        const quint16 input = freeTcpPort();
        Daemon d;
        QJsonObject r = relayer(1, tcpOutput(freeTcpPort(), 1), "1,3,1,0,0,0,6,0", {tcpInput(input, 1)});
        r.insert("lauch", false);
        QVERIFY(d.writeConfig({r}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(input));
        const QByteArray warning =
            "unknown key \"lauch\" in relayer 1 (Station) is ignored; did you mean \"launch\"?\n";
        // The warning is printed once at start.
        QCOMPARE(d.err.count(warning), 1);
        // The program log is flushed once a second.
        QTRY_VERIFY_WITH_TIMEOUT(d.programLog().contains(warning.trimmed()), longWait);
        d.signal(SIGHUP);
        DAEMON_WAIT_OUT(d, "relayerd: reloading");
        // After SIGHUP the same warning appears a second time, so each reload repeats it.
        QTRY_COMPARE_WITH_TIMEOUT(d.err.count(warning), 2, longWait);
        stop(d);
    }

    // What --help lists is what relayerd does; a request for help or the
    // version starts nothing and makes nothing, not even the default data
    // directory.
    void helpStartsNothing_data()
    {
        // Each option must print the text in printed, with exit code 0 and nothing on stderr.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("printed");
        for (const char *option : {"--help", "-h", "--help-all"})
            QTest::newRow(option) << option << QByteArray("--program-log-level <LEVEL>");
        for (const char *option : {"--version", "-v"})
            QTest::newRow(option) << option << QByteArray("Relayer ");
    }
    void helpStartsNothing()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, printed);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        Daemon d;
        d.process.setProcessEnvironment(env);
        // The option must end the process on its own, without a signal.
        QVERIFY2(d.run({option}), "relayerd did not end by itself");
        QCOMPARE(d.process.exitCode(), 0);
        QVERIFY2(d.out.contains(printed), d.out.constData());
        QCOMPARE(d.err, QByteArray());
        // Nothing was created under home, not even the default data directory.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // --program-log-level keeps the file to what matters; the default keeps everything.
    void programLogLevel()
    {
        // The output points at a free port, so the transport error awaited below shows that the
        // daemon has logged warnings.
        const quint16 input = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(freeTcpPort(), 1), "1,3,1,0,0,0,6,0", {tcpInput(input, 1)})}));
        // Only warning and above should reach the program log file.
        d.start({"--program-log-level", "warning"});
        DAEMON_WAIT_OUT(d, "Transport error");
        stop(d);
        const QByteArray log = d.programLog();
        // Warning lines are kept, debug and trace lines are dropped, and the stop-on-signal
        // message is not in the file either.
        QVERIFY2(log.contains("[logger] [warning]"), log.constData());
        QVERIFY2(!log.contains("[logger] [debug]") && !log.contains("[logger] [trace]"), log.constData());
        QVERIFY2(!log.contains("relayerd: stopping on signal"), log.constData());
    }

    // SIGHUP reads config.json again: the new input listens, the old one is gone.
    // A file broken in between is reported and the running relayers stay.
    void sighupReloads()
    {
        // Three free ports: the old input, the new input and the station the output connects to.
        const quint16 first = freeTcpPort();
        const quint16 second = freeTcpPort();
        const quint16 station = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station, 1), "1,3,1,0,0,0,6,0", {tcpInput(first, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(first).toLatin1());

        // A broken file written between reloads must not bring down the running relayers.
        QVERIFY(d.writeFile("config.json", "{ broken"));
        d.signal(SIGHUP);
        DAEMON_WAIT_ERR(d, "it is not valid JSON");
        QVERIFY(d.err.contains("The running relayers are kept."));
        Device stillThere(Device::Tcp);
        // The first input still accepts connections after the failed reload.
        QVERIFY(stillThere.connectTo(first));
        stillThere.close();

        // The same relayer now listens on the second port instead of the first.
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station, 1), "1,3,1,0,0,0,6,0", {tcpInput(second, 1)})}));
        d.signal(SIGHUP);
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(second).toLatin1());
        // Binding the first port succeeds only after the daemon has released it, which shows the
        // old input is gone.
        QTcpServer old;
        QVERIFY(old.listen(QHostAddress::LocalHost, first));
        QVERIFY(d.running());
        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_RelayerdConfig)
#include "tst_RelayerdConfig.moc"
