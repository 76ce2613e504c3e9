#pragma once

#include <QtGlobal>

// A loopback port that is free now and has not been handed out before in this
// process. Ports come from below the kernel's ephemeral range (32768 and up):
// one the system hands out for an outgoing connection could otherwise be taken
// by an output while the input that listens on it is stopped, and inputs only
// bind once started, so the same port must not be given twice.
quint16 freeTcpPort();
quint16 freeUdpPort();
