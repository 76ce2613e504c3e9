#include "core/ConnectionLabel.h"

#include "core/OutsideText.h"
QByteArray connectionLabel(int id, const QString &name)
{
    QByteArray label = QByteArray::number(id);
    if (name.trimmed().isEmpty())
        return label;
    // The name comes from the configuration file: it must not break a log line.
    return label + " (" + OutsideText::escaped(name).toUtf8() + ")";
}
