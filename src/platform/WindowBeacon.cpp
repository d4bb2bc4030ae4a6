/*
 * Uses a local socket as the sign that a window with a given caption exists. Both sides derive the
 * socket's name with BeaconName, so they meet without any shared list. Announce listens under that
 * name, FindAndActivateWindow connects and sends one request line, and OnConnection replies and
 * emits activateRequested; raising the window is left to the signal's receiver.
 */
#include "WindowBeacon.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace {
constexpr char ActivateRequest[] = "ACTIVATE\n";
constexpr char ActivateReply[] = "OK\n";
} // namespace

QString BeaconName(const QString& caption) {
    return BeaconName(caption, ::getuid());
}

QString BeaconName(const QString& caption, unsigned userId) {
    // Hashing gives a short name of fixed length and plain characters whatever the caption holds.
    const QByteArray digest =
        QCryptographicHash::hash(caption.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("telvo-window-%1-%2").arg(userId).arg(QString::fromLatin1(digest));
}

TWindowBeacon::TWindowBeacon(QObject* parent) : QObject(parent) {}

TWindowBeacon::~TWindowBeacon() = default;

bool TWindowBeacon::Announce(const QString& caption) {
    if (Server && caption == CurrentCaption)
        return true;
    // The old announcement goes before the new one is tried, so after a false return nothing is
    // announced and Caption() is empty.
    delete Server;
    Server = nullptr;
    CurrentCaption.clear();

    const QString name = BeaconName(caption);
    {
        // A live window under this caption answers; a stale socket file
        // left by a crashed process does not and may be replaced.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return false;
        }
    }
    // Reached only when the probe got no connection; a leftover socket file would make listen
    // fail.
    QLocalServer::removeServer(name);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &TWindowBeacon::OnConnection);
    Server = server;
    CurrentCaption = caption;
    return true;
}

void TWindowBeacon::OnConnection() {
    while (QLocalSocket* socket = Server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The request may arrive in pieces; until its line end is there, the next readyRead is
            // awaited.
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(64);
            if (line == ActivateRequest) {
                socket->write(ActivateReply);
                socket->flush();
                emit activateRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

bool FindAndActivateWindow(const QString& caption, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(BeaconName(caption));
    // Each wait gets the full timeout, so with 2000 ms a call can take about 6 seconds.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(ActivateRequest);
    socket.waitForBytesWritten(timeoutMs);
    // The window exists whether or not it answers in time; the caption
    // search has found it.
    socket.waitForReadyRead(timeoutMs);
    socket.disconnectFromServer();
    return true;
}
