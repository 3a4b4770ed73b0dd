/*
 * Decides whether a launch becomes the running instance or hands its arguments to one, over a
 * local socket whose name both sides compute alike. A launch sends one line of compact JSON, an
 * array of strings, and gets one line back: taken or closing. The running side answers from
 * acceptConnection as its event loop delivers socket signals, while the sending side blocks in
 * sendArguments without one. listenOrForward joins both, trying to listen before each send and
 * repeating while the other instance says it is closing.
 */
#include "appcore/ApplicationInstance.h"

#include "platform/foundation/ContainerDirectory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <unistd.h>

namespace {

// Arguments are a few paths or URLs; anything larger is not from us.
constexpr qint64 MaximumMessageSize = 256 * 1024;
// Both answers keep their newline because sendArguments compares them with what readLine returns,
// which includes it.
constexpr char Acknowledgement[] = "ok\n";
constexpr char ClosingAnswer[] = "closing\n";
// How often a launch looks again whether a quitting instance has ended.
constexpr std::chrono::milliseconds ClosingPollInterval(100);
// In milliseconds; it caps only the wait for a connection in sendArguments.
constexpr int ConnectionTimeout = 5000;

} // namespace

ApplicationInstance::ApplicationInstance(QObject* parent) : QObject(parent)
{
}

ApplicationInstance::~ApplicationInstance() = default;

QString ApplicationInstance::serverName()
{
    const QByteArray container = nvl::containerDirectory().toUtf8();
    // Sixteen hex digits keep the name short and free of slashes, however long the container's
    // path is.
    const QByteArray digest = QCryptographicHash::hash(container, QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("nivolo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
    // The user's runtime folder is the user's alone and goes with the session; without one a
    // bare name puts the socket in the temporary folder (Qt's rule for names without a path).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative path or a missing folder counts as no runtime folder.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        return QDir(runtime).filePath(name);
    }
    return name;
}

bool ApplicationInstance::listen()
{
    {
        // A connection that succeeds proves that someone is listening. The probe sends nothing, so
        // the other side reads no message, and it closes with this block.
        QLocalSocket probe;
        probe.connectToServer(serverName());
        if (probe.waitForConnected(1000)) {
            return false;
        }
    }
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The probe got no answer, so a socket file that makes the first attempt fail is taken for a
    // leftover: it is removed and listening is tried once more.
    if (!m_server->listen(serverName())) {
        QLocalServer::removeServer(serverName());
        if (!m_server->listen(serverName())) {
            qWarning("Cannot listen for other launches on %s: %s", qUtf8Printable(serverName()),
                     qUtf8Printable(m_server->errorString()));
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &ApplicationInstance::acceptConnection);
    return true;
}

void ApplicationInstance::acceptConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The connection's context is this object, not the socket, which deletes itself after
        // disconnecting; the QPointer notices that.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer<QLocalSocket>(socket)] {
            if (!socket) {
                return;
            }
            if (socket->bytesAvailable() > MaximumMessageSize) {
                socket->abort();
                return;
            }
            // A message may arrive in pieces. Compact JSON holds no raw newline, so the first one
            // ends the message, and until then the next readyRead is awaited.
            if (!socket->canReadLine()) {
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(socket->readLine(MaximumMessageSize).trimmed());
            if (m_closing) {
                // A window shown now would vanish with this process: the launch waits for it.
                socket->write(ClosingAnswer);
                socket->flush();
                socket->disconnectFromServer();
                return;
            }
            // The answer goes out before the signal, so the sender does not wait for the arguments
            // to be handled. A line that is not a JSON array is acknowledged too, but emits
            // nothing.
            socket->write(Acknowledgement);
            socket->flush();
            socket->disconnectFromServer();
            if (!document.isArray()) {
                return;
            }
            QStringList arguments;
            for (const QJsonValue& value : document.array()) {
                if (value.isString()) {
                    arguments.append(value.toString());
                }
            }
            Q_EMIT argumentsReceived(arguments);
        });
    }
}

bool ApplicationInstance::forwardArguments(const QStringList& arguments, std::chrono::milliseconds timeout)
{
    return sendArguments(arguments, timeout) == Answer::Taken;
}

ApplicationInstance::Answer ApplicationInstance::sendArguments(const QStringList& arguments,
                                                               std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    // The timeout applies to each wait separately, not to the whole exchange. With 10000,
    // connecting may take 5000 and every later wait up to 10000.
    const int milliseconds = static_cast<int>(timeout.count());
    if (!socket.waitForConnected(std::min(milliseconds, ConnectionTimeout))) {
        return Answer::None;
    }
    socket.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(milliseconds)) {
        return Answer::None;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(milliseconds)) {
            return Answer::None;
        }
    }
    const QByteArray answer = socket.readLine();
    if (answer == Acknowledgement) {
        return Answer::Taken;
    }
    // An answer that matches neither text counts as none.
    return answer == ClosingAnswer ? Answer::Closing : Answer::None;
}

ApplicationInstance::Launch ApplicationInstance::listenOrForward(const QStringList& arguments,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::chrono::milliseconds closingTimeout)
{
    QElapsedTimer waited;
    waited.start();
    while (true) {
        if (listen()) {
            return Launch::Listening;
        }
        switch (sendArguments(arguments, timeout)) {
        case Answer::Taken:
            return Launch::Forwarded;
        case Answer::None:
            // The instance may have ended between the two steps: listening decides.
            if (listen()) {
                return Launch::Listening;
            }
            return Launch::NoAnswer;
        case Answer::Closing:
            break;
        }
        // Checked after an attempt, so even a closingTimeout of zero allows one full try. With 250
        // and attempts that take almost no time, the checks fall near 0, 100, 200 and 300, and the
        // fourth gives up.
        if (waited.elapsed() >= closingTimeout.count()) {
            return Launch::StillClosing;
        }
        // Blocks the calling thread, so none of its events are handled during the pause.
        QThread::msleep(static_cast<unsigned long>(ClosingPollInterval.count()));
    }
}
