/*
 * Exercises RelayersDocument, which loads the relayers file config.json, lets a page edit plain
 * copies of its records and writes them back. Each test runs in a fresh StorageSandbox with a
 * LogCapture and the owner's session key set in init. A typical test writes a file, loads it, and
 * rebuilds each record the way a page would with shownAs and an index list. It passes that record
 * through complete so the document can restore what the page copy lacks, then saves it. Some tests
 * swap the session key between steps to show what happens to keys that another user protected, and
 * results are checked on the bytes on disk, on reloaded records and on the log.
 */
#include "core/RelayerTypes.h"
#include "storage/JsonManager.h"
#include "storage/RelayersConfig.h"
#include "storage/RelayersDocument.h"
#include "support/LogCapture.h"
#include "support/StorageSandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {
// Two different session keys: values protected while ownerKey is set cannot be read after a switch
// to otherKey, which keptRecordsSurviveASave relies on.
const QByteArray ownerKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray otherKey = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");
// Plain key texts that init protects; after a load under ownerKey, protocol.key must equal these
// exact bytes again.
const QByteArray outputKeyText = "00112233445566778899AABBCCDDEEFF";
const QByteArray inputKeyText = "FFEEDDCCBBAA99887766554433221100";

// One input as stored in the file; protocol 2 is the DC-09 number used in the runProblems
// messages. An empty session means the input carries no protected key.
QJsonObject udpInput(int port, const QString &session)
{
    return QJsonObject{{"type", 3},
                       {"protocol", 2},
                       {"setts", QString("127.0.0.1:%1").arg(port)},
                       {"session", session},
                       {"name", QString("in %1").arg(port)}};
}

// Relayer 1: a DC-09 output and two DC-09 inputs, the output's and the first
// input's keys protected with the owner's session key.
QJsonObject keyedRelayer(const QString &outputSession, const QString &inputSession)
{
    // Only the first input gets inputSession and the second gets none, so a test can tell a kept
    // key from an input that never had one.
    return QJsonObject{{"id", 1},
                       {"type", 3},
                       {"protocol", 2},
                       {"name", "Station"},
                       {"setts", "127.0.0.1:7000"},
                       {"session", outputSession},
                       {"extra", "1,3,1,0,0,0,6,0"},
                       {"launch", true},
                       {"inputs", QJsonArray{udpInput(7001, inputSession), udpInput(7002, QString())}}};
}

QJsonObject fileObject(const QString &path)
{
    // QJsonDocument::fromJson gives a null document on bad JSON, and object() of that is empty, so
    // this returns an empty object instead of failing.
    return QJsonDocument::fromJson(StorageSandbox::read(path)).object();
}

QJsonObject savedRelayer(const QString &path)
{
    // A missing config array or entry gives an empty object, so later value() checks fail by
    // comparison rather than crash.
    return fileObject(path).value("config").toArray().at(0).toObject();
}

// The record as the page would show it: what the document loaded, without
// what no cell holds.
RelayerRecord shownAs(const RelayerRecord &loaded)
{
    // Starts from a default record, so outputKeyError, outputStoredKey and anything else not
    // copied below stay empty; complete must put back what the document kept.
    RelayerRecord shown;
    shown.id = loaded.id;
    shown.output = loaded.output;
    shown.description = loaded.description;
    shown.launch = loaded.launch;
    for (const InputRecord &input : loaded.inputs) {
        // Per input only settings and description survive; its keyError and stored key are left
        // behind.
        InputRecord plain;
        plain.settings = input.settings;
        plain.description = input.description;
        shown.inputs.append(plain);
    }
    return shown;
}

QVector<int> inOrder(const RelayerRecord &record)
{
    // Entry n says shown input n came from loaded input n; two inputs give {0, 1}. Tests change
    // entries to reorder ({1, 0}) or to mark an input as new (-1).
    QVector<int> indexes;
    for (int n = 0; n < record.inputs.size(); ++n)
        indexes << n;
    return indexes;
}
} // namespace

