/*
 * Builds URL-domain errors, adding the failing address only when there is one.
 */
#include "platform/net/URLError.h"

namespace nvl::URLError {

Error error(int code, const QString& description, const QUrl& url)
{
    Error result(ErrorDomain::URL, code, description);
    if (!url.isEmpty()) {
        // User name and password are left out of the stored address.
        result.setUserInfoValue(FailingURLStringKey, url.toString(QUrl::RemoveUserInfo));
    }
    return result;
}

} // namespace nvl::URLError
