#pragma once

#include "platform/system/NetworkReachability.h"

#include <QNetworkInformation>

namespace nvl {

// The network's reachability as Qt's network information backend (NetworkManager on Linux) tells
// it. Without a backend the network counts as reachable and never changes.
class QtNetworkReachability final : public NetworkReachability {
    Q_OBJECT

public:
    explicit QtNetworkReachability(QObject* parent = nullptr);

    bool isReachable() const override;

    // Only Disconnected is unreachable.
    static bool isReachable(QNetworkInformation::Reachability reachability);

private:
    QNetworkInformation* m_information = nullptr;
};

} // namespace nvl
