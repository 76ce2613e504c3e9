// Any replacing/<table>.json gives the converter's table and the titles, or
// a reason it is no table.
#include "FileFuzz.h"
#include "FuzzSupport.h"
#include "core/EventConverter.h"
#include "storage/CodeInfo.h"
#include "storage/ReplacementTable.h"

#include <QJsonObject>

// Runs once before the first input, so its setup is shared by all inputs.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::folder();
    fuzz::silenceLogs();
    fuzz::silenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ReplacementTable::Result table =
        ReplacementTable::read(fuzz::fileWith(QStringLiteral("Table.json"), data, size));
    // An unread file must either be Empty or carry a problem text.
    if (!table.file.isRead()) {
        fuzz::check(table.file.status == JsonFile::Status::Empty || !table.file.problem.isEmpty());
        return 0;
    }
    fuzz::sink = fuzz::sink + ReplacementTable::titles(table.file.object).size();
    // Titles are taken from any readable object; the codes reach the converter only when the table
    // has them.
    if (!table.hasCodes)
        return 0;
    const auto converted = EventConverter::tableFromJson(table.codes);
    fuzz::sink = fuzz::sink + converted.size();
    // A row that is not an object becomes an empty QJsonObject through toObject(), so CodeInfo
    // also sees empty rows.
    for (const QJsonValue &row : table.codes)
        fuzz::sink = fuzz::sink + CodeInfo::fromJson(row.toObject()).toJson().size();
    return 0;
}
