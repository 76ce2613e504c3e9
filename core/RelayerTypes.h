#pragma once

#include <QStringList>

// The three enumerations are plain ints on the wire and in the settings
// records, so they are unscoped enums inside namespaces: ConnectionType::Tcp
// reads well and converts to int without casts.

// Value of Connection::ConnectionSettings::type.
namespace ConnectionType {
enum Value : int
{
    Serial = 1,
    Tcp = 2,
    Udp = 3,
};
}

// Value of Protocol::ProtocolSettings::type. Only Surgard and Dc09 have a codec.
namespace ProtocolType {
enum Value : int
{
    None = 0,
    Surgard = 1,
    Dc09 = 2,
    Egida = 3,
    Ademco685 = 4,
};
}

// Codes passed to a settings record's eventCallback and carried by
// RelayerManager::occurredEvent.
namespace RelayerEvent {
enum Value : int
{
    OutputGaveUp = 0,
    OutputTypeInvalid = 1,
    InputTypeInvalid = 2,
    ProtocolUnknown = 3,
    ReplacementNotLoaded = 4,
    OutputLost = 5,
    OutputRestored = 6,
    // A COM input's port is gone or cannot be opened / is open again.
    InputLost = 7,
    InputRestored = 8,
};
}

// What an input's local end does, as the input reports it. Transports set
// it; the page shows it on the input's row.
namespace PortState {
enum Value : int
{
    Stopped = 0, // not asked to run (the input or its relayer is stopped)
    Open = 1,    // listening (TCP), bound (UDP) or open (COM)
    Busy = 2,    // another program holds the address, port or device
    Missing = 3, // the COM device or the local address does not exist
    Refused = 4, // the system refuses it otherwise (rights, invalid settings)
};
}

// Display names of the protocols, indexed by ProtocolType, translated.
QStringList protocolNames();