class tst_RelayersDocument : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        box = std::make_unique<StorageSandbox>();
        QVERIFY(box->isValid());
        log = std::make_unique<LogCapture>();
        // Owner key first, so the two values protected below can be read back by the owner only.
        InstallationSecrets::setSessionKey(ownerKey);
        outputKey = JsonManager::protectSessionValue(QString::fromLatin1(outputKeyText));
        inputKey = JsonManager::protectSessionValue(QString::fromLatin1(inputKeyText));
        // Both must come back in protected form, marked by the enc: prefix.
        QVERIFY(outputKey.startsWith("enc:") && inputKey.startsWith("enc:"));
        path = box->dataFile("config.json");
    }
    void cleanup()
    {
        log.reset();
        box.reset();
    }

    // A file the program wrote comes back byte for byte after a load and a
    // save of the unchanged page.
    void loadAndSaveGiveTheFileBack()
    {
        // Relayer 4 has no session keys and carries a dictionary, a description and a serial
        // input; its extra ends in -20, which the checks below expect as objectNumberShift.
        const QJsonObject root{
            {"config",
             QJsonArray{keyedRelayer(outputKey, inputKey),
                        QJsonObject{{"id", 4},
                                    {"type", 2},
                                    {"protocol", 1},
                                    {"name", "TCP out"},
                                    {"setts", "10.0.0.5:5000"},
                                    {"extra", "0,5,10,0,0,1,4,-20"},
                                    {"dictionary", "Kestra to CNord"},
                                    {"description", "second"},
                                    {"inputs", QJsonArray{QJsonObject{{"type", 1},
                                                                      {"protocol", 1},
                                                                      {"setts", "COM5,19200,7,2,4"},
                                                                      {"description", "serial"}}}}}}}};
        QVERIFY(StorageSandbox::write(path, QJsonDocument(root).toJson()));
        RelayersDocument first;
        QVERIFY(first.load());
        QCOMPARE(first.content().relayers.size(), 2);
        QVector<RelayerRecord> shown;
        for (const RelayerRecord &r : first.content().relayers)
            shown << first.complete(shownAs(r), inOrder(r));
        QCOMPARE(first.save(shown), RelayersDocument::SaveResult::Saved);
        // The first save may reformat the hand-made file, so only the second round trip must match
        // these bytes exactly.
        const QByteArray written = StorageSandbox::read(path);

        RelayersDocument second;
        QVERIFY(second.load());
        QVector<RelayerRecord> again;
        for (const RelayerRecord &r : second.content().relayers)
            again << second.complete(shownAs(r), inOrder(r));
        QCOMPARE(second.save(again), RelayersDocument::SaveResult::Saved);
        QCOMPARE(StorageSandbox::read(path), written);
        // The protected output key is written back as the very same enc: text.
        QCOMPARE(savedRelayer(path).value("session").toString(), outputKey);
        // Under the owner key the kept text still decrypts to the original key.
        QCOMPARE(second.content().relayers.at(0).output.protocol.key, outputKeyText);
        QCOMPARE(second.content().relayers.at(1).output.objectNumberShift, -20);
        QCOMPARE(second.content().relayers.at(1).inputs.at(0).description, QString("serial"));
        QVERIFY(box->notifier.messages.isEmpty());
    }

    // Keys this user cannot read are not shown, yet a save writes them back
    // as stored, as long as the connection keeps its protocol and key; what
    // the operator entered anew wins.
    void keptRecordsSurviveASave_data()
    {
        // change names the edit made to the page copy; the two flags say whether the stored
        // protected key of the output and of the first input must still be in the file afterwards.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("outputKept");
        QTest::addColumn<bool>("firstInputKept");
        QTest::newRow("description only") << "description" << true << true;
        QTest::newRow("inputs swapped") << "swap inputs" << true << true;
        QTest::newRow("output key entered anew") << "output key" << false << true;
        QTest::newRow("input key entered anew") << "input key" << true << false;
        // The first input is replaced by a new one in the same place, so its kept key must not
        // carry over.
        QTest::newRow("input added in its place") << "new input" << true << false;
    }
    void keptRecordsSurviveASave()
    {
        QFETCH(QString, change);
        QFETCH(bool, outputKept);
        QFETCH(bool, firstInputKept);
        // Written while ownerKey is set, so both keys in the file are protected under it.
        QVERIFY(StorageSandbox::write(
            path,
            QJsonDocument(QJsonObject{{"config", QJsonArray{keyedRelayer(outputKey, inputKey)}}}).toJson()));
        // From here on the document is loaded as a user whose key cannot read the stored values.
        InstallationSecrets::forgetSessionKey();
        InstallationSecrets::setSessionKey(otherKey);

        RelayersDocument document;
        QVERIFY(document.load());
        const RelayerRecord loaded = document.content().relayers.at(0);
        // Both kept keys fail to read: each gets an error text, and the output key stays empty
        // instead of holding unreadable data.
        QVERIFY(!loaded.outputKeyError.isEmpty());
        QVERIFY(!loaded.inputs.at(0).keyError.isEmpty());
        QVERIFY(loaded.output.protocol.key.isEmpty());

        RelayerRecord shown = shownAs(loaded);
        QVector<int> indexes = inOrder(loaded);
        const QByteArray newKey = "0123456789ABCDEF0123456789ABCDEF";
        if (change == "description") {
            shown.description = "edited on the page";
        } else if (change == "swap inputs") {
            std::swap(shown.inputs[0], shown.inputs[1]);
            // With {1, 0}, shown input 0 came from loaded input 1 and the reverse, so the kept key
            // of the first loaded input follows it to position 1.
            indexes = {1, 0};
        } else if (change == "output key") {
            shown.output.protocol.key = newKey;
            // A key typed on the page replaces the kept one.
            shown.output.protocol.encryption = true;
        } else if (change == "input key") {
            shown.inputs[0].settings.protocol.key = newKey;
            shown.inputs[0].settings.protocol.encryption = true;
        } else if (change == "new input") {
            // -1 marks shown input 0 as new, so complete restores nothing for it.
            indexes[0] = -1;
        }
        // complete fills in what shownAs dropped, pairing each shown input with its loaded one
        // through indexes.
        const RelayerRecord record = document.complete(shown, indexes);
        QCOMPARE(document.save({record}), RelayersDocument::SaveResult::Saved);

        const QJsonObject saved = savedRelayer(path);
        const QJsonArray inputs = saved.value("inputs").toArray();
        // Position in the saved array of the input that was loaded first: 1 after the swap,
        // otherwise 0.
        const int first = change == "swap inputs" ? 1 : 0;
        QCOMPARE(saved.value("launch").toBool(), true);
        QCOMPARE(saved.value("description").toString(), shown.description);
        QCOMPARE(saved.value("session").toString() == outputKey, outputKept);
        QCOMPARE(inputs.at(first).toObject().value("session").toString() == inputKey, firstInputKept);
        // The second input had no protected key and must still have none.
        QCOMPARE(inputs.at(1 - first).toObject().value("session").toString(), QString());
        // The name belongs to the input's settings, so in the swap case it moves with the input.
        QCOMPARE(inputs.at(first).toObject().value("name").toString(), QString("in 7001"));

        // The owner of the session key reads what was kept, and the new keys.
        InstallationSecrets::forgetSessionKey();
        // Back to the key that protected the original values, to check what the saved file holds.
        InstallationSecrets::setSessionKey(ownerKey);
        RelayersDocument owner;
        QVERIFY(owner.load());
        const RelayerRecord read = owner.content().relayers.at(0);
        if (outputKept)
            QCOMPARE(read.output.protocol.key, outputKeyText);
        if (firstInputKept)
            QCOMPARE(read.inputs.at(first).settings.protocol.key, inputKeyText);
        if (change == "output key")
            QVERIFY(!read.outputKeyError.isEmpty()); // written with the other user's key
        if (change == "new input")
            QCOMPARE(read.inputs.at(0).settings.protocol.key, QByteArray());
    }

    // A file the program cannot read is not saved over until the operator
    // agrees; then a copy stays beside it and later saves need no consent.
    void unreadableFileIsReplacedOnlyWithConsent_data()
    {
        // content is written as config.json; problem is the exact text unreadableProblem must
        // report.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        // Qt's parse error text and its position are quoted inside the problem.
        QTest::newRow("not JSON")
            << QByteArray("{\"config\": [ {\"id\": 1")
            << "it is not valid JSON (invalid termination by number at line 1, column 22)";
        QTest::newRow("top-level array")
            << QByteArray("[{\"id\": 1}]") << "its top level is not a JSON object";
        // Valid JSON whose member differs only in case is still unreadable: the member must be
        // named config exactly.
        QTest::newRow("misspelt member")
            << QByteArray("{\"Config\": [{\"id\": 1}]}") << "it has no \"config\" array";
    }
    void unreadableFileIsReplacedOnlyWithConsent()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        QVERIFY(StorageSandbox::write(path, content));
        RelayersDocument document;
        // load still succeeds on an unreadable file; it records the problem and loads no relayers.
        QVERIFY(document.load());
        QVERIFY(document.isUnreadable());
        QCOMPARE(document.unreadableProblem(), problem);
        QVERIFY(document.content().relayers.isEmpty());

        RelayerRecord relayer;
        relayer.id = 2;
        relayer.output.name = "UDP out";
        relayer.output.connection.type = ConnectionType::Udp;
        relayer.output.connection.udpRemoteAddress = "10.1.1.1";
        relayer.output.connection.udpRemotePort = 9000;
        relayer.output.protocol.type = ProtocolType::Surgard;
        // No inputs, so the index list is empty.
        const QVector<RelayerRecord> relayers{document.complete(relayer, {})};
        // Lists the backup copies named config.json.unreadable-* in the data folder.
        const auto copies = [this] {
            return QDir(box->dataPath()).entryList({"config.json.unreadable-*"}, QDir::Files);
        };
        // Retrying without consent keeps returning NeedsConsent; a retry does not count as
        // consent.
        for (int attempt = 0; attempt < 2; ++attempt)
            QCOMPARE(document.save(relayers), RelayersDocument::SaveResult::NeedsConsent);
        // The refused saves leave the file and the folder exactly as they were.
        QCOMPARE(StorageSandbox::read(path), content);
        QVERIFY(copies().isEmpty());

        // With consent the save sets the unreadable file aside as exactly one copy holding the
        // original bytes, then writes the new content.
        document.setReplaceUnreadable(true);
        QCOMPARE(document.save(relayers), RelayersDocument::SaveResult::Saved);
        QVERIFY(!document.isUnreadable());
        QCOMPARE(copies().size(), 1);
        QCOMPARE(StorageSandbox::read(box->dataFile(copies().at(0))), content);
        QCOMPARE(savedRelayer(path).value("id").toInt(), 2);

        // The file is the document's again: the next change is saved at once.
        QCOMPARE(document.save({}), RelayersDocument::SaveResult::Saved);
        QCOMPARE(copies().size(), 1);
        QVERIFY(fileObject(path).value("config").toArray().isEmpty());
    }

    // A file that became unreadable after a good load (edited by hand
    // meanwhile) is not saved over either; consent is asked only for a file
    // that was unreadable when loaded.
    void fileSpoiltAfterTheLoadIsKept()
    {
        // The file is readable at load time, so isUnreadable is false and the consent path does
        // not apply.
        QVERIFY(StorageSandbox::write(path, "{\"config\": []}"));
        RelayersDocument document;
        QVERIFY(document.load());
        QVERIFY(!document.isUnreadable());
        QVERIFY(StorageSandbox::write(path, "{ spoilt"));
        // save looks at the file on disk again; content that turned unreadable after the load
        // gives NotSaved, not NeedsConsent, and the file is left as it is.
        QCOMPARE(document.save({}), RelayersDocument::SaveResult::NotSaved);
        QCOMPARE(StorageSandbox::read(path), QByteArray("{ spoilt"));
        QVERIFY(log->contains("config.json is not saved: the file on disk cannot be read"));
    }

    // A new relayer's id is above every id given before, also after its
    // relayer was deleted and the program started again.
    void newIdsAreNeverGivenTwice()
    {
        // lastId 4 is above every id in the file, so new ids count from it rather than from
        // relayer 1.
        QVERIFY(StorageSandbox::write(
            path, QJsonDocument(QJsonObject{{"config", QJsonArray{QJsonObject{{"id", 1}, {"name", "r"}}}},
                                            {"lastId", 4}})
                      .toJson()));
        RelayersDocument document;
        QVERIFY(document.load());
        // Consistent with one above the largest of lastId and the ids passed in: max(4, 1) + 1 =
        // 5.
        QCOMPARE(document.newId({1}), 5);
        QCOMPARE(document.newId({1}), 5);       // not taken until a relayer has it
        // max(4, 8) + 1 = 9.
        QCOMPARE(document.newId({1, 5, 8}), 9); // 5 and 8: made meanwhile, not saved yet
        RelayerRecord made;
        made.id = 8;
        QCOMPARE(document.save({made}), RelayersDocument::SaveResult::Saved);
        // forget drops what the document kept for id 8; the following save writes a file with no
        // relayers.
        document.forget(8);
        QCOMPARE(document.save({}), RelayersDocument::SaveResult::Saved);

        RelayersDocument next;
        QVERIFY(next.load());
        QVERIFY(next.content().relayers.isEmpty());
        // Still 9 after a reload, so id 8 stays remembered in the file although relayer 8 is gone.
        QCOMPARE(next.newId({}), 9);
    }

    // A load gives up the previous document's kept records and consent.
    void adoptingStartsAfresh()
    {
        RelayersDocument document;
        // The document is fed directly through adopt rather than a file: one DC-09 record with a
        // key error and a stored protected text.
        RelayersConfig::Content content;
        RelayerRecord stored;
        stored.id = 5;
        stored.output.protocol.type = ProtocolType::Dc09;
        stored.outputKeyError = "invalid padding";
        stored.outputStoredKey = "enc:AAAA";
        content.relayers << stored;
        // The second argument is the unreadable problem, so this adopt marks the document
        // unreadable.
        document.adopt(content, "it is not valid JSON");
        document.setReplaceUnreadable(true);
        RelayerRecord shown;
        shown.id = 5;
        shown.output.protocol.type = ProtocolType::Dc09;
        // Same id and protocol as the kept record, so complete restores its stored key.
        QCOMPARE(document.complete(shown, {}).outputStoredKey, QString("enc:AAAA"));

        // Adopting content without a problem clears the unreadable state, the consent and the kept
        // records.
        document.adopt(RelayersConfig::Content());
        QVERIFY(!document.isUnreadable());
        QVERIFY(!document.replaceUnreadableAgreed());
        QCOMPARE(document.complete(shown, {}).outputStoredKey, QString());
        document.adopt(content);
        // forget on a single id drops its kept record, so complete adds no key error.
        document.forget(5);
        QCOMPARE(document.complete(shown, {}).outputKeyError, QString());
    }

    // The "Not runnable" decision: a key that cannot be read is named once,
    // and an output that cannot deliver says why.
    void runProblems_data()
    {
        // Each row builds one relayer with a TCP output and one DC-09 UDP input and gives the
        // exact list of problems expected.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("outputKeyError");
        QTest::addColumn<QString>("inputKeyError");
        QTest::addColumn<QStringList>("expected");
        const QString who = "relayer 3 (Out)";
        QTest::newRow("runnable") << int(ProtocolType::Surgard) << "10.0.0.5" << QString() << QString()
                                  << QStringList();
        QTest::newRow("unknown protocol")
            << 7 << "10.0.0.5" << QString() << QString()
            << QStringList{who + ": the output cannot deliver: it has protocol 7; only 1 (Surgard) and 2 "
                                 "(DC-09) can run."};
        QTest::newRow("no station") << int(ProtocolType::Surgard) << "0.0.0.0" << QString() << QString()
                                    << QStringList{who + ": the output cannot deliver: it has the station "
                                                         "address '0.0.0.0', which is not a station's IPv4 "
                                                         "address (four numbers 0-255 without leading "
                                                         "zeros, not 0.0.0.0)."};
        QTest::newRow("output key unreadable")
            << int(ProtocolType::Dc09) << "10.0.0.5"
            << "invalid padding" << QString()
            << QStringList{who + ": the stored DC-09 key cannot be read (invalid padding)."};
        // An input problem adds the input's position and name after the relayer prefix.
        QTest::newRow("input key unreadable")
            << int(ProtocolType::Surgard) << "10.0.0.5" << QString() << "no session key"
            << QStringList{who + ", input 0 (In): the stored DC-09 key cannot be read (no session key)."};
        // An output key error counts only for a DC-09 output; with protocol 1 no message is
        // expected.
        QTest::newRow("Surgard output ignores a key error")
            << int(ProtocolType::Surgard) << "10.0.0.5"
            << "invalid padding" << QString() << QStringList();
    }
    void runProblems()
    {
        QFETCH(int, protocol);
        QFETCH(QString, station);
        QFETCH(QString, outputKeyError);
        QFETCH(QString, inputKeyError);
        QFETCH(QStringList, expected);
        RelayerRecord record;
        record.id = 3;
        record.output.name = "Out";
        record.output.connection.type = ConnectionType::Tcp;
        record.output.connection.setTcpRemoteAddress(station);
        record.output.connection.tcpRemotePort = 5000;
        // Set from the int column, so a protocol number with no enum value can be tested.
        record.output.protocol.type = protocol;
        record.outputKeyError = outputKeyError;
        InputRecord input;
        input.settings.name = "In";
        input.settings.connection.type = ConnectionType::Udp;
        input.settings.connection.udpLocalAddress = "0.0.0.0";
        input.settings.connection.udpLocalPort = 7001;
        input.settings.protocol.type = ProtocolType::Dc09;
        input.keyError = inputKeyError;
        record.inputs << input;
        QCOMPARE(RelayersDocument::runProblems(record), expected);
    }

private:
    // Created in init and destroyed in cleanup for each test.
    std::unique_ptr<StorageSandbox> box;
    std::unique_ptr<LogCapture> log;
    // Protected forms of outputKeyText and inputKeyText under ownerKey, made anew in init.
    QString outputKey;
    QString inputKey;
    QString path;
};

QTEST_GUILESS_MAIN(tst_RelayersDocument)
#include "tst_RelayersDocument.moc"
