/*
 * Drives the weblog connection, the publishing step and the start-up refresh against a running
 * WordPress, and compares the results with what WordPress itself answers to direct calls. A test
 * configures the weblog first, then connects or publishes; calls on the connection only start the
 * work, and their outcome is taken from a recording delegate, one event at a time. Each test runs
 * once for each of the two interfaces. Both runs use the same site, so names carry the row's tag
 * where a mix-up would matter.
 */
#include "TestServers.h"
#include "WeblogClientFixture.h"
#include "WordPressTestServer.h"

#include "weblog/NVLWeblogConnection.h"
#include "weblog/NVLWeblogManager.h"
#include "weblog/NVLWeblogPublishStep.h"
#include "weblog/NVLXMLRPCArrayValue.h"
#include "weblog/NVLXMLRPCRequest.h"
#include "weblog/NVLXMLRPCStructValue.h"

#include "model/feed/NVLCategory.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSession.h"

#include <QTest>

// The weblog clients against a real WordPress (scripts/with-test-servers.sh --only wordpress): the
// MetaWeblog and the WordPress interface, each through the same cases.
class TestWordPress : public QObject {
    Q_OBJECT

private:
    using Answer = WordPressTestServer::Answer;

    WeblogClientFixture m_clients{std::chrono::milliseconds(2000), std::chrono::milliseconds(10000)};
    PublishingTestFixture& fixture() { return m_clients.publishing(); }
    WordPressTestServer m_server;
    QUrl m_endpoint;
    QString m_user;
    QString m_password;
    QString m_blogID;

    static NVLXMLRPCValuePtr text(const QString& value) { return WordPressTestServer::text(value); }

    // Goes to the server directly, past the connection under test, so a mistake in the connection
    // cannot hide itself in the check.
    Answer callWordPress(const QString& method, const QList<NVLXMLRPCValuePtr>& values = {})
    {
        return m_server.call(method, values);
    }

    // The ID is kept as text but sent as an integer. Text that is not a number would become 0, so
    // callers check new IDs first.
    Answer wordPressPost(const QString& postID)
    {
        return callWordPress(QStringLiteral("wp.getPost"),
                             {NVLXMLRPCValue::valueWithIntegerValue(postID.toLongLong())});
    }

    // MetaWeblog posts may name only categories that exist.
    void makeCategory(const QString& name)
    {
        // wp.newTerm takes a struct; the taxonomy member makes the term a category rather than a
        // tag.
        auto term = NVLXMLRPCStructValue::create();
        term->setValueForMemberName(text(name), QStringLiteral("name"));
        term->setValueForMemberName(text(QStringLiteral("category")), QStringLiteral("taxonomy"));
        const Answer answer = callWordPress(QStringLiteral("wp.newTerm"), {NVLXMLRPCValue::valueWithContainer(term)});
        // 500: "A term with the name provided already exists".
        QVERIFY2(answer.faultCode == 0 || answer.faultCode == 500, answer.body.constData());
    }

    // Must run before a connection is made or a feed is published, since both work from the
    // weblog's settings.
    void setUpWeblog(qint64 software, qint64 protocol, const QString& password)
    {
        m_server.configure(m_clients.weblog, software, protocol, password);
    }

    // Called by each _data function, so every test here runs with both clients.
    static void addInterfaceRows()
    {
        QTest::addColumn<qint64>("software");
        QTest::addColumn<qint64>("protocol");
        // The MetaWeblog client asks for tags through wp.getTags when the protocol is WordPress's.
        QTest::newRow("MetaWeblog") << qint64(NVLWeblog::GenericMetaWeblogSoftware)
                                    << qint64(NVLWeblog::WordPressProtocol);
        QTest::newRow("WordPress") << qint64(NVLWeblog::WordPressSoftware) << qint64(NVLWeblog::WordPressProtocol);
    }

private Q_SLOTS:
    void init()
    {
        m_endpoint = m_server.endpoint;
        // Without an endpoint the test is skipped before the client fixture is set up.
        if (m_endpoint.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("WordPress is not running (scripts/with-test-servers.sh --only wordpress).");
        }
        m_user = m_server.user;
        m_password = m_server.password;
        m_blogID = m_server.blogID;
        QVERIFY(m_clients.setUp());
    }

