#pragma once

#include <QString>

#include <optional>

namespace nvl::feedsettings {

// What a typed custom S3 endpoint becomes: the host part without its scheme, and the scheme's say
// on HTTPS when it named one. The value is never refused.
struct CleanedS3Endpoint {
    // Empty when no custom endpoint is left (the public endpoint was typed, or nothing).
    QString endpoint;
    // Set when the typed value began with "https://" (true) or "http://" (false).
    std::optional<bool> useHTTPS;
};

// "https://" or "http://" (in any case) is taken off and the rest lower-cased; the public endpoint,
// in any case, clears the custom one; anything else stays as typed.
CleanedS3Endpoint cleanS3Endpoint(const QString& typed);

} // namespace nvl::feedsettings
