/*
 * Writes what a person entered in the server forms and prompts into the settings objects, and
 * carries passwords from one object context to another. The edit functions do nothing when given
 * null settings, so callers need not check first. Key files take a second path through the user
 * defaults: chooseKeyFile stores the last choice there and fillInRememberedKeyFiles reads it back.
 * HeldPasswords works in two steps, of to collect from the sheet's settings and handTo to pass the
 * passwords on to another context.
 */
#include "feedsettingscore/ServerLoginEdits.h"

#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLTranscriptPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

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
    // Only a local address that leads to an existing file is given back; anything else becomes an
    // empty URL, which callers read as nothing remembered.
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
    // No value leaves the stored passphrase as it is, whereas an empty string counts as given and
    // is written.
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
    // Stored in encoded form, which is what rememberedKeyFile decodes. Each kind has its own key,
    // so choosing a public key leaves the remembered private key alone.
    defaults.setValue(rememberedKey(kind), file.toEncoded());
}

void fillInRememberedKeyFiles(NVLSFTPServerSettings* settings, const nvl::UserDefaults& defaults)
{
    if (!settings) {
        return;
    }
    for (const auto& [kind, data] : {std::pair{KeyFile::Public, settings->publicKeyFileData()},
                                     std::pair{KeyFile::Private, settings->privateKeyFileData()}}) {
        // Each kind is judged by itself: with a public key set and no private key, only the
        // private one is filled in. A key file already in the settings is not replaced.
        if (const QUrl remembered = rememberedKeyFile(defaults, kind); data.isEmpty() && !remembered.isEmpty()) {
            setKeyFile(settings, kind, remembered);
        }
    }
}

void setS3Endpoint(NVLAmazonS3ServerSettings* settings, const QString& endpoint, bool useHTTPS)
{
    if (settings) {
        // Both values are written on each call, so the caller has to pass the scheme along even if
        // only the endpoint changed.
        settings->setCustomEndpoint(endpoint);
        settings->setUseHTTPSForEndpoint(useHTTPS);
    }
}

HeldPasswords HeldPasswords::of(const NVLFeedPublishingSettings* settings)
{
    HeldPasswords held;
    if (!settings) {
        return held;
    }
    QList<const NVLServer*> servers{settings->server()};
    // The casts bring the three kinds of settings to their common base, so that one loop can ask
    // each for its effective server.
    for (const NVLFeedAssetPublishingSettings* assets :
         {static_cast<const NVLFeedAssetPublishingSettings*>(settings->enclosureSettings()),
          static_cast<const NVLFeedAssetPublishingSettings*>(settings->imageSettings()),
          static_cast<const NVLFeedAssetPublishingSettings*>(settings->transcriptSettings())}) {
        // Files that publish to a server already listed add nothing, so a server shared by the
        // feed and its images is held once. A null server may enter the list and is passed over
        // below.
        if (const NVLServer* server = assets ? assets->effectiveServer() : nullptr; !servers.contains(server)) {
            servers.append(server);
        }
    }
    for (const NVLServer* server : std::as_const(servers)) {
        if (server && !server->passwordInMemory().isEmpty()) {
            // The entry holds the object's ID and copies of the values, not the server pointer,
            // because handTo has to find the same server in a different context.
            held.m_held.append({server->objectID(), server->passwordInMemory(), server->keychainError()});
        }
    }
    return held;
}

void HeldPasswords::handTo(nvl::ManagedObjectContext& context) const
{
    for (const Held& held : m_held) {
        auto found = context.existingObjectWithID(held.server);
        // An ID that the context cannot resolve, or that leads to something other than a server,
        // is skipped and the remaining passwords are still handed over.
        if (auto* server = found ? dynamic_cast<NVLServer*>(*found) : nullptr) {
            server->holdPassword(held.password, held.keychainError);
        }
    }
}

} // namespace ServerLoginEdits
