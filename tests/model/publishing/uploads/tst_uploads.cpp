/*
 * Checks how a feed and its files are published: the folder, file name and public address each
 * gets, whether a local file can still be read, and when a file already sent has to go up again.
 * The tests share one store and its services, and each run works in a fresh context holding one
 * feed with one draft item. Helpers build uploads and servers on top of that feed, so a test sets
 * a server or a folder, adds an upload and reads back the derived values. Files are written to
 * disk for real, because bookmarks, file dates, the trash and clean-up after publishing are
 * checked against the file system.
 */
#include "../../LibraryTestFixture.h"

#include "library/NVLSecureURLAccessCounter.h"
#include "model/LibraryLocations.h"
#include "model/NVLDevice.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLLibraryServices.h"
#include "model/NVLSecurityScopedBookmark.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedImageUpload.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"
#include "model/publishing/NVLPodcastChapterImageUpload.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLServerPaths.h"
#include "model/publishing/NVLTranscriptPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

using namespace nvl;

namespace {

// A data row has to tell a folder that was never stored from one stored as empty. The folder tests
// expect different results: the feed's or the settings' folder for the first, the server root for
// the second.
const QString NoValue = QStringLiteral("<none>");

// A string column where NoValue stands for a null string.
QString orNull(const QString& value)
{
    return value == NoValue ? QString() : value;
}

// An empty address becomes a null string, which QCOMPARE takes as equal to the "" of a data row.
// Full encoding keeps the percent escapes, so a space in a file name is compared as %20.
QString urlString(const QUrl& url)
{
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

// Feeds the loop in serverFileURL_data. A kind added here also needs a branch in newUpload, whose
// last branch takes every unknown word for a chapter image.
const QStringList AllKinds{QStringLiteral("enclosure"), QStringLiteral("transcript"),
                           QStringLiteral("feedImage"), QStringLiteral("channelImage"),
                           QStringLiteral("itemImage"), QStringLiteral("chapterImage")};

// Transcripts and chapter images always take their folder from the settings.
bool keepsStoredFolder(const QString& kind)
{
    // For the other four kinds a folder set on the upload counts: "own/folder" replaces the
    // settings' "media", and an empty one means the server root.
    return kind != u"transcript" && kind != u"chapterImage";
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once per row with init() and cleanup()
// around each run. A failed QVERIFY or QCOMPARE returns from the function it stands in, so helpers
// that aren't slots report trouble through their return value instead.
class TestUploads : public QObject {
    Q_OBJECT

private:
    // The order of these members matters at the end of the run. They are destroyed from last to
    // first, so a context goes before this class lets go of the store, and the fixture goes last.
    LibraryTestFixture m_fixture;
    std::shared_ptr<PersistentStore> m_store;
    // The same counter is handed to the store's services in initTestCase, which lets choosingAFile
    // ask it which objects hold access to a file.
    std::shared_ptr<NVLSecureURLAccessCounter> m_accessCounter;
    // Objects made by insert() are kept as plain pointers and not deleted one by one. They belong
    // to the time this context lives, so no pointer may be carried from one test into the next.
    std::unique_ptr<ManagedObjectContext> m_context;
    NVLFeed* m_feed = nullptr;
    NVLFeedItem* m_item = nullptr;

    // The entity name and the C++ type both come from T, so the two can't disagree. T has to offer
    // a static entityName().
    template <class T>
    T* insert()
    {
        return m_context->insertNewObject<T>(T::entityName());
    }

    // Looks the settings up through m_feed on each call, so it may be used only between init() and
    // cleanup(), while m_feed is set.
    NVLFeedPublishingSettings* publishing() const { return m_feed->publishingSettings(); }

    // Gives back an empty address when the file can't be opened or not all the bytes are taken, so
    // a test that depends on the write has to check the result. WriteOnly empties an existing file
    // first, which the tests use to write a file anew at the same path.
    QUrl writeFile(const QString& relativePath, const QByteArray& data = QByteArrayLiteral("data"))
    {
        const QString path = m_fixture.filePath(relativePath);
        // QFile doesn't create missing folders, so without this a path such as "media/x.mp3" could
        // not be opened.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            return {};
        }
        // The file is closed, and its buffer written out, when the function returns, so the caller
        // finds the whole content on disk.
        return QUrl::fromLocalFile(path);
    }

    // An upload of the kind, attached to its owner in the test feed.
    NVLFileUpload* newUpload(const QString& kind)
    {
        if (kind == u"enclosure") {
            auto* enclosure = insert<NVLItemEnclosure>();
            // The links from upload to enclosure to item to feed are the upload's way to the
            // publishing settings. Without them it would have no feed server or folder to fall
            // back on.
            m_item->setEnclosure(enclosure);
            auto* upload = insert<NVLItemEnclosureUpload>();
            enclosure->setUpload(upload);
            return upload;
        }
        if (kind == u"transcript") {
            auto* transcript = insert<NVLPodcastTranscript>();
            transcript->setItem(m_item);
            auto* upload = insert<NVLPodcastTranscriptUpload>();
            transcript->setUpload(upload);
            return upload;
        }
        if (kind == u"feedImage") {
            // A channel has one image, so an existing one is reused and gets a new upload. The
            // podcast attributes of the feed and of the item are treated the same way below, while
            // enclosures, transcripts and chapters are made new on each call.
            NVLFeedImage* image = m_feed->channel()->image();
            if (image == nullptr) {
                image = insert<NVLFeedImage>();
                m_feed->channel()->setImage(image);
            }
            auto* upload = insert<NVLFeedImageUpload>();
            image->setUpload(upload);
            return upload;
        }
        if (kind == u"channelImage") {
            NVLPodcastChannelAttributes* attributes = m_feed->podcastAttributes();
            if (attributes == nullptr) {
                attributes = insert<NVLPodcastChannelAttributes>();
                m_feed->setPodcastAttributes(attributes);
            }
            auto* upload = insert<NVLPodcastChannelImageUpload>();
            attributes->setImageUpload(upload);
            return upload;
        }
        if (kind == u"itemImage") {
            NVLPodcastItemAttributes* attributes = m_item->podcastAttributes();
            if (attributes == nullptr) {
                attributes = insert<NVLPodcastItemAttributes>();
                m_item->setPodcastAttributes(attributes);
            }
            auto* upload = insert<NVLPodcastItemImageUpload>();
            attributes->setImageUpload(upload);
            return upload;
        }
        // Reached for "chapterImage" and for any word not matched above, so a misspelled kind
        // gives a chapter image and no error. Tests find the chapter again as the first of the
        // item's chapters, which holds as long as a test makes just one.
        auto* chapter = insert<NVLPodcastChapter>();
        chapter->setItem(m_item);
        auto* upload = insert<NVLPodcastChapterImageUpload>();
        chapter->setImageUpload(upload);
        return upload;
    }

    // The four image kinds share one settings object, so a folder set for one of them applies to
    // all four. A word that isn't a known kind also ends up there.
    NVLFeedAssetPublishingSettings* settingsForKind(const QString& kind) const
    {
        if (kind == u"enclosure") {
            return publishing()->enclosureSettings();
        }
        if (kind == u"transcript") {
            return publishing()->transcriptSettings();
        }
        return publishing()->imageSettings();
    }

    // The protocol settings a server makes for itself once it is complete.
    void ensureProtocolSettings(NVLServer* server)
    {
        // Settings that exist are kept, so this can be called on a server that is already set up.
        // Afterwards both pointers are set, and callers use them without a check.
        if (server->ftpSettings() == nullptr) {
            server->setFtpSettings(insert<NVLFTPServerSettings>());
        }
        if (server->fileExportSettings() == nullptr) {
            server->setFileExportSettings(insert<NVLFileExportServerSettings>());
        }
    }

    // What a server needs to be complete for FTP.
    void completeFTPServer(NVLServer* server, const QString& webAddress)
    {
        // Must come first, because the address below is set on the FTP settings. The protocol
        // itself is left as it is, so this suits a new server at its default protocol;
        // canPublishFeed expects a server filled in this way to count as complete.
        ensureProtocolSettings(server);
        server->setUserName(QStringLiteral("user"));
        server->setWebAddress(QUrl(webAddress));
        server->ftpSettings()->setAddress(QStringLiteral("ftp.example.com"));
    }

    // A local-folder server whose site folder is the given folder below the test folder.
    QString makeLocalFolderServer(NVLServer* server, const QString& siteFolder)
    {
        const QString site = m_fixture.filePath(siteFolder);
        // The folder is created before the server is told about it, so the tests work with a site
        // folder that exists.
        QDir().mkpath(site);
        ensureProtocolSettings(server);
        server->setProtocol(3);
        server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(site));
        // The path comes back as the fixture built it, so a caller that compares it with a derived
        // path cleans it first.
        return site;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before anything asks for a standard location. From here on QStandardPaths
        // gives test folders instead of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.setUp());
        // Bookmarks and scheduling devices are told apart by this identifier. With an empty one
        // the tests for "this computer" and "another computer" would prove nothing.
        QVERIFY(!NVLDevice::currentDeviceIdentifier().isEmpty());
        auto store = m_fixture.newStore();
        // Ends the function when the store couldn't be made, so the result is dereferenced only
        // when it holds a store. QtTest then runs none of the tests.
        QVERIFY(store);
        m_store = *store;
        // The library's access counter, as the library manager hands it to the store's objects.
        m_accessCounter = std::make_shared<NVLSecureURLAccessCounter>(nullptr);
        // Set once, before init() makes the first context, so objects created later find the
        // services through their store. The user defaults are passed by address and stay owned by
        // their own class.
        m_store->setOwnerServices(std::make_shared<NVLLibraryServices>(m_accessCounter, nullptr, nullptr, nullptr,
                                                                       &nvl::UserDefaults::standardUserDefaults()));
    }

    void init()
    {
        // A new context for each test and each data row keeps unsaved feeds, servers and uploads
        // of one row out of the next. The store is shared, so what a test saves stays there for
        // the rest of the run.
        m_context = LibraryTestFixture::newMainContext(m_store);
        m_feed = insert<NVLFeed>();
        QVERIFY(m_feed);
        // The title matters beyond display: a feed without a stored file name takes its name from
        // it. Tests about a missing file name therefore empty the title again.
        m_feed->channel()->setTitle(QStringLiteral("Test Feed"));
        m_item = m_feed->addNewItemAsDraft(false);
        QVERIFY(m_item);
    }

    // Runs after a failed test too. The pointers are cleared along with the context because the
    // objects they point to must not be used once it is gone.
    void cleanup()
    {
        m_feed = nullptr;
        m_item = nullptr;
        m_context.reset();
    }

    // ---- creation and defaults

    void newSettingsOwnTheirServers()
    {
        NVLFeedPublishingSettings* settings = publishing();
        QVERIFY(settings);
        QVERIFY(settings->server());
        QVERIFY(settings->weblog());
        const QList<NVLFeedAssetPublishingSettings*> assets{settings->enclosureSettings(), settings->imageSettings(),
                                                            settings->transcriptSettings()};
        // Pointers in a set count once however often they are added. The feed's server plus three
        // asset servers give a size of 4 only when no two settings share a server object.
        QSet<NVLServer*> servers{settings->server()};
        for (NVLFeedAssetPublishingSettings* asset : assets) {
            QVERIFY(asset);
            QCOMPARE(asset->feedPublishingSettings(), settings);
            QVERIFY(asset->server());
            servers.insert(asset->server());
            // Each asset has a server object of its own from the start, but it stays out of use
            // while this is on.
            QVERIFY(asset->useFeedServer());
            // The feed's server is the one in use until the user picks another.
            QCOMPARE(asset->effectiveServer(), settings->server());
        }
        QCOMPARE(servers.size(), 4);
        QCOMPARE(settings->futureItemsAction(), 0);
        QVERIFY(!settings->showConfirmation());
        QVERIFY(!settings->redirectEnclosureURLs());

        NVLFileUpload* upload = newUpload(QStringLiteral("enclosure"));
        QVERIFY(upload->uploadNextTime());
        QVERIFY(upload->createServerPathIfNeccessary());
        // Null and not merely empty: a stored empty folder would choose the server root instead of
        // following the settings.
        QVERIFY(upload->storedServerPath().isNull());
    }

    // The feed's server is complete and the enclosure's own one is not, which must not switch the
    // setting back on. The incomplete server stays in effect, and since it has no web address the
    // folder address is empty instead of falling back to the feed's.
    void assetSettingsKeepUseFeedServerOff()
    {
        NVLFeedPublishingSettings* settings = publishing();
        completeFTPServer(settings->server(), QStringLiteral("https://feed.example.com/"));
        NVLEnclosurePublishingSettings* enclosures = settings->enclosureSettings();
        enclosures->setUseFeedServer(false);
        QCOMPARE(enclosures->effectiveServer(), enclosures->server());
        QVERIFY(enclosures->folderURL().isEmpty());
    }

    // ---- feed file name, folder and address

    void serverFilename_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored name") << "feed.rss"
                                     << "Test Feed"
                                     << "feed.rss";
        // Spaces become underscores, the question mark is dropped and ".xml" is added, so "My
        // Great Podcast?" gives "My_Great_Podcast.xml".
        QTest::newRow("from the title") << ""
                                        << "My Great Podcast?"
                                        << "My_Great_Podcast.xml";
        // What looks like an extension in a title is part of the title. It is kept and ".xml"
        // still follows it.
        QTest::newRow("title with its own extension") << ""
                                                      << "News.rss"
                                                      << "News.rss.xml";
        // With neither a name nor a title the result is empty and not a bare ".xml".
        QTest::newRow("no title") << ""
                                  << ""
                                  << "";
    }

