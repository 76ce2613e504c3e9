#include "core/ConnectionLabel.h"

QByteArray connectionLabel(int id, const QString &name)
{
    QByteArray label = QByteArray::number(id);
    if (name.trimmed().isEmpty())
        return label;
    return label + " (" + name.toUtf8() + ")";
}
