/*
 * Imports libraries of the older application and compares the result with the current model, the
 * store and the keychain. init() gives every run its own folder, SQLite store, main-queue context,
 * saved Library object and in-memory keychain. The older libraries are written by writePackage()
 * or inline, by a Python generator, or by an optional GNUstep archiver. Tests load them with
 * NVLLegacyLibraryManager to look at the older objects, run NVLLegacyLibraryImportOperation to
 * look at the imported ones, or do both; a Delegate answers and records the operation's questions.
 */
#include "LegacyLibraryWriter.h"

#include "legacyimport/NVLLegacyLibraryFirstRunImport.h"
#include "legacyimport/NVLLegacyLibraryImportOperation.h"
#include "legacyimport/NVLLegacyLibraryManager.h"
#include "library/NVLLibraryManager.h"

#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastItemDefaultValues.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebDAVServerSettings.h"
#include "model/weblog/NVLWeblog.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/plist/ArchivedObject.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/PropertyListUID.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include "text/ColorExtensions.h"
#include "text/NVLEditorTheme.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace nvl;
using namespace LegacyLibraryWriter;

namespace {

// Decodes as UTF-8 because some expected texts, such as "Saving…", hold characters outside ASCII.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Answers the import's questions with preset values and records each one before it answers, so a
// refused question is counted too. An empty list therefore proves that nothing was asked. The
// operation gets a plain pointer, so the object has to outlive the run.
class Delegate final : public NVLLegacyLibraryImportDelegate {
public:
    bool allowAccessOutsideLibrary(const QUrl& url, bool isFolder) override
    {
        (isFolder ? folders : files).append(url.toLocalFile());
        return allow;
    }
    bool continueWithoutMissingFeed(const QString& name) override
    {
        missingFeeds.append(name);
        return continueAfterMissing;
    }

    // One answer for files and folders alike; the lists below tell which kind was asked about.
    bool allow = true;
    bool continueAfterMissing = true;
    QStringList files;
    QStringList folders;
    QStringList missingFeeds;
};

// Looks at direct children only, and the first one with the name decides: if it is not a T the
// result is null, even when a later child of that name would fit. Null thus means either absent or
// of another type. The folder itself must not be null.
template <class T>
T* childNamed(NVLFolder* folder, const QString& name)
{
    for (NVLFolderItem* child : folder->children()) {
        if (child->name() == name) {
            return dynamic_cast<T*>(child);
        }
    }
    return nullptr;
}

// The feeds of the folder and of every folder inside it.
QList<NVLFeed*> allFeeds(NVLFolder* folder)
{
    // Goes depth first in child order, with the feeds of an inner folder placed where that folder
    // stands. A root holding a folder with feed X, then feed Y, gives X, Y.
    QList<NVLFeed*> feeds;
    for (NVLFolderItem* child : folder->children()) {
        if (auto* feed = dynamic_cast<NVLFeed*>(child)) {
            feeds.append(feed);
        } else if (auto* inner = dynamic_cast<NVLFolder*>(child)) {
            feeds.append(allFeeds(inner));
        }
    }
    return feeds;
}

} // namespace

