/*
 * Checks a remote folder browser's rules without contacting a server. Listing entries are turned
 * into nodes with cleaned paths, and a ServerBrowserState builds its chain of parent folders and
 * its history from them. The state answers a folder change with a step, and the test plays the
 * server's part by calling listingArrived with a made-up listing. Several tests start from
 * browsing(), which sets the server, start path, home directory and first listing in that order,
 * because later rules depend on the earlier values. Slots ending in _data supply the rows for the
 * slot of the same name, and the last tests cover sorting, searching and stored sort orders.
 */
#include "connections/NVLFileListEntry.h"
#include "feedsettingscore/NVLServerFile.h"
#include "feedsettingscore/S3BucketsModel.h"
#include "feedsettingscore/ServerBrowserState.h"
#include "feedsettingscore/ServerFilesModel.h"
#include "feedsettingscore/TableSortDefaults.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UserDefaults.h"
#include "text/NVLValueTransformers.h"

#include <QGuiApplication>
#include <QTest>

namespace {

// The size of 10 goes on folders too, so that nodePaths can check that a directory node does not
// report it.
QVariantMap entry(const QString& name, const QString& type = NVLFileType::Regular, const QString& link = {})
{
    QVariantMap map{{NVLFileListEntry::FileName, name},
                    {NVLFileListEntry::FileType, type},
                    {NVLFileListEntry::FileSize, 10},
                    {NVLFileListEntry::DateCreated, QDateTime::currentDateTimeUtc()}};
    // Without a link the key is left out altogether instead of being stored as an empty string.
    if (!link.isEmpty()) {
        map.insert(NVLFileListEntry::LinkDestination, link);
    }
    return map;
}

// Keeps the order of the nodes, so one comparison checks both which folders are present and how
// they are ordered.
QStringList paths(const QList<NVLServerFile::Pointer>& nodes)
{
    QStringList result;
    for (const NVLServerFile::Pointer& node : nodes) {
        result.append(node->path());
    }
    return result;
}

// Matches the name exactly, case included, and gives null when the folder has no such child. A
// test that opens the result must therefore put the name in its listing first.
NVLServerFile::Pointer childNamed(const NVLServerFile::Pointer& folder, const QString& name)
{
    for (const NVLServerFile::Pointer& file : folder->files()) {
        if (file->filename() == name) {
            return file;
        }
    }
    return nullptr;
}

// A browse of an FTP server whose site folder is the given path, logged in at /home/u, with one
// listing of the start folder already arrived.
ServerBrowserState browsing(const QString& serverPath, bool below, const QString& listed,
                            const QList<QVariantMap>& entries, qint64 protocol = NVLServer::FTPProtocol)
{
    ServerBrowserState state;
    state.canChooseFolders = true;
    // When this is true the user may leave the configured folder, and selectedPath measures from
    // the home directory instead of from the site folder.
    state.canBrowseBelowServerPath = below;
    state.setServer({protocol, serverPath, QStringLiteral("example.com")});
    // The chain is first built from the path as configured. The listing below then replaces it
    // with the path the server reports.
    state.rebuildParentFoldersForPath(state.startPath(QString()));
    state.hasConnection = true;
    // A relative site folder such as www can be resolved to /home/u/www only once the home
    // directory is known. The S3 browse goes without one.
    if (protocol != NVLServer::AmazonS3Protocol) {
        state.setHomeDirectory(QStringLiteral("/home/u"));
    }
    // The listed path may lie deeper than the start path. With a site folder of /www and a listing
    // of /www/a, the browse stands in /www/a without having walked there.
    state.listingArrived(entries, listed);
    return state;
}

} // namespace

