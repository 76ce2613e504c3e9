/*
 * Builds the translated protocol display names in ProtocolType order, so a type's value indexes
 * its name.
 */
#include "core/RelayerTypes.h"

#include <QCoreApplication>

QStringList protocolNames()
{
    return {
        QCoreApplication::translate("Protocol", "None"),
        QCoreApplication::translate("Protocol", "Surgard"),
        QCoreApplication::translate("Protocol", "DC-09"),
        QCoreApplication::translate("Protocol", "Egida"),
        QCoreApplication::translate("Protocol", "Ademco685"),
    };
}
