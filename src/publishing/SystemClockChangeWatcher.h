#pragma once

#include <QObject>

class QSocketNotifier;

// Tells when the system's wall clock is set (by the user, or by time synchronisation jumping it),
// through a timer file descriptor that the kernel cancels on such a change.
class SystemClockChangeWatcher final : public QObject {
    Q_OBJECT

public:
    explicit SystemClockChangeWatcher(QObject* parent = nullptr);
    ~SystemClockChangeWatcher() override;

Q_SIGNALS:
    void systemClockDidChange();

private:
    void arm();
    void readReady();

    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
};
