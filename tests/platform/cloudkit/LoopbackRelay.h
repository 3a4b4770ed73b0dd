#pragma once

#include <QString>

#include <memory>

namespace nvl {
class WorkerThread;
}

// A TCP relay on a free loopback port in front of a server (the throw-away PostgreSQL server, say),
// so that a test can take the network away from the clients that connect through it: cut() resets
// every relayed connection and refuses new ones until restore(). Its sockets live on a thread of
// their own, so the relay keeps working while the test's thread waits.
class LoopbackRelay {
public:
    LoopbackRelay(const QString& targetHost, int targetPort);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    // Where clients connect: 127.0.0.1 and this port; 0 when the relay could not listen.
    int port() const { return m_port; }
    void cut();
    void restore();

private:
    class Engine;
    std::unique_ptr<nvl::WorkerThread> m_thread;
    Engine* m_engine = nullptr;
    int m_port = 0;
};
