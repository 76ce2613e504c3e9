#pragma once

#include <QIcon>
#include <QString>

// The program's image files as icons, each read and decoded once. The pages
// show the same few images on hundreds of buttons; a QIcon made from a file
// name reads and decodes the file again and keeps its own copy of the pixels.
class IconCache
{
public:
    // GUI thread only.
    static QIcon icon(const QString &path);
};
