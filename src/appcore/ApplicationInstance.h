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

    // The socket name, private to the user and the container folder.
    static QString serverName();

    // Starts listening; false when another instance already answers (or the socket cannot be
    // made). A socket left behind by a crashed instance is replaced.
    bool listen();

    // Sends the arguments to the running instance and waits for its acknowledgement.
    static bool forwardArguments(const QStringList& arguments, std::chrono::milliseconds timeout);

Q_SIGNALS:
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();

    QLocalServer* m_server = nullptr;
};
