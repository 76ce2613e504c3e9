/*
 * Caches one QIcon per path in a function-local hash, so each image file is decoded only once.
 */
#include "ui/IconCache.h"

#include <QHash>

QIcon IconCache::icon(const QString &path)
{
    static QHash<QString, QIcon> icons; // GUI thread
    auto found = icons.constFind(path);
    if (found == icons.constEnd())
        found = icons.insert(path, QIcon(path));
    return found.value();
}