// Holds the fixture and the helpers that the test functions share. The directory, the model and
// the run number last for the whole class, while the store, context, library and keychain are
// replaced by init() before every test function and every data row.
class TestLegacyImport final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    std::shared_ptr<ManagedObjectModel> m_model;
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;
    // Belongs to m_context and must not be used once that context has been reset.
    NVLLibrary* m_library = nullptr;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    // Counts up before every run and is never set back, so no two runs share a folder or a
    // database file.
    int m_number = 0;
    // The folder "case-N/older" of the current run. The extra level leaves room for files that are
    // outside the older library but still inside the temporary directory: "../outside-N" is a
    // sibling of "older".
    QString m_root;

    // Joins without normalizing, so a name may begin with "../". In run 3,
    // path("../outside-3/ep2.mp3") names a file in case-3/outside-3, beside m_root and not in it.
    QString path(const QString& name) const { return QDir(m_root).filePath(name); }

    // A package library of two folders (B inside A) and four feeds, with servers of every
    // protocol, two weblogs, ping services, a template and pending uploads.
    QString writePackage()
    {
        // The package and the "Feeds" folder are siblings in m_root, which is where the import
        // looks for the feed files.
        const QString package = path(S("Nivolo Library.nvlibrary"));
        const QString feeds = path(S("Feeds"));
        QDir().mkpath(path(S("site")));
        // Two upload files with different standing: ep1.mp3 lies below the folder that holds the
        // package, ep2.mp3 outside it. Only the second may lead to a question during the import.
        writeFile(path(S("media/ep1.mp3")), "1");
        writeFile(path(S("../outside-%1/ep2.mp3").arg(m_number)), "2");
        // Takes the protocol's own values by value and adds what all servers share, so the entries
        // below list just their differences. Every server names f1 in its inverse list, whichever
        // feeds really refer to it.
        auto server = [](const char* identifier, int protocol, QVariantMap values) {
            values.insert(S("libraryObjectIdentifier"), S(identifier));
            values.insert(S("protocol"), protocol);
            values.insert(S("userName"), S("user-") + S(identifier));
            values.insert(S("savePassword"), true);
            values.insert(S("webAddress"), url(S("https://www.example.com/") + S(identifier) + S("/")));
            values.insert(S("inverse.feeds.feedAttributes.server"), QVariantList{S("f1")});
            return values;
        };
        // One server for each protocol number from 0 to 7. Those with 3 and 7 carry nothing beyond
        // the shared values and are expected to be gone after loading, which leaves s0, s1, s2,
        // s4, s5 and s6.
        const QVariantList servers = {
            server("s0", 0,
                   {{S("address"), S("ftp.example.com")},
                    {S("port"), 2121},
                    {S("useEPSV"), true},
                    {S("usePassiveMode"), true},
                    {S("path"), S("/www")}}),
            server("s1", 1,
                   {{S("address"), S("sftp.example.com")},
                    {S("privateKeyFile"), S("/keys/id_ed25519")},
                    {S("keysPassphrase"), S("older-passphrase")},
                    {S("saveKeysPassphrase"), true},
                    {S("usePasswordlessSSH"), true}}),
            server("s2", 2, {{S("address"), S("ftps.example.com")}, {S("verifyPeerCertificate"), true}}),
            server("s3", 3, {}),
            server("s4", 4, {{S("path"), path(S("site"))}}),
            server("s5", 5,
                   {{S("bucket"), S("bucket-one")},
                    {S("generateSecureURLs"), true},
                    {S("customURL"), url(S("https://cdn.example.com/"))}}),
            server("s6", 6, {{S("addressURL"), url(S("https://dav.example.com/feeds/"))}}),
            server("s7", 7, {})};
        // The second weblog has only an identifier and protocol 3, and loading is expected to drop
        // it: packageLoadsEveryObjectKind() finds one weblog.
        const QVariantList weblogs = {QVariantMap{{S("libraryObjectIdentifier"), S("w1")},
                                                  {S("weblogProtocol"), 1},
                                                  {S("weblogSoftware"), 4},
                                                  {S("name"), S("Blog")},
                                                  {S("blogID"), S("7")},
                                                  {S("userName"), S("writer")},
                                                  {S("endpointURL"), url(S("https://blog.example.com/xmlrpc.php"))},
                                                  {S("siteURL"), url(S("https://blog.example.com/"))}},
                                      QVariantMap{{
                                                      S("libraryObjectIdentifier"),
                                                      S("w2"),
                                                  },
                                                  {S("weblogProtocol"), 3}}};
        // Listed as p1, p2, while the feed f1 refers to them as p2, "missing", p1. The imported
        // order has to follow the feed, not this list.
        const QVariantList pingServices = {QVariantMap{{S("libraryObjectIdentifier"), S("p1")},
                                                       {S("name"), S("One")},
                                                       {S("url"), url(S("https://ping.example.com/one"))},
                                                       {S("methodName"), S("weblogUpdates.ping")}},
                                           QVariantMap{{S("libraryObjectIdentifier"), S("p2")},
                                                       {S("name"), S("Two")},
                                                       {S("url"), url(S("https://ping.example.com/two"))},
                                                       {S("methodName"), S("weblogUpdates.extendedPing")}}};
        // The template's values are expected on the feed that uses it: after the import,
        // verifyFullImport() reads them from the view settings and default values of f1. The
        // nested dictionaries use the older key names and numbers, for example episodeType 1,
        // which must arrive as "trailer".
        const QVariantList templates = {QVariantMap{
            {S("libraryObjectIdentifier"), S("t1")},
            {S("name"), S("Podcast")},
            {S("inverse.feeds"), QVariantList{S("f1")}},
            {S("iTunesViewSettings"), QVariantMap{{S("iTunesAuthor"), true}, {S("iTunesSubtitle"), true}}},
            {S("itemDefaultValues"), QVariantMap{{S("episodeType"), 1}, {S("source"), S("The Source")}}},
            {S("iTunesDefaultValues"), QVariantMap{{S("explicitFlag"), 2}}},
            {S("sparkleViewSettings"), QVariantMap{{S("SparkleDSASignature"), true}, {S("SparkleSignature"), false}}}}};

        // The feed that exercises most of the mapping. Its name is the null escape, so it has to
        // be called by its title, "First". Images go to a server other than the feed's, enclosures
        // to the same one. Of its three items, g1 has an upload inside the library's folder, g2
        // one outside, and g3 one that is not marked for the next publish and whose file does not
        // exist.
        const PackageFeed f1{
            S("f1"),
            S("First"),
            {{S("filename"), S("first.xml")},
             {S("name"), S("$NVNULL$")},
             {S("server"), S("s0")},
             {S("serverPath"), S("podcast")},
             {S("serverFilename"), S("feed.xml")},
             {S("imagesServer"), S("s5")},
             {S("imagesPath"), S("images")},
             {S("enclosuresServer"), S("s0")},
             {S("enclosuresPath"), S("media")},
             {S("weblog"), S("w1")},
             {S("pingServices"), QVariantList{S("p2"), S("missing"), S("p1")}},
             {S("itemTemplate"), S("t1")},
             {S("editorTextFormat"), 0},
             {S("limitNumberOfItems"), true},
             {S("maxNumberOfItems"), 7},
             {S("publishFutureItemsAction"), 2},
             {S("enablePodTrac"), true},
             {S("showPublishConfirmation"), true},
             {S("postPublishingScriptURL"), url(QUrl::fromLocalFile(S("/scripts/after.sh")).toString())},
             {S("sparkleSettings"), QVariantMap{{S("frameworkVersion"), 3},
                                                {S("automaticallyGenerateEdDSASignatures"), true},
                                                {S("privateDSAKeyFilePath"), S("/keys/dsa_priv.pem")}}}},
            {QVariantMap{{S("itemGUID"), S("g1")},
                         {S("enclosureUpload"), QVariantMap{{S("uploadNextTime"), true},
                                                            {S("lastKnownFilename"), path(S("media/ep1.mp3"))},
                                                            {S("server"), S("s0")}}}},
             QVariantMap{{S("itemGUID"), S("g2")},
                         {S("enclosureUpload"),
                          QVariantMap{{S("uploadNextTime"), true},
                                      {S("lastKnownFilename"), path(S("../outside-%1/ep2.mp3").arg(m_number))}}}},
             QVariantMap{{S("itemGUID"), S("g3")},
                         {S("enclosureUpload"), QVariantMap{{S("uploadNextTime"), false},
                                                            {S("lastKnownFilename"), S("/nowhere/never.mp3")}}}}},
            {S("g1"), S("g2"), S("g3")}};
        // Has both a title and a name of its own; in the package form the name, "Second Named",
        // wins over "Second".
        const PackageFeed f2{S("f2"),
                             S("Second"),
                             {{S("filename"), S("second.xml")}, {S("server"), S("s1")}, {S("name"), S("Second Named")}},
                             {},
                             {S("a")}};
        // Publishes to the local folder server s4 and sends its images to that same server, so the
        // images path must stay a server path. Its enclosures go to the WebDAV server s6.
        const PackageFeed f3{S("f3"),
                             S("Third"),
                             {{S("filename"), S("third.xml")},
                              {S("server"), S("s4")},
                              {S("serverPath"), S("feeds")},
                              {S("imagesServer"), S("s4")},
                              {S("imagesPath"), S("img/big")},
                              {S("enclosuresServer"), S("s6")}},
                             {},
                             {S("b")}};
        // The reverse of the third feed: the feed goes to a remote server and only the enclosures
        // to the local folder s4, so "e/f" has to become a real folder below that server's path.
        const PackageFeed f4{S("f4"),
                             S("Fourth"),
                             {{S("filename"), S("fourth.xml")},
                              {S("server"), S("s2")},
                              {S("enclosuresServer"), S("s4")},
                              {S("enclosuresPath"), S("e/f")}},
                             {},
                             {S("c")}};
        // Feed data lies flat in the package under the feed's identifier, but the XML files follow
        // the folder tree by name. The folder passed for each feed must therefore match its place
        // in the tree below: f4 is in B inside A, hence "A/B".
        writePackageFeed(package, feeds, f1);
        writePackageFeed(package, QDir(feeds).filePath(S("A")), f2);
        writePackageFeed(package, feeds, f3);
        writePackageFeed(package, QDir(feeds).filePath(S("A/B")), f4);

        // Built from the inside out, because each map is copied into the list of its parent.
        const QVariantMap folderB{
            {S("folderItemType"), S("NVFolder")}, {S("name"), S("B")}, {S("items"), QVariantList{feedEntry(f4)}}};
        // The inner folder comes before the feed, so a depth-first walk of the whole tree meets
        // Fourth, Second, First, Third. Tests that pick feeds by index rely on this order.
        const QVariantMap folderA{{S("folderItemType"), S("NVFolder")},
                                  {S("name"), S("A")},
                                  {S("isExpanded"), true},
                                  {S("items"), QVariantList{folderB, feedEntry(f2)}}};
        // The smart folder between First and Third has no counterpart in the expected result: the
        // imported root holds A, First and Third, in that order.
        const QVariantMap root{
            {S("name"), S("Root")},
            {S("items"),
             QVariantList{folderA, feedEntry(f1),
                          QVariantMap{{S("folderItemType"), S("NVSmartFolder")}, {S("name"), S("x")}}, feedEntry(f3)}}};
        // Ties the pieces together by identifier. The package carries no libraryVersion and still
        // loads, whereas an archive without that key is refused with code 10001.
        writePlist(QDir(package).filePath(S("Library.nvlibdata")), QVariantMap{{S("libraryObjectIdentifier"), S("lib")},
                                                                               {S("servers"), servers},
                                                                               {S("weblogs"), weblogs},
                                                                               {S("pingServices"), pingServices},
                                                                               {S("templates"), templates},
                                                                               {S("rootFolder"), root}});
        return package;
    }

    qint64 storedFeedCount()
    {
        // Counts through a new context on the store and not through m_context, so the figure
        // speaks for what was saved.
        auto context = ManagedObjectContext::newBackgroundContext(m_store);
        // Starts as an error so that a count that never ran is not taken for zero. A failure comes
        // back as -1, which no expected count can equal.
        Result<qint64> count = Unexpected(Error());
        context->performAndWait([&] { count = context->count(FetchRequest(S("Feed"))); });
        return count ? *count : -1;
    }

    // The feed must not be null; the result is the feed's own server, not the ones for its images
    // or enclosures.
    NVLServer* serverOf(NVLFeed* feed) { return feed->publishingSettings()->server(); }

    // An import of the older library at libraryPath into m_library; delegate answers its questions.
    std::unique_ptr<NVLLegacyLibraryImportOperation> importOf(const QString& libraryPath, Delegate* delegate = nullptr)
    {
        // Bound to m_context and m_library, so the result is meant for run() on the test's own
        // thread. Queued imports build their operation by hand with a background context.
        auto operation = std::make_unique<NVLLegacyLibraryImportOperation>(QUrl::fromLocalFile(libraryPath),
                                                                           m_context.get(), m_library);
        operation->setDelegate(delegate);
        return operation;
    }

    // The test's library as an object of that context; null when it has none.
    NVLLibrary* libraryIn(ManagedObjectContext& context) const
    {
        NVLLibrary* library = nullptr;
        // Only the object ID crosses from one context to the other; the object itself stays with
        // its own. This works because init() has already saved the library, so the other context
        // can find it in the store.
        const ManagedObjectID libraryID = m_library->objectID();
        context.performAndWait([&] {
            if (auto object = context.existingObjectWithID(libraryID)) {
                library = dynamic_cast<NVLLibrary*>(*object);
            }
        });
        return library;
    }

    // The whole mapping of the library that writePackage() and the generator write, in one save,
    // with the passphrase in the keychain only. The archive form never held the passphrase.
    void verifyFullImport(const QString& libraryPath, bool archive)
    {
        Delegate delegate;
        auto operation = importOf(libraryPath, &delegate);
        // Counts the saves of the context during the run. The connection is cut right after run(),
        // since the lambda refers to this local variable.
        int saves = 0;
        const auto counting = QObject::connect(m_context.get(), &nvl::ManagedObjectContext::didSave, m_context.get(),
                                               [&saves] { ++saves; });
        auto imported = operation->run();
        QObject::disconnect(counting);
        // error() may be read only when the import failed, hence the condition inside the message.
        QVERIFY2(imported, qPrintable(imported ? QString() : imported.error().localizedDescription()));
        QVERIFY(!operation->isCancelled());
        QCOMPARE(saves, 1);
        QCOMPARE(operation->importedFeedObjectIDs().size(), 4);
        QCOMPARE(storedFeedCount(), 4);
        // Only the upload file outside the older library's folder was asked for.
        QCOMPARE(delegate.files.size(), 1);
        QVERIFY(delegate.files.at(0).endsWith(S("ep2.mp3")));
        QCOMPARE(delegate.folders, QStringList());

        NVLFolder* root = m_library->rootFolder();
        QStringList names;
        for (NVLFolderItem* child : root->children()) {
            names.append(child->name());
        }
        // Proves two things at once: the order of the older tree is kept, and the smart folder "x"
        // is left out.
        QCOMPARE(names, QStringList({S("A"), S("First"), S("Third")}));
        auto* folderA = childNamed<NVLFolder>(root, S("A"));
        QVERIFY(folderA && folderA->expanded());
        QCOMPARE(folderA->children().size(), 2);
        auto* folderB = childNamed<NVLFolder>(folderA, S("B"));
        QVERIFY(folderB);
        QVERIFY(childNamed<NVLFeed>(folderB, S("Fourth")));

        auto* first = childNamed<NVLFeed>(root, S("First"));
        QVERIFY(first);
        // One item for each guid in the feed's XML file; the item attributes in the package only
        // add to them.
        QCOMPARE(first->items().size(), 3);
        NVLServer* ftp = serverOf(first);
        QVERIFY(ftp);
        // The older protocol number 0 corresponds to FTPProtocol. The asserts below follow the
        // values of s0, including the port 2121.
        QCOMPARE(ftp->protocol(), qint64(NVLServer::FTPProtocol));
        QCOMPARE(ftp->port(), 2121);
        QCOMPARE(ftp->ftpSettings()->address(), S("ftp.example.com"));
        QVERIFY(ftp->ftpSettings()->useEPSV() && ftp->ftpSettings()->usePassiveMode());
        QCOMPARE(ftp->userName(), S("user-s0"));
        // Two paths stay apart: "/www" belongs to the server and is shared by its feeds, "podcast"
        // belongs to this feed.
        QCOMPARE(ftp->storedPath(), S("/www"));
        QCOMPARE(first->publishingSettings()->serverPath(), S("podcast"));
        QCOMPARE(first->publishingSettings()->serverFilename(), S("feed.xml"));
        // Images on an S3 server of their own; enclosures on the feed's server.
        NVLImagePublishingSettings* images = first->publishingSettings()->imageSettings();
        // The images refer to s5 while the feed refers to s0, so they keep a server of their own.
        // The enclosures refer to s0 too, which must turn into the useFeedServer flag.
        QVERIFY(!images->useFeedServer());
        QCOMPARE(images->server()->protocol(), qint64(NVLServer::AmazonS3Protocol));
        QCOMPARE(images->server()->amazonS3Settings()->bucket(), S("bucket-one"));
        QCOMPARE(images->server()->amazonS3Settings()->customURL(), QUrl(S("https://cdn.example.com/")));
        QCOMPARE(images->serverPath(), S("images"));
        QVERIFY(first->publishingSettings()->enclosureSettings()->useFeedServer());
        QCOMPARE(first->publishingSettings()->enclosureSettings()->serverPath(), S("media"));
        // Weblog and ping services.
        QVERIFY(first->publishingSettings()->postToWeblog());
        NVLWeblog* weblog = first->publishingSettings()->weblog();
        QVERIFY(weblog);
        QCOMPARE(weblog->protocol(), 1);
        // The numbering differs between the models: the package stores weblogSoftware 4, and 2 is
        // expected here. The protocol, 1, stays the same.
        QCOMPARE(weblog->software(), 2);
        QCOMPARE(weblog->name(), S("Blog"));
        QCOMPARE(weblog->blogID(), S("7"));
        QCOMPARE(weblog->userName(), S("writer"));
        QCOMPARE(weblog->endpointURL(), QUrl(S("https://blog.example.com/xmlrpc.php")));
        const QList<NVLPingService*> pings = first->publishingSettings()->pingServices();
        // The feed lists p2, "missing" and p1. The unknown identifier is skipped without an error
        // and the other two keep their order, so the first is "Two" and the second "One".
        QCOMPARE(pings.size(), 2);
        QCOMPARE(pings.at(0)->url(), QUrl(S("https://ping.example.com/two")));
        QCOMPARE(pings.at(1)->method(), S("weblogUpdates.ping"));
        // Settings, appcast settings and template.
        QVERIFY(first->settings()->limitNumberOfItems());
        QCOMPARE(first->settings()->maxNumberOfItems(), 7);
        // The older editorTextFormat 0 becomes mode 1. archiveLoadsAndImports() covers the
        // opposite case, where a stored 2 ends as mode 0.
        QCOMPARE(first->settings()->itemEditingMode(), 1);
        QCOMPARE(first->publishingSettings()->futureItemsAction(), 2);
        QVERIFY(first->publishingSettings()->enablePodTracRedirects());
        QVERIFY(first->publishingSettings()->showConfirmation());
        // Archives never held the script.
        QCOMPARE(first->publishingSettings()->postPublishingScriptFilename(), archive ? QString() : S("after.sh"));
        NVLSparkleFeedSettings* sparkle = first->settings()->sparkleSettings();
        // frameworkVersion is renumbered as well: 3 in the package gives 1, and
        // archiveLoadsAndImports() expects 0 for a stored 2.
        QCOMPARE(sparkle->frameworkVersion(), 1);
        QVERIFY(sparkle->automaticallyGenerateEdDSASignatures());
        // The package sets only the EdDSA switch. The other one has to stay off, although a DSA
        // key file is given.
        QVERIFY(!sparkle->automaticallyGenerateDSASignatures());
        QCOMPARE(sparkle->privateDSAKeyFile(), QUrl::fromLocalFile(S("/keys/dsa_priv.pem")));
        // From here on the values come from the template t1 and not from the feed's own
        // attributes: iTunesAuthor gives author(), SparkleDSASignature true and SparkleSignature
        // false give edDSASignature() true and dsaSignature() false, and explicitFlag 2 gives
        // "clean".
        QVERIFY(first->itemViewSettings()->podcastAttributes()->author());
        QVERIFY(first->itemViewSettings()->sparkleAttributes()->edDSASignature());
        QVERIFY(!first->itemViewSettings()->sparkleAttributes()->dsaSignature());
        QCOMPARE(first->itemDefaultValues()->sourceName(), S("The Source"));
        QCOMPARE(first->itemDefaultValues()->podcastAttributes()->episodeType(), S("trailer"));
        QCOMPARE(first->itemDefaultValues()->podcastAttributes()->advisory(), S("clean"));
        // Uploads waiting for the next publish: inside the library, and outside after the question.
        int uploads = 0;
        for (NVLFeedItem* item : first->items()) {
            // An item may have no enclosure, and an enclosure no upload. The item g3, whose upload
            // is not marked for the next publish, must have none, which leaves g1 and g2.
            if (NVLItemEnclosureUpload* upload = item->enclosure() ? item->enclosure()->upload() : nullptr) {
                ++uploads;
                QVERIFY(upload->uploadNextTime());
                QVERIFY(item->guid() == S("g1") || item->guid() == S("g2"));
            }
        }
        QCOMPARE(uploads, 2);

        // SFTP: key files as file URLs, the passphrase in the keychain and nowhere in the store.
        // Archived feed attributes carry no name of their own: the feed is named by its title.
        auto* second = childNamed<NVLFeed>(folderA, archive ? S("Second") : S("Second Named"));
        QVERIFY(second);
        NVLServer* sftp = serverOf(second);
        QCOMPARE(sftp->protocol(), qint64(NVLServer::SFTPProtocol));
        QCOMPARE(sftp->ftpSettings()->address(), S("sftp.example.com"));
        // The older model stores the key file as a plain path; the current one holds a file URL.
        QCOMPARE(sftp->sftpSettings()->privateKeyFileURL(), QUrl::fromLocalFile(S("/keys/id_ed25519")));
        QVERIFY(sftp->sftpSettings()->usePasswordlessSSH() && sftp->sftpSettings()->saveKeysPassphrase());
        bool inKeychain = false;
        for (const KeychainItem& item : m_keychain->items()) {
            // Only the secret is compared, so the check does not depend on the service or account
            // under which it is filed.
            inKeychain = inKeychain || item.secret == "older-passphrase";
        }
        QCOMPARE(inKeychain, !archive);
        // The test lets go of the store and the context before it reads the database files. After
        // this m_library must not be touched, so a test has to call this function last; cleanup()
        // simply finds both pointers empty.
        m_store.reset();
        m_context.reset();
        // The trailing wildcard takes in the files SQLite may keep beside the database, such as
        // the write-ahead log, where saved text can still lie. The dot after the number keeps
        // library-1 from matching library-10.
        for (const QString& file : QDir(m_directory.path()).entryList({S("library-%1.sqlite*").arg(m_number)})) {
            QFile stored(m_directory.filePath(file));
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QVERIFY2(!stored.readAll().contains("older-passphrase"), qPrintable(file));
        }
    }

    // Runs the test tree's generator of older libraries into m_root.
    bool generateOlderLibraries()
    {
        // The interpreter and the script come from build definitions, and the script receives
        // m_root as its output folder. If the generator is still running after 60 seconds, the
        // QProcess destructor ends it.
        QProcess generator;
        generator.start(S(NIVOLO_PYTHON), {S(NIVOLO_OLDER_LIBRARY_GENERATOR), m_root});
        const bool finished = generator.waitForFinished(60000);
        // The exit code is meaningful only after a normal exit, so the conditions are tested in
        // this order. The generator's error output goes to the log, because callers see no more
        // than false.
        if (!finished || generator.exitStatus() != QProcess::NormalExit || generator.exitCode() != 0) {
            qWarning("generator: %s", generator.readAllStandardError().constData());
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        // Test mode and the two variables redirect settings and data away from the user's own.
        // They are set before any test asks for such a folder;
        // firstLaunchImportAnswersWithoutAWindow() later builds its default library folder below
        // the same "container" directory.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.filePath(S("container")).toUtf8());
        qputenv("XDG_DATA_HOME", m_directory.filePath(S("data")).toUtf8());
        // Registers the default preferences of feeds, which otherwise would be absent because no
        // application is started around these tests.
        UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
        // Loaded once and shared by the stores of all runs.
        auto model = NVLLibraryObject::loadLibraryModel();
        QVERIFY(model);
        m_model = *model;
    }

    void init()
    {
        // Comes first, since the folder and the database name below are both made from the number.
        ++m_number;
        m_root = m_directory.filePath(S("case-%1/older").arg(m_number));
        QDir().mkpath(m_root);
        // A new, empty keychain for every run, so a passphrase found there was put there by the
        // import under test.
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        Keychain::setCurrentBackend(m_keychain);
        auto store = PersistentStore::open(m_directory.filePath(S("library-%1.sqlite").arg(m_number)), m_model);
        QVERIFY(store);
        m_store = *store;
        m_context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        m_context->setPersistentStore(m_store);
        m_library = m_context->insertNewObject<NVLLibrary>(S("Library"));
        QVERIFY(m_library);
        // Saved at once for two reasons: another context can then find the library by its ID, and
        // the context starts without changes, which lets the failure tests read hasChanges() as
        // proof that the import left nothing behind.
        QVERIFY(m_context->save());
    }

    void cleanup()
    {
        // Runs after failed and skipped functions too, and may find the pointers already empty
        // after verifyFullImport(). The context is released before the store it works on, and the
        // backend is detached so that no later code reaches this run's keychain.
        m_context.reset();
        m_store.reset();
        Keychain::setCurrentBackend(nullptr);
    }

    void escapesOfThePackageForm()
    {
        // Feeds every kind of escape through the conversion in one dictionary: a null at the top
        // and nested, a link in a dictionary and in a list, a link without the separator, and a
        // link that is no valid URL.
        const QVariantMap escaped = NVLLegacyLibraryObject::dictionaryFromPropertyListSerialization(
            {{S("top"), S("$NVNULL$")},
             {S("nested"), QVariantMap{{S("inner"), S("$NVNULL$")}, {S("link"), url(S("https://a.example/x"))}}},
             {S("list"), QVariantList{S("$NVNULL$"), url(S("https://b.example/"))}},
             {S("notURL"), S("$NVURL$https://c.example/")},
             {S("badURL"), url(S("http://[broken"))}});
        // Both halves are needed, because value() also returns an invalid QVariant for a key that
        // does not exist. The key must survive with a null value.
        QVERIFY(escaped.contains(S("top")) && !escaped.value(S("top")).isValid());
        const QVariantMap nested = escaped.value(S("nested")).toMap();
        QVERIFY(nested.contains(S("inner")) && !nested.value(S("inner")).isValid());
        QCOMPARE(nested.value(S("link")).toUrl(), QUrl(S("https://a.example/x")));
        const QVariantList list = escaped.value(S("list")).toList();
        // Nulls are replaced in dictionaries only; inside a list the same text stays a string.
        // Links are converted in both, as the next line shows.
        QCOMPARE(list.at(0).toString(), S("$NVNULL$"));
        QCOMPARE(list.at(1).toUrl(), QUrl(S("https://b.example/")));
        // The prefix is "$NVURL$ = " with its spaces and equals sign. Without them the string is
        // ordinary text and comes back unchanged.
        QCOMPARE(escaped.value(S("notURL")).toString(), S("$NVURL$https://c.example/"));
        // With the right prefix but a URL that cannot be parsed, the value becomes invalid; the
        // raw string is not handed on.
        QVERIFY(!escaped.value(S("badURL")).isValid());
    }

    void packageLoadsEveryObjectKind()
    {
        const QString package = writePackage();
        NVLLegacyLibraryManager manager;
        QVERIFY(manager.loadLibraryAtURL(QUrl::fromLocalFile(package)));
        // A reference into the manager, usable as long as this library stays loaded.
        const auto& library = *manager.library();
        QStringList serverIDs;
        for (const auto& server : library.servers) {
            serverIDs.append(server->libraryObjectIdentifier + S(":") + server->kind);
        }
        // The class comes from the protocol number: 0, 1 and 2 all become NVFTPServer, 4 a file
        // server, 5 S3 and 6 WebDAV. The servers with 3 and 7 are missing, and the rest keep their
        // order.
        QCOMPARE(serverIDs, QStringList({S("s0:NVFTPServer"), S("s1:NVFTPServer"), S("s2:NVFTPServer"),
                                         S("s4:NVFileServer"), S("s5:NVAmazonS3Server"), S("s6:NVWebDAVServer")}));
        QCOMPARE(library.servers.at(1)->keysPassphrase, S("older-passphrase"));
        // The entry s0 has no such key and reads false in the package form. The archive in
        // archiveLoadsAndImports() omits it too, yet reads true there, so the default depends on
        // the input.
        QVERIFY(!library.servers.at(0)->verifyPeerCertificate);
        QCOMPARE(library.weblogs.size(), 1);
        QCOMPARE(library.weblogs.at(0)->weblogProtocol, 1u);
        const QList<const NVLLegacyFeed*> feeds = library.rootFolder->allFeeds();
        QCOMPARE(feeds.size(), 4);
        // The walk is depth first, so index 0 is the feed in the innermost folder and index 2 is
        // First.
        QCOMPARE(feeds.at(0)->name(), S("Fourth"));
        const NVLLegacyFeed* first = feeds.at(2);
        QCOMPARE(first->name(), S("First"));
        QCOMPARE(first->feedAttributes->pingServices.size(), 2);
        QCOMPARE(first->feedAttributes->pingServices.at(0)->name, S("Two"));
        QCOMPARE(first->feedAttributes->itemAttributes.size(), 3);
        QVERIFY(first->feedAttributes->itemTemplate);
        // Compares addresses, not contents: the upload's reference has to resolve to the very
        // server object in the library's list.
        QCOMPARE(first->feedAttributes->itemAttributes.at(0)->enclosureUpload->server.get(),
                 library.servers.at(0).get());
        // The location is put together from the names of the enclosing folders and the feed's file
        // name, here A, B and fourth.xml. The title plays no part in it.
        QCOMPARE(feeds.at(0)->fileURL(manager.feedsFolderURL()).toLocalFile(), path(S("Feeds/A/B/fourth.xml")));
        QCOMPARE(first->fileURL(manager.feedsFolderURL()).toLocalFile(), path(S("Feeds/first.xml")));
    }

    // The whole mapping, in one save, with the passphrase in the keychain only.
    void packageImportsIntoTheLibraryInOneSave() { verifyFullImport(writePackage(), false); }

    // The same library written by plistlib, as a package and as a keyed archive whose template
    // points back into the feed attributes that hold it.
    void generatedLibrariesImportInOneSave_data()
    {
        // The flag selects the expectations of verifyFullImport() that differ between the forms:
        // the script's file name, the name of the second feed, and whether the passphrase reaches
        // the keychain.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("archive");
        QTest::newRow("package") << S("package.nvlibrary") << false;
        QTest::newRow("archive 3.0") << S("archive-300.nvlib") << true;
    }

    void generatedLibrariesImportInOneSave()
    {
        QFETCH(QString, name);
        QFETCH(bool, archive);
        // Has to run for each row, because every row gets an empty m_root. The import check
        // follows last, since it tears down the store and the context.
        QVERIFY(generateOlderLibraries());
        verifyFullImport(path(name), archive);
    }

    void generatedVersionsAndMissingKeys()
    {
        QVERIFY(generateOlderLibraries());
        NVLLegacyLibraryManager manager;
        QVERIFY(manager.loadLibraryAtURL(QUrl::fromLocalFile(path(S("archive-300.nvlib")))));
        QCOMPARE(manager.library()->servers.size(), 7);
        QCOMPARE(manager.library()->weblogs.at(0)->userName, S("writer"));
        // value() gives null when there are fewer feeds, so a short list fails the next check and
        // does not read past the end.
        const NVLLegacyFeed* first = manager.library()->rootFolder->allFeeds().value(2);
        QVERIFY(first && first->feedAttributes->itemTemplate);
        // The template points back to the attributes that hold it. Decoding must return the same
        // object for that reference, not a second copy or an endless descent.
        QCOMPARE(first->feedAttributes->itemTemplate->feedAttributes, first->feedAttributes.get());
        QCOMPARE(first->feedAttributes->itemTemplate->dictionary(S("itemDefaultValues")).value(S("source")),
                 QVariant(S("The Source")));
        // 2.x: the weblog of software 2 loses its user name and becomes protocol 4; MobileMe goes.
        QVERIFY(manager.loadLibraryAtURL(QUrl::fromLocalFile(path(S("archive-250.nvlib")))));
        QCOMPARE(manager.library()->servers.size(), 6);
        QCOMPARE(manager.library()->weblogs.at(0)->userName, QString());
        QCOMPARE(manager.library()->weblogs.at(0)->weblogProtocol, 4u);
        // Versions 1.5 and 0 are both refused with the code that
        // damagedInputLeavesTheLibraryUnchanged() also expects for an archive without a version.
        for (const char* tooOld : {"archive-150.nvlib", "archive-0.nvlib"}) {
            auto loaded = manager.loadLibraryAtURL(QUrl::fromLocalFile(path(S(tooOld))));
            QVERIFY(!loaded);
            QCOMPARE(loaded.error().code(), 10001);
        }
        // Missing keys leave defaults, in both forms, and the feeds still import.
        for (const char* missing : {"missing-keys.nvlib", "missing-keys.nvlibrary"}) {
            // The manager has just refused two files and must still load the next ones.
            QVERIFY2(manager.loadLibraryAtURL(QUrl::fromLocalFile(path(S(missing)))), missing);
            const auto feeds = manager.library()->rootFolder->allFeeds();
            QCOMPARE(feeds.size(), 4);
            // A missing title gives an empty string and a missing server a null pointer, so code
            // that uses these objects has to allow for both.
            QCOMPARE(feeds.at(0)->title, QString());
            QVERIFY(!feeds.at(0)->feedAttributes->server);
            QCOMPARE(manager.library()->servers.at(0)->address, QString());
        }
        manager.closeLibrary();
        // Imports without a delegate; the feeds count as imported although most of their
        // attributes are absent.
        auto operation = importOf(path(S("missing-keys.nvlib")));
        QVERIFY(operation->run());
        QCOMPARE(storedFeedCount(), 4);
    }

    // Hostile libraries from the generator: an error or a harmless load, never a crash or a hang,
    // and nothing from outside the library.
    void generatedHostileLibrariesFailCleanly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code"); // 0: loads, imports no feed
        // The rows fall into two groups. Input whose object graph cannot be decoded fails the load
        // with 4864, while values of the wrong type and names that lead outside are passed over,
        // so the import succeeds and brings in nothing.
        QTest::newRow("array holding itself") << S("hostile-array-cycle.nvlib") << 4864;
        QTest::newRow("values of the wrong type") << S("hostile-wrong-type.nvlib") << 0;
        QTest::newRow("class not allowed") << S("hostile-class-not-allowed.nvlib") << 4864;
        QTest::newRow("reference out of range") << S("hostile-reference-out-of-range.nvlib") << 4864;
        QTest::newRow("deep nesting") << S("hostile-deep-nesting.nvlib") << 4864;
        QTest::newRow("path escapes") << S("hostile-escape.nvlibrary") << 0;
    }

    void generatedHostileLibrariesFailCleanly()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QVERIFY(generateOlderLibraries());
        Delegate delegate;
        auto operation = importOf(path(name), &delegate);
        auto imported = operation->run();
        if (code == 0) {
            QVERIFY2(imported, qPrintable(imported ? QString() : imported.error().localizedDescription()));
        } else {
            QVERIFY(!imported);
            QCOMPARE(imported.error().code(), code);
        }
        // Applies to both outcomes: whatever the input, the user was not asked about any file and
        // no feed was stored. With the escaping paths this means they were dropped before they
        // could become a question.
        QCOMPARE(delegate.files, QStringList());
        QCOMPARE(storedFeedCount(), 0);
    }

    // GNUstep's archiver writes the same library; both archives read the same for the values that
    // both producers write alike (strings, numbers, arrays, dictionaries, data and URLs).
    void gnustepArchiveReadsLikeOurs()
    {
        // Empty, or a path that does not exist, where the GNUstep tool was not built. The test is
        // then skipped and not failed, since the tool is optional.
        const QString archiver = S(NIVOLO_GNUSTEP_ARCHIVER);
        if (archiver.isEmpty() || !QFileInfo::exists(archiver)) {
            QSKIP("GNUstep's archiver is not built here (gobjc or libgnustep-base-dev missing)");
        }
        // Writes the archive to compare with, and fills m_root, which the GNUstep tool receives as
        // its second argument.
        QVERIFY(generateOlderLibraries());
        const QString gnustepPath = path(S("gnustep.nvlib"));
        QProcess process;
        process.start(archiver, {gnustepPath, m_root});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

        // Two managers, because both libraries have to stay loaded while they are compared.
        NVLLegacyLibraryManager ours;
        QVERIFY(ours.loadLibraryAtURL(QUrl::fromLocalFile(path(S("archive-300.nvlib")))));
        NVLLegacyLibraryManager theirs;
        auto loaded = theirs.loadLibraryAtURL(QUrl::fromLocalFile(gnustepPath));
        QVERIFY2(loaded,
                 qPrintable(loaded ? QString() : loaded.error().userInfo().value(S("NSDebugDescription")).toString()));
        // These references and every pointer taken from them below live in the two managers and
        // end with the closeLibrary() calls further down.
        const NVLLegacyLibrary& g = *theirs.library();
        const NVLLegacyLibrary& p = *ours.library();
        // Searches by name, because the two libraries differ in size and an index into one need
        // not fit the other. Null when no feed has the name.
        auto feedNamed = [](const NVLLegacyLibrary& library, const QString& name) -> const NVLLegacyFeed* {
            for (const NVLLegacyFeed* feed : library.rootFolder->allFeeds()) {
                if (feed->name() == name) {
                    return feed;
                }
            }
            return nullptr;
        };
        const NVLLegacyFeed* gFirst = feedNamed(g, S("First"));
        const NVLLegacyFeed* pFirst = feedNamed(p, S("First"));
        QVERIFY(gFirst && pFirst);
        const NVLLegacyFeedAttributes& ga = *gFirst->feedAttributes;
        const NVLLegacyFeedAttributes& pa = *pFirst->feedAttributes;
        // Most values are compared with the other archive and not with literals, so a difference
        // points to how one producer's output is read.
        QCOMPARE(gFirst->libraryObjectIdentifier, pFirst->libraryObjectIdentifier);
        QCOMPARE(ga.filename, pa.filename);
        QCOMPARE(ga.serverPath, pa.serverPath);
        QCOMPARE(ga.serverFilename, pa.serverFilename);
        QCOMPARE(ga.limitNumberOfItems, pa.limitNumberOfItems);
        QCOMPARE(ga.maxNumberOfItems, pa.maxNumberOfItems);
        QCOMPARE(ga.publishFutureItemsAction, pa.publishFutureItemsAction);
        // Checked against a literal, like the Markdown text and the alias data below, so these
        // lines vouch for the GNUstep side only.
        QCOMPARE(ga.otherViewSettings, QVariantMap({{S("showGUID"), true}}));
        QVERIFY(ga.server && pa.server);
        QCOMPARE(ga.server->kind, pa.server->kind);
        QCOMPARE(ga.server->address, pa.server->address);
        QCOMPARE(ga.server->port, pa.server->port);
        QCOMPARE(ga.server->userName, pa.server->userName);
        QCOMPARE(ga.server->path, pa.server->path);
        QCOMPARE(ga.server->webAddress, pa.server->webAddress);
        QCOMPARE(ga.server->usePassiveMode, pa.server->usePassiveMode);
        QCOMPARE(ga.pingServices.size(), 1);
        QCOMPARE(ga.pingServices.at(0)->url, pa.pingServices.at(0)->url);
        QCOMPARE(ga.pingServices.at(0)->methodName, pa.pingServices.at(0)->methodName);
        // The template, archived before the feed attributes that hold it, refers back to them.
        QVERIFY(ga.itemTemplate && pa.itemTemplate);
        // The address of the attributes themselves is expected: a reference to an object that is
        // still being decoded has to lead to the final object.
        QCOMPARE(ga.itemTemplate->feedAttributes, &ga);
        QCOMPARE(ga.itemTemplate->name, pa.itemTemplate->name);
        QCOMPARE(ga.itemTemplate->dictionary(S("itemDefaultValues")),
                 pa.itemTemplate->dictionary(S("itemDefaultValues")));
        QCOMPARE(ga.itemTemplate->dictionary(S("iTunesViewSettings")).value(S("iTunesAuthor")), QVariant(true));
        QCOMPARE(ga.itemAttributes.size(), 1);
        QCOMPARE(ga.itemAttributes.at(0)->itemGUID, pa.itemAttributes.at(0)->itemGUID);
        QCOMPARE(ga.itemAttributes.at(0)->originalMarkdownText, S("*Markdown*"));
        const NVLLegacyFileUpload& upload = *ga.itemAttributes.at(0)->enclosureUpload;
        QCOMPARE(upload.lastKnownFilename, pa.itemAttributes.at(0)->enclosureUpload->lastKnownFilename);
        QCOMPARE(upload.aliasData, QByteArray("alias"));
        QCOMPARE(upload.server->address, S("ftp.example.com"));
        const NVLLegacyFeed* gSecond = feedNamed(g, S("Second"));
        QVERIFY(gSecond && gSecond->parentFolder);
        QCOMPARE(gSecond->parentFolder->folderName, S("A"));
        QVERIFY(gSecond->parentFolder->expanded);
        QCOMPARE(g.templates.size(), 1);
        // The GNUstep library is smaller than the other one, with one server, one template and two
        // feeds, which is also why the import below stores 2 and not 4.
        QCOMPARE(g.servers.size(), 1);
        ours.closeLibrary();
        theirs.closeLibrary();

        // Reading alike is not enough; the same file must also go through the whole import, down
        // to the template's default values.
        auto operation = importOf(gnustepPath);
        QVERIFY(operation->run());
        QCOMPARE(storedFeedCount(), 2);
        auto* first = childNamed<NVLFeed>(m_library->rootFolder(), S("First"));
        QVERIFY(first);
        QCOMPARE(first->itemDefaultValues()->sourceName(), S("The Source"));
        QCOMPARE(serverOf(first)->ftpSettings()->address(), S("ftp.example.com"));
    }

    // Queued: the questions and every progress change on the main thread, one save, and the
    // progress from indeterminate to one unit per feed and back for the save.
    void queuedImportAsksOnTheMainQueue()
    {
        const QString package = writePackage();
        // A queued operation does its work away from this thread, so it gets a background context
        // and the library object that belongs to it. m_library is passed separately as the main
        // library.
        auto context = ManagedObjectContext::newBackgroundContext(m_store);
        NVLLibrary* library = libraryIn(*context);
        QVERIFY(library);
        auto operation =
            std::make_shared<NVLLegacyLibraryImportOperation>(QUrl::fromLocalFile(package), context.get(), library);
        operation->setMainLibrary(m_library);
        QThread* mainThread = QThread::currentThread();
        // Holds the thread in a member because a local class cannot use the local variables around
        // it. The flag is combined with && and so stays false after a single call on a wrong
        // thread.
        struct MainThreadDelegate final : NVLLegacyLibraryImportDelegate {
            QThread* mainThread = nullptr;
            bool onMainThread = true;
            int questions = 0;
            bool allowAccessOutsideLibrary(const QUrl&, bool) override
            {
                ++questions;
                onMainThread = onMainThread && QThread::currentThread() == mainThread;
                return true;
            }
            bool continueWithoutMissingFeed(const QString&) override { return true; }
        } delegate;
        delegate.mainThread = mainThread;
        operation->setDelegate(&delegate);
        QStringList steps;
        QList<qint64> totals;
        bool progressOnMainThread = true;
        // The direct connection is what makes the thread check count: the lambda runs on whichever
        // thread emits the signal. A queued one would run on the receiver's thread and report the
        // main thread every time. It also reads the progress at the moment of the change.
        QObject::connect(
            operation.get(), &NVLLegacyLibraryImportOperation::progressChanged, operation.get(),
            [&] {
                progressOnMainThread = progressOnMainThread && QThread::currentThread() == mainThread;
                steps.append(operation->progress().localizedAdditionalDescription);
                totals.append(operation->progress().totalUnitCount);
            },
            Qt::DirectConnection);
        // Before the start the total is -1, meaning indeterminate, since the number of feeds is
        // not known until the library has been loaded.
        QCOMPARE(operation->progress().totalUnitCount, -1);
        QCOMPARE(operation->progress().localizedDescription, S("Importing Nivolo 3 library…"));

        OperationQueue queue;
        queue.addOperation(operation);
        // The question is expected on this very thread while it waits, so the wait has to let work
        // for the main queue through; if it simply blocked, the import and the test would wait for
        // each other.
        queue.waitUntilAllOperationsAreFinished();
        QVERIFY(operation->isFinished());
        QVERIFY2(
            !operation->operationError(),
            qPrintable(operation->operationError() ? operation->operationError()->localizedDescription() : QString()));
        // Just the upload file outside the library's folder, as in the direct import.
        QCOMPARE(delegate.questions, 1);
        QVERIFY(delegate.onMainThread);
        QVERIFY(progressOnMainThread);
        // The sequence is fixed at its ends: checking with an unknown total, importing with a
        // total of 4, then the feeds by name, and finally saving with the total back at -1. The
        // completed count stays at 4 and is not set back for the save.
        QCOMPARE(steps.value(0), S("Checking files…"));
        QCOMPARE(steps.value(1), S("Importing feeds…"));
        QCOMPARE(totals.value(1), 4);
        QVERIFY(steps.contains(S("First")) && steps.contains(S("Fourth")));
        QCOMPARE(steps.last(), S("Saving…"));
        QCOMPARE(totals.last(), -1);
        QCOMPARE(operation->progress().completedUnitCount, 4);
        QCOMPARE(operation->importedFeedObjectIDs().size(), 4);
        QCOMPARE(storedFeedCount(), 4);

        // A library that cannot be loaded: the error, kept for the caller; a cancelled one: none.
        auto failing = std::make_shared<NVLLegacyLibraryImportOperation>(
            QUrl::fromLocalFile(path(S("absent.nvlibrary"))), context.get(), library);
        // Cancelled before it is queued, so it must finish without doing anything. Its input is
        // the valid package, which means an import that ran regardless would raise the stored
        // count above 4.
        auto cancelled =
            std::make_shared<NVLLegacyLibraryImportOperation>(QUrl::fromLocalFile(package), context.get(), library);
        cancelled->cancel();
        queue.addOperation(failing);
        queue.addOperation(cancelled);
        queue.waitUntilAllOperationsAreFinished();
        QVERIFY(failing->operationError());
        QVERIFY(!cancelled->operationError());
        QCOMPARE(storedFeedCount(), 4);
        // Let the sweeps on the main queue run before the objects go.
        QCoreApplication::processEvents();
    }

    void destinationsOfLocalFolderAndWebDAVServers()
    {
        const QString package = writePackage();
        Delegate delegate;
        auto operation = importOf(package, &delegate);
        QVERIFY(operation->run());
        NVLFolder* root = m_library->rootFolder();
        auto* third = childNamed<NVLFeed>(root, S("Third"));
        NVLServer* folderServer = serverOf(third);
        QCOMPARE(folderServer->protocol(), qint64(NVLServer::FileExportProtocol));
        // For a local folder the older path moves into the export settings as a file URL, and the
        // server's own path stays empty. The feed's folder is that URL plus its serverPath: "site"
        // and "feeds" give site/feeds.
        QCOMPARE(folderServer->storedPath(), QString());
        QCOMPARE(folderServer->fileExportSettings()->sitePathURL(), QUrl::fromLocalFile(path(S("site"))));
        QCOMPARE(third->publishingSettings()->chosenFolderURL(), QUrl::fromLocalFile(path(S("site/feeds"))));
        // The images server is the feed's own: the path stays a server path.
        QVERIFY(third->publishingSettings()->imageSettings()->useFeedServer());
        // Reads the stored value directly, to show that "img/big" was kept as a relative path and
        // not joined to the local folder as the feed's own path was.
        QCOMPARE(third->publishingSettings()->imageSettings()->primitiveValue(S("serverPath")).toString(),
                 S("img/big"));
        // The enclosures use s6, a server other than the feed's. Its addressURL must come over
        // complete, including the path.
        NVLServer* dav = third->publishingSettings()->enclosureSettings()->server();
        QCOMPARE(dav->protocol(), qint64(NVLServer::WebDAVProtocol));
        QCOMPARE(dav->webDAVSettings()->addressURL(), QUrl(S("https://dav.example.com/feeds/")));
        // A local folder of its own for enclosures: each path component appended.
        auto* fourth =
            childNamed<NVLFeed>(childNamed<NVLFolder>(childNamed<NVLFolder>(root, S("A")), S("B")), S("Fourth"));
        // The older protocol number 2 stands for FTP with TLS in the current model, and here the
        // certificate switch is stored explicitly as true.
        QCOMPARE(serverOf(fourth)->protocol(), qint64(NVLServer::FTPWithTLSProtocol));
        QVERIFY(serverOf(fourth)->ftpSettings()->verifyPeerCertificate());
        NVLEnclosurePublishingSettings* enclosures = fourth->publishingSettings()->enclosureSettings();
        QVERIFY(!enclosures->useFeedServer());
        // The feed's server is s2, so the enclosures keep s4 as their own. Its folder "site" and
        // the path "e/f" give site/e/f.
        QCOMPARE(enclosures->chosenFolderURL(), QUrl::fromLocalFile(path(S("site/e/f"))));
    }

    void archiveLoadsAndImports()
    {
        const QString archivePath = path(S("Nivolo Library.nvlib"));
        // Placed under "Feeds/Folder" to match the archived folder's name; the load works out the
        // file's location from that name and the feed's file name.
        writeFile(path(S("Feeds/Folder/news.xml")), feedXML(S("News"), {S("n1")}));
        // The same value goes into the feed's attributes and into the library's server list below.
        // It has no verifyPeerCertificate key, which is what the check on the loaded server relies
        // on.
        const QVariant ftp = archived(S("NVFTPServer"), {{S("libraryObjectIdentifier"), S("s0")},
                                                         {S("protocol"), 0},
                                                         {S("address"), S("ftp.example.org")},
                                                         {S("port"), 21},
                                                         {S("webAddress"), archivedURL(S("https://example.org/"))}});
        // Values chosen because they change on the way: editorTextFormat 2, frameworkVersion 2,
        // and a weblog of software 2 with a user name, which the conversion of version 250 alters.
        const QVariant feedAttributes = archived(
            S("NVFeedAttributes"),
            {{S("filename"), S("news.xml")},
             {S("formatItemDescriptions"), true},
             {S("editorTextFormat"), 2},
             {S("server"), ftp},
             {S("serverPath"), S("news")},
             {S("pingServices"),
              QVariantList{archived(S("NVPingService"), {{S("url"), archivedURL(S("https://ping.example.org/"))},
                                                         {S("methodName"), S("weblogUpdates.ping")}})}},
             {S("sparkleSettings"), archived(S("NVSparkleSettings"), {{S("frameworkVersion"), 2}})},
             {S("weblog"), archived(S("NVWeblog"), {{S("weblogProtocol"), 1},
                                                    {S("weblogSoftware"), 2},
                                                    {S("endpointURL"), archivedURL(S("https://blog.example.org/x"))},
                                                    {S("userName"), S("old")}})}});
        const QVariant feed = archived(
            S("NVFeed"),
            {{S("libraryObjectIdentifier"), S("f1")}, {S("title"), S("News")}, {S("feedAttributes"), feedAttributes}});
        const QVariant folder = archived(S("NVFolder"), {{S("name"), S("Folder")}, {S("items"), QVariantList{feed}}});
        const QVariant root = archived(S("NVFolder"), {{S("items"), QVariantList{folder}}});
        // Version 250 brings in the conversion of older archives. The MobileMe server is dropped,
        // and the weblog loses its user name and gets protocol 4. The list's weblog is an object
        // of its own, separate from the one in the feed.
        const QVariant library = archived(
            S("NVLibrary"), {{S("libraryVersion"), 250},
                             {S("rootFolder"), root},
                             {S("servers"), QVariantList{ftp, archived(S("NVMobileMeServer"), {{S("protocol"), 3}})}},
                             {S("weblogs"), QVariantList{archived(S("NVWeblog"), {{S("weblogProtocol"), 1},
                                                                                  {S("weblogSoftware"), 2},
                                                                                  {S("userName"), S("old")}})}}});
        QVERIFY(writeArchive(archivePath, library));

        NVLLegacyLibraryManager manager;
        auto loaded = manager.loadLibraryAtURL(QUrl::fromLocalFile(archivePath));
        QVERIFY2(loaded,
                 qPrintable(loaded ? QString() : loaded.error().userInfo().value(S("NSDebugDescription")).toString()));
        QCOMPARE(manager.library()->servers.size(), 1);
        // True although the archived server never mentions the key; the first server of the
        // package in packageLoadsEveryObjectKind() reads false instead.
        QVERIFY(manager.library()->servers.at(0)->verifyPeerCertificate);
        QCOMPARE(manager.library()->weblogs.at(0)->weblogProtocol, 4u);
        QCOMPARE(manager.library()->weblogs.at(0)->userName, QString());
        const NVLLegacyFeed* legacyFeed = manager.library()->rootFolder->allFeeds().value(0);
        QVERIFY(legacyFeed);
        // The first of two steps: the stored 2 becomes 1 on loading, and the import below turns
        // that 1 into editing mode 0.
        QCOMPARE(legacyFeed->feedAttributes->editorTextFormat, 1u);
        // The feed's own copy of the weblog is cleaned like the library's list.
        QVERIFY(legacyFeed->feedAttributes->weblog);
        QCOMPARE(legacyFeed->feedAttributes->weblog->userName, QString());
        QCOMPARE(legacyFeed->fileURL(manager.feedsFolderURL()).toLocalFile(), path(S("Feeds/Folder/news.xml")));

        auto operation = importOf(archivePath);
        QVERIFY(operation->run());
        // The outer lookup uses the inner result without a check, so a missing "Folder" would stop
        // the test right here.
        auto* imported = childNamed<NVLFeed>(childNamed<NVLFolder>(m_library->rootFolder(), S("Folder")), S("News"));
        QVERIFY(imported);
        QCOMPARE(imported->items().size(), 1);
        QCOMPARE(serverOf(imported)->ftpSettings()->address(), S("ftp.example.org"));
        QCOMPARE(serverOf(imported)->storedWebAddress(), QUrl(S("https://example.org/")));
        QCOMPARE(imported->settings()->itemEditingMode(), 0);
        QCOMPARE(imported->settings()->sparkleSettings()->frameworkVersion(), 0);
        QCOMPARE(imported->publishingSettings()->pingServices().size(), 1);
        QVERIFY(imported->publishingSettings()->weblog());
        QCOMPARE(imported->publishingSettings()->weblog()->userName(), QString());
        QCOMPARE(storedFeedCount(), 1);
    }

    // Damaged, hostile and missing input: an error, and the library exactly as it was.
    void damagedInputLeavesTheLibraryUnchanged_data()
    {
        // Each kind selects a branch that prepares the input. The codes separate the causes: 4 for
        // a package without its data file, 4864 for data that cannot be decoded, 10001 for a
        // version that is too old or absent, and 10002 for a root that is not a library.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("missing package data file") << S("missing") << 4;
        QTest::newRow("not a property list") << S("garbage") << 4864;
        QTest::newRow("version 1.5") << S("old") << 10001;
        QTest::newRow("no version") << S("noversion") << 10001;
        QTest::newRow("class outside the table") << S("foreign") << 4864;
        QTest::newRow("folder holding itself") << S("cycle") << 4864;
        QTest::newRow("folder held twice") << S("twice") << 4864;
        QTest::newRow("root of another class") << S("wrongroot") << 10002;
    }

    void damagedInputLeavesTheLibraryUnchanged()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QString target = path(S("Nivolo Library.nvlib"));
        const QVariant feed = archived(S("NVFeed"), {{S("title"), S("x")}});
        if (kind == S("missing")) {
            target = path(S("Empty.nvlibrary"));
            // Creates the package as an empty folder, so the package exists and only its data file
            // is lacking.
            QDir().mkpath(target);
        } else if (kind == S("garbage")) {
            writeFile(target, "not a property list at all");
        } else if (kind == S("old") || kind == S("noversion")) {
            // Both kinds share this content and differ in one key: "old" adds version 150,
            // "noversion" leaves it out. They expect the same code, so a missing version is
            // treated as too old and not as current.
            QVariantMap values{{S("rootFolder"), archived(S("NVFolder"), {{S("items"), QVariantList{feed}}})}};
            if (kind == S("old")) {
                values.insert(S("libraryVersion"), 150);
            }
            writeArchive(target, archived(S("NVLibrary"), values));
        } else if (kind == S("foreign")) {
            // The version is a current one, so nothing but the class of the root folder can be the
            // reason for the refusal.
            writeArchive(target, archived(S("NVLibrary"),
                                          {{S("libraryVersion"), 300}, {S("rootFolder"), archived(S("NSTask"), {})}}));
        } else if (kind == S("wrongroot")) {
            // Decodes without trouble, since NVFolder is a known class; the fault lies in its
            // place at the root.
            writeArchive(target, archived(S("NVFolder"), {}));
        } else if (kind == S("cycle") || kind == S("twice")) {
            // A folder whose items hold the folder itself, or a folder held twice by its parent.
            auto uid = [](quint64 value) { return QVariant::fromValue(PropertyListUID{value}); };
            auto classEntry = [](const QString& name) {
                return QVariantMap{{S("$classname"), name}, {S("$classes"), QVariantList{name, S("NSObject")}}};
            };
            // Indexes in "$objects": 1 library, 2 folder, 3 its class, 4 the item array, 5 the
            // library's class, 6 the array class, 7 the shared folder, 8 an empty array. The cycle
            // runs 1, 2, 4 and back to 2. The other kind reaches 7 twice from 4, which is no cycle
            // but gives one folder two places. Inserting an object in the list shifts these
            // numbers.
            const QVariantMap library{{S("$class"), uid(5)}, {S("libraryVersion"), 300}, {S("rootFolder"), uid(2)}};
            const QVariantMap folder{{S("$class"), uid(3)}, {S("items"), uid(4)}};
            const QVariantList items = kind == S("cycle") ? QVariantList{uid(2)} : QVariantList{uid(7), uid(7)};
            const QVariantMap array{{S("$class"), uid(6)}, {S("NS.objects"), items}};
            const QVariantMap shared{{S("$class"), uid(3)}, {S("items"), uid(8)}};
            const QVariantMap empty{{S("$class"), uid(6)}, {S("NS.objects"), QVariantList{}}};
            writePlist(target,
                       QVariantMap{{S("$archiver"), S("NSKeyedArchiver")},
                                   {S("$version"), 100000},
                                   {S("$top"), QVariantMap{{S("root"), uid(1)}}},
                                   {S("$objects"), QVariantList{S("$null"), library, folder, classEntry(S("NVFolder")),
                                                                array, classEntry(S("NVLibrary")),
                                                                classEntry(S("NSArray")), shared, empty}}});
        }
        auto operation = importOf(target);
        auto imported = operation->run();
        QVERIFY(!imported);
        QCOMPARE(imported.error().code(), code);
        // Fails if the import inserted anything into the context before it found the error, even
        // if that was never saved.
        QVERIFY(!m_context->hasChanges());
        QCOMPARE(m_library->rootFolder()->children().size(), 0);
        QCOMPARE(storedFeedCount(), 0);
    }

    // Names from the library never lead outside it; a refused question cancels without a save.
    void pathEscapesAndRefusalsSaveNothingOutside()
    {
        const QString package = path(S("Nivolo Library.nvlibrary"));
        // Lies exactly where "../secret.xml" leads from the "Feeds" folder. The file exists and is
        // a proper feed, so following the name would raise the stored count, and an import that
        // merely failed to find it would not pass for one that refused it.
        writeFile(path(S("secret.xml")), feedXML(S("Secret"), {S("s")}));
        writeFile(path(S("Feeds/good.xml")), feedXML(S("Good"), {S("g")}));
        writePlist(QDir(package).filePath(S("Feed Data/ok.nvfeed/Feed Attributes")),
                   QVariantMap{{S("filename"), S("good.xml")}});
        writePlist(QDir(package).filePath(S("Feed Data/bad.nvfeed/Feed Attributes")),
                   QVariantMap{{S("filename"), S("../secret.xml")}});
        // The folder name itself leads upwards, while the feed inside has an ordinary identifier
        // and file name. The names of folders have to be checked as well as those of feeds.
        const QVariantMap escapingFolder{{S("folderItemType"), S("NVFolder")},
                                         {S("name"), S("..")},
                                         {S("items"), QVariantList{QVariantMap{{S("folderItemType"), S("NVFeed")},
                                                                               {S("libraryObjectIdentifier"), S("ok")},
                                                                               {S("title"), S("Up")}}}}};
        // Three bad entries around one good one: a file name that leads outside, an identifier
        // that does, the valid feed, and a folder called "..". The valid one must still be
        // imported.
        const QVariantList items{
            QVariantMap{{S("folderItemType"), S("NVFeed")}, {S("libraryObjectIdentifier"), S("bad")}},
            QVariantMap{{S("folderItemType"), S("NVFeed")}, {S("libraryObjectIdentifier"), S("../ok")}},
            QVariantMap{
                {S("folderItemType"), S("NVFeed")}, {S("libraryObjectIdentifier"), S("ok")}, {S("title"), S("Good")}},
            escapingFolder};
        writePlist(QDir(package).filePath(S("Library.nvlibdata")),
                   QVariantMap{{S("rootFolder"), QVariantMap{{S("items"), items}}}});
        auto operation = importOf(package);
        // Entries that lead outside are left out without an error and without cancelling the
        // import.
        QVERIFY(operation->run());
        QCOMPARE(storedFeedCount(), 1);
        QVERIFY(childNamed<NVLFeed>(m_library->rootFolder(), S("Good")));

        // A feed file linked to a place outside the library: asked for; a refusal cancels.
        QDir(path(S("Feeds"))).remove(S("good.xml"));
        writeFile(path(S("../elsewhere/other.xml")), feedXML(S("Other"), {S("o")}));
        // The name stays inside the library this time and only the link's target is outside, so
        // the target has to be examined and not just the path.
        QVERIFY(QFile::link(path(S("../elsewhere/other.xml")), path(S("Feeds/good.xml"))));
        Delegate delegate;
        delegate.allow = false;
        auto refused = importOf(package, &delegate);
        // A refusal is no error: run() succeeds, and isCancelled() tells that nothing was done.
        // The stored feed is still the one from the first import.
        QVERIFY(refused->run());
        QVERIFY(refused->isCancelled());
        QCOMPARE(delegate.files.size(), 1);
        QCOMPARE(storedFeedCount(), 1);
        QVERIFY(!m_context->hasChanges());

        // A link whose target is gone: the user is asked whether to go on without the feed.
        QVERIFY(QFile::remove(path(S("../elsewhere/other.xml"))));
        // Both answers end with one stored feed, the one from the first import: stopping saves
        // nothing, and going on leaves out the only feed that could be imported. What differs is
        // isCancelled().
        for (const bool goOn : {false, true}) {
            Delegate missing;
            missing.continueAfterMissing = goOn;
            auto operation = importOf(package, &missing);
            QVERIFY(operation->run());
            QCOMPARE(operation->isCancelled(), !goOn);
            QCOMPARE(missing.missingFeeds, QStringList({S("Good")}));
            QCOMPARE(storedFeedCount(), 1);
        }
    }

    void preferencesMapToTheCurrentKeys()
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Sets values beforehand so that the checks can tell a key that was written from one that
        // was left alone or removed.
        defaults.setValue(S("NVLEditorTextFieldAutocompletes"), true);
        defaults.setValue(S("NVLEditorDefaultLinkTarget"), S("_blank"));
        defaults.setValue(S("NVLWindowsTabbingSetting"), 2);
        NVLLegacyLibraryImportOperation::importLegacyPreferences(
            {{S("NVOpenAllWindowsInTabs"), false},
             {S("NVAutoCompleteFields"), false},
             {S("NVMarkdownPreferredBullet"), S("*")},
             {S("GeneratedFilenameStyle"), 3},
             {S("NVEditorDefaultLinkRelAttribute"), S("nofollow")}},
            defaults);
        // A false NVOpenAllWindowsInTabs leaves the current setting of 2 untouched; the second
        // call below shows that true sets it to 1.
        QCOMPARE(defaults.value(S("NVLWindowsTabbingSetting")).toInt(), 2);
        QCOMPARE(defaults.value(S("NVLEditorTextFieldAutocompletes")).toBool(), false);
        QCOMPARE(defaults.value(S("NVLMarkdownPreferredBullet")).toString(), S("*"));
        // The filename style 3 is translated to 999, while 2 and 4 are taken over as they are
        // further down.
        QCOMPARE(defaults.value(S("NVLGeneratedFilenameStyle")).toLongLong(), 999);
        // The older preferences hold a rel attribute but no link target. The stored "_blank" is
        // removed, so an absent older key can clear a current one.
        QVERIFY(!defaults.value(S("NVLEditorDefaultLinkTarget")).isValid());
        QCOMPARE(defaults.value(S("NVLEditorDefaultLinkRelAttribute")).toString(), S("nofollow"));
        NVLLegacyLibraryImportOperation::importLegacyPreferences(
            {{S("NVOpenAllWindowsInTabs"), true}, {S("GeneratedFilenameStyle"), 2}}, defaults);
        QCOMPARE(defaults.value(S("NVLWindowsTabbingSetting")).toInt(), 1);
        QCOMPARE(defaults.value(S("NVLGeneratedFilenameStyle")).toLongLong(), 2);

        // The operation reads them from the file the user names, before (and whatever) the load.
        QVERIFY(writePlist(path(S("older.plist")), QVariantMap{{S("GeneratedFilenameStyle"), 4}}));
        auto operation = importOf(path(S("absent.nvlibrary")));
        operation->setPreferencesFileURL(QUrl::fromLocalFile(path(S("older.plist"))));
        // The library does not exist, so the run fails, yet the preferences have been taken over
        // by then: the style changes from 2 to 4.
        QVERIFY(!operation->run());
        QCOMPARE(defaults.value(S("NVLGeneratedFilenameStyle")).toLongLong(), 4);
    }

    // The first launch's import without a window: outside files are not read (the import is
    // cancelled and nothing saved); a library without them imports; the completion runs either way.
    // The first launch imports everything inside the older library and leaves out (and lists) the
    // upload whose file lies outside it; a failed import stays pending for the next launch until
    // one succeeds or the user declines.
    void firstLaunchImportAnswersWithoutAWindow()
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Clears the mark first, so that finding it set after the failed run proves that the
        // import set it.
        defaults.remove(NVLLegacyLibraryFirstRunImport::PendingKey);
        NVLLibraryManager unloaded;
        // Without a loaded library there is nothing to import into, and the call says so by
        // returning false.
        QVERIFY(!NVLLegacyLibraryFirstRunImport::startAtLaunch(unloaded, false, {}));
        QVERIFY(generateOlderLibraries());
        auto context = ManagedObjectContext::newBackgroundContext(m_store);
        NVLLibrary* library = libraryIn(*context);
        QVERIFY(library);
        // Starts one import and waits for its completion callback, serving events meanwhile so
        // that work for the main thread gets done. On a timeout it returns an empty Report, which
        // the checks on the error text and the feed count below tell apart from a real result.
        const auto run = [&](const char* name) {
            auto operation = std::make_shared<NVLLegacyLibraryImportOperation>(QUrl::fromLocalFile(path(S(name))),
                                                                               context.get(), library);
            operation->setMainLibrary(m_library);
            std::optional<NVLLegacyLibraryFirstRunImport::Report> report;
            NVLLegacyLibraryFirstRunImport::start(operation, [&report](const auto& done) { report = done; });
            if (!QTest::qWaitFor([&] { return report.has_value(); }, 60000)) {
                return NVLLegacyLibraryFirstRunImport::Report{};
            }
            return *report;
        };

        // Too old to import: it fails, nothing is saved, and it is still pending.
        const NVLLegacyLibraryFirstRunImport::Report failed = run("archive-150.nvlib");
        QVERIFY(!failed.succeeded);
        // A text is required as well, because the empty Report of a timeout would have none.
        QVERIFY(!failed.errorDescription.isEmpty());
        QCOMPARE(storedFeedCount(), 0);
        QVERIFY(defaults.boolForKey(NVLLegacyLibraryFirstRunImport::PendingKey));

        // The same context and library serve again after the failure. Nobody is asked about the
        // outside file: the import goes through, lists the file in leftOutURLs and clears the
        // pending mark.
        const NVLLegacyLibraryFirstRunImport::Report report = run("archive-300.nvlib");
        QVERIFY2(report.succeeded, qPrintable(report.errorDescription));
        QCOMPARE(report.importedFeedCount, 4);
        QCOMPARE(storedFeedCount(), 4);
        QCOMPARE(report.leftOutURLs.size(), 1);
        QVERIFY(report.leftOutURLs.first().toLocalFile().endsWith(S("ep2.mp3")));
        QVERIFY(!defaults.boolForKey(NVLLegacyLibraryFirstRunImport::PendingKey));
        // The upload inside is kept; the one outside is left out.
        QStringList uploads;
        // The objects belong to a background context, so they are read inside its performAndWait()
        // and only plain strings are carried out.
        context->performAndWait([&] {
            for (NVLFeed* feed : allFeeds(library->rootFolder())) {
                for (NVLFeedItem* item : feed->items()) {
                    if (item->enclosure() && item->enclosure()->upload()) {
                        uploads.append(QFileInfo(item->enclosure()->upload()->localFileURL().toLocalFile()).fileName());
                    }
                }
            }
        });
        QCOMPARE(uploads, QStringList{S("ep1.mp3")});

        // Pending and the older library still in its place: offered again, until declined.
        defaults.setValue(NVLLegacyLibraryFirstRunImport::PendingKey, true);
        // The mark alone is not enough: as long as no older library lies in the default folder,
        // nothing is offered.
        QVERIFY(!NVLLegacyLibraryFirstRunImport::isPendingFromEarlierLaunch());
        const QString defaultFolder = m_directory.filePath(S("container/Default Library"));
        QVERIFY(QDir().mkpath(defaultFolder));
        // An archive that is too old to import serves as well as any, since the offer depends on
        // the file being there and not on whether it would load.
        QVERIFY(QFile::copy(path(S("archive-150.nvlib")), defaultFolder + S("/Nivolo Library.nvlib")));
        QVERIFY(NVLLegacyLibraryFirstRunImport::isPendingFromEarlierLaunch());
        NVLLegacyLibraryFirstRunImport::decline();
        // The library is still in its place, so it is the mark that declining has removed.
        QVERIFY(!NVLLegacyLibraryFirstRunImport::isPendingFromEarlierLaunch());
        // Removes the copy so that tests that run later do not find an older library in the
        // default folder.
        QVERIFY(QDir(defaultFolder).removeRecursively());
        QCoreApplication::processEvents();
    }

    // Older editor themes are decoded under their older class name and archived again as the
    // current theme, under the current key and name; one that does not decode changes nothing.
    void olderEditorThemesAreArchivedAgain()
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Not a real theme, just recognizable bytes: if the import writes anything for the dark
        // theme, they are gone.
        const QByteArray unchanged("stored dark theme");
        defaults.setValue(S("NVLDarkEditorTheme"), unchanged);
        auto color = [](qint64 space, const char* key, const QByteArray& components) {
            return QVariant::fromValue(
                ArchivedObject(S("NSColor"), {{S("NSColorSpace"), space}, {S(key), components}}));
        };
        const auto older = KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(
            ArchivedObject(S("NVEditorTheme"), {{S("name"), S("NVDefaultEditorTheme")},
                                                {S("tagsColor"), color(1, "NSRGB", QByteArray("1 0 0.5\0", 8))},
                                                {S("textColor"), color(3, "NSWhite", QByteArray("0.2 1\0", 6))}})));
        QVERIFY(older);
        // The outer class is the right one and the unwanted class sits inside a color, so the
        // check has to cover nested objects too.
        const auto hostile = KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(ArchivedObject(
            S("NVEditorTheme"), {{S("tagsColor"), QVariant::fromValue(ArchivedObject(S("NSTask"), {}))}})));
        QVERIFY(hostile);
        // Both themes are passed in one call, so this also shows that the dark one's failure does
        // not keep the default one from being converted.
        NVLLegacyLibraryImportOperation::importLegacyPreferences(
            {{S("NVDefaultEditorTheme"), *older}, {S("NVDarkEditorTheme"), *hostile}}, defaults);
        QCOMPARE(defaults.value(S("NVLDarkEditorTheme")).toByteArray(), unchanged);
        const QByteArray current = defaults.value(S("NVLDefaultEditorTheme")).toByteArray();
        // The current class only: the older name no longer decodes.
        const auto theme = NVLEditorTheme::themeFromArchivedData(current);
        QVERIFY2(theme, theme ? "" : qPrintable(theme.error().localizedDescription()));
        // The name inside the theme is converted together with the key: NVDefaultEditorTheme
        // becomes NVLDefaultEditorTheme.
        QCOMPARE(theme->name(), S("NVLDefaultEditorTheme"));
        QCOMPARE(theme->storedTagsColor(), QColor::fromRgbF(1, 0, 0.5F));
        // The gray value "0.2 1" is white and alpha, so 0.2 appears in all three color components.
        QCOMPARE(theme->storedTextColor(), QColor::fromRgbF(0.2F, 0.2F, 0.2F));
        // The older theme had no such color. It is stored as absent and not filled in, and the
        // accessor without "stored" supplies the default when it is read.
        QVERIFY(!theme->storedTagValuesColor().isValid());
        QCOMPARE(theme->tagValuesColor(), ColorExtensions::defaultHTMLValuesColor());
        QVERIFY(!NVLEditorTheme::themeFromArchivedData(*older));
        // The older data itself is in order; it decodes once the older class name is given, so the
        // refusal in the line before is due to the name alone.
        QVERIFY(NVLEditorTheme::themeFromArchivedData(*older, S("NVEditorTheme")));
        // What the editors read back is the same theme.
        QCOMPARE(NVLEditorTheme::savedThemeForAppearance(NVLEditorTheme::Appearance::Light, defaults), *theme);
    }
};

// Runs with a QCoreApplication and so needs no display; these tests use color values from Qt's GUI
// module but open no windows.
QTEST_GUILESS_MAIN(TestLegacyImport)
#include "tst_legacyimport.moc"
