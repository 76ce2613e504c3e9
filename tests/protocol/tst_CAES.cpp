/*
 * Qt Test cases for the AES code: ECB and CBC through CAES and through its size-specific classes
 * are checked against published vectors, the portable and hardware engines are checked against
 * each other on random data, and in-place and overlapping buffers, key padding and cutting,
 * SecureRandom output and the exceptions raised on misuse are tested too. The engine is chosen
 * process-wide through KeySchedule::setHardwareAllowed; each test that depends on it calls
 * useEngine, and cleanup allows hardware again after every run, so a test that turned it off does
 * not leave the next one on portable code.
 */
#include "protocol/aes/CAES.h"
#include "protocol/aes/CAES128.h"
#include "protocol/aes/CAES192.h"
#include "protocol/aes/CAES256.h"
#include "protocol/aes/KeySchedule.h"
#include "protocol/aes/SecureRandom.h"

#include <QtTest>
#include <cstring>
#include <memory>
#include <thread>

using namespace AES;

namespace {
// Views a QByteArray as the unsigned bytes the AES calls take.
const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}
// The non-const data() detaches a shared QByteArray, so writes through this pointer never reach
// copies that share its storage.
unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

// Any length other than 16 or 24 gives CAES256, including lengths no AES key has.
std::unique_ptr<CAES> sized(int keyBytes)
{
    switch (keyBytes) {
    case 16:
        return std::make_unique<CAES128>();
    case 24:
        return std::make_unique<CAES192>();
    default:
        return std::make_unique<CAES256>();
    }
}

enum Op
{
    EncEcb,
    DecEcb,
    EncCbc,
    DecCbc,
};

// The output is prefilled with 0xEE, so bytes the cipher never writes show up as a mismatch
// instead of passing as zeros; `in` is taken by value so the caller's array is not touched.
QByteArray apply(CAES &aes, Op op, QByteArray in)
{
    QByteArray out(in.size(), '\xEE');
    switch (op) {
    case EncEcb:
        aes.EncryptECB(bytes(in), bytes(out), size_t(in.size()));
        break;
    case DecEcb:
        aes.DecryptECB(bytes(in), bytes(out), size_t(in.size()));
        break;
    case EncCbc:
        aes.EncryptCBC(bytes(in), bytes(out), size_t(in.size()));
        break;
    case DecCbc:
        aes.DecryptCBC(bytes(in), bytes(out), size_t(in.size()));
        break;
    }
    return out;
}

// Gives the message of an aes_exception, or an empty string when nothing is thrown; exceptions of
// any other type pass through to the caller.
QString thrownBy(const std::function<void()> &f)
{
    try {
        f();
    } catch (const aes_exception &e) {
        return QString::fromStdString(e.message);
    }
    return QString();
}

// The FIPS-197 Appendix C plaintext; misuseThrows also uses it as a 16-byte key.
const QByteArray fipsPlain = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// Every vector runs through the portable code and, where the processor has
// them, through the AES instructions.
QVector<bool> engines()
{
    // Portable always comes first, so every machine gets the portable rows; the hardware row is
    // added only when the processor supports it.
    QVector<bool> hardware{false};
    if (KeySchedule::hardwareSupported())
        hardware << true;
    return hardware;
}

QByteArray engineTag(bool hardware)
{
    // Appended to row names so the rows of the two engines differ.
    return hardware ? " hardware" : " portable";
}

void useEngine(bool hardware)
{
    KeySchedule::setHardwareAllowed(hardware);
    // Confirms the switch took effect before any vector runs, so a passing row really tested the
    // engine named in it.
    QCOMPARE(KeySchedule::hardwareInUse(), hardware);
}
} // namespace

