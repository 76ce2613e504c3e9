#pragma once

#include "core/GeneralData.h"

#include <QElapsedTimer>
#include <QObject>
#include <map>
#include <string>

class QTimer;

// Says in both logs, at level warning (a device's event was not delivered:
// someone should look), why an event was answered NAK because it could not
// be delivered: one line naming the relayer (in the prefix), the
// input, the account and the reason. A burst of the same reason (a station
// down under a busy panel) gives a few lines a second and then one summary
// with the count, so the journal stays readable. Lives in its owner's thread.
class RefusalLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int windowMs = 1000;
    static constexpr int linesPerWindow = 3;

    explicit RefusalLog(QObject *parent = nullptr);
    ~RefusalLog() override;

    // `prefix` names the relayer and, for an output, the connection.
    void refused(const std::string &prefix, const GeneralData &event, const char *reason);
    // Writes the summaries of the counted refusals now.
    void flush();

private:
    struct Count
    {
        std::string prefix;
        int lines = 0;
        int suppressed = 0;
    };

    QTimer *summaryTimer;
    QElapsedTimer window;
    // Keyed by reason; the reasons are a handful of fixed texts.
    std::map<std::string, Count> counts;
};