    void serverFilename()
    {
        QFETCH(QString, stored);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        m_feed->channel()->setTitle(title);
        publishing()->setServerFilename(stored);
        // This first read is the point from which a generated name has to stay the same.
        QCOMPARE(publishing()->serverFilename(), expected);
        // The generated name is kept: a later title does not change the published file's name.
        m_feed->channel()->setTitle(QStringLiteral("Another Title"));
        // In the row without a title nothing could be generated at the first read, so there is
        // nothing to keep and "Another Title" supplies the name. In the other rows the first
        // answer has to come back unchanged.
        QCOMPARE(publishing()->serverFilename(), expected.isEmpty() ? QStringLiteral("Another_Title.xml") : expected);
    }

    void feedURL_data()
    {
        QTest::addColumn<QString>("webAddress");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << "https://www.example.com"
                              << ""
                              << "feed.xml"
                              << "https://www.example.com/feed.xml";
        // The path of the web address is kept and the folder is added below it, with the trailing
        // slash not doubled: "site/" and "podcast/feeds" give "site/podcast/feeds/feed.xml".
        QTest::newRow("address with a path") << "https://www.example.com/site/"
                                             << "podcast/feeds"
                                             << "feed.xml"
                                             << "https://www.example.com/site/podcast/feeds/feed.xml";
        // Slashes around the folder don't matter: "a", "/b/" and "f.xml" join to "a/b/f.xml". The
        // leading slash doesn't send the folder back to the root of the host.
        QTest::newRow("folder with slashes") << "http://example.com/a"
                                             << "/b/"
                                             << "f.xml"
                                             << "http://example.com/a/b/f.xml";
        // A folder and a file name alone make no address, so the result is empty and not a
        // relative address.
        QTest::newRow("no web address") << ""
                                        << "x"
                                        << "feed.xml"
                                        << "";
    }

    void feedURL()
    {
        QFETCH(QString, webAddress);
        QFETCH(QString, folder);
        QFETCH(QString, filename);
        QFETCH(QString, expected);
        publishing()->server()->setWebAddress(QUrl(webAddress));
        publishing()->setServerPath(folder);
        publishing()->setServerFilename(filename);
        QCOMPARE(urlString(publishing()->feedURL()), expected);
    }

