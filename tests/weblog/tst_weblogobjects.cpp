/*
 * Tests the weblog model objects without a weblog server: lists stored as text, tags with undo,
 * the password in the keychain, validation, software names, and the exchange of values between
 * feed items and weblog entries. Each test starts with an empty in-memory keychain and a new
 * publishing fixture, and builds its own feed. Where the stored form matters, the object is saved
 * and read again through a second context, which stays alive until the next reload or the end of
 * the test.
 */
#include "../publishing/PublishingTestFixture.h"

#include "model/feed/NVLCategory.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"
#include "model/weblog/NVLWordPressItemAttributes.h"
#include "model/weblog/NVLWordPressItemDefaultValues.h"

#include "platform/foundation/UndoManager.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"

#include <QTest>

using nvl::Keychain;
using nvl::MemoryKeychainBackend;

class TestWeblogObjects : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PublishingTestFixture> m_fixtureOwner;
    PublishingTestFixture& fixture() { return *m_fixtureOwner; }
    // Shared with Keychain, so a test can look at the stored items directly.
    std::shared_ptr<MemoryKeychainBackend> m_keychain;

    // Each call makes another feed and returns the weblog of its publishing settings.
    NVLWeblog* newWeblog() { return fixture().makeFeed()->publishingSettings()->weblog(); }

    // The object as a fresh context sees it after a save.
    template <class T>
    T* reloaded(T* object)
    {
        // The save comes first because the new context reads from the store. The result is null if
        // the save fails, the object is not found or it has another type. It belongs to m_other,
        // so it is used inside m_other->performAndWait, and a second call ends the use of an
        // earlier result.
        if (!fixture().libraryManager->saveLibrary()) {
            return nullptr;
        }
        m_other = fixture().libraryManager->newBackgroundContext();
        T* result = nullptr;
        m_other->performAndWait([&] {
            auto found = m_other->existingObjectWithID(object->objectID());
            result = found ? dynamic_cast<T*>(*found) : nullptr;
        });
        return result;
    }

    // A member rather than a local of reloaded(), so that the context outlives the call and the
    // returned object stays usable.
    std::unique_ptr<nvl::ManagedObjectContext> m_other;

