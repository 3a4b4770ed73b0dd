#pragma once

#include "../TestFiles.h"

#include "platform/plist/ArchivedObject.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/PropertyListSerialization.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

// Writes older libraries for the tests from the key tables of the older object model: packages
// of property lists and keyed archives, with the feed XML files in "Feeds" beside them.
namespace LegacyLibraryWriter {

inline QString url(const QString& string)
{
    return QStringLiteral("$NVURL$ = ") + string;
}

inline bool writePlist(const QString& path, const QVariant& propertyList)
{
    QDir().mkpath(QFileInfo(path).path());
    return bool(nvl::PropertyListSerialization::writePropertyList(propertyList, path, nvl::PropertyListFormat::XML));
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    return writeTestFile(path, data);
}

// An RSS feed with one item per guid, each with an enclosure.
inline QByteArray feedXML(const QString& title, const QStringList& guids)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                     "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>" +
                     title.toUtf8() + "</title><link>https://example.com/</link><description>d</description>";
    for (const QString& guid : guids) {
        xml += "<item><title>Item " + guid.toUtf8() + "</title><guid isPermaLink=\"false\">" + guid.toUtf8() +
               "</guid><enclosure url=\"http://example.com/" + guid.toUtf8() +
               ".mp3\" length=\"10\" type=\"audio/mpeg\"/><itunes:author>A</itunes:author></item>";
    }
    return xml + "</channel></rss>\n";
}

// One feed of a package: its entry of the folder tree, its data folder and its XML file.
struct PackageFeed {
    QString identifier;
    QString title;
    QVariantMap attributes;
    QList<QVariantMap> itemAttributes;
    QStringList guids;
};

inline QVariantMap feedEntry(const PackageFeed& feed)
{
    return {{QStringLiteral("folderItemType"), QStringLiteral("NVFeed")},
            {QStringLiteral("libraryObjectIdentifier"), feed.identifier},
            {QStringLiteral("title"), feed.title}};
}

inline bool writePackageFeed(const QString& packagePath, const QString& feedsFolder, const PackageFeed& feed)
{
    const QDir data(QDir(packagePath).filePath(QStringLiteral("Feed Data/%1.nvfeed").arg(feed.identifier)));
    bool written = writePlist(data.filePath(QStringLiteral("Feed Attributes")), feed.attributes);
    for (qsizetype i = 0; i < feed.itemAttributes.size(); ++i) {
        written = written && writePlist(data.filePath(QStringLiteral("Item Attributes/item-%1").arg(i)),
                                        feed.itemAttributes.at(i));
    }
    const QString filename = feed.attributes.value(QStringLiteral("filename")).toString();
    return written && writeFile(QDir(feedsFolder).filePath(filename), feedXML(feed.title, feed.guids));
}

inline QVariant archivedURL(const QString& string)
{
    return QVariant::fromValue(nvl::ArchivedObject(
        QStringLiteral("NSURL"), {{QStringLiteral("NS.base"), QVariant()}, {QStringLiteral("NS.relative"), string}}));
}

inline QVariant archived(const QString& className, const QVariantMap& values)
{
    return QVariant::fromValue(nvl::ArchivedObject(className, values));
}

inline bool writeArchive(const QString& path, const QVariant& root)
{
    auto data = nvl::KeyedArchiver::archivedDataWithRootObject(root);
    return data && writeFile(path, *data);
}

} // namespace LegacyLibraryWriter
