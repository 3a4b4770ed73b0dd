// NVLFeed: writing the feed's RSS 2.0 document to files.

#include "model/feed/NVLFeed.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "text/StringExtensions.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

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
    const QString path =
        QDir(QDir::tempPath()).filePath(StringExtensions::stringSanitizedForFileName(name()) + QStringLiteral(".xml"));
    if (QFile::exists(path)) {
        QFile::remove(path);
    }
    if (auto written = writeToURL(QUrl::fromLocalFile(path), false, QUrl()); !written) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't create XML file for Trash: %1").arg(written.error().debugDescription());
        return;
    }
    QFile file(path);
    if (!file.moveToTrash()) {
        qCWarning(lcFeedXMLWriter).noquote()
            << QStringLiteral("Couldn't trash URL: %1").arg(QUrl::fromLocalFile(path).toString());
        // Nothing else keeps the copy; leave no stray file in the temporary folder.
        QFile::remove(path);
    }
}
