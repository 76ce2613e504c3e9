/*
 * Checks that the embedded resources the program relies on can be used. Every PNG path written in
 * the app and ui sources or forms must load as a pixmap, and so must every PNG directly under
 * :/images. The Russian catalogue source must have no marked or empty entry, and widgets must show
 * Russian texts while the compiled catalogue is installed. The source tree is found from the
 * test-data path of relayer.qrc. Image names come from a regex scan of source text, not from
 * reading the resource file.
 */
#include "ui/GeneralSettings.h"
#include "ui/InfoBox.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include "support/GuiKit.h"

namespace {
// Image names as the program's sources and forms write them.
QStringList imageNamesInSources(const QString &root)
{
    // Matches a C++ string literal that starts with ":/" or "://" and ends in ".png", and captures
    // the name without its quotes, e.g. "://images/key.png".
    static const QRegularExpression inCode(QStringLiteral("\"(:/{1,2}[^\"]+\\.png)\""));
    // Matches the same kind of name as element text in a .ui form, between ">" and "<".
    static const QRegularExpression inForm(QStringLiteral(">(:/{1,2}[^<]+\\.png)<"));
    QStringList names;
    // Only the app and ui folders under root are scanned, subfolders included.
    for (const char *folder : {"app", "ui"}) {
        QDirIterator files(root + '/' + folder, {"*.cpp", "*.h", "*.ui"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // A file that cannot be opened is skipped, so it adds no names and does not fail the
            // test.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            // Both expressions run over every scanned file, whatever its extension.
            for (const auto *expression : {&inCode, &inForm}) {
                QRegularExpressionMatchIterator matches = expression->globalMatch(text);
                while (matches.hasNext())
                    names << matches.next().captured(1);
            }
        }
    }
    // Each name is then loaded once in the test, however many files use it.
    names.removeDuplicates();
    return names;
}
} // namespace

class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void imagesNamedInSourcesLoad();
    void everyEmbeddedImageLoads();
    void catalogueHasNoUnfinishedEntry();
    void widgetsShowRussianTexts();

private:
    // QFINDTESTDATA gives the qrc's path, and section('/', 0, -3) drops its last two parts, so
    // "/src/proj/resources/relayer.qrc" becomes "/src/proj"; if the qrc is not found the result is
    // empty.
    QString sourceRoot() const { return QFINDTESTDATA("../../resources/relayer.qrc").section('/', 0, -3); }
};

void tst_Resources::imagesNamedInSourcesLoad()
{
    const QString root = sourceRoot();
    // An empty root means the source tree was not found, and the scan below would find nothing.
    QVERIFY(!root.isEmpty());
    const QStringList names = imageNamesInSources(root);
    // The scan itself works: names the forms are known to use are found.
    QVERIFY2(names.contains(":/images/save.png"), qPrintable(names.join(' ')));
    QVERIFY2(names.contains(":/images/warning.png"), qPrintable(names.join(' ')));
    QVERIFY2(names.contains(":/relayer.png"), qPrintable(names.join(' ')));
    for (const QString &name : names) {
        // A pixmap built from a path that is missing or cannot be decoded is null, so one check
        // covers both cases.
        const QPixmap picture(name);
        QVERIFY2(!picture.isNull(), qPrintable(name + " is missing or empty"));
    }
}

