/*
 * Exercises a folder tree: inserting, moving, removing and renumbering children, checking names,
 * counting feeds, and carrying folders over the pasteboard or out to disk as promised directories.
 * Qt Test calls init before every test function and every data row, so each starts with an empty
 * tree in a new store and context, and cleanup drops both. Tests create their objects directly in
 * that context and mostly judge a folder by a string of its children's letters, which also proves
 * that the indexes run without gaps. Slots ending in _data supply the rows that the slot of the
 * same name fetches.
 */
#include "../LibraryTestFixture.h"

#include "model/NVLFolder.h"
#include "model/NVLFolderPasteboardWriter.h"
#include "model/NVLPasteboard.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>

using namespace nvl;

class FolderTreeTest final : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // The context works on this store, so it is created after the store in init and reset before
    // it in cleanup.
    std::shared_ptr<PersistentStore> m_store;
    // The tests hold the objects of this context as raw pointers and never delete them themselves,
    // so no such pointer may be kept from one test to the next.
    std::unique_ptr<ManagedObjectContext> m_context;

    // Stops the whole process on failure instead of returning null, so callers use the result
    // unchecked. QVERIFY cannot do this here, because it leaves the function with a plain return
    // and this one has to return a value.
    template <class T>
    T* insert(const QString& entityName, const QString& name = {})
    {
        auto* object = m_context->insertNewObject<T>(entityName);
        if (!object) {
            qFatal("Cannot insert %s", qPrintable(entityName));
        }
        // An empty name is not written, which leaves the object with the name it got at insertion.
        // newFoldersAndDepth relies on this to see "Untitled".
        if (!name.isEmpty()) {
            object->setName(name);
        }
        return object;
    }

    NVLFolder* folderNamed(const QString& name) { return insert<NVLFolder>(QStringLiteral("Folder"), name); }

    // A folder whose children are named by the letters, in order.
    NVLFolder* folderWithChildren(const QString& letters)
    {
        NVLFolder* folder = folderNamed(QStringLiteral("Parent"));
        for (const QChar letter : letters) {
            // The current number of children is the position behind the last one, so "abc" is
            // inserted at 0, 1 and 2. An empty string gives a folder without children.
            if (!folder->insertChild(folderNamed(letter), folder->children().size())) {
                qFatal("Cannot fill the folder");
            }
        }
        return folder;
    }

    // Joins the child names in index order and checks on the way that the indexes are exactly 0,
    // 1, 2 and so on. A gap or a duplicate gives a text that no test expects, so one QCOMPARE
    // covers both order and numbering.
    static QString order(const NVLFolder* folder)
    {
        QString letters;
        qint64 expected = 0;
        for (const NVLFolderItem* child : folder->orderedChildren()) {
            letters += child->name();
            // The comparison uses the old value of expected and then moves it on. Children with
            // the indexes 0 and 2 fail at the second one, where 1 is expected.
            if (child->index() != expected++) {
                return QStringLiteral("indexes not dense");
            }
        }
        return letters;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Sends the standard paths to Qt's test locations, so the tests do not touch the user's
        // own files. It has to come before the fixture looks up its paths.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.setUp());
    }

    void init()
    {
        m_store = m_fixture.newStore().value();
        m_context = LibraryTestFixture::newMainContext(m_store);
    }

    void cleanup()
    {
        m_context.reset();
        m_store.reset();
    }

    void cleanupTestCase() { qunsetenv("NIVOLO_CONTAINER_DIR"); }

    void newFoldersAndDepth()
    {
        auto* root = m_context->insertNewObject<NVLRootFolder>(QStringLiteral("RootFolder"));
        QVERIFY(root);
        QCOMPARE(root->name(), QStringLiteral("Feeds"));
        QVERIFY(root->isRootFolder());
        // Depth counts from 1 at the root, so folder has 2 and inner has 3. A feed answers 0
        // although it sits below inner.
        QCOMPARE(root->depth(), 1u);
        NVLFolder* folder = insert<NVLFolder>(QStringLiteral("Folder"));
        QCOMPARE(folder->name(), QStringLiteral("Untitled"));
        QCOMPARE(NVLFolder::untitledFolderName(), QStringLiteral("Untitled"));
        QVERIFY(root->insertChild(folder, 0));
        NVLFolder* inner = folderNamed(QStringLiteral("Inner"));
        QVERIFY(folder->insertChild(inner, 0));
        QVERIFY(!folder->isRootFolder());
        QCOMPARE(folder->depth(), 2u);
        QCOMPARE(inner->depth(), 3u);
        auto* feed = insert<NVLFeed>(QStringLiteral("Feed"));
        QVERIFY(inner->insertChild(feed, 0));
        QCOMPARE(feed->depth(), 0u);
        // Descent is followed through every level: the feed lies in inner, inner in folder and
        // folder in root. The reversed questions must be denied.
        QVERIFY(feed->isDescendentOfFolder(root));
        QVERIFY(feed->isDescendentOfFolder(folder));
        QVERIFY(!folder->isDescendentOfFolder(inner));
        QVERIFY(!root->isDescendentOfFolder(folder));
        // The root holds inner only through folder, so this fails if containsFolder looks at
        // direct children alone.
        QVERIFY(root->containsFolder(inner));
        QVERIFY(!inner->containsFolder(folder));
    }

    // A new child may go to any position from 0 up to and including the number of children. With
    // "abc" position 3 appends and 4 is refused, while an empty folder accepts only 0. A refused
    // insert leaves the letters as they were.
    void insertChild_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("into empty") << QString() << 0 << QStringLiteral("x") << true;
        QTest::newRow("at front") << QStringLiteral("abc") << 0 << QStringLiteral("xabc") << true;
        QTest::newRow("in the middle") << QStringLiteral("abc") << 2 << QStringLiteral("abxc") << true;
        QTest::newRow("at the end") << QStringLiteral("abc") << 3 << QStringLiteral("abcx") << true;
        QTest::newRow("past the end") << QStringLiteral("abc") << 4 << QStringLiteral("abc") << false;
        QTest::newRow("negative") << QStringLiteral("abc") << -1 << QStringLiteral("abc") << false;
        QTest::newRow("empty, past the end") << QString() << 1 << QString() << false;
    }

    void insertChild()
    {
        QFETCH(QString, initial);
        QFETCH(int, position);
        QFETCH(QString, expected);
        QFETCH(bool, accepted);
        NVLFolder* folder = folderWithChildren(initial);
        // The item starts between p and q in another folder. An accepted insert has to take it out
        // of there, and a refused one has to leave it there.
        NVLFolder* former = folderWithChildren(QStringLiteral("pq"));
        NVLFolder* item = folderNamed(QStringLiteral("x"));
        QVERIFY(former->insertChild(item, 1));
        QCOMPARE(folder->insertChild(item, position).has_value(), accepted);
        QCOMPARE(order(folder), expected);
        QCOMPARE(item->parentFolder(), accepted ? folder : former);
        // The former folder is not renumbered.
        if (accepted) {
            // Only the count is compared, from three children down to two. Once x has left, p and
            // q keep the indexes 0 and 2, and order() would report them as not dense.
            QCOMPARE(former->children().size(), 2);
        }
    }

    void insertExistingChildMovesIt()
    {
        NVLFolder* folder = folderWithChildren(QStringLiteral("abc"));
        NVLFolderItem* a = folder->orderedChildren().at(0);
        // For a child already in the folder the position counts without that child. With a taken
        // out, "bc" remains, so 2 is the end and gives "bca", while 3 is refused although it would
        // append a new child.
        QVERIFY(folder->insertChild(a, 2));
        QCOMPARE(order(folder), QStringLiteral("bca"));
        QVERIFY(!folder->insertChild(a, 3));
        QCOMPARE(order(folder), QStringLiteral("bca"));
    }

    void insertRefusesCycles()
    {
        NVLFolder* outer = folderNamed(QStringLiteral("Outer"));
        NVLFolder* inner = folderNamed(QStringLiteral("Inner"));
        QVERIFY(outer->insertChild(inner, 0));
        // Since outer holds inner, this would close a loop. A folder inside itself and a null item
        // must be refused in the same way, and the parents checked at the end show that no refused
        // call changed anything.
        QVERIFY(!inner->insertChild(outer, 0));
        QVERIFY(!outer->insertChild(outer, 0));
        QVERIFY(!inner->insertChild(nullptr, 0));
        QCOMPARE(outer->parentFolder(), nullptr);
        QCOMPARE(inner->parentFolder(), outer);
    }

    // The target is the index the child has after the move: taking a from 0 to 2 gives "bca". Both
    // indexes must lie between 0 and 2 here, so unlike an insert of a new child, 3 is refused.
    // Moving a child onto its own place counts as success.
    void moveChild_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("first to last") << 0 << 2 << QStringLiteral("bca") << true;
        QTest::newRow("last to first") << 2 << 0 << QStringLiteral("cab") << true;
        QTest::newRow("middle to last") << 1 << 2 << QStringLiteral("acb") << true;
        QTest::newRow("in place") << 1 << 1 << QStringLiteral("abc") << true;
        QTest::newRow("to past the end") << 0 << 3 << QStringLiteral("abc") << false;
        QTest::newRow("from past the end") << 3 << 0 << QStringLiteral("abc") << false;
        QTest::newRow("negative") << -1 << 0 << QStringLiteral("abc") << false;
    }

    void moveChild()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        QFETCH(bool, accepted);
        NVLFolder* folder = folderWithChildren(QStringLiteral("abc"));
        QCOMPARE(folder->moveChildAtIndex(from, to).has_value(), accepted);
        QCOMPARE(order(folder), expected);
    }

    void removeChild_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("middle") << 1 << QStringLiteral("ac") << true;
        QTest::newRow("first") << 0 << QStringLiteral("bc") << true;
        QTest::newRow("last") << 2 << QStringLiteral("ab") << true;
        QTest::newRow("past the end") << 3 << QStringLiteral("abc") << false;
        QTest::newRow("negative") << -1 << QStringLiteral("abc") << false;
    }

    void removeChild()
    {
        QFETCH(int, position);
        QFETCH(QString, expected);
        QFETCH(bool, accepted);
        NVLFolder* folder = folderWithChildren(QStringLiteral("abc"));
        // Read before the removal, because afterwards the folder no longer leads to the removed
        // child.
        const QList<NVLFolderItem*> before = folder->orderedChildren();
        QCOMPARE(folder->removeChildAtIndex(position).has_value(), accepted);
        QCOMPARE(order(folder), expected);
        // Only an accepted position may index the earlier list, as the refused rows use -1 and 3,
        // which lie outside it. Removal detaches the child and clears its parent, but the object
        // itself stays alive.
        if (accepted) {
            NVLFolderItem* removed = before.at(position);
            QCOMPARE(removed->parentFolder(), nullptr);
            QVERIFY(!removed->isDeleted());
        }
    }

    void updateIndexesCloseGaps()
    {
        NVLFolder* folder = folderWithChildren(QStringLiteral("abc"));
        // This list keeps the first order while the indexes change, so at(1) still means b after a
        // has been given 7.
        const QList<NVLFolderItem*> children = folder->orderedChildren();
        children.at(0)->setIndex(7);
        children.at(1)->setIndex(3);
        children.at(2)->setIndex(10);
        // The given indexes sort as b at 3, a at 7 and c at 10. Renumbering keeps that order and
        // closes the gaps, so b, a and c get 0, 1 and 2.
        folder->updateIndexesOfOrderedChildren();
        QCOMPARE(order(folder), QStringLiteral("bac"));
    }

    // A name made only of white space, or an empty one, gives way to the current name. Blanks
    // around real text are kept, so " News " comes through unchanged.
    void nameValidation_data()
    {
        QTest::addColumn<QVariant>("proposed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks") << QVariant(QStringLiteral("   ")) << QStringLiteral("Current");
        QTest::newRow("line ends") << QVariant(QStringLiteral("\n\t\r ")) << QStringLiteral("Current");
        QTest::newRow("empty") << QVariant(QString()) << QStringLiteral("Current");
        QTest::newRow("padded") << QVariant(QStringLiteral(" News ")) << QStringLiteral(" News ");
    }

    void nameValidation()
    {
        QFETCH(QVariant, proposed);
        QFETCH(QString, expected);
        NVLFolder* folder = folderNamed(QStringLiteral("Current"));
        // Validation succeeds for unusable names too and writes its correction into the variant it
        // was given. That is why proposed is a QVariant and is compared after the call.
        QVERIFY(folder->validateName(proposed).has_value());
        QCOMPARE(proposed.toString(), expected);
    }

    void feedCounts()
    {
        auto* root = m_context->insertNewObject<NVLRootFolder>(QStringLiteral("RootFolder"));
        NVLFolder* sub = folderNamed(QStringLiteral("Sub"));
        NVLFolder* deeper = folderNamed(QStringLiteral("Deeper"));
        QList<NVLFeed*> feeds;
        for (int i = 0; i < 4; ++i) {
            feeds.append(insert<NVLFeed>(QStringLiteral("Feed"), QStringLiteral("Feed %1").arg(i)));
        }
        // Feed 0 lies directly in the root, feed 1 in sub, and feeds 2 and 3 in deeper, which is
        // itself in sub. The totals are therefore 4 for the root and 2 for deeper, and sub reaches
        // three feeds.
        QVERIFY(root->insertChild(feeds.at(0), 0));
        QVERIFY(root->insertChild(sub, 1));
        QVERIFY(sub->insertChild(feeds.at(1), 0));
        QVERIFY(sub->insertChild(deeper, 1));
        QVERIFY(deeper->insertChild(feeds.at(2), 0));
        QVERIFY(deeper->insertChild(feeds.at(3), 1));

        QCOMPARE(root->totalNumberOfFeeds(), 4u);
        QCOMPARE(root->allFeeds(), QSet<NVLFeed*>(feeds.begin(), feeds.end()));
        QCOMPARE(sub->allFeeds(), QSet<NVLFeed*>({feeds.at(1), feeds.at(2), feeds.at(3)}));
        // feedsArray and foldersArray stop at direct children, unlike allFeeds: the root lists
        // only feed 0 and sub.
        QCOMPARE(root->feedsArray(), QList<NVLFeed*>({feeds.at(0)}));
        QCOMPARE(root->foldersArray(), QList<NVLFolder*>({sub}));
        QCOMPARE(deeper->totalNumberOfFeeds(), 2u);
    }

    void pasteboardRoundTrip()
    {
        NVLFolder* folder = folderNamed(QStringLiteral("Dragged"));
        NVLFolder* gone = folderNamed(QStringLiteral("Gone"));
        // Both folders are stored before references to them are made, so the later delete and save
        // remove a row that really existed.
        QVERIFY(m_context->save().has_value());

        std::unique_ptr<QMimeData> writer = folder->pasteboardWriter();
        QVERIFY(writer);
        QCOMPARE(static_cast<NVLFolderPasteboardWriter*>(writer.get())->folder(), folder);
        QVERIFY(writer->hasFormat(NVLPasteboard::FolderType));
        QCOMPARE(folder->writableTypesForPasteboard(), QStringList({NVLPasteboard::FolderType}));
        QCOMPARE(NVLFolder::readableTypesForPasteboard(*writer), QStringList({NVLPasteboard::FolderType}));
        const QString propertyList = QString::fromUtf8(writer->data(NVLPasteboard::FolderType));
        QCOMPARE(propertyList, folder->pasteboardPropertyListForType(NVLPasteboard::FolderType));
        // Reading the reference in the same context must give the very same object, since pointers
        // are compared here and not names.
        QCOMPARE(NVLFolder::fromPasteboardPropertyList(propertyList, NVLPasteboard::FolderType, m_context.get()),
                 folder);

        QMimeData empty;
        QVERIFY(NVLFolder::readableTypesForPasteboard(empty).isEmpty());
        // The reference is taken while the folder still exists. After the delete is saved it
        // points to nothing, and reading it must give null.
        const QString goneList = gone->pasteboardPropertyListForType(NVLPasteboard::FolderType);
        QVERIFY(m_context->deleteObject(gone).has_value());
        QVERIFY(m_context->save().has_value());
        QCOMPARE(NVLFolder::fromPasteboardPropertyList(goneList, NVLPasteboard::FolderType, m_context.get()), nullptr);
    }

    // The words "folder", "feed" and "missing" stand for references that exist only after the test
    // has saved its objects, and the test swaps them for real ones. The other lists are passed on
    // as written. Every row must be answered with null.
    void pasteboardRefusesOtherPropertyLists_data()
    {
        QTest::addColumn<QString>("propertyList");
        QTest::addColumn<QString>("type");
        QTest::newRow("feed type") << QStringLiteral("folder") << NVLPasteboard::FeedType;
        QTest::newRow("malformed") << QStringLiteral("not a uri") << NVLPasteboard::FolderType;
        QTest::newRow("other store") << QStringLiteral("x-nivolo-store://ELSEWHERE/Folder/p1")
                                     << NVLPasteboard::FolderType;
        QTest::newRow("a feed") << QStringLiteral("feed") << NVLPasteboard::FolderType;
        QTest::newRow("missing row") << QStringLiteral("missing") << NVLPasteboard::FolderType;
        QTest::newRow("empty") << QString() << NVLPasteboard::FolderType;
    }

    void pasteboardRefusesOtherPropertyLists()
    {
        QFETCH(QString, propertyList);
        QFETCH(QString, type);
        NVLFolder* folder = folderNamed(QStringLiteral("Folder"));
        auto* feed = insert<NVLFeed>(QStringLiteral("Feed"));
        QVERIFY(m_context->save().has_value());
        if (propertyList == QStringLiteral("folder")) {
            propertyList = folder->pasteboardPropertyListForType(type);
        } else if (propertyList == QStringLiteral("feed")) {
            // A valid reference to a feed, which the row then offers as a folder. It must be
            // refused for the kind of object it leads to.
            propertyList = feed->pasteboardPropertyListForType(NVLPasteboard::FeedType);
        } else if (propertyList == QStringLiteral("missing")) {
            // Only the row number at the end of a real reference is exchanged, so store and entity
            // still match and the lookup can fail only on the row.
            propertyList = folder->pasteboardPropertyListForType(type).replace(
                QRegularExpression(QStringLiteral("p[0-9]+$")), QStringLiteral("p999999"));
        }
        QCOMPARE(NVLFolder::fromPasteboardPropertyList(propertyList, type, m_context.get()), nullptr);
    }

    // The entity to read as may be a more general one: a feed is also found as a FolderItem. A
    // FeedItem read as a Feed gives null.
    void pasteboardReferences_data()
    {
        QTest::addColumn<QString>("entityName");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("readAs");
        QTest::addColumn<bool>("found");
        QTest::newRow("item") << QStringLiteral("FeedItem") << NVLPasteboard::ItemType << QStringLiteral("FeedItem")
                              << true;
        QTest::newRow("feed") << QStringLiteral("Feed") << NVLPasteboard::FeedType << QStringLiteral("Feed") << true;
        QTest::newRow("feed as folder item")
            << QStringLiteral("Feed") << NVLPasteboard::FeedType << QStringLiteral("FolderItem") << true;
        QTest::newRow("item read as feed")
            << QStringLiteral("FeedItem") << NVLPasteboard::ItemType << QStringLiteral("Feed") << false;
    }

    void pasteboardReferences()
    {
        QFETCH(QString, entityName);
        QFETCH(QString, type);
        QFETCH(QString, readAs);
        QFETCH(bool, found);
        // This object is never saved, so its reference has to be resolved by the context that
        // holds it.
        ManagedObject* object = m_context->insertNewObject(entityName).value();
        QMimeData mimeData;
        NVLPasteboard::writeObject(mimeData, type, *object);
        // Of the types asked for only those present are returned: FolderType was never written and
        // drops out.
        QCOMPARE(NVLPasteboard::availableTypes(mimeData, {NVLPasteboard::FolderType, type}), QStringList({type}));
        QCOMPARE(NVLPasteboard::readObject(mimeData, type, m_context.get(), readAs), found ? object : nullptr);
        // Another type on the pasteboard is not read for this one.
        QCOMPARE(NVLPasteboard::readObject(mimeData, NVLPasteboard::FolderType, m_context.get(), readAs), nullptr);
    }

    void promiseWritesDirectoryTree()
    {
        NVLFolder* folder = folderNamed(QStringLiteral("Shows/2024"));
        QCOMPARE(folder->promiseFileName(), QStringLiteral("Shows-2024"));
        // Siblings with the same name must not share a directory. The check for three entries
        // proves it, without fixing the name the second "Audio" gets.
        QVERIFY(folder->insertChild(folderNamed(QStringLiteral("Audio")), 0));
        QVERIFY(folder->insertChild(folderNamed(QStringLiteral("Audio")), 1));
        NVLFolder* nested = folderNamed(QStringLiteral(".hidden"));
        QVERIFY(folder->insertChild(nested, 2));
        QVERIFY(nested->insertChild(folderNamed(QStringLiteral("Empty")), 0));

        const QString target = m_fixture.filePath(QStringLiteral("drop/") + folder->promiseFileName());
        QVERIFY(folder->writePromiseToURL(QUrl::fromLocalFile(target)).has_value());
        QDir written(target);
        // Hidden entries are listed too, so a directory that kept its leading dot would be seen.
        // The dot has to become a hyphen, as the slash does in "Shows-2024".
        QStringList entries = written.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        entries.sort();
        QCOMPARE(entries.size(), 3);
        QVERIFY(entries.contains(QStringLiteral("Audio")));
        QVERIFY(entries.contains(QStringLiteral("-hidden")));
        QVERIFY(QDir(written.filePath(QStringLiteral("-hidden/Empty"))).exists());
    }

    void dragOutWritesThePromiseOnDemand()
    {
        NVLFolder* folder = folderNamed(QStringLiteral("Dragged"));
        QVERIFY(folder->insertChild(folderNamed(QStringLiteral("Inside")), 0));
        const QString staging = m_fixture.filePath(QStringLiteral("staging"));
        NVLFolderPasteboardWriter writer(folder, staging);
        QVERIFY(writer.hasFormat(NVLPasteboard::FolderType));
        QVERIFY(writer.hasFormat(NVLFilePromiseProvider::URIListType));
        // Nothing is written until a drop target asks for the file.
        QVERIFY(!QDir(staging).exists());

        // Asking for the URLs is the moment the folder is written. Offering the formats above did
        // not create the staging directory.
        const QList<QUrl> urls = writer.urls();
        QCOMPARE(urls.size(), 1);
        const QString written = urls.at(0).toLocalFile();
        QVERIFY(written.startsWith(staging + QLatin1Char('/')));
        QCOMPARE(QFileInfo(written).fileName(), QStringLiteral("Dragged"));
        QVERIFY(QDir(written + QStringLiteral("/Inside")).exists());
        // Asking again answers the same file.
        QCOMPARE(writer.urls(), urls);
        // A single entry shows that the second request reused the first result and did not write
        // another copy.
        QCOMPARE(QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }

    void promiseReportsDirectoryFailure()
    {
        // A plain file stands where the parent directory should be, so creating a directory below
        // it fails whatever rights the test runs with. The failure must come back as an error with
        // a text for the user.
        const QString blocker = m_fixture.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        NVLFolder* folder = folderNamed(QStringLiteral("Shows"));
        auto written = folder->writePromiseToURL(QUrl::fromLocalFile(blocker + QStringLiteral("/Shows")));
        QVERIFY(!written.has_value());
        QVERIFY(!written.error().localizedDescription().isEmpty());
    }
};

// Starts without a window system. The moc file has to be included below because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(FolderTreeTest)
#include "tst_foldertree.moc"
