/*
 * Registers the records that cross threads with Qt's meta-type system, once per process however
 * often it is called.
 */
#include "core/MetaTypes.h"

#include "core/GeneralData.h"
#include "core/InputSettings.h"
#include "core/OutputSettings.h"

#include <QMetaType>

void registerRelayerMetaTypes()
{
    // A function-local static is initialized exactly once even when several threads call at the
    // same moment, so later calls do nothing.
    static const bool once = [] {
        qRegisterMetaType<GeneralData>("GeneralData");
        // Each settings record is registered under its class-qualified spelling here and its bare
        // name below, so queued invocations by name resolve either spelling.
        qRegisterMetaType<InputSettings>("InConnection::InputSettings");
        qRegisterMetaType<OutputSettings>("OutConnection::OutputSettings");
        qRegisterMetaType<ConnectionSettings>("Connection::ConnectionSettings");
        qRegisterMetaType<ProtocolSettings>("Protocol::ProtocolSettings");
        qRegisterMetaType<quint64>("quint64");
        qRegisterMetaType<InputSettings>("InputSettings");
        qRegisterMetaType<OutputSettings>("OutputSettings");
        qRegisterMetaType<ConnectionSettings>("ConnectionSettings");
        qRegisterMetaType<ProtocolSettings>("ProtocolSettings");
        return true;
    }();
    Q_UNUSED(once);
}
