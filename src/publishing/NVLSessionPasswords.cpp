/*
 * Collects the passwords that an operation takes along, as a hash from identifier to password. A
 * publish first gathers those of its upload servers through the lookup that single uploads use
 * directly, then adds the one of the feed's weblog. Entries handed in stay untouched, and an
 * identifier without a held password gets no entry.
 */
#include "publishing/NVLSessionPasswords.h"

#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/weblog/NVLWeblog.h"

#include "platform/store/ManagedObjectContext.h"

namespace NVLSessionPasswords {

QHash<QString, QString> forUploads(nvl::ManagedObjectContext* context, const NVLPublishFileUploads& uploads,
                                   QHash<QString, QString> known)
{
    // Without a context no server can be looked up, so the given entries go back unchanged.
    if (!context) {
        return known;
    }
    for (const auto& upload : uploads) {
        if (!upload || upload->serverID.isNull()) {
            continue;
        }
        auto found = context->existingObjectWithID(upload->serverID);
        auto* server = found ? dynamic_cast<NVLServer*>(*found) : nullptr;
        // Testing the hash itself lets a known entry win, even an empty one, and spares later jobs
        // of a server whose password was already added.
        if (!server || !server->isPasswordRequired() || known.contains(server->identifier())) {
            continue;
        }
        if (const QString held = server->passwordInMemory(); !held.isEmpty()) {
            known.insert(server->identifier(), held);
        }
    }
    return known;
}

QHash<QString, QString> forPublish(NVLFeed* feed, const NVLPublishFileUploads& uploads, QHash<QString, QString> known)
{
    if (!feed) {
        return known;
    }
    // The hash moves through the upload lookup and back; a feed without a context still gets its
    // weblog's password below.
    known = forUploads(feed->managedObjectContext(), uploads, std::move(known));
    const NVLFeedPublishingSettings* settings = feed->publishingSettings();
    const NVLWeblog* weblog = settings ? settings->weblog() : nullptr;
    if (weblog && !known.contains(weblog->identifier())) {
        if (const QString held = weblog->passwordInMemory(); !held.isEmpty()) {
            known.insert(weblog->identifier(), held);
        }
    }
    return known;
}

} // namespace NVLSessionPasswords
