// The new-feed sheet's and download sheet's rules without a display: what each kind sets on a new
// feed, the sheet's codes in both modes, where a made feed goes, what the clipboard pre-fills, the
// chooser's model, and the help pages' look-up.

#include "../../model/LibraryTestFixture.h"

#include "appcore/AppResources.h"
#include "appcore/HelpBook.h"
#include "appcore/LibraryWindowCommands.h"
#include "feedsettingscore/CloudServiceName.h"
#include "feedsettingscore/DownloadFeedAddress.h"
#include "feedsettingscore/NewFeedKinds.h"
#include "feedsettingscore/NewFeedSheetRules.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using NewFeedSheetRules::Action;

// Covers the rules behind the new-feed and download sheets by calling them directly, with no
// window. QTest pairs each slot ending in _data with the slot of the same name and runs that one
// once per row. The slots share no data: init() opens the store before every run and cleanup()
// closes it, so feeds made in one run are not counted on in the next. Tests that need model
// objects make them in m_context through newFeed() or insertNewObject().
class NewFeedRulesTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    // Set up once in initTestCase() and then handed to openStore() before every test, so it has to
    // outlive each store opened from it.
    LibraryTestFixture m_fixture;

    // Makes a named feed in the open store's context and appends it to the folder. With a null
    // folder the feed stays outside any folder, which is enough for tests that look only at its
    // settings.
    NVLFeed* newFeed(const QString& name, NVLFolder* folder)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->setName(name);
        // The child count is the index just past the last child, so feeds land in the order of the
        // calls; insertionPoint() builds its expected indexes on that. A refused insert ends the
        // run through qFatal, because QVERIFY returns no value and so cannot be used in a function
        // that returns a pointer.
        if (folder && !folder->insertChild(feed, folder->orderedChildren().size())) {
            qFatal("Cannot put the feed in its folder");
        }
        return feed;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    void init() { QVERIFY(openStore(m_fixture)); }
    void cleanup() { closeStore(); }

    void kindsSetUpTheirFeeds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("feedType");
        QTest::addColumn<bool>("podcasts");
        QTest::addColumn<bool>("spotify");
        QTest::addColumn<bool>("podcastIndex");
        QTest::addColumn<bool>("sparkle");
        // The value -1 means that the kind has no podcast attributes, so the test must not count
        // categories for that row.
        QTest::addColumn<int>("podcastCategories");
        QTest::newRow("standard") << NewFeedKinds::StandardRSS << qint64(0) << false << false << false << false << -1;
        QTest::newRow("podcast") << NewFeedKinds::ApplePodcast << qint64(1) << true << true << true << false << 1;
        QTest::newRow("appcast") << NewFeedKinds::SparkleAppcast << qint64(2) << false << false << false << true << -1;
    }

    void kindsSetUpTheirFeeds()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, feedType);
        QFETCH(bool, podcasts);
        QFETCH(bool, spotify);
        QFETCH(bool, podcastIndex);
        QFETCH(bool, sparkle);
        QFETCH(int, podcastCategories);
        NVLFeed* feed = newFeed(QStringLiteral("New"), nullptr);
        // The feed is made without a folder and with default settings, so what is compared below
        // comes from prepareFeed() or from the model's defaults. Mode 3 is expected for all three
        // kinds, which is why it has no column.
        QVERIFY(NewFeedKinds::prepareFeed(feed, kind));
        const NVLFeedSettings* settings = feed->settings();
        QCOMPARE(settings->itemEditingMode(), qint64(3));
        QCOMPARE(settings->feedType(), feedType);
        QCOMPARE(settings->usePodcastsExtension(), podcasts);
        QCOMPARE(settings->useSpotifyExtension(), spotify);
        QCOMPARE(settings->usePodcastIndexExtension(), podcastIndex);
        QCOMPARE(settings->useSparkleExtension(), sparkle);
        // The extensions' objects come with their switches.
        QCOMPARE(feed->podcastAttributes() != nullptr, podcasts);
        QCOMPARE(settings->sparkleSettings() != nullptr, sparkle);
        // The check above has shown podcastAttributes() to be null for the rows with -1, so this
        // guard also keeps the next line from going through a null pointer.
        if (podcastCategories >= 0) {
            QCOMPARE(feed->podcastAttributes()->categories().size(), qsizetype(podcastCategories));
        }
        // An unknown kind has to be reported by the return value, so callers can tell it from a
        // feed that was set up.
        QVERIFY(!NewFeedKinds::prepareFeed(newFeed(QStringLiteral("Other"), nullptr), QStringLiteral("NoSuchKind")));
    }

    void chooserOffersTheKindsItCanMake()
    {
        QCOMPARE(NewFeedKinds::kinds().size(), qsizetype(3));
        QVERIFY(NewFeedKinds::canChoose(NewFeedKinds::StandardRSS));
        QVERIFY(NewFeedKinds::canChoose(NewFeedKinds::SparkleAppcast));
        QVERIFY(NewFeedKinds::canChoose(NewFeedKinds::ApplePodcast));
        // An empty kind, which is what a chooser without a selection would hand over, must not be
        // choosable.
        QVERIFY(!NewFeedKinds::canChoose({}));
        AppResources::ensureLoaded();
        FeedKindListModel model;
        // In QtTest mode the tester reports a broken model rule, such as a wrong parent or row
        // count, as a failure of this test. It stays attached to the model until the end of the
        // function.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        const QModelIndex podcast = model.indexOfKind(NewFeedKinds::ApplePodcast);
        QVERIFY(model.flags(podcast) & Qt::ItemIsEnabled);
        // A kind that can be chosen gives no tooltip at all: the role returns an invalid QVariant,
        // not an empty string.
        QVERIFY(!podcast.data(Qt::ToolTipRole).isValid());
        const QModelIndex standard = model.indexOfKind(NewFeedKinds::StandardRSS);
        QVERIFY(model.flags(standard) & Qt::ItemIsSelectable);
        QCOMPARE(standard.data().toString(), QStringLiteral("Standard"));
        QVERIFY(!standard.data(Qt::DecorationRole).value<QIcon>().isNull());
        // A look-up that fails gives an invalid index, not the first row, so an unknown kind
        // cannot select a tile by mistake.
        QVERIFY(!model.indexOfKind(QStringLiteral("NoSuchKind")).isValid());
    }

    void sheetCodesInBothModes_data()
    {
        // The action travels as an int and is cast back to Action in the test.
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("defaultLibrary");
        // Fills one row in the order of the columns. An older library in the default place is
        // assumed unless the row says otherwise, since only ImportDefaultLegacyLibrary is expected
        // to depend on it.
        const auto row = [](const char* name, Action action, bool firstRun, bool offered, bool enabled, int code,
                            bool defaultLibrary = true) {
            QTest::newRow(name) << int(action) << firstRun << offered << enabled << code << defaultLibrary;
        };
        row("cancel", Action::Cancel, false, true, true, 0);
        // Quit shares code 0 with Cancel. The two are never offered together: Cancel belongs to
        // the normal sheet and Quit to the first run, so the mode tells what a 0 means.
        row("quit, normal", Action::Quit, false, false, false, 0);
        row("import, normal", Action::ImportFile, false, false, false, 1001);
        row("download, normal", Action::DownloadFeed, false, false, false, 1002);
        row("cancel, first run", Action::Cancel, true, false, false, 0);
        row("quit, first run", Action::Quit, true, true, true, 0);
        row("import, first run", Action::ImportFile, true, true, true, 1001);
        row("download, first run", Action::DownloadFeed, true, true, true, 1002);
        row("default older library, first run", Action::ImportDefaultLegacyLibrary, true, true, true, 1003);
        // The one row that is offered but not enabled: the choice stays in view in the first run,
        // greyed out, when there is no library to import. The next-but-one row shows that choosing
        // a folder by hand does not need the default library.
        row("no default older library, first run", Action::ImportDefaultLegacyLibrary, true, true, false, 1003, false);
        row("default older library, normal", Action::ImportDefaultLegacyLibrary, false, false, false, 1003);
        row("older library, first run", Action::ImportLegacyLibrary, true, true, true, 1004, false);
        row("older library, normal", Action::ImportLegacyLibrary, false, false, false, 1004);
    }

    void sheetCodesInBothModes()
    {
        QFETCH(int, action);
        QFETCH(bool, firstRun);
        QFETCH(bool, offered);
        QFETCH(bool, enabled);
        QFETCH(int, code);
        QFETCH(bool, defaultLibrary);
        const NewFeedSheetRules::ActionState state =
            NewFeedSheetRules::actionState(Action(action), firstRun, defaultLibrary);
        QCOMPARE(state.offered, offered);
        QCOMPARE(state.enabled, enabled);
        // A disabled choice that shows says why.
        QCOMPARE(state.offered && !state.enabled, !state.reason.isEmpty());
        // The code belongs to the action alone, so it is compared for every row, also where the
        // action is not offered in that mode.
        QCOMPARE(int(NewFeedSheetRules::codeForAction(Action(action))), code);
        // The window's reading of the first run's codes.
        using LibraryWindowCommands::FirstRunAction;
        // Only codes that a first-run sheet can end with are read back. Without this condition the
        // row "cancel, first run" would also pass its 0 on, although Cancel is not a choice there.
        if (firstRun && offered) {
            const QHash<int, FirstRunAction> expected{{0, FirstRunAction::Quit},
                                                      {1001, FirstRunAction::ImportFile},
                                                      {1002, FirstRunAction::DownloadFeed},
                                                      {1003, FirstRunAction::ImportDefaultLegacyLibrary},
                                                      {1004, FirstRunAction::ImportLegacyLibrary}};
            QCOMPARE(LibraryWindowCommands::firstRunAction(code), expected.value(code));
        }
    }

    void libraryWatchEndsOnlyAFirstRunThatShows()
    {
        // The watch fires only when both flags are true and the count is above zero. Each of the
        // three lines below changes one of these and must stop it.
        QVERIFY(NewFeedSheetRules::libraryGainedFeeds(true, true, 1));
        QVERIFY(!NewFeedSheetRules::libraryGainedFeeds(true, true, 0));
        QVERIFY(!NewFeedSheetRules::libraryGainedFeeds(true, false, 1));
        QVERIFY(!NewFeedSheetRules::libraryGainedFeeds(false, true, 1));
        // Code 1005 ends the sheet because feeds have already arrived, so the window has nothing
        // left to do. Code 1 means that a feed was created and still has to be put in its place.
        QCOMPARE(LibraryWindowCommands::firstRunAction(1005), LibraryWindowCommands::FirstRunAction::Nothing);
        QCOMPARE(LibraryWindowCommands::firstRunAction(1), LibraryWindowCommands::FirstRunAction::InsertCreatedFeed);
    }

    void insertionPoint()
    {
        auto* library = m_context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
        NVLFolder* root = library->rootFolder();
        NVLFeed* top = newFeed(QStringLiteral("Top"), root);
        auto* folder = m_context->insertNewObject<NVLFolder>(NVLFolder::entityName());
        // The root now holds Top at 0 and this folder at 1, and Last follows at 2. Inside the
        // folder First is at 0 and Second at 1.
        QVERIFY(root->insertChild(folder, 1));
        NVLFeed* first = newFeed(QStringLiteral("First"), folder);
        newFeed(QStringLiteral("Second"), folder);
        NVLFeed* last = newFeed(QStringLiteral("Last"), root);
        struct Case {
            const char* name;
            NVLFolder* currentFolder;
            NVLFeed* selectedFeed;
            NVLFolder* folder;
            qsizetype index;
        };
        // A new feed goes right after the selected feed if that feed is in the current folder:
        // First is at 0, which gives 1, and Last is at 2 in the root, which gives 3. A selected
        // feed from elsewhere is ignored and the index is 0, the top of the folder. Without a
        // current folder the root takes its place.
        const QList<Case> cases{
            {"feed in a folder", folder, first, folder, 1},
            {"a folder, the selected feed elsewhere", folder, top, folder, 0},
            {"a folder and no feed", folder, nullptr, folder, 0},
            {"nothing selected", nullptr, nullptr, root, 0},
            {"the root's first feed", root, top, root, 1},
            {"the root's last feed", root, last, root, 3},
        };
        for (const Case& test : cases) {
            const LibraryWindowCommands::InsertionPoint point =
                LibraryWindowCommands::insertionPoint(test.currentFolder, test.selectedFeed, root);
            // The cases run in a plain loop, not as QTest rows, so the name is passed on to tell
            // which one failed.
            QVERIFY2(point.folder == test.folder, test.name);
            QVERIFY2(point.index == test.index, test.name);
        }
    }

    void downloadPrefill_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("expected");
        const QList<QUrl> none;
        QTest::newRow("URL object") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/feed.xml"))} << QString()
                                    << QUrl(QStringLiteral("https://example.com/feed.xml"));
        // When the clipboard holds both, the URL object wins over the text, although the text is a
        // valid web address too.
        QTest::newRow("URL object before text")
            << QList<QUrl>{QUrl(QStringLiteral("http://example.com/a.rss"))} << QStringLiteral("https://other.org/")
            << QUrl(QStringLiteral("http://example.com/a.rss"));
        // A feed: address is refused as a URL object but accepted as text further down, where it
        // is rewritten to http:. A file URL is refused in the same way.
        QTest::newRow("feed URL object") << QList<QUrl>{QUrl(QStringLiteral("feed://example.com/feed.xml"))}
                                         << QString() << QUrl();
        QTest::newRow("file URL object") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/feed.xml"))}
                                         << QString() << QUrl();
        QTest::newRow("text") << none << QStringLiteral("https://example.com/podcast")
                              << QUrl(QStringLiteral("https://example.com/podcast"));
        QTest::newRow("text with spaces around") << none << QStringLiteral("  https://example.com/x.xml\n")
                                                 << QUrl(QStringLiteral("https://example.com/x.xml"));
        QTest::newRow("www. text") << none << QStringLiteral("www.example.com/feed")
                                   << QUrl(QStringLiteral("http://www.example.com/feed"));
        QTest::newRow("feed: text") << none << QStringLiteral("feed://example.com/rss")
                                    << QUrl(QStringLiteral("http://example.com/rss"));
        QTest::newRow("pcast: text") << none << QStringLiteral("pcast://example.com/show.xml")
                                     << QUrl(QStringLiteral("http://example.com/show.xml"));
        QTest::newRow("itpc: text") << none << QStringLiteral("itpc://example.com/show.xml")
                                    << QUrl(QStringLiteral("http://example.com/show.xml"));
        // The scheme decides: javascript: and ftp: both give an empty URL, so neither ends up in
        // the sheet's address field.
        QTest::newRow("javascript: text") << none << QStringLiteral("javascript:alert(1)") << QUrl();
        QTest::newRow("javascript URL object")
            << QList<QUrl>{QUrl(QStringLiteral("javascript:alert(1)"))} << QString() << QUrl();
        QTest::newRow("ftp text") << none << QStringLiteral("ftp://example.com/feed.xml") << QUrl();
        QTest::newRow("prose") << none << QStringLiteral("the harbour notes feed") << QUrl();
        QTest::newRow("nothing") << none << QString() << QUrl();
    }

    void downloadPrefill()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QUrl, expected);
        QMimeData mimeData;
        // Each format is set only when the row has something for it, so the row "nothing" passes
        // mime data with no formats at all.
        if (!urls.isEmpty()) {
            mimeData.setUrls(urls);
        }
        if (!text.isEmpty()) {
            mimeData.setText(text);
        }
        QCOMPARE(DownloadFeedAddress::prefilledURL(mimeData), expected);
    }

    void applePodcastsPages()
    {
        QVERIFY(DownloadFeedAddress::isApplePodcastsPageURL(
            QUrl(QStringLiteral("https://podcasts.apple.com/us/podcast/the-harbour-hour/id123456789"))));
        // Without a "podcast" component it is a page like any other.
        QVERIFY(!DownloadFeedAddress::isApplePodcastsPageURL(
            QUrl(QStringLiteral("https://podcasts.apple.com/us/channel/harbour/id1"))));
        // The host has to match as a whole. This one merely begins with the right name and belongs
        // to another domain.
        QVERIFY(!DownloadFeedAddress::isApplePodcastsPageURL(
            QUrl(QStringLiteral("https://podcasts.apple.com.example.org/us/podcast/x/id1"))));
        QVERIFY(
            !DownloadFeedAddress::isApplePodcastsPageURL(QUrl(QStringLiteral("https://example.org/podcast/x/id1"))));
    }

    void helpPages()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile page(folder.filePath(QStringLiteral("newfeed.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html></html>");
        // Closing writes the buffered bytes to disk before the look-up searches the folder.
        page.close();
        // The expected path is canonical because a temporary folder may be reached through a
        // symbolic link, and the plain path would then differ from the resolved one.
        QCOMPARE(HelpBook::pageURL(QStringLiteral("newfeed"), {folder.path()}).toLocalFile(),
                 QFileInfo(page).canonicalFilePath());
        // A page that does not exist gives an empty URL, not a path to a missing file.
        QVERIFY(HelpBook::pageURL(QStringLiteral("publishing"), {folder.path()}).isEmpty());
        // Nothing outside the help folder is reached through an anchor.
        QVERIFY(HelpBook::pageURL(QStringLiteral("../newfeed"), {folder.path() + QStringLiteral("/sub")}).isEmpty());
        // The pages of this build are found for every anchor the sheets open.
        for (const QString& anchor :
             {QStringLiteral("newfeed"), QStringLiteral("newappcast"), QStringLiteral("publishing")}) {
            // Called without a folder list, pageURL() searches its default places, so this fails
            // if a help page is not where the built program looks for it.
            QVERIFY2(!HelpBook::pageURL(anchor).isEmpty(), qPrintable(anchor));
        }
    }

    void cloudServiceName()
    {
        // Only the service's name is exchanged; the words around it and the ellipsis stay. A text
        // without the name comes back unchanged.
        QCOMPARE(withCloudServiceName(QStringLiteral("Fetching changes from iCloud…")),
                 QStringLiteral("Fetching changes from Cloud Sync…"));
        QCOMPARE(withCloudServiceName(QStringLiteral("Downloading")), QStringLiteral("Downloading"));
    }
};

// The class is defined in a .cpp file, so the code that moc writes for it has to be included after
// it.
QTEST_MAIN(NewFeedRulesTest)
#include "tst_newfeedrules.moc"
