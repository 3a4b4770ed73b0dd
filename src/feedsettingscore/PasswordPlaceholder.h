#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>

namespace nvl::feedsettings {

// What an empty password field says (a password is never shown again): with keeping on, that
// the keyring holds one, asked by `held` (attributes alone, no secret read), or that the keyring
// cannot be reached, so a typed one lasts for this session; nothing otherwise.
QString passwordPlaceholder(bool keep, const std::function<nvl::Result<bool>()>& held);

} // namespace nvl::feedsettings
