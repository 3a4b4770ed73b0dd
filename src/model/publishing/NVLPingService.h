#pragma once

#include "model/generated/NVLPingServiceAccessors.h"

#include "platform/foundation/Error.h"

// A weblog-update ping service: the XML-RPC endpoint told, after each publish of its feed, that
// the feed changed.
class NVLPingService final : public NVLPingServiceAccessors {
public:
    static inline const QString DefaultMethod = QStringLiteral("weblogUpdates.ping");

    NVLPingService() = default;

    // The XML-RPC call: the method, then the channel title and the feed's source URL, or for an
    // extended ping the title, the channel link twice and the source URL, each as a string.
    [[nodiscard]] nvl::Result<QByteArray> xmlDataToSend() const;
    // An absent or empty method becomes "weblogUpdates.ping"; always accepts.
    [[nodiscard]] nvl::Result<void> validateMethod(QVariant& value) const;
};
