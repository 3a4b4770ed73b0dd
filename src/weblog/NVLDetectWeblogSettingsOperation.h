#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/net/HTTPSession.h"
#include "platform/store/ManagedObjectID.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class NVLWeblog;

namespace nvl {
class ManagedObjectContext;
class XMLDocument;
} // namespace nvl

inline const QString NVLDetectWeblogSettingsOperationErrorDomain =
    QStringLiteral("NVLDetectWeblogSettingsOperationErrorDomain");

namespace NVLDetectWeblogSettingsOperationError {
constexpr int CannotDetect = 10001;
// The endpoint found is on another host than the site, or not https, and the user did not
// confirm it.
constexpr int EndpointNotConfirmed = 10002;
} // namespace NVLDetectWeblogSettingsOperationError

// Finds a weblog's settings by Really Simple Discovery: loads the home page, takes the name from
// its title, follows its EditURI link to the discovery document, and takes the preferred
// interface's software, endpoint and blog ID. The changes are made on a private child of the
// weblog's context and reach the weblog only when detection succeeds.
class NVLDetectWeblogSettingsOperation final : public nvl::Operation {
    Q_OBJECT

public:
    // Asked, on the operation's thread, before an endpoint on another host than the site or one
    // over plain http is used; without a handler such an endpoint is refused. The settings view
    // asks the user.
    using EndpointConfirmation = std::function<bool(const QUrl& endpointURL)>;

    // Made on the weblog's context thread.
    explicit NVLDetectWeblogSettingsOperation(NVLWeblog* weblog,
                                              nvl::HTTPSessionConfiguration configuration = defaultConfiguration());
    ~NVLDetectWeblogSettingsOperation() override;

    static nvl::HTTPSessionConfiguration defaultConfiguration();

    // Called once on the main queue with the error (none on success), unless cancelled.
    void setDetectionCompletionBlock(std::function<void(const std::optional<nvl::Error>&)> block);
    void setEndpointConfirmation(EndpointConfirmation confirmation);

    bool isAsynchronous() const override { return true; }
    void cancel() override;

protected:
    void main() override;

private:
    [[nodiscard]] nvl::Result<QUrl> discoveryURLFromHomePage();
    [[nodiscard]] nvl::Result<void> fetchDetailsFromDiscoveredURL(const QUrl& url);
    [[nodiscard]] nvl::Result<QByteArray> get(const QUrl& url, QUrl& finalURL, QString& encoding);
    void finishWithError(const std::optional<nvl::Error>& error);

    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    nvl::ManagedObjectID m_weblogID;
    NVLWeblog* m_weblog = nullptr;
    QUrl m_siteURL;
    nvl::HTTPSession m_session;
    std::function<void(const std::optional<nvl::Error>&)> m_completion;
    EndpointConfirmation m_confirmation;
};
