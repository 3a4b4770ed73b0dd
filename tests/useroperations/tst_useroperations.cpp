/*
 * Runs the library's editing operations on feeds, items and folders against a real object store
 * and checks both their results and their undo. A typical test builds its objects with
 * feedWithItems(), calls attachUndo() so that only later changes are recorded, runs one operation,
 * and then lets oneUndoStep() undo it and compares the names and titles with those from before.
 * The order matters: setup done after attachUndo() would count as a step of its own. The store is
 * opened and closed around each test, while the fixture's folder serves them all.
 */
#include "../model/LibraryTestFixture.h"

#include "useroperations/FolderItemOperations.h"
#include "useroperations/ItemOperations.h"
#include "useroperations/ValueOperations.h"

#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nvl;

// The operations a person asks of the library, as the windows and the automation service call
// them: each is one undo step, and undoing it brings back what it took.
class UserOperationsTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    // Set up once in initTestCase(); init() opens a new store from it for each test and data row.
    LibraryTestFixture m_fixture;
    // Belongs to the current test's context. init() sets it again each time, because the object
    // does not outlive the store that cleanup() closes.
    NVLRootFolder* m_root = nullptr;

    // Each new item goes to the top of the feed, so the titles come out in reverse: {"one", "two"}
    // reads back as two, one. The feed itself is added after the folder's last child.
    NVLFeed* feedWithItems(const QString& name, const QStringList& titles, NVLFolder* folder)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->setName(name);
        for (const QString& title : titles) {
            NVLFeedItem* item = feed->addNewItemAsDraft(false);
            item->setTitle(title);
        }
        if (!folder->insertChild(feed, folder->children().size())) {
            // QVERIFY returns without a value and so cannot be used in a function that returns a
            // feed; setup that fails here ends the run instead.
            qFatal("Cannot put the feed in its folder");
        }
        return feed;
    }

    static QStringList titles(const NVLFeed* feed)
    {
        QStringList result;
        for (const NVLFeedItem* item : feed->items()) {
            result.append(item->title());
        }
        return result;
    }

    // Uses orderedChildren() because the tests compare positions as well as names.
    static QStringList names(const NVLFolder* folder)
    {
        QStringList result;
        for (const NVLFolderItem* child : folder->orderedChildren()) {
            result.append(child->name());
        }
        return result;
    }

    // Undo from here on: what was set up before is no step.
    void attachUndo()
    {
        // Changes still pending are processed while no undo manager is attached; processed later,
        // they could be recorded as part of the operation under test.
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());
    }

    // The operation ran as exactly one undo step with that name.
    bool oneUndoStep(const QString& actionName)
    {
        // The operation's last changes must have reached the undo manager before it is asked what
        // it can undo.
        m_context->processPendingChanges();
        if (!m_undoManager->canUndo() || m_undoManager->undoActionName() != actionName) {
            qWarning("Undo offers %s", qPrintable(m_undoManager->undoActionName()));
            return false;
        }
        // The undo is really carried out, so after a true result the caller looks at the restored
        // state, and the step is ready to be redone.
        m_undoManager->undo();
        m_context->processPendingChanges();
        // Anything left to undo means that the operation was split into several steps, or that
        // setup was recorded too. A test can therefore check only one successful operation for
        // each attachUndo().
        if (m_undoManager->canUndo()) {
            qWarning("More than one undo step, the next is %s", qPrintable(m_undoManager->undoActionName()));
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        // The feeds' last files go to a Trash of the test's own.
        QVERIFY(QDir().mkpath(m_fixture.filePath(QStringLiteral("data"))));
        // Trash folders on freedesktop systems lie under XDG_DATA_HOME. It is set before the first
        // test so that no operation puts files into the user's own Trash.
        qputenv("XDG_DATA_HOME", m_fixture.filePath(QStringLiteral("data")).toUtf8());
    }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        // Most tests need only a folder to hold their feeds, so the root stands alone; the import
        // tests insert a library of their own.
        m_root = m_context->insertNewObject<NVLRootFolder>(QStringLiteral("RootFolder"));
        QVERIFY(m_root);
    }

    void cleanup() { closeStore(); }

    void removeFeedUndoesWithItsItems()
    {
        NVLFeed* kept = feedWithItems(QStringLiteral("Kept"), {QStringLiteral("k")}, m_root);
        NVLFeed* removed =
            feedWithItems(QStringLiteral("Harbour"), {QStringLiteral("one"), QStringLiteral("two")}, m_root);
        // The ID is taken before the removal, because the feed is looked up again by ID after the
        // undo.
        const ManagedObjectID removedID = removed->objectID();
        attachUndo();

        QVERIFY(FolderItemOperations::removeFolderItems({removed}));
        QVERIFY(removed->isDeleted());
        QCOMPARE(names(m_root), QStringList{QStringLiteral("Kept")});

        QVERIFY(oneUndoStep(QStringLiteral("Remove Feed")));
        auto* back = dynamic_cast<NVLFeed*>(m_context->objectWithID(removedID));
        QVERIFY(back && !back->isDeleted());
        // The feed must return to its old place after Kept, not merely exist again.
        QCOMPARE(names(m_root), (QStringList{QStringLiteral("Kept"), QStringLiteral("Harbour")}));
        QCOMPARE(titles(back), (QStringList{QStringLiteral("two"), QStringLiteral("one")}));
        QCOMPARE(back->parentFolder(), m_root);
        QVERIFY(!kept->isDeleted());
    }

    void removeFolderUndoesWithItsFeeds()
    {
        auto* folder = m_context->insertNewObject<NVLFolder>(QStringLiteral("Folder"));
        folder->setName(QStringLiteral("Podcasts"));
        QVERIFY(m_root->insertChild(folder, 0));
        // The feed inside the folder shows that removing a folder takes its contents along, and
        // that a single undo restores both levels.
        feedWithItems(QStringLiteral("Inner"), {QStringLiteral("a")}, folder);
        attachUndo();

        QVERIFY(FolderItemOperations::removeFolderItems({folder}));
        QVERIFY(names(m_root).isEmpty());

        QVERIFY(oneUndoStep(QStringLiteral("Remove Folder")));
        QCOMPARE(names(m_root), QStringList{QStringLiteral("Podcasts")});
        QCOMPARE(names(folder), QStringList{QStringLiteral("Inner")});
        auto* inner = dynamic_cast<NVLFeed*>(folder->orderedChildren().first());
        QVERIFY(inner);
        QCOMPARE(titles(inner), QStringList{QStringLiteral("a")});

        // The library's top folder is never removed.
        QVERIFY(!FolderItemOperations::removeFolderItems({m_root}));
        QVERIFY(!m_root->isDeleted());
    }

    void duplicateItemsHaveNewGuidsAndUndoAsOne()
    {
        NVLFeed* feed =
            feedWithItems(QStringLiteral("Harbour"), {QStringLiteral("one"), QStringLiteral("two")}, m_root);
        // The last item is "one", since later items are placed above earlier ones.
        NVLFeedItem* original = feed->items().last();
        attachUndo();

        const Result<QList<NVLFeedItem*>> copies = ItemOperations::duplicateItems(feed, {original});
        QVERIFY(copies);
        QCOMPARE(copies->size(), 1);
        NVLFeedItem* copy = copies->first();
        QCOMPARE(copy->title(), QStringLiteral("one"));
        QVERIFY(!copy->guid().isEmpty());
        // Feed readers tell items apart by their guid, so a copy that kept it would pass for the
        // original.
        QVERIFY(copy->guid() != original->guid());
        QVERIFY(copy->identifier() != original->identifier());
        QCOMPARE(feed->items().size(), 3);

        QVERIFY(oneUndoStep(QStringLiteral("Duplicate Item")));
        QCOMPARE(titles(feed), (QStringList{QStringLiteral("two"), QStringLiteral("one")}));

        // An item of another feed is refused, and nothing changes.
        m_context->setUndoManager(nullptr);
        // The second feed is made while no undo manager is attached, so it adds no step;
        // attachUndo() then turns recording on again.
        NVLFeed* other = feedWithItems(QStringLiteral("Other"), {QStringLiteral("x")}, m_root);
        attachUndo();
        QVERIFY(!ItemOperations::duplicateItems(feed, {other->items().first()}));
        QCOMPARE(feed->items().size(), 2);
    }

    void importFeedFileUndoesAsOne()
    {
        auto* library = m_context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
        NVLFolder* root = library->rootFolder();
        QVERIFY(root);
        // Bay takes position 0, so the import at position 1 shows that the index is respected.
        feedWithItems(QStringLiteral("Bay"), {}, root);
        attachUndo();
        // No folder is given, and the feed lands in the library's root folder, as the check of its
        // children below shows.
        const Result<NVLFeed*> imported = FolderItemOperations::importFeedFile(
            library, QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml")), nullptr, 1);
        QVERIFY(imported);
        QCOMPARE(root->orderedChildren().value(1), *imported);
        QCOMPARE((*imported)->items().size(), 3);
        QVERIFY(oneUndoStep(QStringLiteral("Import Feed")));
        QCOMPARE(names(root), QStringList{QStringLiteral("Bay")});
    }

    // A feed read from RSS is published under its source address's file name ("xml" added when it
    // has no extension; without an address the feed's own default stays); a feed document keeps the
    // name it stored.
    void importSetsTheServerFileName_data()
    {
        QTest::addColumn<QString>("selfLink");
        QTest::addColumn<QString>("serverFilename");
        QTest::newRow("with an extension")
            << QStringLiteral("https://example.org/harbour/notes.rss") << QStringLiteral("notes.rss");
        // The address ends in "feed", which has no extension, so the name becomes feed.xml.
        QTest::newRow("without one") << QStringLiteral("https://example.org/harbour/feed")
                                     << QStringLiteral("feed.xml");
        // Here the name comes from the feed's title, Harbour.
        QTest::newRow("no source address") << QString() << QStringLiteral("Harbour.xml");
    }

    void importSetsTheServerFileName()
    {
        QFETCH(QString, selfLink);
        QFETCH(QString, serverFilename);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("imported.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The inner arg() fills in the address before its result replaces the outer %1, so the two
        // markers do not clash. With no address the self link is left out altogether.
        file.write(QStringLiteral("<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel>"
                                  "<title>Harbour</title><link>https://example.org/</link><description>d</description>"
                                  "%1</channel></rss>")
                       .arg(selfLink.isEmpty() ? QString()
                                               : QStringLiteral("<atom:link rel=\"self\" "
                                                                "type=\"application/rss+xml\" href=\"%1\"/>")
                                                     .arg(selfLink))
                       .toUtf8());
        // Closing writes out what is still buffered, so the import reads the complete file.
        file.close();
        auto* library = m_context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
        const Result<NVLFeed*> imported =
            FolderItemOperations::importFeedFile(library, QUrl::fromLocalFile(path), nullptr, 0);
        QVERIFY(imported);
        QCOMPARE((*imported)->publishingSettings()->serverFilename(), serverFilename);
        // Written as a feed document and read back, the name stays what the document holds.
        (*imported)->publishingSettings()->setServerFilename(QStringLiteral("kept.xml"));
        QVERIFY(m_context->save());
        const QString document = folder.filePath(QStringLiteral("harbour.nvlfeed"));
        QVERIFY((*imported)->writeSelfContainedFeedToURL(QUrl::fromLocalFile(document)));
        // The name kept.xml matches none of the rows' names. Had this import worked the name out
        // from the source address again, the first row would give notes.rss instead.
        const Result<NVLFeed*> reread =
            FolderItemOperations::importFeedFile(library, QUrl::fromLocalFile(document), nullptr, 0);
        QVERIFY(reread);
        QCOMPARE((*reread)->publishingSettings()->serverFilename(), QStringLiteral("kept.xml"));
    }

    // A bound field's write: keystrokes of a continuous edit leave no undo step; the write at the
    // end is one named step back to where the edit began, and redo brings the value again.
    void fieldWriteIsOneUndoStep_data()
    {
        QTest::addColumn<QStringList>("keystrokes");
        QTest::addColumn<QString>("written");
        QTest::newRow("a value set") << QStringList{} << QStringLiteral("Low tide");
        // The last keystroke already equals the written value, so the final write changes nothing
        // in the item and must still leave an undo step.
        QTest::newRow("the end of a continuous edit")
            << QStringList{QStringLiteral("L"), QStringLiteral("Lo"), QStringLiteral("Low tide")}
            << QStringLiteral("Low tide");
        QTest::newRow("an edit that ends elsewhere")
            << QStringList{QStringLiteral("L"), QStringLiteral("Lo")} << QStringLiteral("High tide");
    }

    void fieldWriteIsOneUndoStep()
    {
        QFETCH(QStringList, keystrokes);
        QFETCH(QString, written);
        NVLFeed* feed = feedWithItems(QStringLiteral("Harbour"), {QStringLiteral("one")}, m_root);
        NVLFeedItem* item = feed->items().constFirst();
        const QString title = QStringLiteral("title");
        attachUndo();

        for (const QString& keystroke : keystrokes) {
            ValueOperations::setValueUnrecorded(m_context.get(), item, title, keystroke);
            QCOMPARE(item->title(), keystroke);
        }
        m_context->processPendingChanges();
        // The keystrokes have changed the title by now, yet none of them may be offered for undo.
        QVERIFY(!m_undoManager->canUndo());

        // The title from before the edit is passed in because the item no longer holds it. After
        // "L" and "Lo" the undo has to lead back to "one", not to "Lo".
        ValueOperations::setValue(m_context.get(), item, title, written, QStringLiteral("one"),
                                  QStringLiteral("Title"));
        QCOMPARE(item->title(), written);
        QVERIFY(oneUndoStep(QStringLiteral("Title")));
        QCOMPARE(item->title(), QStringLiteral("one"));
        // oneUndoStep() has just undone the write, so it is the step that redo brings back.
        m_undoManager->redo();
        QCOMPARE(item->title(), written);
    }

    // Dropped files and web addresses become kept drafts at the top, one undo step each, saved.
    void draftsForDrops_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        // QTest turns plain string literals into QString values, so they fit the QString columns.
        // The drop column selects the call that draftsForDrops() makes.
        QTest::newRow("a file, the template's link kept") << "file" << true << "Episode 12"
                                                          << "https://example.org/template";
        QTest::newRow("a file as the enclosure") << "enclosure" << true << "Episode 12"
                                                 << "https://example.org/template";
        QTest::newRow("a folder is refused") << "folder" << false << ""
                                             << "";
        QTest::newRow("a web address") << "address" << true << "Harbour news"
                                       << "https://example.org/news";
        QTest::newRow("an address without its title keeps the template's")
            << "bare address" << true << "From the template"
            << "https://example.org/bare";
        QTest::newRow("a title without an address keeps the template's link") << "title only" << true << "Only a title"
                                                                              << "https://example.org/template";
    }

    void draftsForDrops()
    {
        QFETCH(QString, drop);
        QFETCH(bool, made);
        QFETCH(QString, title);
        QFETCH(QString, link);
        NVLFeed* feed = feedWithItems(QStringLiteral("Harbour"), {QStringLiteral("old")}, m_root);
        QVERIFY(feed->itemDefaultValues());
        // The template's title and link differ from those of the drops, so each row shows which of
        // the two values the draft took.
        feed->itemDefaultValues()->setTitle(QStringLiteral("From the template"));
        feed->itemDefaultValues()->setLink(QUrl(QStringLiteral("https://example.org/template")));
        QTemporaryDir folder;
        // The draft's expected title, Episode 12, is this file name without its extension.
        const QString file = folder.filePath(QStringLiteral("Episode 12.mp3"));
        QFile media(file);
        QVERIFY(media.open(QIODevice::WriteOnly));
        media.write("ID3");
        media.close();
        attachUndo();
        int saves = 0;
        // Stands in for saving the library and counts the calls: one for a draft that was made,
        // none for a refused drop.
        const ItemOperations::LibrarySave save = [&saves] {
            ++saves;
            return nvl::ok();
        };

        // Begins as an error so that there is something to hold until one of the branches below
        // assigns the real result.
        Result<NVLFeedItem*> item = Unexpected(Error(QStringLiteral("test"), 1, QString()));
        if (drop == u"file" || drop == u"enclosure" || drop == u"folder") {
            const QUrl url = QUrl::fromLocalFile(drop == u"folder" ? folder.path() : file);
            item = ItemOperations::newDraftForFile(feed, url, drop == u"enclosure", save);
        } else {
            // The title column holds the expected result, so for the bare address an empty title
            // is passed instead; likewise "title only" passes an empty address and expects the
            // template's link.
            item = ItemOperations::newDraftForWebAddress(feed, drop == u"bare address" ? QString() : title,
                                                         drop == u"title only" ? QUrl() : QUrl(link), save);
        }
        QCOMPARE(bool(item), made);
        QCOMPARE(saves, made ? 1 : 0);
        if (!made) {
            QCOMPARE(titles(feed), QStringList{QStringLiteral("old")});
            // Pending changes are processed first, so that a trace of the refused drop would show
            // up as an undo step.
            m_context->processPendingChanges();
            QVERIFY(!m_undoManager->canUndo());
            return;
        }
        QCOMPARE(feed->items().first(), *item);
        QVERIFY((*item)->isDraft());
        QVERIFY((*item)->draftSavedFirstTime());
        QCOMPARE((*item)->title(), title);
        QCOMPARE((*item)->link().toString(), link);
        const NVLItemEnclosureUpload* upload = (*item)->enclosure() ? (*item)->enclosure()->upload() : nullptr;
        // Without an upload the left side is false, so the rows other than "enclosure" require
        // that the file was not attached.
        QCOMPARE(upload && upload->localFileURL() == QUrl::fromLocalFile(file), drop == u"enclosure");
        QVERIFY(oneUndoStep(QStringLiteral("New Item")));
        QCOMPARE(titles(feed), QStringList{QStringLiteral("old")});
    }

    // A folder keeps whether it shows its contents; opening it while the outline is restored is no
    // step of the person's.
    void folderExpandedState_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::newRow("the person opens it") << true;
        QTest::newRow("the outline is restored") << false;
    }

    void folderExpandedState()
    {
        QFETCH(bool, recording);
        auto* folder = m_context->insertNewObject<NVLFolder>(NVLFolder::entityName());
        QVERIFY(m_root->insertChild(folder, 0));
        // Closed before recording starts, so that opening the folder is a real change in both
        // rows.
        folder->setExpanded(false);
        attachUndo();
        FolderItemOperations::setFolderExpanded(folder, true, recording);
        QVERIFY(folder->expanded());
        m_context->processPendingChanges();
        // The folder opens in either case; the recording flag decides only whether that can be
        // undone.
        QCOMPARE(m_undoManager->canUndo(), recording);
    }

    void reorderIsOneStepOfTheWholeFeed()
    {
        NVLFeed* feed = feedWithItems(QStringLiteral("Items"),
                                      {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}, m_root);
        attachUndo();
        // The feed reads a, b, c at this point. The list is a copy, so reversing it does not touch
        // the feed until reorderItems() is called.
        QList<NVLFeedItem*> reversed = feed->items();
        std::reverse(reversed.begin(), reversed.end());
        int saves = 0;
        QVERIFY(ItemOperations::reorderItems(feed, reversed, [&saves] {
            ++saves;
            return nvl::ok();
        }));
        QCOMPARE(saves, 1);
        QCOMPARE(titles(feed), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
        // An order that leaves an item out, or names one twice, changes nothing.
        QVERIFY(!ItemOperations::reorderItems(feed, reversed.mid(1)));
        // Three entries for three items: the count is right, so the repeated item itself has to be
        // noticed.
        QVERIFY(!ItemOperations::reorderItems(feed, {reversed.at(0), reversed.at(0), reversed.at(1)}));
        // This also shows that the two refused orders left no step, since the first reordering is
        // still the only one to undo.
        QVERIFY(oneUndoStep(QStringLiteral("Reorder Items")));
        QCOMPARE(titles(feed), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }

    void duplicateFeedAndMoves()
    {
        NVLFeed* feed = feedWithItems(QStringLiteral("Harbour"), {QStringLiteral("one")}, m_root);
        feedWithItems(QStringLiteral("Bay"), {}, m_root);
        attachUndo();
        const Result<NVLFeed*> copy = FolderItemOperations::duplicateFeed(feed);
        QVERIFY(copy);
        // The copy goes directly after its original and before Bay, not to the end of the folder.
        QCOMPARE(names(m_root),
                 (QStringList{QStringLiteral("Harbour"), QStringLiteral("Copy of Harbour"), QStringLiteral("Bay")}));
        QVERIFY((*copy)->identifier() != feed->identifier());
        QCOMPARE(titles(*copy), QStringList{QStringLiteral("one")});
        QVERIFY(oneUndoStep(QStringLiteral("Duplicate Feed")));
        QCOMPARE(names(m_root), (QStringList{QStringLiteral("Harbour"), QStringLiteral("Bay")}));

        m_context->setUndoManager(nullptr);
        NVLFeed* items = feedWithItems(QStringLiteral("Items"),
                                       {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}, m_root);
        attachUndo();
        // The position is counted without the moved item: taking a out of a, b, c leaves b, c, and
        // position 2 is the end, which gives b, c, a.
        QVERIFY(ItemOperations::moveItems(items, {items->items().first()}, 2));
        QCOMPARE(titles(items), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
        // With one item taken out only two remain, so position 3 lies past the end and the move is
        // refused.
        QVERIFY(!ItemOperations::moveItems(items, {items->items().first()}, 3));
        QVERIFY(oneUndoStep(QStringLiteral("Move Item")));
        QCOMPARE(titles(items), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }
};

// The operations work on the model alone, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(UserOperationsTest)
#include "tst_useroperations.moc"
