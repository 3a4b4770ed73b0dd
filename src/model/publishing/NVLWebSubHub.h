#pragma once

#include "model/generated/NVLWebSubHubAccessors.h"

#include <QByteArray>

// A WebSub hub told after each publish of its feed that the feed has new content.
class NVLWebSubHub final : public NVLWebSubHubAccessors {
public:
    NVLWebSubHub() = default;

    // The form body "hub.mode=publish&hub.url=<the published feed's URL>", percent-encoded for
    // application/x-www-form-urlencoded.
    QByteArray postData() const;
};
