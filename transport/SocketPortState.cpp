/*
 * Maps a failed bind or listen to the PortState shown for the local end; any error not listed
 * counts as refused.
 */
#include "transport/SocketPortState.h"

#include "core/RelayerTypes.h"

int socketPortState(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return PortState::Busy;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return PortState::Missing;
    default:
        return PortState::Refused;
    }
}
