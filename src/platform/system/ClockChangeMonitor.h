#pragma once

#include <QObject>

namespace nvl {

// When the system's wall clock is set (by the user, or by time synchronisation jumping it).
class ClockChangeMonitor : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void systemClockDidChange();

protected:
    explicit ClockChangeMonitor(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace nvl
