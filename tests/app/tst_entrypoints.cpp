/*
 * Runs Qt Test cases against the ways a request can enter the application. One group calls the
 * plain functions of EntryPoints with texts and files and compares what they return. The rest
 * launch the application through one shared ApplicationLauncher, import a feed where one is
 * needed, send in links, publishes or menu clicks, and then read the windows, the recorded alerts
 * and the fake notification server. Each launch is paired with a scope guard that quits it before
 * its delegate goes. Work that ends later is awaited with polling checks, and absence is checked
 * after a short fixed wait.
 */
#include "ApplicationLauncher.h"
#include "PictureTestSetup.h"

#include "app/NVLAppCommands.h"
#include "app/NVLItemsController.h"
#include "app/NVLSidebarController.h"
#include "app/activity/NVLActivityController.h"
#include "app/entrypoints/NVLEntryPointsController.h"
#include "appcore/EntryPoints.h"
#include "appcore/HelpBook.h"
#include "cloud/CloudSharing.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/FakeDesktopNotifications.h"
#include "publishing/NVLPublishingManager.h"
#include "useroperations/PublishOperations.h"
#include "widgets/Alert.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using Kind = EntryPoints::Link::Kind;

namespace {

// The macro must expand to a string literal, because it is joined to the rest of the path at
// compile time.
const QString FeedFile = QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml");

// Each call draws a new UUID, so two calls never stand for the same share. A test that needs the
// address twice has to keep the returned text.
QString invitation()
{
    nvl::cloud::sharing::ShareInvitation share{QStringLiteral("carol"),
                                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
    // Fully encoded, so that the text can be parsed back into an equal QUrl, which
    // readsInvitations() relies on.
    return nvl::cloud::sharing::invitationURL(share).toString(QUrl::FullyEncoded);
}

// A failed QVERIFY returns from this function only, not from the test that called it; the failure
// is still recorded. The file is closed when the QFile leaves scope, so its contents can be read
// as soon as the call returns.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

// What reaches the application from outside its windows: our own links, the files and addresses
// of a launch, the publish notices and the application's own menu commands.
class EntryPointsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a link text and the expected result. The kind travels as an int, and the last
    // three columns are fetched only for rows that add an item, so ignored rows leave them empty.
    void parsesLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<QString>("itemText");
        const int ignored = int(Kind::Ignored);
        const int add = int(Kind::AddItem);
        QTest::newRow("title only") << "nivolo://add?title=Hello" << add << "Hello" << QUrl() << QString();
        // The inner address is percent-encoded, so its own question mark and equals sign (%3F and
        // %3D) stay part of the url value and do not start another parameter of the outer link.
        QTest::newRow("every item") << "nivolo://add?title=T&url=https%3A%2F%2Fexample.com%2Fa%3Fb%3D1&text=%3Cb%3Ehi"
                                       "%3C%2Fb%3E"
                                    << add << "T" << QUrl(QStringLiteral("https://example.com/a?b=1")) << "<b>hi</b>";
        // QUrl lower-cases the scheme and the host while parsing. A comparison made on a parsed
        // QUrl could not tell this row and the next from a valid link, so the capitals have to be
        // seen in the text itself.
        QTest::newRow("host with a capital") << "nivolo://Add?title=T" << ignored << QString() << QUrl() << QString();
        QTest::newRow("scheme in capitals") << "NIVOLO://add?title=T" << ignored << QString() << QUrl() << QString();
        QTest::newRow("another scheme") << "https://add?title=T" << ignored << QString() << QUrl() << QString();
        QTest::newRow("another host") << "nivolo://remove?title=T" << ignored << QString() << QUrl() << QString();
        QTest::newRow("a path") << "nivolo://add/more?title=T" << ignored << QString() << QUrl() << QString();
        // Without the two slashes "add" is a path and not a host.
        QTest::newRow("no slashes") << "nivolo:add?title=T" << ignored << QString() << QUrl() << QString();
        // Only percent sequences are decoded: %20 becomes a space, while a plus is kept, unlike in
        // form encoding, where it would turn into a space as well.
        QTest::newRow("plus stays a plus") << "nivolo://add?title=a+b%20c" << add << "a+b c" << QUrl() << QString();
        // An empty value counts as a value: "text=x" followed by "text=" leaves the text empty and
        // does not fall back to "x". The title goes from "one" to "two" and the address from
        // a.example to b.example in the same way.
        QTest::newRow("last repeated wins")
            << "nivolo://add?title=one&url=http://a.example/&title=two&text=x&text=&url=http://b.example/" << add
            << "two" << QUrl(QStringLiteral("http://b.example/")) << QString();
        QTest::newRow("unknown names ignored")
            << "nivolo://add?name=x&title=T&pubDate=now" << add << "T" << QUrl() << QString();
        // A refused address does not refuse the link. The item is still added with its title, and
        // only its address stays empty; the file address below is treated alike.
        QTest::newRow("javascript address")
            << "nivolo://add?title=T&url=javascript:alert(1)" << add << "T" << QUrl() << QString();
        QTest::newRow("file address") << "nivolo://add?title=T&url=file:///etc/passwd" << add << "T" << QUrl()
                                      << QString();
        // The three bytes E2 80 9C form one opening quotation mark and E2 80 9D the closing one.
        // The fragment after the hash must not end up in the title.
        QTest::newRow("UTF-8 and a fragment")
            << "nivolo://add?title=%E2%80%9Cq%E2%80%9D#top" << add << "“q”" << QUrl() << QString();
        // The prefix has 19 characters and the title 1,048,576, so the whole text is 1,048,595
        // characters long. It is ignored as a whole, not cut to a permitted length.
        QTest::newRow("a 1 MB link") << QStringLiteral("nivolo://add?title=") + QString(1024 * 1024, u'a') << ignored
                                     << QString() << QUrl() << QString();
        // The share host alone does not make an invitation. An incomplete one is ignored like any
        // unknown link.
        QTest::newRow("not an invitation")
            << "nivolo://share?owner=carol" << ignored << QString() << QUrl() << QString();
    }

