/*
 * Owns a QThread that both constructors launch through start and the destructor ends.
 */
#include "platform/foundation/WorkerThread.h"

#include <QThread>

namespace nvl {

WorkerThread::WorkerThread(const QString& name) : m_thread(new QThread)
{
    start(name);
}

WorkerThread::WorkerThread(const QString& name, std::function<void()> function)
    : m_thread(QThread::create(std::move(function)))
{
    start(name);
}

void WorkerThread::start(const QString& name)
{
    // The object's name becomes the system thread's name, which debuggers and profilers show.
    m_thread->setObjectName(name);
    m_thread->start();
}

WorkerThread::~WorkerThread()
{
    // quit ends an event loop only; a function given to the constructor has to return by itself.
    m_thread->quit();
    if (isCurrent()) {
        // A QThread must not be deleted while running, so its deletion is tied to finished.
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        return;
    }
    m_thread->wait();
    delete m_thread;
}

bool WorkerThread::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

} // namespace nvl
