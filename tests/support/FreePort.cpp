#include "FreePort.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QUdpSocket>
#include <functional>

namespace {
quint16 unusedPort(const std::function<bool(quint16)> &isFree)
{
    static QMutex lock;
    static QSet<quint16> given;
    QMutexLocker locker(&lock);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (!given.contains(port) && isFree(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}
} // namespace

quint16 freeTcpPort()
{
    return unusedPort([](quint16 port) { return QTcpServer().listen(QHostAddress::LocalHost, port); });
}

quint16 freeUdpPort()
{
    return unusedPort([](quint16 port) { return QUdpSocket().bind(QHostAddress::LocalHost, port); });
}