    void localFolderServerPath_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        // Choosing the site folder itself gives an empty path, which means the root and is a
        // choice like any other.
        QTest::newRow("site folder itself") << "site"
                                            << "";
        QTest::newRow("two levels below") << "site/a/b"
                                          << "a/b";
        // A neighbour whose name starts like the site folder is not inside it.
        QTest::newRow("neighbour folder") << "site2/x"
                                          << "<absolute>";
    }

    void localFolderServerPath()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        const QString site = makeLocalFolderServer(publishing()->server(), QStringLiteral("site"));
        // With a local folder server the path comes from a chosen folder and can't be typed. Until
        // one is chosen it is null, which the next check pins down.
        QVERIFY(!publishing()->canEditServerPath());
        QVERIFY(publishing()->serverPath().isNull());
        const QString chosenPath = m_fixture.filePath(chosen);
        QDir().mkpath(chosenPath);
        publishing()->setFileExportServerPathURL(QUrl::fromLocalFile(chosenPath));
        const QString path = publishing()->serverPath();
        // The absolute path depends on where the fixture keeps its folder, so the row carries a
        // marker and the real path is worked out here.
        QCOMPARE(path, expected == u"<absolute>" ? QDir::cleanPath(chosenPath) : expected);
        // QCOMPARE takes a null and an empty string as equal, so it can't show that a choice was
        // stored. For the site folder itself this check is what tells "root chosen" from "nothing
        // chosen".
        QVERIFY(!path.isNull());

        // The asset settings on the feed's server follow the feed's folder until they choose one.
        NVLFeedAssetPublishingSettings* images = publishing()->imageSettings();
        QCOMPARE(images->serverPath(), path);
        QVERIFY(!images->canManuallyEditPath());
        // Picking the site folder stores an empty path for the images. It has to win over the
        // feed's folder, "a/b" in the second row, though it is empty; the null check below guards
        // the same difference as above.
        images->setFileExportServerPathURL(QUrl::fromLocalFile(site));
        QCOMPARE(images->serverPath(), QString());
        QVERIFY(!images->serverPath().isNull());
    }

    // ---- asset settings

    void assetFolder_data()
    {
        QTest::addColumn<bool>("useFeedServer");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("feedFolder");
        QTest::addColumn<QString>("ownWebAddress");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QString>("expectedFolderURL");
        // The first three rows show the order of choice on the feed's server: a stored folder
        // wins, an empty one included, and only a null one falls back to the feed's folder.
        QTest::newRow("feed's folder") << true << NoValue << "feeds"
                                       << ""
                                       << "feeds"
                                       << "https://feed.example.com/site/feeds/";
        QTest::newRow("stored folder wins") << true << "media"
                                            << "feeds"
                                            << ""
                                            << "media"
                                            << "https://feed.example.com/site/media/";
        QTest::newRow("empty stored folder is the root") << true << ""
                                                         << "feeds"
                                                         << ""
                                                         << ""
                                                         << "https://feed.example.com/site/";
        // The feed's folder belongs to the feed's server. With a server of its own and no stored
        // folder, the asset goes to the root there and doesn't take over "feeds".
        QTest::newRow("own server, no folder") << false << NoValue << "feeds"
                                               << "https://cdn.example.com"
                                               << ""
                                               << "https://cdn.example.com/";
        QTest::newRow("own server, folder") << false << "a/b"
                                            << "feeds"
                                            << "https://cdn.example.com"
                                            << "a/b"
                                            << "https://cdn.example.com/a/b/";
        // The path is still reported, since it doesn't depend on the web address; only the public
        // address can't be formed.
        QTest::newRow("own server without address") << false << "a"
                                                    << ""
                                                    << ""
                                                    << "a"
                                                    << "";
    }

    void assetFolder()
    {
        QFETCH(bool, useFeedServer);
        QFETCH(QString, stored);
        QFETCH(QString, feedFolder);
        QFETCH(QString, ownWebAddress);
        QFETCH(QString, expectedPath);
        QFETCH(QString, expectedFolderURL);
        publishing()->server()->setWebAddress(QUrl(QStringLiteral("https://feed.example.com/site")));
        publishing()->setServerPath(feedFolder);
        NVLEnclosurePublishingSettings* settings = publishing()->enclosureSettings();
        settings->setUseFeedServer(useFeedServer);
        // The null string has to reach the setter as null. An empty one would select the root and
        // change the result of the rows without a stored folder.
        settings->setServerPath(orNull(stored));
        // Empty in the rows that use the feed's server, so an address found there can only have
        // come from the feed's server.
        settings->server()->setWebAddress(QUrl(ownWebAddress));
        QCOMPARE(settings->serverPath(), expectedPath);
        QCOMPARE(urlString(settings->folderURL()), expectedFolderURL);
        // Holds for all rows because both servers keep their default protocol. With the local
        // folder set up in localFolderServerPath the same question is answered with no.
        QVERIFY(settings->canManuallyEditPath());
    }

    // ---- uploads: public address and path on the server

    void serverFileURL_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("webAddress");
        QTest::addColumn<QString>("settingsFolder");
        QTest::addColumn<QString>("storedFolder");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("channelLink");
        QTest::addColumn<QString>("expected");
        for (const QString& kind : AllKinds) {
            // Puts the kind in front of the row name, so the six cases stay apart for the six
            // kinds, 36 rows in all. It also fills the first column; the calls below stream the
            // other six.
            const auto row = [&kind](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(kind + QStringLiteral(": ") + QLatin1StringView(name))) << kind;
            };
            // The space in "episode 1.mp3" is escaped in the public address, while the file name
            // itself is set unescaped.
            row("settings folder") << "https://cdn.example.com/podcast/"
                                   << "media" << NoValue << "episode 1.mp3"
                                   << ""
                                   << "https://cdn.example.com/podcast/media/episode%201.mp3";
            row("stored folder") << "https://cdn.example.com"
                                 << "media"
                                 << "own/folder"
                                 << "f.png"
                                 << ""
                                 << (keepsStoredFolder(kind) ? "https://cdn.example.com/own/folder/f.png"
                                                             : "https://cdn.example.com/media/f.png");
            // An empty stored folder is a choice of the server root for the kinds that keep one,
            // so "media" drops out of the address. Transcripts and chapter images still go to
            // "media".
            row("stored server root") << "https://cdn.example.com"
                                      << "media"
                                      << ""
                                      << "f.png"
                                      << ""
                                      << (keepsStoredFolder(kind) ? "https://cdn.example.com/f.png"
                                                                  : "https://cdn.example.com/media/f.png");
            // With no web address on the server, the link of the channel serves as the base, and
            // the folder and file name are added to it in the same way.
            row("channel link") << ""
                                << "media" << NoValue << "f.png"
                                << "https://www.example.org/blog/"
                                << "https://www.example.org/blog/media/f.png";
            row("no address, no link") << ""
                                       << "media" << NoValue << "f.png"
                                       << ""
                                       << "";
            // A base and a folder without a file name give an empty address, not the address of
            // the folder.
            row("link without file name") << ""
                                          << "media" << NoValue << ""
                                          << "https://www.example.org/"
                                          << "";
        }
    }

    void serverFileURL()
    {
        QFETCH(QString, kind);
        QFETCH(QString, webAddress);
        QFETCH(QString, settingsFolder);
        QFETCH(QString, storedFolder);
        QFETCH(QString, filename);
        QFETCH(QString, channelLink);
        QFETCH(QString, expected);
        publishing()->server()->setWebAddress(QUrl(webAddress));
        m_feed->channel()->setLink(QUrl(channelLink));
        settingsForKind(kind)->setServerPath(settingsFolder);
        NVLFileUpload* upload = newUpload(kind);
        // The setter is skipped instead of being given null, so these rows test an upload whose
        // folder was never touched.
        if (storedFolder != NoValue) {
            upload->setServerPath(storedFolder);
        }
        upload->setServerFilename(filename);
        // Asset settings use the feed's server by default, so its web address is the one the
        // expected results are built from.
        QCOMPARE(upload->effectiveServer(), publishing()->server());
        QCOMPARE(urlString(upload->serverFileURL()), expected);
        // The value read by its key has to agree with the getter. An empty expected string gives
        // an empty address here as well.
        QCOMPARE(upload->value(QStringLiteral("serverFileURL")).toUrl(), QUrl(expected));
    }

    void uploadOwnServerWins()
    {
        // The feed's server is made complete so that the upload's own server has to win against a
        // usable rival, not just fill a gap.
        completeFTPServer(publishing()->server(), QStringLiteral("https://feed.example.com"));
        NVLFileUpload* upload = newUpload(QStringLiteral("feedImage"));
        auto* own = insert<NVLServer>();
        // Only the web address is set on the own server. That is enough for it to be the effective
        // one and to form the address; being complete for a protocol isn't needed for either.
        own->setWebAddress(QUrl(QStringLiteral("https://own.example.net/files")));
        upload->setServer(own);
        upload->setServerFilename(QStringLiteral("logo.png"));
        QCOMPARE(upload->effectiveServer(), own);
        QCOMPARE(urlString(upload->serverFileURL()), QStringLiteral("https://own.example.net/files/logo.png"));
    }

    void pathOnServer_data()
    {
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("expected");
        // The path is made of the server's path, the folder and the file name, with single slashes
        // between them. With the first two empty, the name stands alone and gets no leading slash.
        QTest::newRow("empty path, empty folder") << ""
                                                  << ""
                                                  << "f.mp3"
                                                  << "f.mp3";
        QTest::newRow("root path and folder") << "/var/www"
                                              << "media/2024"
                                              << "f.mp3"
                                              << "/var/www/media/2024/f.mp3";
        // The folder stays below the server path although it starts with a slash: "/var/www/" and
        // "/media/" give "/var/www/media/".
        QTest::newRow("trailing slashes") << "/var/www/"
                                          << "/media/"
                                          << "f.mp3"
                                          << "/var/www/media/f.mp3";
        // Without a server path there is nothing to put the folder under, so its leading slash is
        // kept and the path is absolute.
        QTest::newRow("absolute folder, empty path") << ""
                                                     << "/media"
                                                     << "f.mp3"
                                                     << "/media/f.mp3";
        // A relative server path stays relative and gets no slash in front.
        QTest::newRow("relative server path") << "htdocs"
                                              << "a"
                                              << "f.mp3"
                                              << "htdocs/a/f.mp3";
    }

    void pathOnServer()
    {
        QFETCH(QString, serverPath);
        QFETCH(QString, folder);
        QFETCH(QString, filename);
        QFETCH(QString, expected);
        // The two kinds take their folders from different settings objects but must join the parts
        // alike. Both uploads are made for the same item within one row.
        for (const QString& kind : {QStringLiteral("enclosure"), QStringLiteral("transcript")}) {
            publishing()->server()->setPath(serverPath);
            settingsForKind(kind)->setServerPath(folder);
            NVLFileUpload* upload = newUpload(kind);
            upload->setServerFilename(filename);
            QCOMPARE(upload->pathOnServer(), expected);
        }
    }

    void uniqueFolderPerEnclosure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("unique");
        QTest::addColumn<QString>("enclosureURL");
        QTest::addColumn<QString>("expected");
        for (const QString& kind : {QStringLiteral("transcript"), QStringLiteral("chapterImage")}) {
            const QByteArray prefix = kind.toLatin1() + ": ";
            // The folder below "extras" is the file name of the enclosure's address without its
            // extension: "Episode-12.mp3" gives "Episode-12".
            QTest::newRow(prefix + "unique") << kind << true << "https://cdn.example.com/media/Episode-12.mp3"
                                             << "extras/Episode-12";
            // Without an address there is no name to build a folder from, so the files go straight
            // into "extras", with no empty folder name and no trailing slash.
            QTest::newRow(prefix + "unique, no enclosure") << kind << true << ""
                                                           << "extras";
            QTest::newRow(prefix + "shared folder") << kind << false << "https://cdn.example.com/e.mp3"
                                                    << "extras";
        }
    }

    void uniqueFolderPerEnclosure()
    {
        QFETCH(QString, kind);
        QFETCH(bool, unique);
        QFETCH(QString, enclosureURL);
        QFETCH(QString, expected);
        NVLFeedAssetPublishingSettings* settings = settingsForKind(kind);
        settings->setServerPath(QStringLiteral("extras"));
        // Transcripts and chapter images have the same choice under different setters, so the type
        // of the settings decides. The static cast in the other branch is right only because
        // settingsForKind returns image settings for everything but enclosures and transcripts.
        if (auto* transcripts = dynamic_cast<NVLTranscriptPublishingSettings*>(settings)) {
            transcripts->setMakeTranscriptsUniqueToEnclosure(unique);
        } else {
            static_cast<NVLImagePublishingSettings*>(settings)->setMakeChapterImagesUniqueToEnclosure(unique);
        }
        // Built by hand because the test needs an address on the item's enclosure, not an upload
        // for it. The folder name of the transcript or chapter image is taken from this enclosure.
        auto* enclosure = insert<NVLItemEnclosure>();
        enclosure->setUrl(QUrl(enclosureURL));
        m_item->setEnclosure(enclosure);
        NVLFileUpload* upload = newUpload(kind);
        // This flag and the folder below are set to values the result must not show. The checks
        // pass only when both are worked out from the settings and the values stored on the upload
        // are left aside.
        upload->setCreateServerPathIfNeccessary(!unique);
        upload->setServerPath(QStringLiteral("ignored"));
        QCOMPARE(upload->serverPath(), expected);
        QCOMPARE(upload->createServerPathIfNeccessary(), unique);
    }

    // ---- choosing the file

    void choosingAFile()
    {
        const QUrl file = writeFile(QStringLiteral("media/My Episode #1.MP3"));
        NVLFileUpload* upload = newUpload(QStringLiteral("enclosure"));
        // Set before the file is chosen, because the enclosure's address is expected to be filled
        // in by setFileURL itself.
        publishing()->server()->setWebAddress(QUrl(QStringLiteral("https://cdn.example.com")));
        upload->setFileURL(file);
        QCOMPARE(upload->localFilename(), QStringLiteral("My Episode #1.MP3"));
        // The local name is kept as it is, while the name on the server is cleaned: spaces become
        // underscores, the "#" is dropped and the case of the extension stays.
        QCOMPARE(upload->serverFilename(), QStringLiteral("My_Episode_1.MP3"));
        QVERIFY(upload->dateFileModified().isValid());
        QCOMPARE(upload->localFileURL(), file);
        QVERIFY(!upload->fileURLData().isEmpty());
        // The enclosure points at the file's public address at once.
        auto* enclosure = static_cast<NVLItemEnclosureUpload*>(upload)->enclosure();
        // Naming the accessor class calls its url() directly, so the check isn't answered by a
        // url() that NVLItemEnclosure may declare itself.
        QCOMPARE(urlString(enclosure->NVLItemEnclosureAccessors::url()),
                 QStringLiteral("https://cdn.example.com/My_Episode_1.MP3"));
        // The upload has to be listed as an owner while it uses the file. The last check of this
        // test depends on it, as an upload that never was an owner would pass there too.
        QVERIFY(m_accessCounter->owners(file).contains(upload));

        // Saved and read back, the bookmark resolves to the same file.
        QVERIFY(m_context->save());
        // The save above has to come first. Without it there would be no stored bookmark to read
        // back.
        m_context->refresh(upload, false);
        QCOMPARE(upload->localFileURL(), file);

        // Letting go of the file ends the access.
        upload->stopAccessingSecureResources();
        QVERIFY(!m_accessCounter->owners(file).contains(upload));
    }

    void bookmarkFromAnotherComputer()
    {
        const QUrl file = writeFile(QStringLiteral("elsewhere/secret.txt"));
        // Data that names a real local file but was made on another computer: an imported
        // document, a snapshot or a cloud record.
        auto foreign = NVLSecurityScopedBookmark::bookmarkDataWithURL(file, QStringLiteral("0123456789ABCDEF"));
        QVERIFY(foreign);
        NVLFileUpload* upload = newUpload(QStringLiteral("enclosure"));
        // The raw data is set directly, not through setFileURL, which would make a bookmark marked
        // by this computer.
        upload->setFileURLData(*foreign);
        // The file exists and can be read, so the foreign identifier is the one reason for the
        // empty address. The fallback must not give the path away either.
        QVERIFY(upload->localFileURL().isEmpty());
        QVERIFY(upload->fallbackUploadFileURL().isEmpty());
        QVERIFY(!upload->validate());
        QVERIFY(upload->errors().value(QStringLiteral("fileURL")).toString().contains(u"another computer"));

        // The same path marked by this computer resolves.
        auto local = NVLSecurityScopedBookmark::bookmarkDataWithURL(file);
        QVERIFY(local);
        // The new data replaces the foreign data on the same upload, so the earlier refusal must
        // not stick: both the address and the validation have to recover.
        upload->setFileURLData(*local);
        QCOMPARE(upload->localFileURL(), file);
        QVERIFY(upload->validate());
    }

    void bookmarkData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("empty") << QByteArray() << int(NVLSecurityScopedBookmark::MalformedDataError);
        // The literal takes its length from the array and not from the first zero byte, so the
        // whole sequence reaches the parser.
        QTest::newRow("not ours") << QByteArrayLiteral("book\x00\x00\x00\x00mark")
                                  << int(NVLSecurityScopedBookmark::MalformedDataError);
        // The mark here isn't this computer's either, yet the malformed error is expected. A path
        // that isn't absolute therefore counts before the question of which computer made the
        // data.
        QTest::newRow("relative path") << QByteArrayLiteral(R"({"path":"a/b","deviceIdentifier":"X"})")
                                       << int(NVLSecurityScopedBookmark::MalformedDataError);
        // A missing mark is malformed data and not another computer's: without a mark nothing says
        // where the path came from.
        QTest::newRow("no mark") << QByteArrayLiteral(R"({"path":"/etc/passwd"})")
                                 << int(NVLSecurityScopedBookmark::MalformedDataError);
        QTest::newRow("other mark") << QByteArrayLiteral(R"({"path":"/etc/passwd","deviceIdentifier":"X"})")
                                    << int(NVLSecurityScopedBookmark::OtherComputerError);
        // One byte more than the limit, so the largest permitted size itself isn't covered by this
        // row.
        QTest::newRow("oversized") << QByteArray(NVLSecurityScopedBookmark::MaximumDataSize + 1, ' ')
                                   << int(NVLSecurityScopedBookmark::MalformedDataError);
    }

    void bookmarkData()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, errorCode);
        // The result holds either an address or an error. No row may resolve, and the code tells
        // broken data from data made elsewhere.
        auto resolved = NVLSecurityScopedBookmark::URLByResolvingBookmarkData(data);
        QVERIFY(!resolved);
        QCOMPARE(resolved.error().code(), errorCode);
    }

    // ---- validation

    void validation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file"); // "present", "missing", "trash"
        QTest::addColumn<bool>("cachedData");
        QTest::addColumn<bool>("uploadNextTime");
        QTest::addColumn<QString>("error");
        const QString missing = QStringLiteral("The file cannot be found or accessed.");
        QTest::newRow("present") << "enclosure"
                                 << "present" << false << true << "";
        QTest::newRow("missing") << "enclosure"
                                 << "missing" << false << true << missing;
        // A file in the trash still exists and could be read, so it gets a message of its own
        // instead of the one for a missing file.
        QTest::newRow("in the trash") << "transcript"
                                      << "trash" << false << true << "The file is in the Trash.";
        // A file that isn't going to be sent doesn't have to be there, so a missing one is no
        // error.
        QTest::newRow("missing, not to be uploaded") << "enclosure"
                                                     << "missing" << false << false << "";
        // Feed, channel and episode images can be sent from the picture data kept with their
        // owner, so a missing file is accepted for these three kinds.
        QTest::newRow("feed image with data") << "feedImage"
                                              << "missing" << true << true << "";
        QTest::newRow("channel artwork with data") << "channelImage"
                                                   << "missing" << true << true << "";
        QTest::newRow("episode artwork with data") << "itemImage"
                                                   << "missing" << true << true << "";
        // Chapter images don't get this relief: the data is there, but the missing file is still
        // reported.
        QTest::newRow("chapter image with data") << "chapterImage"
                                                 << "missing" << true << true << missing;
        QTest::newRow("feed image without data") << "feedImage"
                                                 << "missing" << false << true << missing;
    }

    void validation()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(bool, cachedData);
        QFETCH(bool, uploadNextTime);
        QFETCH(QString, error);
        QUrl url;
        // The file is put in the trash folder below the user data folder, since its place is what
        // validation goes by. That is outside the fixture's folder, so the test removes the file
        // itself at the end.
        if (file == u"trash") {
            const QString trash = FileUtilities::xdgDataHome() + QStringLiteral("/Trash/files");
            QDir().mkpath(trash);
            url = QUrl::fromLocalFile(trash + QStringLiteral("/nivolo-upload-test.vtt"));
            QFile trashed(url.toLocalFile());
            QVERIFY(trashed.open(QIODevice::WriteOnly));
        } else {
            // Written for the "missing" rows as well: the upload has to take a file that exists,
            // which is then removed behind its back.
            url = writeFile(QStringLiteral("validation/file.png"));
        }
        NVLFileUpload* upload = newUpload(kind);
        upload->setFileURL(url);
        upload->setUploadNextTime(uploadNextTime);
        if (file == u"missing") {
            QVERIFY(QFile::remove(url.toLocalFile()));
        }
        if (cachedData) {
            (void)upload->value(QStringLiteral("identifier")); // fire nothing; owners below
            // The picture data belongs to the object that owns the upload, not to the upload. It
            // is the channel's image, the podcast attributes of the feed or the item, or the
            // chapter.
            nvl::ManagedObject* owner = nullptr;
            if (kind == u"feedImage") {
                owner = m_feed->channel()->image();
            } else if (kind == u"channelImage") {
                owner = m_feed->podcastAttributes();
            } else if (kind == u"itemImage") {
                owner = m_item->podcastAttributes();
            } else {
                owner = m_item->podcastChapters().value(0);
            }
            // Set by its key, as the four owner types are handled here through their common base,
            // which has no setter for it.
            QVERIFY(owner->setValue(QStringLiteral("cachedImageData"), QByteArrayLiteral("picture")));
        }
        // Has to run before the errors are read, because this call fills them in. An empty
        // expected text stands for a valid upload.
        QCOMPARE(upload->validate(), error.isEmpty());
        QCOMPARE(upload->errors().value(QStringLiteral("fileURL")).toString(), error);
        if (file == u"trash") {
            QFile::remove(url.toLocalFile());
        }
    }

    void validationRereadsTheFileDates()
    {
        const QUrl url = writeFile(QStringLiteral("dates/file.mp3"));
        NVLFileUpload* upload = newUpload(QStringLiteral("enclosure"));
        upload->setFileURL(url);
        const QDateTime earlier = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        QFile file(url.toLocalFile());
        // The time of a file can be set only while it is open, and ReadWrite, unlike WriteOnly,
        // leaves the content in place.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(earlier, QFileDevice::FileModificationTime));
        file.close();
        // Changing the date on disk doesn't reach the upload by itself. It keeps the date it took
        // from the file until validate() reads it again.
        QVERIFY(upload->dateFileModified() != earlier);
        QVERIFY(upload->validate());
        QCOMPARE(upload->dateFileModified(), earlier);
    }

    void validationKeepsWhatTheUserTypedForAnUnchangedFile()
    {
        const QUrl url = writeFile(QStringLiteral("typed/episode.mp3"));
        auto* upload = static_cast<NVLItemEnclosureUpload*>(newUpload(QStringLiteral("enclosure")));
        upload->setFileURL(url);
        NVLItemEnclosure* enclosure = upload->enclosure();
        // Takes the file in once, so its date and details are known. Without this, the validation
        // below could see the file as new and replace the typed value for that reason.
        QVERIFY(enclosure->updateEnclosureFromFileURL(url));
        enclosure->setType(QStringLiteral("audio/x-typed"));
        upload->validate();
        QCOMPARE(enclosure->type(), QStringLiteral("audio/x-typed"));

        // A change of the file itself is taken in.
        QFile file(url.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Only the date changes, not the content. A date that differs from the one taken in before
        // is enough for validate() to read the file again and replace the typed type.
        QVERIFY(file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()),
                                 QFileDevice::FileModificationTime));
        file.close();
        upload->validate();
        QVERIFY(enclosure->type() != QStringLiteral("audio/x-typed"));
    }

    // ---- temporary files and fallbacks

    void temporaryUploadFile_data()
    {
        QTest::addColumn<QString>("localFilename");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain name") << "logo.png" << true;
        QTest::newRow("no name") << "" << false;
        // The local name becomes part of a path, so it has to be a single plain name. Names that
        // climb out are refused, and so is "a/b.png", although it would stay below the folder.
        QTest::newRow("climbs out") << "../../escaped.png" << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("path") << "a/b.png" << false;
    }

    void temporaryUploadFile()
    {
        QFETCH(QString, localFilename);
        QFETCH(bool, valid);
        NVLFileUpload* upload = newUpload(QStringLiteral("feedImage"));
        upload->setLocalFilename(localFilename);
        // Worked out from the name alone, before anything is written. The call that writes the
        // data must then give back this same address.
        const QUrl url = upload->temporaryUploadFileURL();
        QCOMPARE(!url.isEmpty(), valid);
        auto written = upload->temporaryUploadFileURLFromData(QByteArrayLiteral("picture"));
        QCOMPARE(bool(written), valid);
        if (!valid) {
            QCOMPARE(written.error().domain(), NVLFileUpload::ErrorDomain);
            QCOMPARE(written.error().code(), int(NVLFileUpload::TemporaryFileError));
            // Climbing two levels, past the upload's folder and the private one, would lead here
            // if the private folder lies directly in the temporary folder. The refusal has to come
            // before anything is written.
            QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/escaped.png")));
            return;
        }
        QCOMPARE(*written, url);
        // Each upload has a folder named after its identifier, so two uploads with the same file
        // name don't overwrite each other's data.
        QCOMPARE(QFileInfo(url.toLocalFile()).dir().dirName(), upload->identifier());
        // In the process's own temporary folder, never under a name others can foresee.
        QVERIFY(url.toLocalFile().startsWith(nvl::FileUtilities::privateTemporaryFolder() + u'/'));
        QVERIFY(QFile::exists(url.toLocalFile()));
        upload->updateAfterPublishing();
        // Publishing clears away the upload's whole temporary folder, not just the file in it.
        QVERIFY(!QFileInfo::exists(QFileInfo(url.toLocalFile()).path()));
    }

    void imageFallsBackToItsData()
    {
        publishing()->server()->setWebAddress(QUrl(QStringLiteral("https://cdn.example.com")));
        const QUrl file = writeFile(QStringLiteral("images/logo.png"));
        auto* upload = static_cast<NVLFeedImageUpload*>(newUpload(QStringLiteral("feedImage")));
        upload->setFileURL(file);
        // While the chosen file is there, it is the one to send, and no temporary copy takes its
        // place.
        QCOMPARE(upload->fallbackUploadFileURL(), file);
        QVERIFY(QFile::remove(file.toLocalFile()));
        // Set after the file is gone, so that validation can pass only because of the data.
        upload->feedImage()->setCachedImageData(QByteArrayLiteral("picture"));
        QVERIFY(upload->validate());
        const QUrl fallback = upload->fallbackUploadFileURL();
        // Asking for the fallback also writes the picture data to the temporary file, which is why
        // it can be read right after this call.
        QCOMPARE(fallback, upload->temporaryUploadFileURL());
        auto data = FileUtilities::readFile(fallback.toLocalFile(), 100);
        QVERIFY(data);
        QCOMPARE(*data, QByteArrayLiteral("picture"));

        upload->updateAfterPublishing();
        QVERIFY(!QFileInfo::exists(QFileInfo(fallback.toLocalFile()).path()));
        QVERIFY(!upload->uploadNextTime());
        QVERIFY(upload->dateLastUploaded().isValid());
        // The image gets the address where its file was published, so the feed points to the
        // server although the local file no longer exists.
        QCOMPARE(urlString(upload->feedImage()->storedURL()), QStringLiteral("https://cdn.example.com/logo.png"));
    }

    // ---- after publishing

    void afterPublishingEnclosure()
    {
        publishing()->server()->setWebAddress(QUrl(QStringLiteral("https://cdn.example.com")));
        publishing()->enclosureSettings()->setServerPath(QStringLiteral("media"));
        auto* upload = static_cast<NVLItemEnclosureUpload*>(newUpload(QStringLiteral("enclosure")));
        upload->setFileURL(writeFile(QStringLiteral("publish/episode.mp3")));
        // A second is taken off so that a stored time kept less exactly than the clock can't seem
        // to lie before the start.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        upload->updateAfterPublishing();
        QVERIFY(!upload->uploadNextTime());
        QVERIFY(upload->dateLastUploaded() >= before);
        // The address is read from the stored attribute, so it shows what publishing wrote there,
        // folder included.
        QCOMPARE(urlString(upload->enclosure()->NVLItemEnclosureAccessors::url()),
                 QStringLiteral("https://cdn.example.com/media/episode.mp3"));
    }

    // A file sent once goes up again when it is not what was sent or not where it was sent: another
    // server, protocol, folder or web address, or the file written again at the same path.
    void changedSinceUploadMarksTheFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("marked");
        // Guards against marking everything: a file that is unchanged and stays in its place must
        // not be sent again.
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("written again, longer") << "longer" << true;
        // The size is 1000 bytes before and after, so the later file date is what gives the change
        // away.
        QTest::newRow("written again, same size") << "touched" << true;
        QTest::newRow("enclosure folder") << "folder" << true;
        // The enclosure settings have no folder of their own here, so moving the feed's folder
        // moves the enclosure as well.
        QTest::newRow("feed folder followed") << "feed folder" << true;
        QTest::newRow("web address") << "web address" << true;
        QTest::newRow("protocol") << "protocol" << true;
        QTest::newRow("server address") << "address" << true;
        QTest::newRow("own server") << "own server" << true;
    }

    void changedSinceUploadMarksTheFile()
    {
        QFETCH(QString, change);
        QFETCH(bool, marked);
        completeFTPServer(publishing()->server(), QStringLiteral("https://cdn.example.com"));
        auto* upload = static_cast<NVLItemEnclosureUpload*>(newUpload(QStringLiteral("enclosure")));
        const QUrl url = writeFile(QStringLiteral("changed/episode.mp3"), QByteArray(1000, 'a'));
        upload->setFileURL(url);
        // Stores the length in the enclosure, which the last check compares with the size of the
        // file after the change.
        QVERIFY(upload->enclosure()->updateEnclosureFromFileURL(url));
        // Stands for a finished upload. What is known about the file and its destination at this
        // point is what later changes are measured against.
        upload->updateAfterPublishing();
        QVERIFY(!upload->uploadNextTime());
        QVERIFY(!upload->markForUploadWhenChangedSinceUpload());

        // Read before the file is written again, as the new date is set relative to the one that
        // was sent.
        const QDateTime sent = QFileInfo(url.toLocalFile()).lastModified();
        if (change == u"longer" || change == u"touched") {
            QVERIFY(
                !writeFile(QStringLiteral("changed/episode.mp3"), QByteArray(change == u"longer" ? 1100 : 1000, 'b'))
                     .isEmpty());
            QFile file(url.toLocalFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Two writes in quick succession can end up with the same date, so it is moved on by
            // five seconds. The file is closed when this branch ends, before the upload looks at
            // it.
            QVERIFY(file.setFileTime(sent.addSecs(5), QFileDevice::FileModificationTime));
        } else if (change == u"folder") {
            publishing()->enclosureSettings()->setServerPath(QStringLiteral("media"));
        } else if (change == u"feed folder") {
            publishing()->setServerPath(QStringLiteral("podcast"));
        } else if (change == u"web address") {
            publishing()->server()->setWebAddress(QUrl(QStringLiteral("https://other.example.com")));
        } else if (change == u"protocol") {
            publishing()->server()->setProtocol(NVLServer::SFTPProtocol);
        } else if (change == u"address") {
            publishing()->server()->ftpSettings()->setAddress(QStringLiteral("ftp.example.org"));
        } else if (change == u"own server") {
            // The own server gets the same FTP address and user name as the feed's and differs in
            // its web address. It is completed before it is put to use.
            NVLServer* own = publishing()->enclosureSettings()->server();
            completeFTPServer(own, QStringLiteral("https://media.example.net"));
            publishing()->enclosureSettings()->setUseFeedServer(false);
        }
        // The return value says whether the file was marked by this call, and the flag checked
        // next has to agree with it.
        QCOMPARE(upload->markForUploadWhenChangedSinceUpload(), marked);
        QCOMPARE(upload->uploadNextTime(), marked);
        // The feed then names the file where it goes now, with the length it has now.
        QCOMPARE(upload->enclosure()->url(), upload->serverFileURL());
        QCOMPARE(upload->enclosure()->length(), QFileInfo(url.toLocalFile()).size());
    }

    // The same file taken again for the item after it was written anew goes up again.
    void sameFileTakenAgainAfterWritingGoesUp()
    {
        auto* upload = static_cast<NVLItemEnclosureUpload*>(newUpload(QStringLiteral("enclosure")));
        // One MiB, 1,048,576 bytes; the second version has 4096 more, 1,052,672. No server is set
        // up here, so a mark can only come from the file.
        const QUrl url = writeFile(QStringLiteral("again/episode.mp3"), QByteArray(1 << 20, 'a'));
        NVLItemEnclosure* enclosure = upload->enclosure();
        QVERIFY(enclosure->updateEnclosureFromFileURL(url));
        upload->updateAfterPublishing();
        // Taking in an unchanged file must leave the flag off; otherwise choosing the same file
        // again would send it again for no reason.
        QVERIFY(enclosure->updateEnclosureFromFileURL(url));
        QVERIFY2(!upload->uploadNextTime(), "An unchanged file was marked to go up.");

        const QDateTime sent = QFileInfo(url.toLocalFile()).lastModified();
        QVERIFY(!writeFile(QStringLiteral("again/episode.mp3"), QByteArray((1 << 20) + 4096, 'b')).isEmpty());
        QFile file(url.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(sent.addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        // Here the mark comes from taking the file in, without a call to
        // markForUploadWhenChangedSinceUpload. The length in the enclosure is renewed in the same
        // step.
        QVERIFY(enclosure->updateEnclosureFromFileURL(url));
        QVERIFY(upload->uploadNextTime());
        QCOMPARE(enclosure->length(), qint64((1 << 20) + 4096));
    }

    void afterPublishingProgramMadePictures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("madeByProgram");
        // Pictures the program made itself are working copies: once published, both the file and
        // its upload go. Pictures of the user stay, and so do their uploads.
        QTest::newRow("converted channel artwork") << "channelImage" << true;
        QTest::newRow("converted episode artwork") << "itemImage" << true;
        QTest::newRow("user's channel artwork") << "channelImage" << false;
        QTest::newRow("chapter image from the media file") << "chapterImage" << true;
        QTest::newRow("user's chapter image") << "chapterImage" << false;
    }

    void afterPublishingProgramMadePictures()
    {
        QFETCH(QString, kind);
        QFETCH(bool, madeByProgram);
        publishing()->server()->setWebAddress(QUrl(QStringLiteral("https://cdn.example.com")));
        const bool chapter = kind == u"chapterImage";
        const QString libraryFolder = LibraryLocations::libraryFolderURL().toLocalFile();
        // The user's picture lies in the library folder too, only in another subfolder. Being in
        // the library is therefore not enough for a file to be deleted; it has to be in one of the
        // program's own picture folders.
        QString relative = QStringLiteral("user/picture.png");
        if (madeByProgram) {
            relative =
                chapter ? QStringLiteral("Chapter Images/ABC.png") : QStringLiteral("Podcast Images/ABC/art.png");
        }
        const QString path = libraryFolder + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        NVLFileUpload* upload = newUpload(kind);
        upload->setFileURL(QUrl::fromLocalFile(path));
        // The casts bring three unrelated pointer types to their common base, which the
        // conditional operator needs to have a single type.
        nvl::ManagedObject* owner = chapter ? static_cast<nvl::ManagedObject*>(m_item->podcastChapters().value(0))
                                    : kind == u"channelImage"
                                        ? static_cast<nvl::ManagedObject*>(m_feed->podcastAttributes())
                                        : static_cast<nvl::ManagedObject*>(m_item->podcastAttributes());
        QVERIFY(owner->setValue(QStringLiteral("cachedImageData"), QByteArrayLiteral("picture")));
        // Has to be read before publishing is finished, because updateAfterPublishing deletes the
        // uploads of program-made pictures and with them the link to the server.
        const QUrl expected = upload->serverFileURL();
        QCOMPARE(urlString(expected), chapter && madeByProgram ? QStringLiteral("https://cdn.example.com/ABC.png")
                                      : madeByProgram          ? QStringLiteral("https://cdn.example.com/art.png")
                                                               : QStringLiteral("https://cdn.example.com/picture.png"));

        upload->updateAfterPublishing();
        // The address has to survive on the owner, since in the program-made rows the upload it
        // came from is gone.
        QCOMPARE(owner->value(QStringLiteral("imageURL")).toUrl(), expected);
        QCOMPARE(upload->isDeleted(), madeByProgram);
        QCOMPARE(QFile::exists(path), !madeByProgram);
        if (madeByProgram && !chapter) {
            // The picture's own folder goes, never the folder of all converted pictures.
            QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
            QVERIFY(QFileInfo::exists(libraryFolder + QStringLiteral("/Podcast Images")));
        }
        if (chapter) {
            // Holds for both chapter rows, the user's picture included: after publishing, the
            // chapter keeps the address and drops the picture data.
            QVERIFY(owner->value(QStringLiteral("cachedImageData")).toByteArray().isEmpty());
        }
        // Removes the user's picture, which publishing has rightly left in place. In the other
        // rows there is nothing left to remove.
        QFile::remove(path);
    }

    void deletingAChapterImageRemovesTheProgramsPicture()
    {
        const QString path =
            LibraryLocations::libraryFolderURL().toLocalFile() + QStringLiteral("/Chapter Images/X.png");
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty file will do, as the test asks only whether it exists.
        file.close();
        NVLFileUpload* upload = newUpload(QStringLiteral("chapterImage"));
        upload->setFileURL(QUrl::fromLocalFile(path));
        // The file goes as part of deleting the object; no save is needed for it.
        QVERIFY(m_context->deleteObject(upload));
        QVERIFY(!QFile::exists(path));
    }

    // ---- local export destinations

    void localExportDestination_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("expected"); // below the site folder; empty when refused
        QTest::newRow("plain") << "media/2024"
                               << "e.mp3"
                               << "media/2024/e.mp3";
        QTest::newRow("root") << ""
                              << "e.mp3"
                              << "e.mp3";
        // A leading slash is dropped, so an absolute folder is read as one below the site folder:
        // "/etc" becomes "etc".
        QTest::newRow("absolute folder stays below") << "/etc"
                                                     << "e.mp3"
                                                     << "etc/e.mp3";
        // A dot for the current folder changes nothing and is left out of the resulting path.
        QTest::newRow("dot folder") << "./media"
                                    << "e.mp3"
                                    << "media/e.mp3";
        QTest::newRow("parent folder") << "../outside"
                                       << "e.mp3"
                                       << "";
        // The first ".." only undoes "media" and ends at the site folder; the second one leaves
        // it. A check of the start of the folder alone would miss this.
        QTest::newRow("parent inside the folder") << "media/../../x"
                                                  << "e.mp3"
                                                  << "";
        QTest::newRow("file name climbing") << "media"
                                            << "../../.profile"
                                            << "";
        // This would stay inside the site folder and is refused all the same: a file name has to
        // be one name without a slash.
        QTest::newRow("file name with folder") << "media"
                                               << "a/e.mp3"
                                               << "";
        QTest::newRow("file name is parent") << "media"
                                             << ".."
                                             << "";
        QTest::newRow("no file name") << "media"
                                      << ""
                                      << "";
    }

    void localExportDestination()
    {
        QFETCH(QString, folder);
        QFETCH(QString, filename);
        QFETCH(QString, expected);
        const QString site = makeLocalFolderServer(publishing()->server(), QStringLiteral("export"));
        NVLFileUpload* upload = newUpload(QStringLiteral("enclosure"));
        upload->setServerPath(folder);
        upload->setServerFilename(filename);
        // The values stay as entered; only joining them is refused.
        QCOMPARE(upload->serverFilename(), filename);
        // Gives either the full path or an error; nothing is written to the site folder here.
        auto destination = upload->localExportDestinationPath();
        if (expected.isEmpty()) {
            QVERIFY(!destination);
            QCOMPARE(destination.error().domain(), NVLServerPaths::ErrorDomain);
            QCOMPARE(destination.error().code(), int(NVLServerPaths::PathOutsideFolderError));
            QVERIFY(!destination.error().localizedDescription().isEmpty());
        } else {
            if (!destination) {
                // Stops with the error's own description, so a failing row shows why the path was
                // refused.
                QFAIL(qPrintable(destination.error().debugDescription()));
            }
            QCOMPARE(*destination, QDir::cleanPath(site) + u'/' + expected);
        }

        // The title is emptied so that the rows without a file name aren't rescued by a name made
        // from it.
        m_feed->channel()->setTitle(QString());
        publishing()->setServerFilename(filename);
        publishing()->setFileExportServerPathURL(QUrl::fromLocalFile(site));
        // The feed file goes to the chosen folder, the site folder itself here: only its name matters.
        const bool filenameStaysInside = !filename.isEmpty() && filename != u".." && !filename.contains(u'/');
        // The folder column plays no part in this check. With "../outside" and "e.mp3" the upload
        // above is refused, while the feed file is accepted.
        QCOMPARE(bool(publishing()->localExportDestinationPath()), filenameStaysInside);
    }

    // Without a site folder, "a" and "f" would join to a path relative to wherever the program
    // happens to run. It has to be refused, with a code of its own that differs from the one for
    // leaving the folder.
    void noExportFolder()
    {
        auto destination = NVLServerPaths::localPathInFolder(QString(), QStringLiteral("a"), QStringLiteral("f"));
        QVERIFY(!destination);
        QCOMPARE(destination.error().code(), int(NVLServerPaths::NoFolderError));
    }

    // ---- whether the feed can be published

    void canPublishFeed_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("ownServer"); // asset settings that use an incomplete own server
        QTest::addColumn<bool>("expected");
        QTest::newRow("complete") << "feed.xml"
                                  << "" << true;
        QTest::newRow("no file name") << ""
                                      << "" << false;
        // One asset that relies on an unfinished server of its own is enough to hold back the
        // whole feed, even though the feed's server is complete.
        QTest::newRow("incomplete transcript server") << "feed.xml"
                                                      << "transcript" << false;
        QTest::newRow("incomplete image server") << "feed.xml"
                                                 << "image" << false;
        QTest::newRow("incomplete enclosure server") << "feed.xml"
                                                     << "enclosure" << false;
        // The trailing plus tells the test to complete the own server too, which shows that having
        // one isn't the obstacle.
        QTest::newRow("complete own enclosure server") << "feed.xml"
                                                       << "enclosure+" << true;
    }

    void canPublishFeed()
    {
        QFETCH(QString, filename);
        QFETCH(QString, ownServer);
        QFETCH(bool, expected);
        // Without this the row that lacks a file name would get one from the title and count as
        // complete.
        m_feed->channel()->setTitle(QString());
        publishing()->setServerFilename(filename);
        completeFTPServer(publishing()->server(), QStringLiteral("https://www.example.com"));
        if (!ownServer.isEmpty()) {
            NVLFeedAssetPublishingSettings* settings =
                ownServer.startsWith(u"transcript")
                    ? static_cast<NVLFeedAssetPublishingSettings*>(publishing()->transcriptSettings())
                : ownServer.startsWith(u"image")
                    ? static_cast<NVLFeedAssetPublishingSettings*>(publishing()->imageSettings())
                    : publishing()->enclosureSettings();
            // The own server starts out incomplete, which has no effect until this setting brings
            // it into use.
            settings->setUseFeedServer(false);
            if (ownServer.endsWith(u'+')) {
                completeFTPServer(settings->server(), QStringLiteral("https://cdn.example.com"));
            }
        }
        QCOMPARE(publishing()->canPublishFeed(), expected);
    }

    // ---- future items, weblog and redirects

    void futureItemsActionWarning_data()
    {
        QTest::addColumn<qint64>("action");
        QTest::addColumn<bool>("isLocalRecord");
        QTest::addColumn<QString>("device"); // "this", "other", "none"
        QTest::addColumn<QString>("expected");
        const QString ownerOnly = QStringLiteral("Only the feed owner can change how future items are published.");
        // Nothing is scheduled, so the other computer named in this row makes no difference.
        QTest::newRow("publish at once") << qint64(0) << true << "other"
                                         << "";
        QTest::newRow("scheduled here") << qint64(2) << true << "this"
                                        << "";
        // The warning names the computer that will do the publishing, so the user knows where to
        // look.
        QTest::newRow("scheduled elsewhere")
            << qint64(2) << true << "other"
            << "Scheduled feeds will be published by “Studio Mac”. This can be changed in Publishing preferences.";
        // With no device to name there is nothing to warn about, and the function has to accept a
        // null pointer.
        QTest::newRow("scheduled, no computer named") << qint64(2) << true << "none"
                                                      << "";
        QTest::newRow("shared feed") << qint64(1) << false << "this" << ownerOnly;
        // Both texts apply and are joined by a space, the general one first.
        QTest::newRow("shared feed, scheduled")
            << qint64(2) << false << "this"
            << ownerOnly + QStringLiteral(" Shared feeds can only be automatically published by the feed owner.");
    }

    void futureItemsActionWarning()
    {
        QFETCH(qint64, action);
        QFETCH(bool, isLocalRecord);
        QFETCH(QString, device);
        QFETCH(QString, expected);
        NVLDevice* scheduling = nullptr;
        if (device != u"none") {
            // The name is the same in the "this" and "other" rows, so only the identifier can
            // decide whether a warning is given.
            scheduling = insert<NVLDevice>();
            scheduling->setName(QStringLiteral("Studio Mac"));
            scheduling->setDeviceIdentifier(device == u"this" ? NVLDevice::currentDeviceIdentifier()
                                                              : QStringLiteral("OTHER"));
        }
        // A static function that works from its three arguments alone, so the test needs neither
        // the feed nor its settings.
        QCOMPARE(NVLFeedPublishingSettings::futureItemsActionWarningMessage(action, isLocalRecord, scheduling),
                 expected);
    }

    void postingToWordPress()
    {
        // Both conditions are needed: the weblog's software and the wish to post. Each is switched
        // off once while the other is on.
        publishing()->weblog()->setSoftware(1);
        QVERIFY(!publishing()->isPostingToWordPress());
        publishing()->setPostToWeblog(true);
        QVERIFY(publishing()->isPostingToWordPress());
        publishing()->weblog()->setSoftware(0);
        // The key has no "is" in front, unlike the getter, and must give the same answer.
        QVERIFY(!publishing()->value(QStringLiteral("postingToWordPress")).toBool());
    }

    void redirectPreview_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<bool>("analytics");
        QTest::addColumn<bool>("includeScheme");
        QTest::addColumn<QString>("redirectURL");
        QTest::addColumn<QString>("webAddress");
        QTest::addColumn<QString>("expected");
        QTest::newRow("off") << false << false << false << "https://r.example/p/"
                             << "https://feeds.example.com"
                             << "";
        // Redirecting is switched on, but the analytics option takes precedence and leaves no
        // preview.
        QTest::newRow("analytics wins") << true << true << false << "https://r.example/p/"
                                        << "https://feeds.example.com"
                                        << "";
        // The web address follows the redirect address without its scheme, and an example file
        // name completes it.
        QTest::newRow("path redirect") << true << false << false << "https://r.example/p/"
                                       << "https://feeds.example.com"
                                       << "https://r.example/p/feeds.example.com/example.mp3";
        QTest::newRow("query without scheme") << true << false << false << "https://r.example/r?u="
                                              << "https://feeds.example.com"
                                              << "https://r.example/r?u=feeds.example.com/example.mp3";
        // The only row with the scheme option on; the redirect address ends in a query, where a
        // full address can be passed as a value.
        QTest::newRow("query with scheme") << true << false << true << "https://r.example/r?u="
                                           << "https://feeds.example.com"
                                           << "https://r.example/r?u=https://feeds.example.com/example.mp3";
        QTest::newRow("placeholders") << true << false << false << ""
                                      << ""
                                      << "https://redirect.example.net/www.example.com/example.mp3";
    }

    void redirectPreview()
    {
        QFETCH(bool, redirect);
        QFETCH(bool, analytics);
        QFETCH(bool, includeScheme);
        QFETCH(QString, redirectURL);
        QFETCH(QString, webAddress);
        QFETCH(QString, expected);
        m_feed->channel()->setTitle(QString());
        publishing()->setServerFilename(QStringLiteral("feed.xml"));
        publishing()->server()->setWebAddress(QUrl(webAddress));
        publishing()->setRedirectEnclosureURLs(redirect);
        publishing()->setEnablePodTracRedirects(analytics);
        publishing()->setIncludeSchemeInEnclosureRedirectURLQuery(includeScheme);
        publishing()->setEnclosureRedirectURL(QUrl(redirectURL));
        QCOMPARE(publishing()->redirectedEnclosurePreviewURLString(), expected);
    }

    // ---- observation of derived values

    void derivedValuesFollowTheirInputs()
    {
        NVLFileUpload* upload = newUpload(QStringLiteral("enclosure"));
        upload->setServerFilename(QStringLiteral("e.mp3"));
        // The checks ask for more than zero and not for an exact count, so a change may be
        // reported more than once. The counters are declared before the observations and outlive
        // them, which the captured references need.
        int fileURLChanges = 0;
        int folderURLChanges = 0;
        int feedURLChanges = 0;
        auto fileURLObservation =
            m_context->observe(upload, QStringLiteral("serverFileURL"), [&fileURLChanges] { ++fileURLChanges; });
        auto folderObservation = m_context->observe(publishing()->enclosureSettings(), QStringLiteral("folderURL"),
                                                    [&folderURLChanges] { ++folderURLChanges; });
        auto feedObservation =
            m_context->observe(publishing(), QStringLiteral("feedURL"), [&feedURLChanges] { ++feedURLChanges; });

        // This one change has to reach all three: the feed's address directly, the folder and the
        // file because the enclosures use the feed's server.
        publishing()->server()->setWebAddress(QUrl(QStringLiteral("https://cdn.example.com")));
        QVERIFY(fileURLChanges > 0);
        QVERIFY(folderURLChanges > 0);
        QVERIFY(feedURLChanges > 0);

        // Set back before each step, so a change counted earlier can't pass for the next one.
        fileURLChanges = 0;
        folderURLChanges = 0;
        // Moves the enclosures to their own server, which has no web address yet. The addresses
        // change although neither server was touched.
        publishing()->enclosureSettings()->setUseFeedServer(false);
        QVERIFY(fileURLChanges > 0);
        QVERIFY(folderURLChanges > 0);

        fileURLChanges = 0;
        // Shows that the observation follows the switch: the enclosures' own server is now the one
        // that counts.
        publishing()->enclosureSettings()->server()->setWebAddress(QUrl(QStringLiteral("https://other.example.com")));
        QVERIFY(fileURLChanges > 0);

        fileURLChanges = 0;
        // The link is the base only when the server has no web address, and here it has one. The
        // change is reported all the same, so an observer may be called although the address stays
        // as it was.
        m_feed->channel()->setLink(QUrl(QStringLiteral("https://www.example.org")));
        QVERIFY(fileURLChanges > 0);

        fileURLChanges = 0;
        publishing()->enclosureSettings()->setServerPath(QStringLiteral("media"));
        QVERIFY(fileURLChanges > 0);
    }
};

// Runs with a core application and needs no display. The moc include below belongs to it, because
// the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestUploads)
#include "tst_uploads.moc"