void tst_Resources::everyEmbeddedImageLoads()
{
    // The names the program's pages use, written both ways the pages write them.
    const QStringList expected = {":/relayer.png",
                                  ":/images/Logo.png",
                                  ":/images/warning.png",
                                  ":/images/white_settings.png",
                                  ":/images/save.png",
                                  ":/images/trash.png",
                                  ":/images/plus.png",
                                  ":/images/x.png",
                                  ":/images/circle-plus.png",
                                  ":/images/circle-alert.png",
                                  "://images/circle-play.png",
                                  "://images/circle-stop.png",
                                  "://images/settings.png",
                                  "://images/trash.png",
                                  "://images/key.png",
                                  "://images/expand.png",
                                  "://images/collapse.png",
                                  ":/images/stepper indicator 1 en.png",
                                  ":/images/stepper indicator 2 en.png",
                                  ":/images/stepper indicator 3 en.png",
                                  ":/images/stepper indicator 2 dis.png",
                                  ":/images/stepper indicator 3 dis.png"};
    // Each spelling is loaded on its own, so a name that resolves with one slash count but not the
    // other fails here.
    for (const QString &name : expected)
        QVERIFY2(!QPixmap(name).isNull(), qPrintable(name));

    int count = 0;
    // Lists only files directly in :/images, so ":/relayer.png" at the root is not counted.
    QDirIterator images(":/images", {"*.png"}, QDir::Files);
    while (images.hasNext()) {
        const QString name = images.next();
        const QPixmap picture(name);
        // The width floor of 16 also rejects images that decode but are degenerate.
        QVERIFY2(!picture.isNull() && picture.width() >= 16, qPrintable(name));
        ++count;
    }
    // expected holds 22 names, so at least 21 PNG files must be found; this bounds the count only,
    // not which files they are.
    QVERIFY(count >= expected.size() - 1);
}

void tst_Resources::catalogueHasNoUnfinishedEntry()
{
    // Reads the .ts source catalogue from the source tree, not the compiled .qm in the resources.
    QFile ts(sourceRoot() + "/resources/i18n/Relayer_ru_RU.ts");
    QVERIFY(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    QString context;
    QString source;
    int messages = 0;
    // Only start elements are handled; the last context name and source text are kept so a failure
    // can name the message whose translation is being checked.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // Qt Linguist marks entries such as unfinished or obsolete with a type attribute, so
            // any type at all fails the entry.
            const QString type = xml.attributes().value("type").toString();
            const QString where = context + ": " + source;
            QVERIFY2(type.isEmpty(), qPrintable(where + " is " + type));
            // readElementText also moves the reader past the translation's end element.
            QVERIFY2(!xml.readElementText().isEmpty(), qPrintable(where + " has no translation"));
            ++messages;
        }
    }
    // A parse error also makes atEnd true, so it is checked after the loop instead of inside it.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Guards against a file that parses but holds no messages, which would otherwise pass.
    QVERIFY(messages > 0);
}

void tst_Resources::widgetsShowRussianTexts()
{
    GuiKit::Sandbox sandbox;
    QTranslator russian;
    // The compiled catalogue is loaded from the resources and installed before the widgets are
    // built, so their texts are translated as they are created.
    QVERIFY(russian.load(":/i18n/Relayer_ru_RU.qm"));
    QVERIFY(QCoreApplication::installTranslator(&russian));

    {
        GeneralSettings page;
        QCOMPARE(page.windowTitle(), QString::fromUtf8("Общие настройки"));
        QCOMPARE(GuiKit::find<QComboBox>(&page, "cbLanguage")->itemText(0),
                 QString::fromUtf8("Системный язык"));
        // The languages' own names stay as they are.
        QCOMPARE(GuiKit::find<QComboBox>(&page, "cbLanguage")->itemText(2), QString("English"));
        InfoBox box("");
        // With delete-on-close cleared, closing cannot delete this stack object.
        box.setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(GuiKit::find<QPushButton>(&box, "pbClose")->text(), QString::fromUtf8("Выйти"));
        QCOMPARE(GuiKit::find<QLabel>(&box, "lblInfo")->text(), QString::fromUtf8("Информация"));
    }
    // The block has already destroyed the Russian widgets; a page built after removal must be
    // English, which shows the translator, not the build, gave the Russian texts.
    QCoreApplication::removeTranslator(&russian);
    GeneralSettings english;
    QCOMPARE(english.windowTitle(), QString("General settings"));
}

QTEST_MAIN(tst_Resources)
#include "tst_Resources.moc"