    // Runs once for each row above.
    void parsesLinks()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        const EntryPoints::Link parsed = EntryPoints::parseLink(text);
        QCOMPARE(int(parsed.kind), kind);
        if (parsed.kind == Kind::AddItem) {
            QFETCH(QString, title);
            QFETCH(QUrl, link);
            QFETCH(QString, itemText);
            QCOMPARE(parsed.item, (EntryPoints::NewItemLink{title, link, itemText}));
        } else {
            // Whatever is not an item must say why, so a link cannot be dropped without an
            // explanation.
            QVERIFY(!parsed.reason.isEmpty());
        }
    }

    // An invitation of the cloud layer is one; the share is accepted only by a library in the cloud.
    void readsInvitations()
    {
        const QString text = invitation();
        const EntryPoints::Link link = EntryPoints::parseLink(text);
        QCOMPARE(link.kind, Kind::ShareInvitation);
        QCOMPARE(link.invitation, QUrl(text));
        // These four calls are the whole truth table: one true flag is enough, whichever it is,
        // and only two false ones refuse.
        QVERIFY(!EntryPoints::canAcceptShare(false, false));
        QVERIFY(EntryPoints::canAcceptShare(true, false));
        QVERIFY(EntryPoints::canAcceptShare(false, true));
        QVERIFY(EntryPoints::canAcceptShare(true, true));
    }

    // Feed documents and RSS, Atom and RDF files by their content type (whatever their names),
    // addresses in their order, the rest ignored; paths of a later launch made absolute.
    void sortsArguments()
    {
        QTemporaryDir folder;
        const QString path = folder.path();
        // The three feed files share the extension .xml with plain.xml and differ from it in their
        // root element: rss here, then feed, then rdf:RDF.
        writeFile(path + QStringLiteral("/feed.xml"),
                  "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel/></rss>\n");
        writeFile(path + QStringLiteral("/atom.xml"),
                  "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>x</title></feed>\n");
        writeFile(path + QStringLiteral("/news.xml"),
                  "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                  "xmlns=\"http://purl.org/rss/1.0/\"><channel/></rdf:RDF>\n");
        // Well-formed XML with the same extension as the feeds but another root element. A sort by
        // file name, or by "is it XML", would let it through.
        writeFile(path + QStringLiteral("/plain.xml"), "<?xml version=\"1.0\"?>\n<note>hi</note>\n");
        // Eight bytes are enough here: the file only has to be sorted with the feeds, and nothing
        // in this test opens it as a document.
        writeFile(path + QStringLiteral("/copy.nvlfeed"), "bplist00");
        writeFile(path + QStringLiteral("/notes.txt"), "hello");
        // The list mixes names relative to the folder, a file URL, an absolute path and web
        // addresses. No file called missing.xml was written, so that name stands for a path that
        // does not exist.
        const QStringList arguments{QStringLiteral("feed.xml"),
                                    QStringLiteral("nivolo://add?title=T"),
                                    QStringLiteral("notes.txt"),
                                    QUrl::fromLocalFile(path + QStringLiteral("/atom.xml")).toString(),
                                    QStringLiteral("https://example.com/"),
                                    path + QStringLiteral("/news.xml"),
                                    QStringLiteral("plain.xml"),
                                    QStringLiteral("missing.xml"),
                                    QStringLiteral("copy.nvlfeed")};
        // The folder is passed in to resolve the relative names, so the result does not depend on
        // the directory the test was started from.
        const EntryPoints::SortedArguments sorted = EntryPoints::sortArguments(arguments, path);
        // Relative name, file URL and absolute path all come out as local file URLs, in the order
        // of the arguments even though other entries stood between them.
        QCOMPARE(sorted.feedFiles, (QList<QUrl>{QUrl::fromLocalFile(path + QStringLiteral("/feed.xml")),
                                                QUrl::fromLocalFile(path + QStringLiteral("/atom.xml")),
                                                QUrl::fromLocalFile(path + QStringLiteral("/news.xml")),
                                                QUrl::fromLocalFile(path + QStringLiteral("/copy.nvlfeed"))}));
        // Sorting does not judge an address. The https one is kept here as a link, although
        // parseLink() ignores that scheme later.
        QCOMPARE(sorted.links,
                 (QStringList{QStringLiteral("nivolo://add?title=T"), QStringLiteral("https://example.com/")}));
        QCOMPARE(sorted.ignored, (QStringList{QStringLiteral("notes.txt"), QStringLiteral("plain.xml"),
                                              QStringLiteral("missing.xml")}));

        // The same overlong text as in the "a 1 MB link" row, used here to show that it is not
        // passed on either.
        const QString huge = QStringLiteral("nivolo://add?title=") + QString(1024 * 1024, u'a');
        // Five arguments go in and four come out. From /home/me/feeds the name "../b/c.xml"
        // becomes /home/me/b/c.xml, so the dots are resolved and not merely appended; the absolute
        // path and the short link are left as they are, and the huge link is dropped. None of
        // these files has to exist.
        QCOMPARE(
            EntryPoints::absoluteArguments({QStringLiteral("feed.xml"), QStringLiteral("../b/c.xml"),
                                            QStringLiteral("/abs/d.xml"), QStringLiteral("nivolo://add?title=T"), huge},
                                           QStringLiteral("/home/me/feeds")),
            (QStringList{QStringLiteral("/home/me/feeds/feed.xml"), QStringLiteral("/home/me/b/c.xml"),
                         QStringLiteral("/abs/d.xml"), QStringLiteral("nivolo://add?title=T")}));
    }

    void buildsThePublishNotice()
    {
        // The last argument, 4, is the id of an earlier notice that this one takes the place of;
        // it comes back as replacesID below.
        const nvl::DesktopNotification notice = EntryPoints::publishNotification(
            QStringLiteral("Harbour Notes"), QStringLiteral("https://e.example/f.xml"), 4);
        QCOMPARE(notice.summary, QStringLiteral("Publishing “Harbour Notes” complete"));
        QCOMPARE(notice.body, QStringLiteral("https://e.example/f.xml"));
        QCOMPARE(notice.iconName, QStringLiteral("com.corvantine.Nivolo"));
        // Desktop notifications take actions as a flat list of key and label in turn, so these two
        // strings are one action: "default", labelled "Show". That key is what a click sends back
        // in publishNotices().
        QCOMPARE(notice.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("com.corvantine.Nivolo"));
        QCOMPARE(notice.hints.value(QStringLiteral("category")).toString(), QStringLiteral("transfer.complete"));
        QCOMPARE(notice.replacesID, 4u);

        // A failed publish says so, and why, in its one line.
        const nvl::DesktopNotification failed =
            EntryPoints::publishNotification(QStringLiteral("Harbour Notes"), QStringLiteral("https://e.example/f.xml"),
                                             0, QStringLiteral("Error 401: Unauthorized"));
        // The reason follows the feed's name in the summary itself. The category changes with it,
        // while the action stays, so a failed notice can be clicked too.
        QCOMPARE(failed.summary, QStringLiteral("Couldn't publish “Harbour Notes”: Error 401: Unauthorized"));
        QCOMPARE(failed.hints.value(QStringLiteral("category")).toString(), QStringLiteral("transfer.error"));
        QCOMPARE(failed.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));
    }

    // A link adds a draft at the top of the selected feed, selected in the list; a link with the
    // host "Add" adds nothing; without a selected feed the alert says so. Links that come before
    // the load wait for it, and only the last one counts.
    void linksAddDrafts()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        // The guard also runs when a check below returns early. It is declared after the delegate
        // and therefore runs before the delegate is destroyed; swapping the two would make it quit
        // an application that is already gone.
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        NVLLibraryController* window = delegate->libraryController();
        // Importing leaves the new feed selected, and the links below need a selected feed.
        window->importFeedFiles({QUrl::fromLocalFile(FeedFile)});
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed);
        // Drafts are hidden first, so that finding them shown after the link proves that adding
        // the draft turned them on. Otherwise the new item could be selected but filtered out of
        // the list.
        window->itemsController()->setShowDrafts(false);
        // The counts below are relative to this one, so the test does not depend on how many items
        // the data file holds.
        const qsizetype before = feed->items().size();
        NVLEntryPointsController* entry = delegate->entryPoints();

        // Takes the route of a launch argument, while later links go to openURL() directly. The
        // plus in the address is not encoded and must survive, as the check of the item's link
        // shows.
        delegate->handleArguments(
            {QStringLiteral("nivolo://add?title=From%20a%20link&url=https://example.com/a+b&text=%3Cp%3EHi%3C/p%3E")});
        QCOMPARE(feed->items().size(), before + 1);
        NVLFeedItem* added = feed->items().constFirst();
        QCOMPARE(added->title(), QStringLiteral("From a link"));
        QCOMPARE(added->link(), QUrl(QStringLiteral("https://example.com/a+b")));
        QCOMPARE(added->descriptionText(), QStringLiteral("<p>Hi</p>"));
        QVERIFY(added->isDraft());
        QVERIFY(window->itemsController()->showDrafts());
        QCOMPARE(window->itemsController()->selectedItems(), QList<NVLFeedItem*>{added});
        // One undo step takes the whole draft away; redo brings it back with its values.
        nvl::UndoManager* undo = feed->managedObjectContext()->undoManager();
        QVERIFY(undo);
        // If the title, the address and the text were registered as separate steps, a single undo
        // would leave a partly filled item and the count would not return to its old value.
        undo->undo();
        QCOMPARE(feed->items().size(), before);
        undo->redo();
        QCOMPARE(feed->items().size(), before + 1);
        // The item is read from the feed again, because the pointer taken before the undo need not
        // be the object that redo brings back.
        QCOMPARE(feed->items().constFirst()->title(), QStringLiteral("From a link"));

        entry->openURL(QStringLiteral("nivolo://Add?title=T"));
        // The second title alone has the maximum length, so the 27 characters before it push the
        // whole link over the limit. The count below covers both refused links at once.
        entry->openURL(QStringLiteral("nivolo://add?title=T&title=") + QString(EntryPoints::MaximumLinkLength, u'x'));
        QCOMPARE(feed->items().size(), before + 1);

        auto& interaction = m_launcher.interaction();
        // The launcher's interaction collects the alerts, so it is emptied before the exact count
        // is checked.
        interaction.alertsShown.clear();
        window->sidebarController()->selectFeed(nullptr);
        QVERIFY(!window->selectedFeed());
        entry->openURL(QStringLiteral("nivolo://add?title=T"));
        QCOMPARE(feed->items().size(), before + 1);
        QCOMPARE(interaction.alertsShown.size(), 1);
        QCOMPARE(interaction.alertsShown.constFirst().message, QStringLiteral("No feed selected!"));
        QCOMPARE(interaction.alertsShown.constFirst().informativeText,
                 QStringLiteral("Cannot create a new item, because no feed is selected."));
        savePicture(window);

        // Before the load: held, the last one of a kind replacing the first, handled with the
        // files after the load.
        window->sidebarController()->selectFeed(feed);
        // A second controller is built by hand, because the launched one has already loaded its
        // library. It is declared after the guard, so it is gone before the application quits.
        NVLEntryPointsController::Services services;
        services.interaction = &interaction;
        services.libraryManager = &m_launcher.currentManager();
        services.cloud = &m_launcher.currentServices().cloudCoordinator();
        NVLEntryPointsController early(services);
        // One link arrives as an argument and the other through openURL(), which shows that both
        // ways share the same place for a waiting link.
        early.handleArguments({QStringLiteral("nivolo://add?title=First")});
        early.openURL(QStringLiteral("nivolo://add?title=Second"));
        // The window already has a selected feed, so nothing but the outstanding load holds the
        // link back.
        QCOMPARE(feed->items().size(), before + 1);
        early.libraryDidLoad(window);
        // One draft comes from the first part of the test and one from here. If both waiting links
        // had been handled the count would be three more than at the start.
        QCOMPARE(feed->items().size(), before + 2);
        QCOMPARE(feed->items().constFirst()->title(), QStringLiteral("Second"));
    }

    // An invitation is accepted only by a library in the cloud or one whose first store
    // completed; otherwise the alert names the share and nothing is asked of the coordinator.
    void invitationsFollowTheLibrarysState()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        auto& interaction = m_launcher.interaction();
        interaction.alertsShown.clear();
        NVLLibrary* library = m_launcher.currentManager().library();
        // With this flag known to be false, the other one alone decides, so the test can switch
        // between refusal and acceptance by changing a single value.
        QVERIFY(!library->storeInCloudDatabase());
        library->setFirstCloudStoreCompleted(false);
        const QString text = invitation();
        // Read back from the text only to learn the feed identifier, which is random and has to
        // appear in the alert.
        const auto share = nvl::cloud::sharing::invitationFromURL(QUrl(text));
        QVERIFY(share);
        delegate->handleArguments({text});
        QCOMPARE(interaction.alertsShown.size(), 1);
        QCOMPARE(interaction.alertsShown.constFirst().name, QStringLiteral("cannotAcceptShareAlert"));
        QCOMPARE(interaction.alertsShown.constFirst().message,
                 QStringLiteral("Cannot accept the share for “%1”.").arg(share->feedIdentifier));
        QCOMPARE(interaction.alertsShown.constFirst().informativeText,
                 QStringLiteral("Nivolo is not using Cloud Sync."));

        interaction.alertsShown.clear();
        library->setFirstCloudStoreCompleted(true);
        delegate->handleArguments({text});
        // That something does not happen cannot be polled for, so a late alert gets 100 ms to
        // appear.
        QTest::qWait(100);
        // Only the refusal is ruled out by name. Accepting may lead to other alerts, and those do
        // not fail the test.
        QVERIFY(std::none_of(interaction.alertsShown.cbegin(), interaction.alertsShown.cend(),
                             [](const UserInteraction::Alert& alert) {
                                 return alert.name == QStringLiteral("cannotAcceptShareAlert");
                             }));
        // Put back before the guard quits the application.
        library->setFirstCloudStoreCompleted(false);
    }

    // A publish that ends shows its notice, a second one replaces it, clicking it selects the
    // feed, an unknown id or another action does nothing, and a closed notice is forgotten.
    void publishNotices()
    {
        // Declared before the delegate, so the fake outlives the application that holds a pointer
        // to it.
        nvl::FakeDesktopNotifications notifications;
        auto delegate = launchWith(notifications);
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        NVLEntryPointsController* entry = delegate->entryPoints();
        // The optional has three states: empty, granted and denied. Comparing with an explicit
        // true also rules out the empty one.
        QCOMPARE(entry->notificationsGranted(), std::optional<bool>(true));
        NVLLibraryController* window = delegate->libraryController();
        window->importFeedFiles({QUrl::fromLocalFile(FeedFile)});
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed);
        QTemporaryDir site;
        setUpFolderPublishing(feed, site.path());
        NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();

        // Queued means only that the publish was accepted. The result arrives through the event
        // loop, hence the polling checks for the notice.
        QCOMPARE(PublishOperations::publishFeed(publishing, feed).kind, PublishOperations::Answer::Kind::Queued);
        QTRY_COMPARE(notifications.shown().size(), 1);
        QVERIFY(QFile::exists(site.filePath(QStringLiteral("feed.xml"))));
        const nvl::DesktopNotification first = notifications.shown().constFirst();
        QCOMPARE(first.summary, QStringLiteral("Publishing “%1” complete").arg(feed->name()));
        QCOMPARE(first.body, feed->publishingSettings()->feedURL().toString(QUrl::FullyEncoded));
        QCOMPARE(first.replacesID, 0u);
        const quint32 id = entry->notificationForFeed(feed->identifier());
        QVERIFY(id != 0);

        // A notice on screen does not prove that the operation has left the queue, so the second
        // publish waits until the manager is idle.
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());
        QCOMPARE(PublishOperations::publishFeed(publishing, feed).kind, PublishOperations::Answer::Kind::Queued);
        QTRY_COMPARE(notifications.shown().size(), 2);
        // The first id is sent as the one to replace, and the feed keeps that id afterwards, so
        // repeated publishes of one feed do not pile up notices.
        QCOMPARE(notifications.shown().at(1).replacesID, id);
        QCOMPARE(entry->notificationForFeed(feed->identifier()), id);

        // The selection is cleared first, because the feed is still selected from the import and a
        // click that did nothing would go unnoticed.
        window->sidebarController()->selectFeed(nullptr);
        // One wrong value at a time: an unknown id with the right action, then the right id with
        // an unknown action.
        notifications.invokeAction(id + 1, QStringLiteral("default"));
        notifications.invokeAction(id, QStringLiteral("other"));
        QVERIFY(!window->selectedFeed());
        notifications.invokeAction(id, QStringLiteral("default"));
        QCOMPARE(window->selectedFeed(), feed);
        notifications.close(id);
        // Zero means that the feed has no notice. The same click as before must now leave the
        // selection empty.
        QCOMPARE(entry->notificationForFeed(feed->identifier()), 0u);
        window->sidebarController()->selectFeed(nullptr);
        notifications.invokeAction(id, QStringLiteral("default"));
        QVERIFY(!window->selectedFeed());
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());
    }

    // A publish that fails says so and why in its notice, and a click on it still selects the
    // feed; a cancelled one posts none.
    void failedAndCancelledPublishNotices()
    {
        QTemporaryDir site;
        nvl::FakeDesktopNotifications notifications;
        auto delegate = launchWith(notifications);
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        NVLLibraryController* window = delegate->libraryController();
        window->importFeedFiles({QUrl::fromLocalFile(FeedFile)});
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed);
        // A plain file where the site folder should be: nothing can be written below it.
        const QString blocked = site.filePath(QStringLiteral("not-a-folder"));
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // The file was opened only to create it; its being there is what blocks the folder.
        blocker.close();
        setUpFolderPublishing(feed, blocked);
        NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();

        QCOMPARE(PublishOperations::publishFeed(publishing, feed).kind, PublishOperations::Answer::Kind::Queued);
        QTRY_COMPARE(notifications.shown().size(), 1);
        const nvl::DesktopNotification failed = notifications.shown().constFirst();
        QVERIFY2(failed.summary.startsWith(QStringLiteral("Couldn't publish “%1”: ").arg(feed->name())),
                 qPrintable(failed.summary));
        // The prefix is followed by a reason that can vary with the system, so only its presence
        // is checked: the summary must be longer than the prefix alone.
        QVERIFY2(failed.summary.size() > QStringLiteral("Couldn't publish “%1”: ").arg(feed->name()).size(),
                 "The notice does not say why.");
        QVERIFY(!failed.summary.contains(u'\n'));
        const quint32 id = delegate->entryPoints()->notificationForFeed(feed->identifier());
        QVERIFY(id != 0);
        window->sidebarController()->selectFeed(nullptr);
        notifications.invokeAction(id, QStringLiteral("default"));
        QCOMPARE(window->selectedFeed(), feed);
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());

        // Cancelled before it could start: the person knows, and nothing is announced.
        publishing.operationQueue().setSuspended(true);
        QCOMPARE(PublishOperations::publishFeed(publishing, feed).kind, PublishOperations::Answer::Kind::Queued);
        for (const auto& queued : publishing.operationQueue().operations()) {
            queued->cancel();
        }
        // The queue has to run again, or the cancelled operations could not be worked off and the
        // wait below might not end.
        publishing.operationQueue().setSuspended(false);
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());
        QTest::qWait(100);
        // Still the one notice of the failed publish above; the cancelled one added none.
        QCOMPARE(notifications.shown().size(), 1);
    }

    // Window ▸ Activity opens the activity window every time, closed or minimised before, and
    // inside the screen wherever it was left.
    void activityWindowOpensAgain()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        QWidget* activity = delegate->activityController();
        QMenuBar* menuBar = delegate->libraryController()->menuBar();
        auto* windowMenu = menuBar->findChild<QMenu*>(QStringLiteral("windowMenu"));
        QVERIFY(windowMenu);
        // Goes through the real menu with mouse clicks instead of triggering the action, so an
        // entry that cannot be reached or is disabled makes the test fail.
        const auto chooseActivity = [&] {
            // actionGeometry() is in the menu bar's own coordinates, which are the ones
            // mouseClick() expects.
            QTest::mouseClick(menuBar, Qt::LeftButton, {}, menuBar->actionGeometry(windowMenu->menuAction()).center());
            QTRY_VERIFY(windowMenu->isVisible());
            QAction* entry = nullptr;
            for (QAction* action : windowMenu->actions()) {
                // The ampersand that marks the shortcut letter is taken out before comparing.
                // text() returns a copy, so the action keeps its own.
                if (action->text().remove(u'&') == u"Activity") {
                    entry = action;
                }
            }
            QVERIFY(entry);
            QTest::mouseClick(windowMenu, Qt::LeftButton, {}, windowMenu->actionGeometry(entry).center());
        };
        const QRect screen = activity->screen()->availableGeometry();
        // The second round starts where the first left the window. On a screen whose available
        // rows run from 0 to 1079, the move puts the top edge at 1059, so only 21 rows would be
        // visible if the window were not brought back inside.
        for (int round = 0; round < 2; ++round) {
            chooseActivity();
            QTRY_VERIFY(activity->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(activity));
            // The frame geometry includes the title bar and borders, which are known only once the
            // window has been exposed.
            QVERIFY2(screen.contains(activity->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3×%4")
                                    .arg(activity->frameGeometry().x())
                                    .arg(activity->frameGeometry().y())
                                    .arg(activity->frameGeometry().width())
                                    .arg(activity->frameGeometry().height())));
            // Left low on the screen, as a grown window would be, then closed as the title bar's
            // button closes it.
            activity->move(screen.left() + 10, screen.bottom() - 20);
            // Closing may only hide the window. The same pointer is used again in the next round,
            // so a window deleted on close would break everything after this line.
            QVERIFY(activity->close());
            QVERIFY(!activity->isVisible());
        }
        chooseActivity();
        QTRY_VERIFY(activity->isVisible());
        activity->showMinimized();
        chooseActivity();
        // Qt counts a minimised window as visible, so isVisible() alone would pass without
        // anything having been restored.
        QTRY_VERIFY(!activity->isMinimized());
        QVERIFY(activity->isVisible());
        activity->close();
    }

    // Without a notification server nothing is shown.
    void deniedNotices()
    {
        nvl::FakeDesktopNotifications notifications;
        // Set before the launch, because the application has its answer by the time the launch
        // returns.
        notifications.setGranted(false);
        auto delegate = launchWith(notifications);
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        QCOMPARE(delegate->entryPoints()->notificationsGranted(), std::optional<bool>(false));
        NVLLibraryController* window = delegate->libraryController();
        window->importFeedFiles({QUrl::fromLocalFile(FeedFile)});
        QTemporaryDir site;
        setUpFolderPublishing(window->selectedFeed(), site.path());
        NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();
        QCOMPARE(PublishOperations::publishFeed(publishing, window->selectedFeed()).kind,
                 PublishOperations::Answer::Kind::Queued);
        // The file arriving in the folder shows that the publish itself went ahead. An empty list
        // of notices would otherwise prove nothing.
        QTRY_VERIFY(!QDir(site.path()).isEmpty());
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());
        QTest::qWait(50);
        QVERIFY(notifications.shown().isEmpty());
    }

    // The Window and Help menus hold the application's commands; New Item needs a selected feed.
    void applicationCommands()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        NVLLibraryController* window = delegate->libraryController();
        NVLAppCommands* commands = delegate->appCommands();
        auto* windowMenu = window->menuBar()->findChild<QMenu*>(QStringLiteral("windowMenu"));
        auto* helpMenu = window->menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu"));
        QVERIFY(windowMenu && helpMenu);
        // The actions carry the command identifiers as their object names, so the checks hold
        // whatever the visible texts say.
        const auto names = [](const QMenu* menu) {
            QStringList found;
            for (const QAction* action : menu->actions()) {
                found.append(action->objectName());
            }
            return found;
        };
        QVERIFY(names(windowMenu).contains(NVLAppCommands::ShowLibraryWindow));
        QVERIFY(names(windowMenu).contains(NVLAppCommands::ShowLibraryInFileManager));
        QVERIFY(names(helpMenu).contains(NVLAppCommands::ShowAcknowledgements));
        window->sidebarController()->selectFeed(nullptr);
        // The answer is an optional, so a bare truth test would tell only whether there is an
        // answer. Comparing with an explicit value tells a disabled command from an unanswered
        // one.
        QCOMPARE(commands->validateCommand({NVLAppCommands::NewItem, 0}), std::optional<bool>(false));
        QCOMPARE(commands->validateCommand({NVLAppCommands::ShowLibraryWindow, 0}), std::optional<bool>(true));
        QCOMPARE(commands->validateCommand({NVLAppCommands::ShowAcknowledgements, 0}), std::optional<bool>(true));
        window->importFeedFiles({QUrl::fromLocalFile(FeedFile)});
        QVERIFY(window->selectedFeed());
        QCOMPARE(commands->validateCommand({NVLAppCommands::NewItem, 0}), std::optional<bool>(true));
        // Hidden first, so that the command has something to bring back.
        window->hide();
        commands->performCommand({NVLAppCommands::ShowLibraryWindow, 0});
        QVERIFY(window->isVisible());
        QVERIFY(!HelpBook::pageURL(QStringLiteral("acknowledgements")).isEmpty());
    }

    // Help ▸ What's New opens the window, whatever the launch gate decided; its letter is its own in the menu.
    void whatsNewOpensFromTheHelpMenu()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        NVLLibraryController* window = delegate->libraryController();
        // The menu is opened with real clicks, so the window is made active before the first one.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QMenuBar* bar = window->menuBar();
        auto* helpMenu = bar->findChild<QMenu*>(QStringLiteral("helpMenu"));
        QVERIFY(helpMenu);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(helpMenu->menuAction()).center());
        QVERIFY(QTest::qWaitForWindowExposed(helpMenu));
        QAction* entry = nullptr;
        // Maps each shortcut letter to the text that uses it, so that a clash can name both
        // entries.
        QHash<QChar, QString> letters;
        for (QAction* action : helpMenu->actions()) {
            if (action->objectName() == NVLAppCommands::ShowWhatIsNew) {
                entry = action;
            }
            const qsizetype ampersand = action->text().indexOf(u'&');
            // Skips texts without an ampersand or with one at the very end, where no letter
            // follows. For "&What's New in Nivolo" the ampersand is at 0 and the letter is "w";
            // lower case is used because shortcut letters ignore case.
            if (ampersand >= 0 && ampersand + 1 < action->text().size()) {
                const QChar letter = action->text().at(ampersand + 1).toLower();
                QVERIFY2(!letters.contains(letter), qPrintable(action->text() + u" and "_qs + letters.value(letter)));
                letters.insert(letter, action->text());
            }
        }
        QVERIFY(entry);
        QCOMPARE(entry->text(), u"&What's New in Nivolo"_qs);
        QVERIFY(entry->isEnabled());
        QTest::mouseClick(helpMenu, Qt::LeftButton, {}, helpMenu->actionGeometry(entry).center());
        QTRY_VERIFY(!helpMenu->isVisible());
        QWidget* shown = nullptr;
        // The window is not reached through the delegate but looked up by object name among all
        // top-level widgets. It must also be visible, since a hidden one would not show that the
        // click worked.
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (candidate->objectName() == u"whatsNewWindow" && candidate->isVisible()) {
                shown = candidate;
            }
        }
        QVERIFY(shown);
        shown->close();
    }

