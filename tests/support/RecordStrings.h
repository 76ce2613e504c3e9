#pragma once

// Readable forms of the settings records, so a failed QCOMPARE prints their
// values. Found by argument-dependent lookup from QCOMPARE; recordText() gives
// the same text as a QString for comparing records that have no operator==.

#include "core/InputSettings.h"
#include "core/OutputSettings.h"
#include "storage/InputRecord.h"
#include "storage/RelayerRecord.h"

#include <QString>

QString recordText(const ConnectionSettings &s);
QString recordText(const ProtocolSettings &s);
QString recordText(const InputSettings &s);
QString recordText(const OutputSettings &s);
QString recordText(const InputRecord &r);
QString recordText(const RelayerRecord &r);

char *toString(const ConnectionSettings &s);
char *toString(const ProtocolSettings &s);
char *toString(const InputSettings &s);
char *toString(const OutputSettings &s);
char *toString(const InputRecord &r);
char *toString(const RelayerRecord &r);
