// NVLFeed: writing the feed's RSS 2.0 document to files.

#include "model/NVLLibraryServices.h"
#include "model/feed/NVLFeed.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/system/Trash.h"
#include "text/StringExtensions.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

// Writes a feed as RSS through NVLFeedXMLWriter, which gets the feed itself and the caller's
// choices packed into its options. The Trash variant goes through the same writer into a temporary
// folder and then moves the finished file. It returns nothing, so its failures end up in the log.
Q_DECLARE_LOGGING_CATEGORY(lcFeedXMLWriter)

nvl::Result<void> NVLFeed::writeToURL(const QUrl& url, bool usePublishPreferences, const QUrl& uploadURL)
{
    NVLFeedXMLWriter::Options options;
    options.usePublishPreferences = usePublishPreferences;
    options.uploadURL = uploadURL;
    return NVLFeedXMLWriter::writeToURL(*this, url, options);
}

void NVLFeed::writeXMLFileToTrash()
{
    // A folder of its own: the file keeps the feed's name, and nobody else can put anything there.
    QTemporaryDir folder(nvl::FileUtilities::privateTemporaryFolder() + QStringLiteral("/trash-XXXXXX"));
    if (!folder.isValid()) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't create XML file for Trash: %1").arg(folder.errorString());
        return;
    }
    // The feed's name may hold characters that a file name can't, so it is cleaned before it
    // becomes part of a path.
    const QString path = folder.filePath(StringExtensions::stringSanitizedForFileName(name()) + QStringLiteral(".xml"));
    if (auto written = writeToURL(QUrl::fromLocalFile(path), false, QUrl()); !written) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't create XML file for Trash: %1").arg(written.error().debugDescription());
        return;
    }
    // The move must happen while folder is in scope: QTemporaryDir deletes its directory on
    // destruction, along with a file that couldn't be trashed.
    if (auto trashed = NVLLibraryServices::forObject(this)->trash().moveToTrash(path); !trashed) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't trash URL: %1").arg(QUrl::fromLocalFile(path).toString());
    }
}
