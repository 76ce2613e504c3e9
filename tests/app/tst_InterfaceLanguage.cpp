/*
 * Tests for InterfaceLanguage, covering which interface catalogue each "interface/language"
 * setting installs and the resource path that a locale name maps to. install returns the locale it
 * installed, or an empty string for English. Warnings raised during install are collected, and
 * only the framework's own missing-catalogue warning is allowed.
 */
#include "app/InterfaceLanguage.h"
#include "storage/AppSettings.h"
#include "support/StorageSandbox.h"

#include <QApplication>
#include <QTranslator>
#include <QtTest>

// Which catalogue the interface gets for each "interface/language" setting.
class tst_InterfaceLanguage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // The installed translators turn up here as children of the application, so each is
        // removed and deleted; the next row then starts with none.
        for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }

    void installsByTheSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("installed"); // locale name, empty for none
        QTest::addColumn<QString>("menuText");  // QLineEdit's "Select All" afterwards
        QTest::newRow("ru") << "ru"
                            << "ru_RU" << QString::fromUtf8("Выделить всё");
        QTest::newRow("en on any system") << "en"
                                          << ""
                                          << "Select All";
        // CTest runs with LANG=C.UTF-8: the system offers no language with a catalogue.
        QTest::newRow("system, English") << "system"
                                         << ""
                                         << "Select All";
        // A value that is not a known language behaves like "system", and under C.UTF-8 that means
        // English.
        QTest::newRow("unknown value counts as system") << "fr"
                                                        << ""
                                                        << "Select All";
    }
    void installsByTheSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, installed);
        QFETCH(QString, menuText);
        StorageSandbox sandbox;
        AppSettings::setLanguage(setting);
        // Static because the handler below has no captures: only a capture-less lambda converts to
        // the QtMessageHandler function pointer.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                if (type == QtWarningMsg)
                    warnings << text;
            });
        const QString result = InterfaceLanguage::install(*qApp);
        // The previous handler is restored before any QCOMPARE can return early, so a failure
        // cannot leave this handler installed.
        qInstallMessageHandler(previous);
        QCOMPARE(result, installed);
        // No word about a missing interface catalogue; only the framework's
        // own catalogue may be missing (not every system installs it).
        for (const QString &warning : qAsConst(warnings))
            QVERIFY2(!installed.isEmpty() && warning.startsWith("Unable to load Qt translations for"),
                     qPrintable(warning));
        // This string shows which catalogue, if any, now answers in the QLineEdit context.
        QCOMPARE(QCoreApplication::translate("QLineEdit", "Select All"), menuText);
    }

    void catalogueNames_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("path");
        QTest::newRow("Russian") << "ru_RU"
                                 << ":/i18n/Relayer_ru_RU.qm";
        // Every Russian locale, whatever its country, maps to the one ru_RU catalogue.
        QTest::newRow("Russian of another country") << "ru_UA"
                                                    << ":/i18n/Relayer_ru_RU.qm";
        // Other locales keep their own name in the path.
        QTest::newRow("German") << "de_DE"
                                << ":/i18n/Relayer_de_DE.qm";
    }
    void catalogueNames()
    {
        QFETCH(QString, locale);
        QFETCH(QString, path);
        QCOMPARE(InterfaceLanguage::cataloguePath(locale), path);
    }
};

QTEST_MAIN(tst_InterfaceLanguage)
#include "tst_InterfaceLanguage.moc"
