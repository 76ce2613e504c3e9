#pragma once

#include "transport/ConnectionSettings.h"

#include <QString>

class Connection;
class QObject;

// Builds the transport that a connection settings record describes, for the
// side of a relayer it serves. The roles differ only for TCP and UDP: an
// input's TCP transport is a server for one device and its UDP socket answers
// each datagram's sender; an output's are a client and a socket bound to the
// station's address.
class ConnectionFactory
{
public:
    enum class Role
    {
        Input,
        Output,
    };

    // The new transport, a child of `parent`, configured but not started; null
    // when the settings' type is none of serial, TCP and UDP. `description`
    // receives the set-up lines for the program log.
    static Connection *create(const ConnectionSettings &settings, Role role, QObject *parent,
                              QString &description);
};
