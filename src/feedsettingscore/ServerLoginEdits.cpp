#include "feedsettingscore/ServerLoginEdits.h"

#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/weblog/NVLWeblog.h"

namespace ServerLoginEdits {

void keepLogin(NVLServer* server, const QString& userName, bool savePassword, const QString& password)
{
    if (!server) {
        return;
    }
    if (userName != server->userName()) {
        server->setUserName(userName);
    }
    if (savePassword != server->savePassword()) {
        server->setSavePassword(savePassword);
    }
    server->setPassword(password);
}

void setPassword(NVLServer* server, const QString& password)
{
    if (server) {
        server->setPassword(password);
    }
}

void setWeblogPassword(NVLWeblog* weblog, const QString& password)
{
    if (weblog) {
        weblog->setPassword(password);
    }
}

void keepKeysPassphrase(NVLSFTPServerSettings* settings, std::optional<bool> savePassphrase,
                        const std::optional<QString>& passphrase)
{
    if (!settings) {
        return;
    }
    if (savePassphrase && *savePassphrase != settings->saveKeysPassphrase()) {
        settings->setSaveKeysPassphrase(*savePassphrase);
    }
    if (passphrase) {
        settings->setKeysPassphrase(*passphrase);
    }
}

void setS3Endpoint(NVLAmazonS3ServerSettings* settings, const QString& endpoint, bool useHTTPS)
{
    if (settings) {
        settings->setCustomEndpoint(endpoint);
        settings->setUseHTTPSForEndpoint(useHTTPS);
    }
}

} // namespace ServerLoginEdits
