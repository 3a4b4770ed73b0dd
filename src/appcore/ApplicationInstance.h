#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>

class QLocalServer;

// One running instance per user and container: the first launch listens on a local socket; a
// later launch hands its arguments to it and ends.
class ApplicationInstance final : public QObject {
    Q_OBJECT

public:
    explicit ApplicationInstance(QObject* parent = nullptr);
    ~ApplicationInstance() override;

    // The socket name, private to the user and the container folder: a path in
    // $XDG_RUNTIME_DIR, or a bare name (a socket in the temporary folder) without one.
    static QString serverName();

    // Starts listening; false when another instance already answers (or the socket cannot be
    // made). A socket left behind by a crashed instance is replaced.
    bool listen();

    // Sends the arguments to the running instance and waits for its acknowledgement.
    static bool forwardArguments(const QStringList& arguments, std::chrono::milliseconds timeout);

    enum class Launch {
        Listening,    // this launch is the running instance now
        Forwarded,    // the running instance took the arguments
        StillClosing, // the running instance is quitting and did not end in time
        NoAnswer,     // another instance holds the socket but does not answer
    };
    // Becomes the running instance or hands the arguments over. An instance that is quitting
    // takes nothing: this launch waits up to closingTimeout for it to end and then listens.
    Launch listenOrForward(const QStringList& arguments, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds closingTimeout);

    // Once set, later launches are told that this instance is quitting instead of being served.
    void setClosing(bool closing) { m_closing = closing; }

Q_SIGNALS:
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();

    // The answer a launch gets: taken, or refused because this instance is quitting.
    enum class Answer { Taken, Closing, None };
    static Answer sendArguments(const QStringList& arguments, std::chrono::milliseconds timeout);

    QLocalServer* m_server = nullptr;
    bool m_closing = false;
};
