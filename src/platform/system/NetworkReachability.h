#pragma once

#include <QObject>

namespace nvl {

// Whether the network can be reached, and when that changes.
class NetworkReachability : public QObject {
    Q_OBJECT

public:
    // False only when the system knows it is disconnected: a state it cannot tell counts as
    // reachable, so that nothing stops for want of an answer.
    virtual bool isReachable() const = 0;

Q_SIGNALS:
    void reachabilityChanged(bool reachable);

protected:
    explicit NetworkReachability(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace nvl
