#pragma once

#include "protocol/Protocol_DC_09.h"

#include <QHostAddress>

// What is needed to answer the device for one event once its delivery result
// is known: where the receipt goes (UDP only) and, on DC-09, the message it
// answers.
struct PendingReceipt
{
    QHostAddress address; // the datagram's sender on UDP; null otherwise
    quint16 port = 0;
    DC09Data dc09{}; // zero-filled for other protocols
};
