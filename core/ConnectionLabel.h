#pragma once

#include <QByteArray>
#include <QString>

// "2 (Panel A)", or "2" when the name is blank: how connections appear in log lines.
QByteArray connectionLabel(int id, const QString &name);