    void cleanup() { m_clients.tearDown(); }

    void postLifecycle_data() { addInterfaceRows(); }

    // New, fetch, edit, recent list, categories, tags and delete, each checked against what
    // WordPress itself answers.
    void postLifecycle()
    {
        QFETCH(qint64, software);
        QFETCH(qint64, protocol);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        // The row's tag keeps the two runs apart on the shared site: "Shows MetaWeblog" and "Shows
        // WordPress".
        const QString category = QStringLiteral("Shows %1").arg(row);
        // Made before the post, which names it.
        makeCategory(category);
        setUpWeblog(software, protocol, m_password);
        // Declared before the connection, so it is destroyed after it and can receive events for
        // as long as the connection lives.
        RecordingDelegate delegate;
        auto connection = m_clients.connect(delegate);

        // Month, day, minute and second have one digit each, so a date form without leading zeros
        // would show in the comparison with "20240305T14:07:09".
        const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        const QStringList tags{QStringLiteral("tag-%1").arg(row.toLower()), QStringLiteral("common")};
        NVLWeblogEntry* entry = WeblogClientFixture::newEntry(*connection, [&](NVLWeblogEntry* e) {
            // The ampersand checks that the title is escaped in the request and read back
            // unchanged.
            e->setTitle(QStringLiteral("Hello & welcome (%1)").arg(row));
            e->setDescriptionText(QStringLiteral("<p>Body of the post</p>"));
            e->setPublicationDate(date);
            e->setCategories({category});
            e->setTags(tags);
            e->setEnclosureURL(QUrl(QStringLiteral("http://example.com/episode.mp3")));
            e->setEnclosureType(QStringLiteral("audio/mpeg"));
            e->setEnclosureLength(1234);
        });
        // The entry belongs to the connection's context, so it is touched only inside
        // performAndWait. A true result means that the request was started; success or failure
        // arrives as the next event.
        connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->newPost(entry)); });
        RecordingDelegate::Event posted = delegate.next();
        // If the event is an error, its description becomes the failure message, otherwise the
        // name of the unexpected event.
        QVERIFY2(posted.name == QLatin1StringView("post"),
                 qPrintable(posted.error ? posted.error->debugDescription() : posted.name));
        QString postID;
        QString link;
        // The same entry object now holds the ID and link that WordPress assigned, along with the
        // values that were sent.
        connection->managedObjectContext()->performAndWait([&] {
            postID = entry->postID();
            link = entry->link().toString();
            QCOMPARE(entry->title(), QStringLiteral("Hello & welcome (%1)").arg(row));
            QCOMPARE(entry->categories(), QStringList({category}));
            QStringList readTags = entry->tags();
            // Both lists are sorted, since the tags may come back in another order than they were
            // sent.
            readTags.sort();
            QStringList sortedTags = tags;
            sortedTags.sort();
            QCOMPARE(readTags, sortedTags);
            QCOMPARE(entry->enclosureURL(), QUrl(QStringLiteral("http://example.com/episode.mp3")));
            QCOMPARE(entry->enclosureLength(), 1234);
            QCOMPARE(entry->enclosureType(), QStringLiteral("audio/mpeg"));
        });
        // The ID must be a positive number because wordPressPost() turns it into an integer.
        QVERIFY2(!postID.isEmpty() && postID.toLongLong() > 0, qPrintable(postID));

        // WordPress holds the post as sent: our date form was understood as GMT.
        Answer stored = wordPressPost(postID);
        QCOMPARE(stored.faultCode, 0);
        QVariantMap post = stored.value.toMap();
        QCOMPARE(post.value(QStringLiteral("post_title")).toString(), QStringLiteral("Hello & welcome (%1)").arg(row));
        QCOMPARE(post.value(QStringLiteral("post_status")).toString(), QStringLiteral("publish"));
        QCOMPARE(post.value(QStringLiteral("link")).toString(), link);
        // The WordPress interface answers the post's guid; MetaWeblog its permalink.
        QString guid;
        connection->managedObjectContext()->performAndWait([&] { guid = entry->itemGUID(); });
        QCOMPARE(guid,
                 post.value(software == NVLWeblog::WordPressSoftware ? QStringLiteral("guid") : QStringLiteral("link"))
                     .toString());
        // The raw answer is searched, so the stored time is checked without relying on our own
        // date decoding.
        QVERIFY2(stored.body.contains("<name>post_date_gmt</name><value><dateTime.iso8601>20240305T14:07:09"),
                 stored.body.constData());

        // An edit changes the title and the tags, and keeps the post.
        connection->managedObjectContext()->performAndWait([&] {
            entry->setTitle(QStringLiteral("Changed (%1)").arg(row));
            // The new list replaces the old one: both earlier tags must be gone after the update.
            entry->setTags({QStringLiteral("edited")});
            QVERIFY(connection->updatePost(entry));
        });
        RecordingDelegate::Event updated = delegate.next();
        QVERIFY2(updated.name == QLatin1StringView("updated"),
                 qPrintable(updated.error ? updated.error->debugDescription() : updated.name));
        // Asked again from WordPress, since the entry's own title was set here and would prove
        // nothing.
        post = wordPressPost(postID).value.toMap();
        QCOMPARE(post.value(QStringLiteral("post_title")).toString(), QStringLiteral("Changed (%1)").arg(row));
        connection->managedObjectContext()->performAndWait([&] {
            // The same ID shows that the post was edited and no second one was made.
            QCOMPARE(entry->postID(), postID);
            QCOMPARE(entry->tags(), QStringList({QStringLiteral("edited")}));
        });

        // A fetch by ID and the recent list both find it.
        QVERIFY(connection->getPostWithID(postID));
        RecordingDelegate::Event fetched = delegate.next();
        QCOMPARE(fetched.name, QStringLiteral("post"));
        connection->managedObjectContext()->performAndWait([&] {
            QCOMPARE(fetched.entry->title(), QStringLiteral("Changed (%1)").arg(row));
            // WordPress sends its GMT dates without a zone; the test runs in a zone other than UTC.
            QCOMPARE(fetched.entry->publicationDate(), date);
        });
        // The posts are not in the event but among the weblog's entries. The site may hold posts
        // from other runs, so only the presence of this one is checked.
        QVERIFY(connection->getRecentPosts());
        QCOMPARE(delegate.next().name, QStringLiteral("recent"));
        connection->managedObjectContext()->performAndWait([&] {
            QStringList ids;
            for (NVLWeblogEntry* e : connection->weblog()->entries()) {
                ids.append(e->postID());
            }
            QVERIFY2(ids.contains(postID), qPrintable(ids.join(QLatin1Char(','))));
        });

        QVERIFY(connection->getCategories());
        QCOMPARE(delegate.next().name, QStringLiteral("categories"));
        QVERIFY(connection->getTags());
        RecordingDelegate::Event tagList = delegate.next();
        QCOMPARE(tagList.name, QStringLiteral("tags"));
        // The detail holds the names joined by commas. Splitting it compares whole names, so a
        // longer tag that merely contains "edited" does not count.
        QVERIFY2(tagList.detail.split(QLatin1Char(',')).contains(QStringLiteral("edited")), qPrintable(tagList.detail));
        connection->managedObjectContext()->performAndWait([&] {
            // Besides being reported in events, both lists must have been stored on the weblog.
            QVERIFY(connection->weblog()->categoryList().contains(category));
            QVERIFY(connection->weblog()->tagList().contains(QStringLiteral("edited")));
        });

        QVERIFY(connection->deletePostWithID(postID));
        RecordingDelegate::Event deleted = delegate.next();
        QCOMPARE(deleted.name, QStringLiteral("deleted"));
        QCOMPARE(deleted.detail, postID);
        // Deleted posts go to the trash first.
        post = wordPressPost(postID).value.toMap();
        QCOMPARE(post.value(QStringLiteral("post_status")).toString(), QStringLiteral("trash"));
        // The deletion must also remove the entry on our side, or the weblog would go on listing a
        // post that is gone.
        connection->managedObjectContext()->performAndWait([&] {
            for (NVLWeblogEntry* e : connection->weblog()->entries()) {
                QVERIFY(e->postID() != postID);
            }
        });
        // Checked last, so the log of all the requests above is covered.
        QVERIFY(!fixture().log->text().contains(m_password));
    }

    void badPassword_data() { addInterfaceRows(); }

    void badPassword()
    {
        QFETCH(qint64, software);
        QFETCH(qint64, protocol);
        setUpWeblog(software, protocol, QStringLiteral("not-the-password"));
        RecordingDelegate delegate;
        auto connection = m_clients.connect(delegate);
        NVLWeblogEntry* entry =
            WeblogClientFixture::newEntry(*connection, [](NVLWeblogEntry* e) { e->setTitle(QStringLiteral("Lost")); });
        // The call itself still succeeds with a wrong password; the refusal comes only with the
        // answer from the server.
        connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->newPost(entry)); });
        const RecordingDelegate::Event event = delegate.next();
        QCOMPARE(event.name, QStringLiteral("error"));
        // Domain, code and text are the same for both rows, so callers need not know which client
        // reported the refusal.
        QCOMPARE(event.error->domain(), NVLMetaWeblogErrorDomain);
        QCOMPARE(event.error->code(), 403);
        QCOMPARE(event.error->localizedDescription(), QStringLiteral("Incorrect username or password."));
        // The entry that could not be posted must not stay on the weblog, where it would look like
        // an existing post.
        connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->weblog()->entries().isEmpty()); });
        QVERIFY(!fixture().log->text().contains(QStringLiteral("not-the-password")));
    }

    void publishPostsNewItemsAndTheFeedCarriesTheirLinks_data() { addInterfaceRows(); }

    // A feed published to a folder posts its new items to WordPress first; the feed file then
    // carries the links WordPress answered, and a changed item edits its post.
    void publishPostsNewItemsAndTheFeedCarriesTheirLinks()
    {
        QFETCH(qint64, software);
        QFETCH(qint64, protocol);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        NVLWeblogConnection::Environment environment;
        environment.sessionConfiguration.stallTimeout = std::chrono::milliseconds(10000);
        // The provider adds posting to the publishing run, so it must be in place before the first
        // publish. Only the session configuration is taken from the environment, with its stall
        // timeout set to ten seconds.
        fixture().publishingManager->setPublishStepProvider(
            std::make_shared<NVLWeblogPublishStepProvider>(environment.sessionConfiguration));
        setUpWeblog(software, protocol, m_password);
        // Items are not posted unless this is on, however complete the weblog's settings are.
        m_clients.feed->publishingSettings()->setPostToWeblog(true);
        QList<NVLFeedItem*> items;
        for (const QString& title : {QStringLiteral("First episode"), QStringLiteral("Second episode")}) {
            // The first five letters of the title name the file, so the two items get "First.mp3"
            // and "Secon.mp3" and do not share one.
            items.append(fixture().addItemWithEnclosure(m_clients.feed, QStringLiteral("%1 (%2)").arg(title, row),
                                                        title.left(5) + QStringLiteral(".mp3"), QByteArray(64, 'a')));
        }
        auto operation = fixture().publish(m_clients.feed);
        QVERIFY2(!operation->operationError(),
                 qPrintable(operation->operationError() ? operation->operationError()->debugDescription() : QString()));
        // Read after the run has ended. Links that reached the items too late for the feed file
        // would be missing here.
        const QByteArray published =
            PublishingTestFixture::readFile(fixture().siteFolder + QStringLiteral("/feed.xml"));
        QStringList postIDs;
        for (NVLFeedItem* item : items) {
            QVERIFY(item->weblogEntry());
            const QString postID = item->weblogEntry()->postID();
            postIDs.append(postID);
            const QVariantMap post = wordPressPost(postID).value.toMap();
            QCOMPARE(post.value(QStringLiteral("post_title")).toString(), item->title());
            const QString link = post.value(QStringLiteral("link")).toString();
            // Resolving "/" against the endpoint gives the root of the site, so the link must lie
            // on the server that was posted to.
            QVERIFY(link.startsWith(m_endpoint.resolved(QUrl(QStringLiteral("/"))).toString()));
            QCOMPARE(item->link(), QUrl(link));
            // The whole element is searched for, so a link that is only the beginning of a longer
            // one does not pass.
            QVERIFY2(published.contains(QByteArrayLiteral("<link>") + link.toUtf8() + QByteArrayLiteral("</link>")),
                     published.constData());
        }
        // Each item needs a post of its own; equal IDs would mean that the second had overwritten
        // the first.
        QVERIFY(postIDs.at(0) != postIDs.at(1));

        items.at(0)->setTitle(QStringLiteral("First episode, revised (%1)").arg(row));
        // Moves the edit date a minute past the fixture's clock, so that the second run sees the
        // item as changed since it was posted.
        items.at(0)->setDateLastEdited(fixture().clock->now().addSecs(60));
        operation = fixture().publish(m_clients.feed);
        QVERIFY2(!operation->operationError(),
                 qPrintable(operation->operationError() ? operation->operationError()->debugDescription() : QString()));
        // The revised item keeps its post: same ID, new title.
        QCOMPARE(items.at(0)->weblogEntry()->postID(), postIDs.at(0));
        QCOMPARE(wordPressPost(postIDs.at(0)).value.toMap().value(QStringLiteral("post_title")).toString(),
                 QStringLiteral("First episode, revised (%1)").arg(row));
    }
    void startUpRefreshReadsCategoriesAndTags_data() { addInterfaceRows(); }

    // The start-up refresh offers the weblog's categories to the feed and keeps its tags.
    void startUpRefreshReadsCategoriesAndTags()
    {
        QFETCH(qint64, software);
        QFETCH(qint64, protocol);
        // Gives the site a published post with this tag, so that the refresh has a known tag to
        // find.
        const Answer made = m_server.publishTaggedPost(QStringLiteral("Tagged"), {QStringLiteral("refreshed")});
        QVERIFY2(made.faultCode == 0, made.body.constData());

        setUpWeblog(software, protocol, m_password);
        m_clients.feed->publishingSettings()->setPostToWeblog(true);
        // Saved before the refresh starts, so the store already holds the weblog's settings.
        QVERIFY(fixture().libraryManager->saveLibrary());
        // Empty on success, otherwise the text to show for the failure.
        const std::optional<QString> refreshError = WordPressTestServer::refreshAtStartUp(fixture());
        QVERIFY2(!refreshError, qPrintable(refreshError.value_or(QString())));
        QStringList names;
        for (NVLCategory* category : m_clients.feed->itemCategories()) {
            names.append(category->name());
        }
        // WordPress creates this category when it is installed, so the test need not make one.
        QVERIFY2(names.contains(QStringLiteral("Uncategorized")), qPrintable(names.join(QLatin1Char(','))));
        QVERIFY2(m_clients.weblog->tagList().contains(QStringLiteral("refreshed")),
                 qPrintable(m_clients.weblog->tagList().join(QLatin1Char(','))));
    }
};

QTEST_MAIN(TestWordPress)
#include "tst_wordpress.moc"