private:
    // A launch whose publish notices go to `notifications`.
    std::unique_ptr<NVLAppDelegate> launchWith(nvl::FakeDesktopNotifications& notifications)
    {
        // The pointer is set for this one launch only. All tests share the launcher, so if it
        // stayed set, the next launch would use a fake that was destroyed with its test. The
        // caller's fake has to outlive the returned delegate.
        m_launcher.notifications = &notifications;
        auto delegate = m_launcher.launch();
        m_launcher.notifications = nullptr;
        return delegate;
    }

    // Makes publishing write feed.xml into the folder. The folder is not checked here, which lets
    // a test pass a path that cannot be written to. A failed save is recorded but does not stop
    // the caller.
    static void setUpFolderPublishing(NVLFeed* feed, const QString& folder)
    {
        nvl::ManagedObjectContext* context = feed->managedObjectContext();
        NVLServer* server = feed->publishingSettings()->server();
        // Settings the server already has are reused, and new ones are inserted into the feed's
        // own context so that the save below includes them.
        if (!server->fileExportSettings()) {
            server->setFileExportSettings(
                context->insertNewObject<NVLFileExportServerSettings>(NVLFileExportServerSettings::entityName()));
        }
        server->setProtocol(NVLServer::FileExportProtocol);
        server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(folder));
        // The public address of the feed, which the notice shows as its body, is separate from the
        // local folder the file is written to.
        server->setWebAddress(QUrl(QStringLiteral("https://example.com/")));
        feed->publishingSettings()->setServerFilename(QStringLiteral("feed.xml"));
        // Publishing reads the saved library.
        QVERIFY(feed->managedObjectContext()->save());
    }

    // The alert over the library window, for a reviewer.
    static void savePicture(NVLLibraryController* window)
    {
        // Shown on its own: its picture is placed over the window's.
        QMessageBox* box = Alert::show(EntryPoints::noFeedSelectedAlert(), nullptr, {});
        QTRY_VERIFY(box->isVisible());
        // A fixed size keeps the picture comparable between runs. The events are processed so that
        // the new layout is in place before the window is grabbed.
        window->resize(1280, 800);
        QApplication::processEvents();
        QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Grabbed separately, because a window's grab() does not include another top-level window
        // on top of it.
        const QImage alert = box->grab().toImage();
        QPainter painter(&picture);
        // Black with an alpha of 40 out of 255 darkens the window by about 16 percent, so the
        // alert stands out.
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
        // Centred across, with its top a quarter of the way down: in a picture of 1280 by 800, an
        // alert 400 wide is drawn at 440, 200.
        painter.drawImage(QPoint((picture.width() - alert.width()) / 2, picture.height() / 4), alert);
        // Painting has to end before the picture is inspected and saved.
        painter.end();
        // Catches a picture in which nothing was drawn, which would otherwise be saved without
        // complaint.
        QVERIFY(!PictureTestSetup::isFlat(picture));
        QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // The path "." creates the folder itself together with its missing parents; an existing
        // one is fine.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QVERIFY(picture.save(folder.filePath(QStringLiteral("no-feed-selected-alert.png"))));
        box->done(0);
    }

    // One launcher serves every test slot, so what it keeps, such as recorded alerts, carries over
    // unless a test clears it.
    ApplicationLauncher m_launcher;
};

// The order matters: the temporary home is created first and so removed last, after the test and
// the application are gone. The settings are pointed at it before QApplication exists, and the
// look is applied once there is an application to apply it to. The return value is zero only if no
// test failed.
int main(int argc, char* argv[])
{
    QTemporaryDir home;
    PictureTestSetup::useSettings(home);
    QApplication application(argc, argv);
    PictureTestSetup::useLook();
    EntryPointsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entrypoints.moc"