private Q_SLOTS:
    void init()
    {
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        // Installed before the fixture is set up, and new for each test, so the item counts start
        // at 0.
        Keychain::setCurrentBackend(m_keychain);
        m_fixtureOwner = std::make_unique<PublishingTestFixture>();
        fixture().setUp();
        QVERIFY(fixture().isReady());
    }

    void cleanup()
    {
        // The second context goes before the library it was made from is torn down.
        m_other.reset();
        fixture().tearDown();
        m_fixtureOwner.reset();
    }

    void weblogLists()
    {
        NVLWeblog* weblog = newWeblog();
        QVERIFY(weblog);
        // An empty list differs from no list: setting an empty one leaves the stored names null
        // but categories() valid, while writing null names directly makes categories() invalid.
        weblog->setCategoryList({});
        QVERIFY(weblog->categoryNames().isNull());
        QVERIFY(weblog->categories().isValid());
        QVERIFY(weblog->categoryList().isEmpty());
        weblog->setCategoryNames(QString());
        QVERIFY(!weblog->categories().isValid());

        weblog->setTagList({QStringLiteral("b"), QStringLiteral("a \"q\"")});
        // The names are stored as a JSON array, in the given order and with quotes escaped, so a
        // tag may itself contain a quote.
        QCOMPARE(weblog->tagNames(), QStringLiteral("[\"b\",\"a \\\"q\\\"\"]"));
        weblog->setCategoryList({QStringLiteral("News")});
        NVLWeblog* fresh = reloaded(weblog);
        QVERIFY(fresh);
        m_other->performAndWait([&] {
            // The transient lists are decoded from the stored names in another context.
            QCOMPARE(fresh->tagList(), QStringList({QStringLiteral("b"), QStringLiteral("a \"q\"")}));
            QCOMPARE(fresh->categoryList(), QStringList({QStringLiteral("News")}));
            // Text that is not JSON gives an invalid value, and the list decoded just before is
            // not kept.
            fresh->setTagNames(QStringLiteral("not json"));
            QVERIFY(!fresh->tags().isValid());
        });
    }

    void wordPressTagsDecodeAndComeFromTheTemplate()
    {
        NVLFeed* feed = fixture().makeFeed();
        NVLWordPressItemDefaultValues* defaults = feed->itemDefaultValues()->wordPressAttributes();
        QVERIFY(defaults);
        // The template is filled before the item is added, since the item takes its tags from it
        // when it is made.
        defaults->setTagList({QStringLiteral("one"), QStringLiteral("two")});
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        QVERIFY(item->wordPressAttributes());
        QCOMPARE(item->wordPressAttributes()->tagList(), QStringList({QStringLiteral("one"), QStringLiteral("two")}));
        NVLWordPressItemAttributes* fresh = reloaded(item->wordPressAttributes());
        QVERIFY(fresh);
        m_other->performAndWait([&] { QCOMPARE(fresh->tagList().size(), 2); });
    }

    void tagsEditAsOneUndoStep()
    {
        NVLFeed* feed = fixture().makeFeed();
        NVLWordPressItemAttributes* attributes = feed->addNewItemAsDraft(false)->wordPressAttributes();
        nvl::UndoManager undoManager;
        attributes->setTagList({QStringLiteral("a")}, &undoManager);
        // Writing the same list again must not add an undo step: a single undo() below empties the
        // list and leaves nothing more to undo.
        attributes->setTagList({QStringLiteral("a")}, &undoManager);
        QCOMPARE(attributes->tagList(), QStringList({QStringLiteral("a")}));
        QVERIFY(undoManager.canUndo());
        undoManager.undo();
        QVERIFY(attributes->tagList().isEmpty());
        QVERIFY(!undoManager.canUndo());
        undoManager.redo();
        QCOMPARE(attributes->tagList(), QStringList({QStringLiteral("a")}));
    }

    void passwordLivesInTheKeychain()
    {
        NVLWeblog* weblog = newWeblog();
        // With this flag on, the password goes to the keychain, but only once there is a site URL
        // to store it under.
        weblog->setSavePassword(true);
        weblog->setUserName(QStringLiteral("editor"));
        // No site URL: the keychain is neither written nor read.
        weblog->setPassword(QStringLiteral("secret"));
        QCOMPARE(m_keychain->items().size(), 0);
        // Setting the address writes the password that was held until now. The URL is split for
        // the item: server "blog.example.org", path "/news".
        weblog->setSiteURL(QUrl(QStringLiteral("https://blog.example.org/news")));
        QCOMPARE(m_keychain->items().size(), 1);
        const nvl::KeychainItem stored = m_keychain->items().constFirst();
        QCOMPARE(stored.secret, QByteArray("secret"));
        QCOMPARE(stored.attributes.server(), QStringLiteral("blog.example.org"));
        QCOMPARE(stored.attributes.path(), QStringLiteral("/news"));
        // A new site keeps the password under the new address as well; the user name alone writes nothing.
        weblog->setSiteURL(QUrl(QStringLiteral("https://other.example.org/")));
        // The item for the old address stays, so there are now two.
        QCOMPARE(m_keychain->items().size(), 2);
        weblog->setUserName(QStringLiteral("someone"));
        QCOMPARE(m_keychain->items().size(), 2);
        // Back to the name the items were stored under, so that the reloaded weblog finds its
        // password.
        weblog->setUserName(QStringLiteral("editor"));

        NVLWeblog* fresh = reloaded(weblog);
        QVERIFY(fresh);
        m_other->performAndWait([&] {
            // The second context can have this only from the keychain, as the store is shown below
            // not to contain it.
            QCOMPARE(fresh->password(), QStringLiteral("secret"));
            fresh->validate();
            QVERIFY(!fresh->errors().contains(QStringLiteral("password")));
        });
        // Never in the store, nor in the log description.
        const QString database = NVLLibraryManager::libraryDatabaseFileURL().toLocalFile();
        // SQLite keeps recent changes in the -wal file until they are moved into the main file, so
        // both are searched.
        const QByteArray storeFile = PublishingTestFixture::readFile(database) +
                                     PublishingTestFixture::readFile(database + QStringLiteral("-wal"));
        // Without this check, a file that could not be read would make the next line pass for
        // nothing.
        QVERIFY(!storeFile.isEmpty());
        QVERIFY(!storeFile.contains("secret"));
        QVERIFY(!weblog->logDescriptionString().contains(QStringLiteral("secret")));
        QVERIFY(weblog->logDescriptionString().contains(QStringLiteral("Password: ********\n")));
    }

    void validationAndLogDescription()
    {
        NVLWeblog* weblog = newWeblog();
        weblog->setSavePassword(false);
        QVERIFY(!weblog->validate());
        // The keys are compared in alphabetical order. A missing site URL is not among the errors,
        // though this weblog has none.
        QCOMPARE(weblog->errors().keys(), QStringList({QStringLiteral("endpointURL"), QStringLiteral("name"),
                                                       QStringLiteral("password"), QStringLiteral("userName")}));
        // 7 is no known protocol and must be described as "Unknown" rather than fail.
        weblog->setProtocol(7);
        weblog->setSoftware(1001);
        const QString description = weblog->logDescriptionString();
        QVERIFY(description.contains(QStringLiteral("Protocol: Unknown\n")));
        QVERIFY(description.contains(QStringLiteral("Software: Generic MetaWeblog Compatible\n")));
        QVERIFY(description.endsWith(QStringLiteral("Password: (empty)\n")));
        // The text ends with a newline, so eight newlines mean eight lines.
        QCOMPARE(description.count(QLatin1Char('\n')), 8);
    }

    void softwareNamesAndTags()
    {
        // Text after the engine name, such as a version, does not prevent a match, but case does:
        // "wordpress" gives 0 where "WordPress" gives 1.
        QCOMPARE(NVLWeblog::weblogSoftwareForEngineName(QStringLiteral("MovableType 4.2")), 2);
        QCOMPARE(NVLWeblog::weblogSoftwareForEngineName(QStringLiteral("wordpress")), 0);
        QCOMPARE(NVLWeblog::weblogSoftwareForEngineName(QStringLiteral("WordPress")), 1);
        QCOMPARE(NVLWeblog::weblogSoftwareForAPIName(QStringLiteral("MetaWeblog")), 1001);
        NVLWeblog* weblog = newWeblog();
        // Either value is enough for tags: protocol 1, or software 1 while the protocol is 0. With
        // both at 0 there are none.
        weblog->setProtocol(1);
        QVERIFY(weblog->canGetTags());
        weblog->setProtocol(0);
        weblog->setSoftware(1);
        QVERIFY(weblog->canGetTags());
        weblog->setSoftware(0);
        QVERIFY(!weblog->canGetTags());
    }

    void entryFromItemAndBack()
    {
        NVLFeed* feed = fixture().makeFeed();
        NVLWeblog* weblog = feed->publishingSettings()->weblog();
        weblog->setSoftware(NVLWeblog::WordPressSoftware);
        NVLFeedItem* item = fixture().addItemWithEnclosure(feed, QStringLiteral("Episode"), QStringLiteral("a.mp3"),
                                                           QByteArray(100, 'x'));
        auto* news = fixture().insert<NVLCategory>();
        news->setName(QStringLiteral("News"));
        feed->addItemCategoriesObject(news);
        // A category without a name, which must be left out of the entry's list below.
        auto* unnamed = fixture().insert<NVLCategory>();
        item->addCategoriesObject(news);
        item->addCategoriesObject(unnamed);
        item->wordPressAttributes()->setTagList({QStringLiteral("t1")});
        auto* entry = fixture().insert<NVLWeblogEntry>();
        // The entry joins the weblog before it takes the item's values, because the weblog's
        // software decides how the enclosure is treated.
        weblog->addEntriesObject(entry);
        entry->setFeedItem(item);
        entry->updateValuesFromItem();
        QCOMPARE(entry->title(), QStringLiteral("Episode"));
        QCOMPARE(entry->categories(), QStringList({QStringLiteral("News")}));
        QCOMPARE(entry->tags(), QStringList({QStringLiteral("t1")}));
        // The length is the size of the 100-byte file made above.
        QCOMPARE(entry->enclosureLength(), 100);
        // WordPress keeps the enclosure sent once: the same one again is not sent.
        entry->updateValuesFromItem();
        QVERIFY(entry->enclosureURL().isEmpty());
        // The call before left the entry without an enclosure, so this one sets it again.
        entry->updateValuesFromItem();
        QCOMPARE(entry->enclosureLength(), 100);

        // The upper-case scheme still counts as a web address, so the GUID is a permalink; the
        // "tag:" GUID further down is not.
        entry->setItemGUID(QStringLiteral("HTTP://blog.example.org/?p=3"));
        entry->setLink(QUrl(QStringLiteral("http://blog.example.org/episode")));
        entry->setCategories({QStringLiteral("news"), QStringLiteral("Fresh")});
        // The item reads the values back through this link, so it must be set before the update.
        item->setWeblogEntry(entry);
        item->updateValuesFromWeblogEntry();
        QVERIFY(item->guidIsPermaLink());
        QCOMPARE(item->guid(), entry->itemGUID());
        QCOMPARE(item->link(), entry->link());
        // "news" matched "News" without regard to case, which the exact comparison then removes.
        QStringList names;
        for (NVLCategory* category : item->categories()) {
            names.append(category->name());
        }
        QCOMPARE(names, QStringList({QStringLiteral("Fresh")}));
        // A name the feed did not know becomes a category of the feed as well, not just of the
        // item.
        QVERIFY(feed->itemCategoryWithName(QStringLiteral("Fresh"), QString()));

        entry->setItemGUID(QStringLiteral("tag:blog,3"));
        // An empty list from the weblog removes the item's categories instead of leaving them as
        // they were.
        entry->setCategories({});
        item->updateValuesFromWeblogEntry();
        QVERIFY(!item->guidIsPermaLink());
        QVERIFY(item->categories().isEmpty());
    }

    void shouldPostToWeblog()
    {
        NVLFeed* feed = fixture().makeFeed();
        NVLFeedItem* item =
            fixture().addItemWithEnclosure(feed, QStringLiteral("Item"), QStringLiteral("b.mp3"), QByteArray(10, 'y'));
        NVLWeblog* weblog = feed->publishingSettings()->weblog();
        weblog->setName(QStringLiteral("Blog"));
        weblog->setUserName(QStringLiteral("editor"));
        weblog->setSavePassword(false);
        weblog->setPassword(QStringLiteral("secret"));
        // The address need not answer: the test asks only whether the item would be posted.
        weblog->setEndpointURL(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
        // The weblog settings are complete, but posting is still switched off for the feed, and
        // that alone decides.
        QVERIFY(!item->shouldPostToWeblog());
        feed->publishingSettings()->setPostToWeblog(true);
        QCOMPARE(item->publishingStatus(), quint64(1));
        QVERIFY(item->shouldPostToWeblog());
        weblog->setEndpointURL(QUrl());
        QVERIFY(!item->shouldPostToWeblog());
        // The endpoint is put back so that the draft flag is the only reason left for the last
        // answer.
        weblog->setEndpointURL(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
        item->setIsDraft(true);
        QVERIFY(!item->shouldPostToWeblog());
    }
};

QTEST_MAIN(TestWeblogObjects)
#include "tst_weblogobjects.moc"
