/*
 * Relays bytes between accepted loopback clients and one outgoing connection per client to the
 * target. The public class lives on the caller's thread and owns a worker thread; Engine lives on
 * that worker thread together with the sockets. The public calls are queued to Engine's thread and
 * block until they are done, so Engine's state needs no lock and a cut has taken effect when the
 * call returns. They must come from another thread than the worker, since a blocking queued call
 * to one's own thread deadlocks.
 */
#include "LoopbackRelay.h"

#include "platform/foundation/WorkerThread.h"

#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

class LoopbackRelay::Engine final : public QObject {
public:
    Engine(QString targetHost, int targetPort) : m_targetHost(std::move(targetHost)), m_targetPort(targetPort) {}

    int listen()
    {
        // Made here rather than in the constructor, which runs on the caller's thread, so that the
        // server and its sockets belong to the worker thread.
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    void cut()
    {
        m_refusing = true;
        for (const auto& [client, server] : std::as_const(m_pairs)) {
            for (const auto& socket : {client, server}) {
                if (socket) {
                    socket->abort();
                    socket->deleteLater();
                }
            }
        }
        m_pairs.clear();
    }

    void restore() { m_refusing = false; }

private:
    void accept()
    {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            client->setParent(this);
            // The listener stays open during a cut, so a client still completes the TCP handshake
            // and then loses the connection at once.
            if (m_refusing) {
                client->abort();
                client->deleteLater();
                continue;
            }
            auto* server = new QTcpSocket(this);
            QPointer<QTcpSocket> near(client);
            QPointer<QTcpSocket> far(server);
            m_pairs.append({near, far});
            // What the client sends before the server answers waits in the client socket's buffer.
            QObject::connect(server, &QTcpSocket::connected, this, [near, far] {
                if (near && far) {
                    far->write(near->readAll());
                }
            });
            QObject::connect(client, &QTcpSocket::readyRead, this, [near, far] {
                if (near && far && far->state() == QAbstractSocket::ConnectedState) {
                    far->write(near->readAll());
                }
            });
            QObject::connect(server, &QTcpSocket::readyRead, this, [near, far] {
                if (near && far) {
                    near->write(far->readAll());
                }
            });
            // Disconnecting one socket makes its own disconnected signal call this again; the
            // state check ends that ping-pong. The flush pushes out what is still buffered.
            const auto closeBoth = [near, far] {
                for (const auto& socket : {near, far}) {
                    if (socket && socket->state() != QAbstractSocket::UnconnectedState) {
                        socket->flush();
                        socket->disconnectFromHost();
                    }
                }
            };
            QObject::connect(client, &QTcpSocket::disconnected, this, closeBoth);
            QObject::connect(server, &QTcpSocket::disconnected, this, closeBoth);
            QObject::connect(server, &QTcpSocket::errorOccurred, this, closeBoth);
            server->connectToHost(m_targetHost, quint16(m_targetPort));
        }
    }

    QString m_targetHost;
    int m_targetPort;
    QTcpServer* m_server = nullptr;
    bool m_refusing = false;
    QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> m_pairs;
};

LoopbackRelay::LoopbackRelay(const QString& targetHost, int targetPort)
    : m_thread(std::make_unique<nvl::WorkerThread>(QStringLiteral("LoopbackRelay")))
{
    m_engine = new Engine(targetHost, targetPort);
    m_engine->moveToThread(m_thread->thread());
    // m_port is written by the worker while this constructor waits, so port() can read it later
    // without a lock.
    QMetaObject::invokeMethod(
        m_engine, [this] { m_port = m_engine->listen(); }, Qt::BlockingQueuedConnection);
}

LoopbackRelay::~LoopbackRelay()
{
    // The engine's sockets belong to the worker thread, so they are destroyed there, before
    // m_thread goes with the other members.
    QMetaObject::invokeMethod(
        m_engine, [this] { delete m_engine; }, Qt::BlockingQueuedConnection);
}

void LoopbackRelay::cut()
{
    QMetaObject::invokeMethod(
        m_engine, [this] { m_engine->cut(); }, Qt::BlockingQueuedConnection);
}

void LoopbackRelay::restore()
{
    QMetaObject::invokeMethod(
        m_engine, [this] { m_engine->restore(); }, Qt::BlockingQueuedConnection);
}
