#pragma once

// What the tests that publish to the loopback servers of scripts/with-test-servers.sh share: a feed
// with two enclosures, the trees of files a publish leaves (in a folder or in a bucket, read through
// the S3 signer), and the feed file without the dates of the publish itself.

#include "PublishingTestFixture.h"

#include "connections/NVLAmazonS3Signer.h"
#include "platform/net/HTTPSession.h"
#include "publishing/NVLPublishOperation.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace PublishedTrees {

using Tree = QMap<QString, QByteArray>;

// For QVERIFY2, which evaluates its message even when the check passes.
inline QString errorText(const NVLPublishOperation& operation)
{
    const auto error = operation.operationError();
    return error ? error->debugDescription() : QString();
}

// The feed file with the channel's dates of the publish itself (the two publishes may fall in
// different seconds) taken out.
inline QByteArray withoutBuildDates(QByteArray feed)
{
    const qsizetype items = feed.indexOf("<item>");
    QByteArray channel = feed.left(items < 0 ? feed.size() : items);
    static const QRegularExpression dates(QStringLiteral("<(pubDate|lastBuildDate)>[^<]*</\\1>"));
    channel = QString::fromUtf8(channel).remove(dates).toUtf8();
    return channel + feed.mid(items < 0 ? feed.size() : items);
}

inline QString unique(const QString& stem)
{
    return QStringLiteral("%1-%2").arg(stem).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Every file below the folder by its relative path.
inline Tree localTree(const QString& folder)
{
    Tree tree;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        tree.insert(QDir(folder).relativeFilePath(path), PublishingTestFixture::readFile(path));
    }
    return tree;
}

// A folder the server's user may write in, made on the server's disk.
inline QString remoteFolder(const QString& root, const QString& name)
{
    const QString folder = root + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    return folder;
}

inline nvl::Result<nvl::HTTPResponse> s3Request(const QByteArray& method, const QString& bucket, const QString& key,
                                                const QString& query, QByteArray& body)
{
    const QByteArray endpoint = qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT").toUtf8();
    QUrl url = QUrl::fromEncoded("http://" + endpoint + '/' + NVLAmazonS3Signer::pathEncoded(bucket) + '/' +
                                 NVLAmazonS3Signer::pathEncoded(key));
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    nvl::HTTPRequest request(url);
    request.method = method;
    request.headerFields = NVLAmazonS3Signer::authenticationDetails(
        {{QByteArrayLiteral("Host"), endpoint}}, url, method, {}, QStringLiteral("us-east-1"), false, true,
        {qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"), qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY")},
        QDateTime::currentDateTimeUtc());
    nvl::HTTPSession session;
    return session.dataForRequest(request, body);
}

inline Tree bucketTree(const QString& bucket)
{
    Tree tree;
    QByteArray listing;
    auto listed = s3Request("GET", bucket, QString(), QStringLiteral("list-type=2"), listing);
    if (!listed || listed->statusCode != 200) {
        return tree;
    }
    static const QRegularExpression keys(QStringLiteral("<Key>([^<]*)</Key>"));
    auto matches = keys.globalMatch(QString::fromUtf8(listing));
    while (matches.hasNext()) {
        QString key = matches.next().captured(1);
        key.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        QByteArray data;
        auto fetched = s3Request("GET", bucket, key, QString(), data);
        tree.insert(key, fetched && fetched->statusCode == 200 ? data : QByteArray("<unreadable>"));
    }
    return tree;
}

// Two published items with enclosures, every value that reaches the feed file fixed.
inline NVLFeed* makeFeedWithEnclosures(PublishingTestFixture& fixture)
{
    NVLFeed* feed = fixture.makeFeed();
    const struct {
        const char* title;
        const char* file;
        qsizetype size;
    } items[] = {{"One", "one.mp3", 300000}, {"Two", "two episode.m4a", 1 << 20}};
    int seed = 0;
    for (const auto& entry : items) {
        QByteArray data(entry.size, Qt::Uninitialized);
        quint32 state = quint32(++seed);
        for (char& byte : data) {
            state = state * 1664525u + 1013904223u;
            byte = char(state >> 24);
        }
        NVLFeedItem* item =
            fixture.addItemWithEnclosure(feed, QString::fromLatin1(entry.title), QString::fromLatin1(entry.file), data);
        item->setGuid(QStringLiteral("urn:nivolo-test:") + QString::fromLatin1(entry.title));
        item->setGuidIsPermaLink(false);
    }
    return feed;
}

} // namespace PublishedTrees