// The remote folder browser's rules, over the paths a hostile or odd server can report.
class TestServerBrowserRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other tests. It registers displayName and fileSize, which
    // bucketsAndSortOrder stores and reads back, but not unknownKey, which that test expects to be
    // turned down.
    void initTestCase()
    {
        NVLValueTransformers::registerValueTransformers(
            {QStringLiteral("displayName"), QStringLiteral("fileSize"), QStringLiteral("name")});
    }

    // An empty parentPath stands for a node without a parent, and an empty link for a plain
    // directory entry.
    void nodePaths_data()
    {
        QTest::addColumn<QString>("parentPath");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("path");
        QTest::newRow("root slash") << QString() << "/" << QString() << "/";
        QTest::newRow("root empty") << QString() << "" << QString() << "/";
        QTest::newRow("root relative") << QString() << "public" << QString() << "/public";
        QTest::newRow("child") << "/var/www"
                               << "a b é" << QString() << "/var/www/a b é";
        // A relative target is resolved against the folder holding the link, so the link's own
        // name, current, does not appear in the path.
        QTest::newRow("relative link") << "/var/www"
                                       << "current"
                                       << "releases/1.2"
                                       << "/var/www/releases/1.2";
        QTest::newRow("absolute link") << "/var/www"
                                       << "srv"
                                       << "/srv/site"
                                       << "/srv/site";
        // Four steps up from a folder two levels deep: the surplus steps stop at the root, which
        // leaves /etc.
        QTest::newRow("link upwards") << "/var/www"
                                      << "up"
                                      << "../../../../etc"
                                      << "/etc";
        // An absolute target ignores the parent but is still cleaned: the single dot goes, and a
        // is cancelled by the two dots after it.
        QTest::newRow("absolute link with dots") << "/var/www"
                                                 << "x"
                                                 << "/srv/./a/../b"
                                                 << "/srv/b";
        // This node ends up with the same path as its parent, so a path alone does not tell the
        // two apart.
        QTest::newRow("link to itself") << "/var/www"
                                        << "here"
                                        << "."
                                        << "/var/www";
    }
    void nodePaths()
    {
        QFETCH(QString, parentPath);
        QFETCH(QString, name);
        QFETCH(QString, link);
        NVLServerFile::Pointer parent;
        if (!parentPath.isEmpty()) {
            parent = NVLServerFile::make(parentPath, NVLFileType::Directory);
        }
        const QString type = link.isEmpty() ? NVLFileType::Directory : NVLFileType::SymbolicLink;
        const NVLServerFile::Pointer node = NVLServerFile::fromEntry(entry(name, type, link), parent);
        QTEST(node->path(), "path");
        // The parent is the very node passed in, even when a link's target lies outside that
        // folder. For the root rows both sides are null.
        QCOMPARE(node->parent(), parent);
        QVERIFY(!node->fileSize() || !node->isDirectory());
    }

    // Both paths are compared as whole components after cleaning, and a folder counts as inside
    // itself.
    void pathInside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inside");
        QTest::newRow("itself") << "/www"
                                << "/www" << true;
        QTest::newRow("trailing slash") << "/www/"
                                        << "/www" << true;
        QTest::newRow("below") << "/www/a/b"
                               << "/www" << true;
        QTest::newRow("sibling extending the name") << "/www2"
                                                    << "/www" << false;
        // Cleaning has to come before the comparison: the text starts with /www/, but the path
        // means /etc.
        QTest::newRow("dots out") << "/www/../etc"
                                  << "/www" << false;
        QTest::newRow("dots in") << "/etc/../www/x"
                                 << "/www" << true;
        // The root already ends in a slash. Adding another before comparing would look for two
        // slashes and miss /a.
        QTest::newRow("anything below root") << "/a"
                                             << "/" << true;
        QTest::newRow("relative") << "www/a"
                                  << "/www" << false;
        // An empty folder contains nothing; it is not taken to mean the root.
        QTest::newRow("empty folder") << "/www"
                                      << "" << false;
    }
    void pathInside()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QTEST(NVLServerFile::isPathInside(path, folder), "inside");
    }

    // A relative site folder is one component at first, then the absolute path the server reports,
    // root first and named after the server; hidden entries and names that are not one component go.
    void chainFollowsTheReportedPath()
    {
        ServerBrowserState state;
        state.setServer({NVLServer::FTPProtocol, QStringLiteral("public_html"), QStringLiteral("example.com")});
        const QString start = state.startPath(QString());
        QCOMPARE(start, QStringLiteral("public_html"));
        state.rebuildParentFoldersForPath(start);
        QCOMPARE(state.parentFolders().size(), 1);
        QCOMPARE(state.parentFolders().first()->displayName(), QStringLiteral("example.com"));
        // Building the chain alone records nothing. The start folder enters the history when its
        // listing arrives.
        QVERIFY(state.history().isEmpty());

        // Two of these six entries survive. The name with slashes matters most: joined to the
        // folder it would lead out of it, to /home/etc.
        state.listingArrived({entry(QStringLiteral("index.html")), entry(QStringLiteral(".htaccess")),
                              entry(QStringLiteral(".")), entry(QStringLiteral("..")),
                              entry(QStringLiteral("../../etc"), NVLFileType::Directory),
                              entry(QStringLiteral("media"), NVLFileType::Directory)},
                             QStringLiteral("/home/u/public_html"));
        // The chain runs from the current folder upwards, so first() is the folder shown and
        // last() is the root, which now carries the server's name.
        QCOMPARE(paths(state.parentFolders()), (QStringList{"/home/u/public_html", "/home/u", "/home", "/"}));
        QCOMPARE(state.parentFolders().last()->displayName(), QStringLiteral("example.com"));
        QCOMPARE(state.currentFolder(), state.parentFolders().first());
        QCOMPARE(paths(state.currentFolder()->files()),
                 (QStringList{"/home/u/public_html/index.html", "/home/u/public_html/media"}));
        QCOMPARE(state.history(), QList<NVLServerFile::Pointer>{state.currentFolder()});
        // The start path is still built on the folder as configured, public_html, and not on the
        // absolute path the server reported.
        QCOMPARE(state.startPath(QStringLiteral("media")), QStringLiteral("public_html/media"));
        // With a relative site folder there is no site root until the home directory is known, so
        // callers must handle the empty optional.
        QVERIFY(!state.siteRoot());
        state.setHomeDirectory(QStringLiteral("/home/u"));
        QCOMPARE(state.siteRoot(), std::optional<QString>(QStringLiteral("/home/u/public_html")));
    }

    void historyHoldsEachFolderOnce()
    {
        ServerBrowserState state = browsing(
            QStringLiteral("/www"), false, QStringLiteral("/www"),
            {entry(QStringLiteral("a"), NVLFileType::Directory), entry(QStringLiteral("b"), NVLFileType::Directory)});
        // Kept so that going back can be shown to return this same node, with the files it already
        // holds.
        const NVLServerFile::Pointer site = state.currentFolder();
        // Step::List means the folder's contents are still needed, and the next line delivers
        // them. ShowListed, further down, needs no such answer.
        QCOMPARE(state.setCurrentFolder(childNamed(site, QStringLiteral("a"))), ServerBrowserState::Step::List);
        state.listingArrived({entry(QStringLiteral("x"), NVLFileType::Directory)}, QStringLiteral("/www/a"));
        // The newest folder comes first, so going back moves towards the end of the list.
        QCOMPARE(paths(state.history()), (QStringList{"/www/a", "/www"}));
        QVERIFY(state.canGoBack());
        QVERIFY(!state.canGoForward());

        // Back: the listed folder shows at once, and the history is walked, not rewritten.
        QCOMPARE(state.setCurrentFolder(state.backFolder()), ServerBrowserState::Step::ShowListed);
        QCOMPARE(state.currentFolder(), site);
        QVERIFY(state.canGoForward());
        QCOMPARE(paths(state.history()), (QStringList{"/www/a", "/www"}));

        // Another folder from here drops the forward entry.
        state.setCurrentFolder(childNamed(site, QStringLiteral("b")));
        // An empty listing is still an arrived listing: b takes its place in the history although
        // it has no files.
        state.listingArrived({}, QStringLiteral("/www/b"));
        QCOMPARE(paths(state.history()), (QStringList{"/www/b", "/www"}));
        QVERIFY(!state.canGoForward());

        // Up to the site folder (a new node of the chain) and into b again: still once each.
        state.setCurrentFolder(state.parentFolder());
        // The listing has to name b again, because the next line looks it up among the files of
        // the new current node.
        state.listingArrived({entry(QStringLiteral("b"), NVLFileType::Directory)}, QStringLiteral("/www"));
        state.setCurrentFolder(childNamed(state.currentFolder(), QStringLiteral("b")));
        state.listingArrived({}, QStringLiteral("/www/b"));
        // These nodes come from fresh listings, so the history must recognise a folder by its
        // path. Comparing pointers would leave /www and /www/b in it twice.
        QCOMPARE(paths(state.history()), (QStringList{"/www/b", "/www"}));
        QCOMPARE(paths(state.parentFolders()), (QStringList{"/www/b", "/www", "/"}));
    }

    // The column listed is where the browse stands, chainEntry is the ancestor it tries to open,
    // and valid tells whether that is allowed.
    void goingUp_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<bool>("below");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("canShowParent");
        QTest::addColumn<QString>("chainEntry");
        QTest::addColumn<bool>("valid");
        const qint64 ftp = NVLServer::FTPProtocol;
        QTest::newRow("at the site folder") << ftp << "/www" << false << "/www" << false << "/" << false;
        QTest::newRow("below the site folder") << ftp << "/www" << false << "/www/a" << true << "/www" << true;
        // The site folder www resolves to /home/u/www, where the browse already stands, so /home/u
        // lies above the limit.
        QTest::newRow("relative site folder") << ftp << "www" << false << "/home/u/www" << false << "/home/u" << false;
        QTest::newRow("below a relative site folder")
            << ftp << "www" << false << "/home/u/www/a/b" << true << "/home/u/www/a" << true;
        // The folder /www2/a is not below /www, so the shared beginning of the names must not open
        // the way up.
        QTest::newRow("sibling with a longer name") << ftp << "/www" << false << "/www2/a" << false << "/www2" << false;
        // Leave to choose the site folder lifts the limit entirely: even the root, three levels
        // up, may be opened.
        QTest::newRow("choosing the site folder") << ftp << "www" << true << "/home/u/www" << true << "/" << true;
        QTest::newRow("S3") << qint64(NVLServer::AmazonS3Protocol) << "" << false << "/podcast" << true << "/" << true;
    }
    void goingUp()
    {
        QFETCH(qint64, protocol);
        QFETCH(QString, serverPath);
        QFETCH(bool, below);
        QFETCH(QString, listed);
        QFETCH(QString, chainEntry);
        ServerBrowserState state = browsing(serverPath, below, listed, {}, protocol);
        QTEST(state.canShowParent(), "canShowParent");
        NVLServerFile::Pointer ancestor;
        for (const NVLServerFile::Pointer& folder : state.parentFolders()) {
            if (folder->path() == chainEntry) {
                ancestor = folder;
            }
        }
        // Makes sure the row names a folder that is really in the chain, so that no null pointer
        // is passed on to the validation.
        QVERIFY(ancestor);
        const nvl::Result<void> valid = state.validateCurrentFolder(ancestor);
        QTEST(valid.has_value(), "valid");
        if (!valid) {
            QCOMPARE(valid.error().domain(), QStringLiteral("Server Browser"));
            QCOMPARE(valid.error().code(), 0);
            QCOMPARE(valid.error().localizedDescription(),
                     QStringLiteral("You cannot navigate above the web site's root folder."));
        }
    }

    // The expected path is relative to the site folder, or to the home directory when below is
    // true. A target outside that base keeps its absolute path.
    void selectedPath_data()
    {
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<bool>("below");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("path");
        // With nothing selected the current folder is meant. Here it equals the base, so the
        // relative path is empty.
        QTest::newRow("the site folder itself") << "public_html" << false << "/home/u/public_html"
                                                << ""
                                                << "";
        QTest::newRow("a folder below") << "public_html" << false << "/home/u/public_html"
                                        << "media"
                                        << "media";
        // The selection is /www/a/b c, and taking away the base /www leaves a/b c.
        QTest::newRow("two below") << "/www" << false << "/www/a"
                                   << "b c"
                                   << "a/b c";
        QTest::newRow("site folder below home") << "" << true << "/home/u"
                                                << "www"
                                                << "www";
        QTest::newRow("home itself") << "" << true << "/home/u"
                                     << ""
                                     << "";
        QTest::newRow("site folder outside home") << "" << true << "/srv"
                                                  << "www"
                                                  << "/srv/www";
        // The path /home/u2 starts with the text of the home directory /home/u but is not inside
        // it, so it stays absolute.
        QTest::newRow("a sibling of home's name") << "" << true << "/home"
                                                  << "u2"
                                                  << "/home/u2";
        // The link's target ../../../etc, taken from /www, ends at /etc. The target decides the
        // result, not the place where the link is listed.
        QTest::newRow("a link out of the site") << "/www" << false << "/www"
                                                << "out"
                                                << "/etc";
        // The target ./x/../a cleans to /www/a, which lies inside the site and so becomes the
        // relative path a.
        QTest::newRow("a link inside") << "/www" << false << "/www"
                                       << "in"
                                       << "a";
    }
    void selectedPath()
    {
        QFETCH(QString, serverPath);
        QFETCH(bool, below);
        QFETCH(QString, listed);
        QFETCH(QString, selected);
        const QString leaf = listed.section(u'/', -1);
        ServerBrowserState state = browsing(
            serverPath, below, listed,
            {entry(QStringLiteral("media"), NVLFileType::Directory),
             entry(QStringLiteral("b c"), NVLFileType::Directory), entry(QStringLiteral("www"), NVLFileType::Directory),
             entry(QStringLiteral("u2"), NVLFileType::Directory),
             entry(QStringLiteral("out"), NVLFileType::SymbolicLink, QStringLiteral("../../../etc")),
             entry(QStringLiteral("in"), NVLFileType::SymbolicLink, QStringLiteral("./x/../a"))});
        Q_UNUSED(leaf)
        const NVLServerFile::Pointer node = selected.isEmpty() ? nullptr : childNamed(state.currentFolder(), selected);
        // Without this check a misspelt name in a row would give null and silently test the case
        // of no selection.
        QVERIFY(selected.isEmpty() || node);
        QTEST(state.selectedPath(node), "path");
    }

    void selectionAndNewFolders()
    {
        ServerBrowserState state;
        const auto folder = NVLServerFile::make(QStringLiteral("Media"), NVLFileType::Directory);
        const auto file = NVLServerFile::make(QStringLiteral("a.mp3"), NVLFileType::Regular);
        const auto link = NVLServerFile::make(QStringLiteral("l"), NVLFileType::SymbolicLink);
        state.canChooseFolders = true;
        // A link can lead to a folder or to a file, so it is selectable in either mode.
        QVERIFY(state.isSelectable(*folder) && state.isSelectable(*link) && !state.isSelectable(*file));
        state.canChooseFolders = false;
        state.canChooseFiles = true;
        QVERIFY(!state.isSelectable(*folder) && state.isSelectable(*link) && state.isSelectable(*file));
        state.canChooseFiles = false;
        QVERIFY(!state.isSelectable(*folder) && !state.isSelectable(*file));

        ServerBrowserState browse =
            browsing(QStringLiteral("/www"), false, QStringLiteral("/www"),
                     {entry(QStringLiteral("Media"), NVLFileType::Directory), entry(QStringLiteral("notes.txt"))});
        // The lookup ignores case, so media is found as Media, and the node tells whether the name
        // is taken by a folder or by a file.
        QVERIFY(browse.existingFileNamed(QStringLiteral("media"))->isDirectory());
        QVERIFY(!browse.existingFileNamed(QStringLiteral("NOTES.TXT"))->isDirectory());
        QVERIFY(!browse.existingFileNamed(QStringLiteral("new")));
        QCOMPARE(browse.pathForNewFolder(QStringLiteral("new")), QStringLiteral("/www/new"));
        // The two dot names and a/b would name a folder other than a direct child of the current
        // one. The list also holds an empty name and one with a control character.
        for (const QString& bad :
             {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\tb")}) {
            QVERIFY2(ServerBrowserState::refusalOfNewFolderName(bad), qPrintable(bad));
        }
        QVERIFY(!ServerBrowserState::refusalOfNewFolderName(QStringLiteral("Épisodes 2")));
    }

    // Sorting and searching happen in the proxy, while the flags and colours come from the source
    // model, which keeps its own row order.
    void listSortsAndSearches()
    {
        ServerFilesModel model;
        ServerFilesProxyModel proxy;
        proxy.setSourceModel(&model);
        // The sort is requested while the model is still empty, so the rows that arrive later have
        // to be put in order by the proxy itself.
        proxy.sort(ServerFilesModel::NameColumn);
        const auto parent = NVLServerFile::make(QStringLiteral("/"), NVLFileType::Directory);
        QList<NVLServerFile::Pointer> files;
        for (const QString& name : {QStringLiteral("File 10"), QStringLiteral("File 2"), QStringLiteral("Episode.MP3"),
                                    QStringLiteral("Café"), QStringLiteral("file 1")}) {
            files.append(NVLServerFile::fromEntry(entry(name), parent));
        }
        model.setFiles(files);
        QStringList shown;
        for (int row = 0; row < proxy.rowCount(); ++row) {
            shown.append(proxy.index(row, 0).data().toString());
        }
        // Numbers inside names compare by value and case is ignored: file 1, File 2, File 10. A
        // plain text comparison would put File 10 before File 2.
        QCOMPARE(shown, (QStringList{"Café", "Episode.MP3", "file 1", "File 2", "File 10"}));
        proxy.setSearch(QStringLiteral("mp3"));
        QCOMPARE(proxy.rowCount(), 1);
        // The search ignores accents as well as case, so CAFE finds Café.
        proxy.setSearch(QStringLiteral("CAFE"));
        QCOMPARE(proxy.rowCount(), 1);
        QCOMPARE(proxy.index(0, 0).data().toString(), QStringLiteral("Café"));
        proxy.setSearch(QString());
        QCOMPARE(proxy.rowCount(), 5);

        // Rows the rule refuses are greyed and cannot be selected.
        model.setSelectable([](const NVLServerFile& file) { return file.isDirectory(); });
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable));
        QVERIFY(model.data(model.index(0, 0), Qt::ForegroundRole).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    }

    void bucketsAndSortOrder()
    {
        S3BucketsModel buckets;
        // The names arrive unsorted and in mixed case. A case-sensitive sort would put Podcast
        // first, because capitals come before small letters.
        buckets.setBuckets({{{"name", "bucket10"}}, {{"name", "Podcast"}}, {{"name", "bucket2"}}});
        QStringList names;
        for (const S3BucketsModel::Bucket& bucket : buckets.buckets()) {
            names.append(bucket.name);
        }
        QCOMPARE(names, (QStringList{"bucket2", "bucket10", "Podcast"}));
        // The row counts in the sorted list: bucket10 was given first but stands second, at row 1.
        QCOMPARE(buckets.rowOfBucketNamed(QStringLiteral("bucket10")), 1);
        QVERIFY(S3BucketsModel::isUsableBucketName(QStringLiteral("bucket-10.media")));
        // A capital letter makes a name unusable, yet setBuckets still lists such a bucket, as the
        // names above show.
        QVERIFY(!S3BucketsModel::isUsableBucketName(QStringLiteral("Podcast")));

        const QString key = QStringLiteral("TestSortDescriptors");
        // A value left under this key would be read in place of the fallback, so the first read
        // has to start from nothing.
        nvl::UserDefaults::standardUserDefaults().remove(key);
        TableSortDefaults::Order order = TableSortDefaults::read(key, {QStringLiteral("displayName")});
        QCOMPARE(order.key, QStringLiteral("displayName"));
        // Reading is not free of side effects: with nothing stored, read() also writes an order
        // under the key.
        QVERIFY(!nvl::UserDefaults::standardUserDefaults().value(key).toByteArray().isEmpty());
        TableSortDefaults::write(key, {QStringLiteral("fileSize"), false});
        // The stored order wins over the fallback, and its descending direction survives the round
        // trip.
        order = TableSortDefaults::read(key, {QStringLiteral("displayName")});
        QCOMPARE(order.key, QStringLiteral("fileSize"));
        QVERIFY(!order.ascending);
        // A key the transformer does not know is never taken from the defaults.
        TableSortDefaults::write(key, {QStringLiteral("unknownKey"), true});
        QCOMPARE(TableSortDefaults::read(key, {QStringLiteral("displayName")}).key, QStringLiteral("displayName"));
    }
};

// A GUI application is started here, not a bare core one, because listSortsAndSearches asks the
// model for icons.
QTEST_MAIN(TestServerBrowserRules)
#include "tst_serverbrowserrules.moc"
