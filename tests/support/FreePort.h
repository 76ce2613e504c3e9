#pragma once

#include <QtGlobal>

// A loopback port that is free now and reserved for this process: no other
// test process on the machine that asks here gets it while this one runs, and
// this process never gets it twice. Ports come from below the kernel's
// ephemeral range (32768 and up): one the system hands out for an outgoing
// connection could otherwise be taken by an output while the input that
// listens on it is stopped, and inputs only bind once started, so the same
// port must not be given twice. 0 when no port could be found.
quint16 freeTcpPort();
quint16 freeUdpPort();
