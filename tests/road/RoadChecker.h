#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

// What podcast clients read off the server, through check_feed.py: the feed is fetched from its
// address, checked with xmllint, read by podcastparser and feedparser and compared with what the
// test typed, field by field, enclosures and pictures by their bytes (see the script for the keys).
//
// The sites of the paths live under the HTTP test server's root (NIVOLO_TEST_HTTP_ROOT), so that
// what a server wrote to its disk is what clients download from NIVOLO_TEST_HTTP_URL.
class RoadChecker final {
public:
    // A new empty folder under the HTTP server's root that every test server's user may write
    // (the SFTP and FTP servers write as users of their own), and the address it is served at.
    struct Site {
        QString folder;
        QString url;
        bool isValid() const { return !folder.isEmpty(); }
    };
    static Site makeSite(const QString& name);

    // Whether the clients read the feed at `feedUrl` as `expected` says; report() says what differed.
    bool check(const QString& feedUrl, const QJsonObject& expected);
    // Whether the clients read the copy (an export of the original) as they read the original,
    // field by field; report() lists what they read otherwise.
    bool compare(const QString& originalUrl, const QString& copyUrl);
    QString report() const { return m_report; }

    static QString sha256OfFile(const QString& path);
    // The expectation of a channel's three fields every feed has.
    static QJsonObject channel(const QString& title, const QString& link, const QString& description);

private:
    bool run(const QStringList& arguments, const QString& what);

    QString m_report;
};