class tst_CAES : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function and data row and allows hardware again, whatever useEngine
    // last chose.
    void cleanup() { KeySchedule::setHardwareAllowed(true); }

    // Appendix C of FIPS-197 for the block, and for three blocks the output of
    // an independent implementation (OpenSSL, zero vector, no padding).
    void knownAnswers_data()
    {
        // Per row: the key, the single-block FIPS answer and the 48-byte CBC and ECB answers for
        // plain3.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("cbc3");
        QTest::addColumn<QByteArray>("ecb3");
        QTest::addColumn<bool>("hardware");
        for (bool hardware : engines()) {
            const QByteArray tag = engineTag(hardware);
            // In ecb3 the first and last 16 bytes equal block because plain3 begins and ends with
            // fipsPlain; cbc3 also begins with block because the built-in vector is zero.
            QTest::newRow("AES-128" + tag)
                << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a")
                << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a2ee702bbfb7d094b55816e246f920b23"
                                       "08d89412bd2ee1da1f62611f378549b4")
                << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a0a940bb5416ef045f1c39458c653ea5a"
                                       "69c4e0d86a7b0430d8cdb78070b4c55a")
                << hardware;
            QTest::newRow("AES-192" + tag)
                << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617")
                << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d7191")
                << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d71914dc00d43fd176648100d76c87d928d9a"
                                       "ab910c03a864d89f6ef0aaebfdeddaca")
                << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d71910060bffe46834bb8da5cf9a61ff220ae"
                                       "dda97ca4864cdfe06eaf70a0ec0d7191")
                << hardware;
            QTest::newRow("AES-256" + tag)
                << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089")
                << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b49608973097fabbec85dde70c52f771a42d3c1"
                                       "a7eaa7b4cacebec4cc322440816929d5")
                << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b4960895a6e045708fb7196f02e553d02c3a692"
                                       "8ea2b7ca516745bfeafc49904b496089")
                << hardware;
        }
    }

    void knownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, cbc3);
        QFETCH(QByteArray, ecb3);
        QFETCH(bool, hardware);
        useEngine(hardware);
        // 48 bytes: fipsPlain, then 000102..0f, then fipsPlain again; the repeat lets ECB and CBC
        // give different third blocks.
        const QByteArray plain3 =
            fipsPlain + QByteArray::fromHex("000102030405060708090a0b0c0d0e0f") + fipsPlain;

        // Both through the checking base class and the size-specific class.
        CAES base;
        base.SetKey(bytes(key), size_t(key.size()));
        auto direct = sized(key.size());
        direct->SetKey(bytes(key), size_t(key.size()));
        for (CAES *aes : {&base, direct.get()}) {
            QCOMPARE(apply(*aes, EncEcb, fipsPlain), block);
            QCOMPARE(apply(*aes, DecEcb, block), fipsPlain);
            QCOMPARE(apply(*aes, EncEcb, plain3), ecb3);
            QCOMPARE(apply(*aes, DecEcb, ecb3), plain3);
            QCOMPARE(apply(*aes, EncCbc, plain3), cbc3);
            QCOMPARE(apply(*aes, DecCbc, cbc3), plain3);
        }
        // A schedule expanded after the switch must report the engine in use, so the choice
        // reaches new schedules as well as the cipher objects.
        KeySchedule schedule;
        schedule.expand(bytes(key), size_t(key.size()));
        QCOMPARE(schedule.usesHardware(), hardware);
    }

    // NIST SP 800-38A F.2: CBC with the vector 000102..0f. With a zero vector
    // built in, the vector is folded into the first block on both sides.
    void nistCbc_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<bool>("hardware");
        for (bool hardware : engines()) {
            const QByteArray tag = engineTag(hardware);
            QTest::newRow("CBC-AES128" + tag)
                << QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c")
                << QByteArray::fromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7")
                << hardware;
            QTest::newRow("CBC-AES192" + tag)
                << QByteArray::fromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b")
                << QByteArray::fromHex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                                       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd")
                << hardware;
            QTest::newRow("CBC-AES256" + tag)
                << QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
                << QByteArray::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b")
                << hardware;
        }
    }
    void nistCbc()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, cipher);
        QFETCH(bool, hardware);
        useEngine(hardware);
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain =
            QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
        // XORs the vector into the first block. When encrypting, P1 xor IV under a zero vector
        // gives the same chain as P1 under IV. When decrypting, the first block comes out as P1
        // xor IV and the same XOR restores P1.
        auto foldVector = [&iv](QByteArray data) {
            for (int i = 0; i < 16; ++i)
                data[i] = char(data.at(i) ^ iv.at(i));
            return data;
        };
        CAES base;
        base.SetKey(bytes(key), size_t(key.size()));
        auto direct = sized(key.size());
        direct->SetKey(bytes(key), size_t(key.size()));
        for (CAES *aes : {&base, direct.get()}) {
            QCOMPARE(apply(*aes, EncCbc, foldVector(plain)), cipher);
            QCOMPARE(foldVector(apply(*aes, DecCbc, cipher)), plain);
        }
    }

    // Random keys and buffers of 0 to 19 blocks (the hardware code works on
    // four blocks at a time and then on the rest): both engines agree.
    void enginesAgree()
    {
        if (!KeySchedule::hardwareSupported())
            QSKIP("this processor has no AES instructions; the portable code is tested alone");
        // A fixed seed, so a disagreement repeats on the next run.
        QRandomGenerator random(27);
        auto randomBytes = [&random](int n) {
            QByteArray b(n, Qt::Uninitialized);
            for (char &c : b)
                c = char(random.bounded(256));
            return b;
        };
        for (int keySize : {16, 24, 32}) {
            for (int round = 0; round < 40; ++round) {
                const QByteArray key = randomBytes(keySize);
                // round % 20 gives 0 to 19 blocks, each size twice over 40 rounds; rounds 0 and 20
                // use empty buffers.
                const QByteArray plain = randomBytes(16 * (round % 20));
                auto portable = sized(keySize), hardware = sized(keySize);
                portable->SetKey(bytes(key), size_t(keySize));
                hardware->SetKey(bytes(key), size_t(keySize));
                for (Op op : {EncEcb, DecEcb, EncCbc, DecCbc}) {
                    // Each operation runs portable first and then hardware, on two objects keyed
                    // with the same bytes; the outputs must match.
                    useEngine(false);
                    const QByteArray expected = apply(*portable, op, plain);
                    useEngine(true);
                    QCOMPARE(apply(*hardware, op, plain), expected);
                }
            }
        }
        // An object keyed under one engine goes on giving the same bytes after a switch.
        const QByteArray key = randomBytes(16), plain = randomBytes(64);
        // The loop ends with hardware allowed, so this object is keyed under hardware; encrypting
        // under portable and decrypting after switching back must both still match.
        CAES128 kept;
        kept.SetKey(bytes(key), 16);
        const QByteArray before = apply(kept, EncCbc, plain);
        useEngine(false);
        QCOMPARE(apply(kept, EncCbc, plain), before);
        useEngine(true);
        QCOMPARE(apply(kept, DecCbc, before), plain);
    }

    void cbcChainsWithinOneCallOnly()
    {
        const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
        CAES aes;
        aes.SetKey(bytes(key), 16);
        // Two equal blocks, so any chaining shows up as a second cipher block that differs from
        // the first.
        const QByteArray twoSame = fipsPlain + fipsPlain;
        const QByteArray first = apply(aes, EncCbc, twoSame);
        // Zero vector: the first block is plain ECB; the chain makes the second differ.
        QCOMPARE(first.left(16), apply(aes, EncEcb, fipsPlain));
        QVERIFY(first.mid(16) != first.left(16));
        // A second call starts a new chain rather than continuing the first.
        QCOMPARE(apply(aes, EncCbc, twoSame), first);
        QCOMPARE(apply(aes, DecCbc, first), twoSame);
        // Decrypting twice gives the same plaintext, so decryption also starts a new chain on each
        // call.
        QCOMPARE(apply(aes, DecCbc, first), twoSame);
    }

    void inPlaceAndLongBuffers_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("hardware");
        for (bool hardware : engines()) {
            QTest::newRow("one block" + engineTag(hardware)) << 16 << hardware;
            QTest::newRow("5 blocks" + engineTag(hardware)) << 80 << hardware;
            QTest::newRow("4 KiB" + engineTag(hardware)) << 4096 << hardware;
        }
    }
    void inPlaceAndLongBuffers()
    {
        QFETCH(int, size);
        QFETCH(bool, hardware);
        useEngine(hardware);
        QByteArray plain(size, '\0');
        // i*7+3 makes every block differ, so a block written to the wrong place does not go
        // unnoticed.
        for (int i = 0; i < size; ++i)
            plain[i] = char(i * 7 + 3);
        const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        CAES aes;
        aes.SetKey(bytes(key), 16);
        for (Op op : {EncEcb, EncCbc}) {
            const QByteArray expected = apply(aes, op, plain);
            QByteArray buffer = plain;
            // The same pointer serves as input and output; the result must equal what separate
            // buffers gave.
            if (op == EncEcb)
                aes.EncryptECB(bytes(buffer), bytes(buffer), size_t(size));
            else
                aes.EncryptCBC(bytes(buffer), bytes(buffer), size_t(size));
            QCOMPARE(buffer, expected);
            if (op == EncEcb)
                aes.DecryptECB(bytes(buffer), bytes(buffer), size_t(size));
            else
                aes.DecryptCBC(bytes(buffer), bytes(buffer), size_t(size));
            QCOMPARE(buffer, plain);
        }
        // Output one block ahead of or behind the input in the same buffer.
        for (int shift : {16, -16}) {
            for (Op op : {EncEcb, DecEcb, EncCbc, DecCbc}) {
                const QByteArray expected = apply(aes, op, plain);
                QByteArray buffer(size + 16, '\0');
                // With shift 16 the input starts at 0 and the output 16 bytes after it; with -16
                // the input starts at 16 and the output at 0. For size 80 the buffer holds 96
                // bytes.
                unsigned char *in = bytes(buffer) + (shift > 0 ? 0 : 16);
                unsigned char *out = in + shift;
                std::memcpy(in, plain.constData(), size_t(size));
                switch (op) {
                case EncEcb:
                    aes.EncryptECB(in, out, size_t(size));
                    break;
                case DecEcb:
                    aes.DecryptECB(in, out, size_t(size));
                    break;
                case EncCbc:
                    aes.EncryptCBC(in, out, size_t(size));
                    break;
                case DecCbc:
                    aes.DecryptCBC(in, out, size_t(size));
                    break;
                }
                // Only the output window is compared; the input left in the shared buffer is
                // overwritten during the call.
                QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), size), expected);
            }
        }
    }

    void setKeyPadsAndCuts_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("stored");
        // Up to 16 bytes are stored as 16, 17 to 24 as 24, and 25 or more as 32, so 40 is cut to
        // 32.
        QTest::newRow("0") << 0 << 16;
        QTest::newRow("10") << 10 << 16;
        QTest::newRow("16") << 16 << 16;
        QTest::newRow("17") << 17 << 24;
        QTest::newRow("24") << 24 << 24;
        QTest::newRow("25") << 25 << 32;
        QTest::newRow("40") << 40 << 32;
    }
    void setKeyPadsAndCuts()
    {
        QFETCH(int, given);
        QFETCH(int, stored);
        QByteArray key(given, '\0');
        for (int i = 0; i < given; ++i)
            key[i] = char(0xA0 + i);
        CAES aes;
        // A previous key of another size must not leak into the new one.
        const QByteArray previous(32, '\xFF');
        // A 32-byte key of 0xFF goes in first, so any old byte left in the padding would break the
        // comparison below.
        aes.SetKey(bytes(previous), 32);
        aes.SetKey(bytes(key), size_t(given));
        QCOMPARE(int(aes.keyLength()), stored);
        const QByteArray kept(reinterpret_cast<const char *>(aes.key()), stored + 1);
        QByteArray expected = key.left(stored);
        // For a given length of 10: ten bytes A0..A9, then seven zeros up to 17 bytes. For 40: the
        // first 32 bytes, then one zero.
        expected.append(QByteArray(stored + 1 - expected.size(), '\0'));
        QCOMPARE(kept, expected);

        // A short key works as its zero-padded form.
        CAES padded;
        // The explicitly zero-padded key must encrypt exactly as the short key did.
        padded.SetKey(bytes(expected), size_t(stored));
        QCOMPARE(apply(aes, EncCbc, fipsPlain), apply(padded, EncCbc, fipsPlain));
    }

    // The generator of the DC-09 pads, in uneven pieces.
    void secureRandomBytes()
    {
        QByteArray all;
        unsigned char piece[37];
        // Collects 1100 KiB in pieces of 1 to 37 bytes; n = 1 + size % 37 keeps the piece size
        // changing as the buffer grows.
        while (all.size() < 1100 * 1024) {
            const int n = 1 + all.size() % 37;
            SecureRandom::fill(piece, size_t(n));
            all.append(reinterpret_cast<const char *>(piece), n);
        }
        // Byte values: chi-square with 255 degrees of freedom stays below 400
        // except with a probability under 1e-9.
        QVector<double> counts(256, 0);
        for (char c : all)
            counts[static_cast<unsigned char>(c)] += 1;
        // About 4400 per byte value for 1,126,400 bytes, a little more if the last piece went
        // over.
        const double expected = all.size() / 256.0;
        double chi = 0;
        for (double n : counts)
            chi += (n - expected) * (n - expected) / expected;
        QVERIFY2(chi < 400, qPrintable(QString::number(chi)));
        // A generator that is not wired up or repeats itself shows whole blocks again.
        QSet<QByteArray> blocks;
        // Non-overlapping 16-byte blocks; every one must be distinct, so the set must hold
        // all.size()/16 entries.
        for (int i = 0; i + 16 <= all.size(); i += 16)
            blocks.insert(all.mid(i, 16));
        QCOMPARE(blocks.size(), all.size() / 16);

        // Another thread runs a stream of its own.
        QByteArray other(32, '\0');
        // Fills 32 bytes on another thread; the join makes them visible before the checks.
        std::thread([&other] {
            SecureRandom::fill(reinterpret_cast<unsigned char *>(other.data()), 32);
        }).join();
        QVERIFY(other != QByteArray(32, '\0'));
        // The other thread's first block must not appear anywhere in the main thread's output.
        QVERIFY(!all.contains(other.left(16)));
    }

    void misuseThrows()
    {
        CAES none;
        // The messages are compared exactly, text included.
        const QString noKey = "AES hasn't key.";
        QByteArray buffer(32, 'x');
        QCOMPARE(thrownBy([&] { none.EncryptECB(bytes(buffer), bytes(buffer), 32); }), noKey);
        QCOMPARE(thrownBy([&] { none.DecryptECB(bytes(buffer), bytes(buffer), 32); }), noKey);
        QCOMPARE(thrownBy([&] { none.EncryptCBC(bytes(buffer), bytes(buffer), 32); }), noKey);
        QCOMPARE(thrownBy([&] { none.DecryptCBC(bytes(buffer), bytes(buffer), 32); }), noKey);

        CAES keyed;
        keyed.SetKey(bytes(fipsPlain), 16);
        const QString multiple = "Number of characters in message must be multiple 16.";
        const QByteArray before = buffer;
        // 20 and 15 are not multiples of 16; buffer compared with before shows the check comes
        // before any byte is written.
        QCOMPARE(thrownBy([&] { keyed.EncryptECB(bytes(buffer), bytes(buffer), 20); }), multiple);
        QCOMPARE(thrownBy([&] { keyed.DecryptECB(bytes(buffer), bytes(buffer), 20); }), multiple);
        QCOMPARE(thrownBy([&] { keyed.EncryptCBC(bytes(buffer), bytes(buffer), 20); }), multiple);
        QCOMPARE(thrownBy([&] { keyed.DecryptCBC(bytes(buffer), bytes(buffer), 15); }), multiple);
        QCOMPARE(buffer, before);
        // Nothing to do is not an error.
        QCOMPARE(thrownBy([&] { keyed.EncryptCBC(bytes(buffer), bytes(buffer), 0); }), QString());

        // The size-specific classes never read past a key that is too short for them.
        CAES256 tooShort;
        // A CAES256 given only 16 bytes throws on use rather than encrypting.
        tooShort.SetKey(bytes(fipsPlain), 16);
        QCOMPARE(thrownBy([&] { tooShort.EncryptECB(bytes(buffer), bytes(buffer), 32); }),
                 QString("Invalid size of key."));
        // A size-specific class with no key throws the same message as CAES.
        CAES128 empty;
        QCOMPARE(thrownBy([&] { empty.DecryptCBC(bytes(buffer), bytes(buffer), 32); }), noKey);
    }
};

// Runs the tests without a GUI application; the moc include below is needed because a Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_CAES)
#include "tst_CAES.moc"
