/*
 * Splits a typed endpoint into a host and an optional choice of HTTPS, testing a lower-cased copy
 * so that case does not matter.
 */
#include "feedsettingscore/S3EndpointCleaning.h"

#include "model/publishing/NVLAmazonS3ServerSettings.h"

namespace nvl::feedsettings {

CleanedS3Endpoint cleanS3Endpoint(const QString& typed)
{
    const QString lower = typed.toLower();
    static const QString https = QStringLiteral("https://");
    static const QString http = QStringLiteral("http://");
    if (lower.startsWith(https))
        return {lower.mid(https.size()), true};
    if (lower.startsWith(http))
        return {lower.mid(http.size()), false};
    if (lower == NVLAmazonS3ServerSettings::defaultEndpoint().toLower())
        return {QString(), std::nullopt};
    // Returns the typed text rather than the lowered copy, so its case survives; empty input also
    // ends here.
    return {typed, std::nullopt};
}

} // namespace nvl::feedsettings
