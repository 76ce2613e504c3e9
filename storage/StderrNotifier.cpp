/*
 * Prints each message as "title: text" on standard error and flushes it.
 */
#include "storage/StderrNotifier.h"

#include <cstdio>

void StderrNotifier::critical(QObject *, const QString &title, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    std::fflush(stderr);
}
