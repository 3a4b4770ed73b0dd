/*
 * Translates the states of Qt's network information into reachable or not, with one static rule
 * behind both the getter and the signal.
 */
#include "platform/system/QtNetworkReachability.h"

#include "platform/system/SystemLogging.h"

namespace nvl {

QtNetworkReachability::QtNetworkReachability(QObject* parent) : NetworkReachability(parent)
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(systemLog, "No network information backend: the network counts as reachable");
        return;
    }
    // Qt owns this shared instance; a null pointer marks the lack of a backend.
    m_information = QNetworkInformation::instance();
    connect(m_information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // A change between two connected states, such as Local to Online, emits true
                // again.
                Q_EMIT reachabilityChanged(isReachable(reachability));
            });
}

bool QtNetworkReachability::isReachable() const
{
    return !m_information || isReachable(m_information->reachability());
}

bool QtNetworkReachability::isReachable(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace nvl
