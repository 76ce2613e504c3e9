// Any settings file gives every setting a value, and a font size within its
// limits (the window takes it as it is).
#include "FileFuzz.h"
#include "FuzzSupport.h"
#include "storage/AppSettings.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::folder();
    fuzz::silenceLogs();
    fuzz::silenceQt();
    AppSettings::setReadOnlyUse(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    AppSettings::useFile(fuzz::fileWith(QStringLiteral("Relayer.conf"), data, size));
    const int font = AppSettings::fontPointSize();
    fuzz::check(font >= AppSettings::minFontPointSize && font <= AppSettings::maxFontPointSize);
    fuzz::sink = fuzz::sink + AppSettings::dataPath().size() + AppSettings::language().size() +
                 AppSettings::effectiveLanguage().size() + AppSettings::startMinimized() +
                 int(AppSettings::editRelayerWidthRatio() > 0) +
                 AppSettings::journalLevelShown(QStringLiteral("cbInfo")) + AppSettings::geometry().size() +
                 AppSettings::windowGeometry().size() + AppSettings::selectedDictionary().size();
    return 0;
}
