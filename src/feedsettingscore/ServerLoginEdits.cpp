#include "feedsettingscore/ServerLoginEdits.h"

#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/weblog/NVLWeblog.h"
#include "platform/foundation/UserDefaults.h"

#include <QFileInfo>

namespace ServerLoginEdits {

namespace {

const QString& rememberedKey(KeyFile kind)
{
    return kind == KeyFile::Public ? LastUsedPublicKeyDataKey : LastUsedPrivateKeyDataKey;
}

QUrl rememberedKeyFile(const nvl::UserDefaults& defaults, KeyFile kind)
{
    const QByteArray data = defaults.dataForKey(rememberedKey(kind));
    if (data.isEmpty()) {
        return {};
    }
    // The remembered address may lead nowhere by now (the key moved or was deleted).
    const QUrl url = QUrl::fromEncoded(data);
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile() ? url : QUrl();
}

void setKeyFile(NVLSFTPServerSettings* settings, KeyFile kind, const QUrl& file)
{
    if (kind == KeyFile::Public) {
        settings->setPublicKeyFile(file);
    } else {
        settings->setPrivateKeyFile(file);
    }
}

} // namespace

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

void chooseKeyFile(NVLSFTPServerSettings* settings, KeyFile kind, const QUrl& file, nvl::UserDefaults& defaults)
{
    if (!settings) {
        return;
    }
    setKeyFile(settings, kind, file);
    defaults.setValue(rememberedKey(kind), file.toEncoded());
}

void fillInRememberedKeyFiles(NVLSFTPServerSettings* settings, const nvl::UserDefaults& defaults)
{
    if (!settings) {
        return;
    }
    for (const auto& [kind, data] : {std::pair{KeyFile::Public, settings->publicKeyFileData()},
                                     std::pair{KeyFile::Private, settings->privateKeyFileData()}}) {
        if (const QUrl remembered = rememberedKeyFile(defaults, kind); data.isEmpty() && !remembered.isEmpty()) {
            setKeyFile(settings, kind, remembered);
        }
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
