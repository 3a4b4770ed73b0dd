/*
 * Turns a feed's existing server settings into a local folder export, changing them in place and
 * adding the export settings object only where it is missing.
 */
#pragma once

#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/store/ManagedObjectContext.h"

#include <QUrl>

// Sets the feed to publish as feed.xml into the folder (File Export), seen at the web address.
inline void exportFeedToFolder(NVLFeed* feed, const QString& folder, const QUrl& webAddress)
{
    NVLServer* server = feed->publishingSettings()->server();
    // A second call for the same feed reuses this object; a new one goes into the feed's own
    // context.
    if (!server->fileExportSettings()) {
        server->setFileExportSettings(feed->managedObjectContext()->insertNewObject<NVLFileExportServerSettings>(
            NVLFileExportServerSettings::entityName()));
    }
    server->setProtocol(NVLServer::FileExportProtocol);
    server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(folder));
    server->setWebAddress(webAddress);
    feed->publishingSettings()->setServerFilename(QStringLiteral("feed.xml"));
}
