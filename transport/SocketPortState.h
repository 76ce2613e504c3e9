#pragma once

#include <QAbstractSocket>

// The PortState of a socket whose bind or listen failed with `error`.
int socketPortState(QAbstractSocket::SocketError error);
