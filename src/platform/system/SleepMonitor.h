#pragma once

#include <QObject>

namespace nvl {

// When the computer is about to sleep and when it has woken.
class SleepMonitor : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void willSleep();
    void didWake();

protected:
    explicit SleepMonitor(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace nvl
