#pragma once

#include "platform/keychain/KeychainItemAttributes.h"

#include <QByteArray>
#include <QString>

namespace nvl {

// An item found in the keychain: its attributes, its secret and a reference that names this very
// item again for an update.
struct KeychainItem {
    KeychainItemAttributes attributes;
    QByteArray secret;
    QString persistentReference;
};

} // namespace nvl
