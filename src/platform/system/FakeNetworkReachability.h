#pragma once

#include "platform/system/NetworkReachability.h"

namespace nvl {

// A network that tests connect and cut; reachable at first.
class FakeNetworkReachability final : public NetworkReachability {
public:
    explicit FakeNetworkReachability(QObject* parent = nullptr) : NetworkReachability(parent) {}

    bool isReachable() const override { return m_reachable; }

    // Announces a change only when there is one, as the system does.
    void setReachable(bool reachable)
    {
        if (reachable == m_reachable)
            return;
        m_reachable = reachable;
        Q_EMIT reachabilityChanged(reachable);
    }

private:
    bool m_reachable = true;
};

} // namespace nvl
