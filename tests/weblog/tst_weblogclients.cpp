/*
 * Runs the MetaWeblog and WordPress clients against a running XML-RPC test server and checks both
 * ends: what the client reports and stores, and what the server recorded. The lower tests call a
 * connection directly and read its outcome from a recording delegate; the others go through a
 * whole publish or through the weblog manager and inspect the finished operation. A test points
 * the fixture's weblog at an endpoint path, acts, then asks the server over the same protocol
 * which methods and parameters arrived. Those direct questions bypass the client under test. The
 * tests need the server's address in the environment and a server that has been reset beforehand.
 */
#include "TestServers.h"
#include "WeblogClientFixture.h"

#include "weblog/NVLWeblogConnection.h"
#include "weblog/NVLWeblogManager.h"
#include "weblog/NVLWeblogPublishStep.h"
#include "weblog/NVLXMLRPCRequest.h"
#include "weblog/NVLXMLRPCStructValue.h"

#include "model/feed/NVLCategory.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"
#include "model/weblog/NVLWordPressItemAttributes.h"

#include "platform/keychain/KeychainError.h"
#include "platform/net/HTTPSession.h"

#include <QTest>

// QTest runs init and cleanup around each data row as well as each plain test, so every row gets
// its own library and a reset server. That is why expected post IDs can start at 1 in each of
// them.
class TestWeblogClients : public QObject {
    Q_OBJECT

private:
    // The connect timeout comes first, then the stall timeout. They apply to connections made with
    // the fixture's connect(); publishes and the weblog manager are configured separately.
    WeblogClientFixture m_clients{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
    PublishingTestFixture& fixture() { return m_clients.publishing(); }
    QString m_baseURL;

    // Calls the test weblog directly; the first parameter's plain value.
    QVariant callStub(const QString& method, const QList<NVLXMLRPCValuePtr>& values = {})
    {
        // The request always goes to /RPC2, whatever endpoint path the weblog under test was
        // given, so the record stays readable even when the client was sent to a failing path. No
        // answer and an answer that cannot be parsed both give an invalid QVariant.
        NVLXMLRPCRequest request;
        request.setMethodName(method);
        for (const NVLXMLRPCValuePtr& value : values) {
            request.addValue(value);
        }
        nvl::HTTPRequest http(QUrl(m_baseURL + QStringLiteral("/RPC2")));
        http.method = "POST";
        http.body = request.xmlData();
        nvl::HTTPSession session;
        QByteArray body;
        auto answered = session.dataForRequest(http, body);
        auto response = answered ? NVLXMLRPCResponse::responseWithXMLData(body) : nullptr;
        return response ? response->paramsObjectValue() : QVariant();
    }

    // An invalid answer turns into an empty list here, so an unreachable server looks the same as
    // one that recorded nothing. The record leaves out test.reset and test.calls themselves; the
    // exact list and count comparisons below depend on that.
    QVariantList stubCalls() { return callStub(QStringLiteral("test.calls")).toList(); }

    QStringList stubMethods()
    {
        QStringList methods;
        for (const QVariant& call : stubCalls()) {
            methods.append(call.toMap().value(QStringLiteral("method")).toString());
        }
        return methods;
    }

    // Gives the parameters of the first recorded call of the method, so a later call with the same
    // name is not seen. With no such call the list is empty; value(i) then yields an invalid
    // QVariant, while at(i) needs a size check first.
    QVariantList paramsOfCall(const QString& method)
    {
        for (const QVariant& call : stubCalls()) {
            if (call.toMap().value(QStringLiteral("method")).toString() == method) {
                return call.toMap().value(QStringLiteral("params")).toList();
            }
        }
        return {};
    }

    // The path picks the server's behaviour: /RPC2 answers normally, and other paths give error
    // pages, faults or redirects. The endpoint is built from m_baseURL, so init must have run.
    // Tests that need another password set it after this call, which would otherwise put "secret"
    // back.
    void setUpWeblog(qint64 software, const QString& path = QStringLiteral("/RPC2"))
    {
        m_clients.weblog->setName(QStringLiteral("Test Blog"));
        m_clients.weblog->setSoftware(software);
        m_clients.weblog->setSiteURL(QUrl(QStringLiteral("http://blog.example.org")));
        m_clients.weblog->setEndpointURL(QUrl(m_baseURL + path));
        m_clients.weblog->setBlogID(QStringLiteral("1"));
        m_clients.weblog->setUserName(QStringLiteral("editor"));
        // Kept in the (in-memory) keychain, where a publish's own context finds it.
        m_clients.weblog->setSavePassword(true);
        m_clients.weblog->setPassword(QStringLiteral("secret"));
    }

private Q_SLOTS:
    // Without a server address the test is skipped rather than failed. The reset must answer true:
    // a failure here keeps the test from running, since leftover posts or calls would upset the
    // exact IDs and counts it expects.
    void init()
    {
        m_baseURL = qEnvironmentVariable("NIVOLO_TEST_XMLRPC_URL");
        if (m_baseURL.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The test weblog is not running (scripts/with-test-servers.sh --only xmlrpc).");
        }
        QVERIFY(m_clients.setUp());
        QVERIFY(callStub(QStringLiteral("test.reset")).toBool());
    }

    void cleanup() { m_clients.tearDown(); }

    void metaWeblogCalls()
    {
        setUpWeblog(NVLWeblog::GenericMetaWeblogSoftware);
        RecordingDelegate delegate;
        auto connection = m_clients.connect(delegate);
        QVERIFY(dynamic_cast<NVLWeblogConnection*>(connection.get()));

        // The return value tells only whether the call was accepted. The outcome arrives later as
        // a delegate event, so each accepted call is followed by next() before its results are
        // read.
        QVERIFY(connection->getCategories());
        QCOMPARE(delegate.next().name, QStringLiteral("categories"));
        // The connection has its own managed object context, and its weblog and entries are read
        // inside performAndWait on that context. A failed check inside the block leaves only the
        // block, not the test.
        connection->managedObjectContext()->performAndWait([&] {
            QCOMPARE(connection->weblog()->categoryList(),
                     QStringList({QStringLiteral("News"), QStringLiteral("Podcasts")}));
        });
        // Tags cannot be fetched from a generic MetaWeblog blog. The refusal is in the return
        // value, so there is no delegate event to wait for.
        auto tags = connection->getTags();
        QVERIFY(!tags);
        QCOMPARE(tags.error().code(), NVLWeblogConnectionError::CannotGetTags);

        NVLWeblogEntry* entry = WeblogClientFixture::newEntry(*connection, [](NVLWeblogEntry* e) {
            e->setTitle(QStringLiteral("Hello & welcome"));
            e->setDescriptionText(QStringLiteral("<p>Body</p>"));
            e->setPublicationDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
            e->setCategories({QStringLiteral("News")});
            e->setTags({QStringLiteral("t1"), QStringLiteral("t2")});
            e->setEnclosureURL(QUrl(QStringLiteral("http://example.com/a.mp3")));
            e->setEnclosureType(QStringLiteral("audio/mpeg"));
            e->setEnclosureLength(1234);
        });
        connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->newPost(entry)); });
        RecordingDelegate::Event posted = delegate.next();
        QCOMPARE(posted.name, QStringLiteral("post"));
        // The event carries the very entry that was passed in, not a copy, so the checks below can
        // go on using the same pointer.
        QCOMPARE(posted.entry, entry);
        // The ID, GUID and link were not set on the new entry and come from the server. The tags,
        // enclosure length and date must come through the exchange unchanged, the date to the
        // second and in UTC.
        connection->managedObjectContext()->performAndWait([&] {
            QCOMPARE(entry->postID(), QStringLiteral("1"));
            QCOMPARE(entry->itemGUID(), QStringLiteral("http://blog.example.org/posts/1"));
            QCOMPARE(entry->link(), QUrl(QStringLiteral("http://blog.example.org/posts/1")));
            QCOMPARE(entry->tags(), QStringList({QStringLiteral("t1"), QStringLiteral("t2")}));
            QCOMPARE(entry->enclosureLength(), 1234);
            QCOMPARE(entry->publicationDate(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
        });
        // The parameters are blog ID, user, password, the post's struct and the publish flag. The
        // size is checked first because at() must not be used past the end.
        const QVariantList newPost = paramsOfCall(QStringLiteral("metaWeblog.newPost"));
        QCOMPARE(newPost.size(), 5);
        QCOMPARE(newPost.at(2).toString(), QStringLiteral("secret"));
        const QVariantMap sent = newPost.at(3).toMap();
        QCOMPARE(sent.value(QStringLiteral("title")).toString(), QStringLiteral("Hello & welcome"));
        // The tags travel as one string: the list t1 and t2 becomes "t1, t2".
        QCOMPARE(sent.value(QStringLiteral("mt_keywords")).toString(), QStringLiteral("t1, t2"));
        QVERIFY(sent.contains(QStringLiteral("dateCreated")));
        QCOMPARE(sent.value(QStringLiteral("enclosure")).toMap().value(QStringLiteral("length")).toLongLong(), 1234);
        QCOMPARE(newPost.at(4).toBool(), true);

        connection->managedObjectContext()->performAndWait([&] {
            entry->setTitle(QStringLiteral("Changed"));
            QVERIFY(connection->updatePost(entry));
        });
        QCOMPARE(delegate.next().name, QStringLiteral("updated"));
        // In an edit the first parameter is the post ID instead of the blog ID. The struct leaves
        // out dateCreated, which the new post did send.
        const QVariantList edit = paramsOfCall(QStringLiteral("metaWeblog.editPost"));
        QCOMPARE(edit.value(0).toString(), QStringLiteral("1"));
        QVERIFY(!edit.value(3).toMap().contains(QStringLiteral("dateCreated")));

        // Two more posts on the server; the recent list mirrors them, and the entry stays.
        for (const QString& title : {QStringLiteral("Two"), QStringLiteral("Three")}) {
            // These posts are sent past the connection, so its weblog does not know them until
            // getRecentPosts brings them in. The server numbers them 2 and 3, after the entry's 1.
            auto post = NVLXMLRPCStructValue::create();
            post->setValueForMemberName(NVLXMLRPCValue::valueWithStringValue(title), QStringLiteral("title"));
            callStub(QStringLiteral("metaWeblog.newPost"),
                     {NVLXMLRPCValue::valueWithStringValue(QStringLiteral("1")),
                      NVLXMLRPCValue::valueWithStringValue(QStringLiteral("editor")),
                      NVLXMLRPCValue::valueWithStringValue(QStringLiteral("secret")),
                      NVLXMLRPCValue::valueWithContainer(post), NVLXMLRPCValue::valueWithBoolValue(true)});
        }
        QVERIFY(connection->getRecentPosts());
        QCOMPARE(delegate.next().name, QStringLiteral("recent"));
        // The fourth parameter is the number of posts asked for.
        QCOMPARE(paramsOfCall(QStringLiteral("metaWeblog.getRecentPosts")).value(3).toLongLong(), 10);
        connection->managedObjectContext()->performAndWait([&] {
            QStringList ids;
            for (NVLWeblogEntry* e : connection->weblog()->entries()) {
                ids.append(e->postID());
            }
            // Sorted so that the comparison does not depend on the order in which the weblog
            // returns its entries.
            ids.sort();
            QCOMPARE(ids, QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        });

        QVERIFY(connection->deletePostWithID(QStringLiteral("2")));
        RecordingDelegate::Event deleted = delegate.next();
        QCOMPARE(deleted.name, QStringLiteral("deleted"));
        QCOMPARE(deleted.detail, QStringLiteral("2"));
        // blogger.deletePost puts an application key first, which moves the post ID to index 1 and
        // the closing boolean to index 4.
        const QVariantList deleteCall = paramsOfCall(QStringLiteral("blogger.deletePost"));
        QCOMPARE(deleteCall.value(0).toString(), NVLMetaWeblogRequest::bloggerApplicationKey());
        QCOMPARE(deleteCall.value(1).toString(), QStringLiteral("2"));
        QCOMPARE(deleteCall.value(4).toBool(), true);
        // Three entries were known and post 2 is gone, so the local entry went together with the
        // one on the server.
        connection->managedObjectContext()->performAndWait(
            [&] { QCOMPARE(connection->weblog()->entries().size(), 2); });

        // Every request reached the publish log, the password masked.
        QTest::qWait(50);
        const QString log = fixture().log->text();
        QVERIFY(log.contains(QStringLiteral("Opening connection to blog: Test Blog")));
        QVERIFY(log.contains(QStringLiteral("Sending MetaWeblog Request:")));
        QVERIFY(log.contains(QStringLiteral("<string>********</string>")));
        QVERIFY(log.contains(QStringLiteral("HTTP Response: 200")));
        // Searches the whole log, so the password would be found outside the masked string element
        // too.
        QVERIFY(!log.contains(QStringLiteral("secret")));
    }

    void wordPressCalls()
    {
        setUpWeblog(NVLWeblog::WordPressSoftware);
        RecordingDelegate delegate;
        auto connection = m_clients.connect(delegate);

        QVERIFY(connection->getCategories());
        QCOMPARE(delegate.next().name, QStringLiteral("categories"));
        QVERIFY(connection->getTags());
        RecordingDelegate::Event tags = delegate.next();
        QCOMPARE(tags.name, QStringLiteral("tags"));
        QCOMPARE(tags.detail, QStringLiteral("alpha,beta"));
        // Categories and tags share the method wp.getTerms and differ in the taxonomy at index 3.
        // As paramsOfCall returns the first match, the next check sees the category request.
        QCOMPARE(stubMethods(), QStringList({QStringLiteral("wp.getTerms"), QStringLiteral("wp.getTerms")}));
        QCOMPARE(paramsOfCall(QStringLiteral("wp.getTerms")).value(3).toString(), QStringLiteral("category"));

        NVLWeblogEntry* entry = WeblogClientFixture::newEntry(*connection, [](NVLWeblogEntry* e) {
            e->setTitle(QStringLiteral("WP post"));
            e->setPublicationDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
            e->setTags({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
        });
        connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->newPost(entry)); });
        QCOMPARE(delegate.next().name, QStringLiteral("post"));
        const QVariantMap content = paramsOfCall(QStringLiteral("wp.newPost")).value(3).toMap();
        QCOMPARE(content.value(QStringLiteral("post_status")).toString(), QStringLiteral("publish"));
        // The entry has three tags and no categories, so terms_names must hold post_tag alone,
        // without an empty category list.
        const QVariantMap terms = content.value(QStringLiteral("terms_names")).toMap();
        QCOMPARE(terms.keys(), QStringList({QStringLiteral("post_tag")}));
        QCOMPARE(terms.value(QStringLiteral("post_tag")).toStringList().size(), 3);
        // After wp.newPost the client reads the post back by its new ID, and does so before the
        // "post" event. Had the call not been made, the missing value would convert to 0 and fail
        // here.
        QCOMPARE(paramsOfCall(QStringLiteral("wp.getPost")).value(3).toLongLong(), 1);
        connection->managedObjectContext()->performAndWait([&] {
            QCOMPARE(entry->postID(), QStringLiteral("1"));
            QCOMPARE(entry->itemGUID(), QStringLiteral("http://blog.example.org/?p=1"));
            QCOMPARE(entry->tags().size(), 3);
            QVERIFY(entry->categories().isEmpty());
            QVERIFY(connection->updatePost(entry));
        });
        QCOMPARE(delegate.next().name, QStringLiteral("updated"));
        // The post ID is at index 3 and the content at index 4; the first parameter is the text
        // "0", although the weblog's blog ID is "1". Unlike the MetaWeblog edit, this one does
        // send the date.
        const QVariantList edit = paramsOfCall(QStringLiteral("wp.editPost"));
        QCOMPARE(edit.value(0).toString(), QStringLiteral("0"));
        QCOMPARE(edit.value(3).toLongLong(), 1);
        QVERIFY(edit.value(4).toMap().contains(QStringLiteral("post_date_gmt")));

        // A post ID that is not a number is refused before anything is sent.
        const qsizetype callsBefore = stubCalls().size();
        // The whole text must be a number: reading just the leading digit of "1abc" would delete
        // post 1, which exists at this point. The refusal comes back directly, with no delegate
        // event.
        auto refused = connection->deletePostWithID(QStringLiteral("1abc"));
        QVERIFY(!refused);
        QCOMPARE(refused.error().code(), NVLWeblogConnectionError::InvalidPostID);
        QCOMPARE(stubCalls().size(), callsBefore);

        QVERIFY(connection->deletePostWithID(QStringLiteral("1")));
        QCOMPARE(delegate.next().detail, QStringLiteral("1"));
        QVERIFY(stubMethods().contains(QStringLiteral("wp.deletePost")));
        QVERIFY(fixture().log->text().contains(QStringLiteral("Sending WordPress Request:")));
    }

    // An empty text means that the description is not compared. The bad password is reported in
    // the MetaWeblog domain with the code 403; the other rows use the connection's domain, where
    // the code is the HTTP status or one of the connection's own errors.
    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("bad password") << "/RPC2"
                                      << "wrong" << NVLMetaWeblogErrorDomain << 403
                                      << "Incorrect username or password.";
        QTest::newRow("404 page") << "/notfound"
                                  << "secret" << NVLWeblogConnectionErrorDomain << 404
                                  << "The blog request failed with the error: not found (404)";
        QTest::newRow("500 fault") << "/fault500"
                                   << "secret" << NVLWeblogConnectionErrorDomain << 500 << "Database is down.";
        QTest::newRow("HTML with 200") << "/html"
                                       << "secret" << NVLWeblogConnectionErrorDomain
                                       << NVLWeblogConnectionError::BadResponse << QString();
        QTest::newRow("redirect to another host")
            << "/redirect-host"
            << "secret" << NVLWeblogConnectionErrorDomain << NVLWeblogConnectionError::RedirectionRefused << QString();
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, text);
        setUpWeblog(NVLWeblog::GenericMetaWeblogSoftware, path);
        m_clients.weblog->setPassword(password);
        RecordingDelegate delegate;
        auto connection = m_clients.connect(delegate);
        NVLWeblogEntry* entry =
            WeblogClientFixture::newEntry(*connection, [](NVLWeblogEntry* e) { e->setTitle(QStringLiteral("Lost")); });
        // Even with a bad endpoint or password the call itself is accepted; the failure is known
        // only from the event.
        connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->newPost(entry)); });
        const RecordingDelegate::Event event = delegate.next();
        QCOMPARE(event.name, QStringLiteral("error"));
        QCOMPARE(event.error->domain(), domain);
        QCOMPARE(event.error->code(), code);
        if (!text.isEmpty()) {
            QCOMPARE(event.error->localizedDescription(), text);
        }
        // A post that failed leaves no entry behind; the redirected body reached no server.
        connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->weblog()->entries().isEmpty()); });
        // The server may have recorded a new post only in the row that uses /RPC2, the one with
        // the bad password. In the other rows the call must not have reached the method, which for
        // the redirect shows that the post was not sent on.
        QVERIFY(!stubMethods().contains(QStringLiteral("metaWeblog.newPost")) || path == QLatin1StringView("/RPC2"));
        // Looks for the password this row really used, "wrong" in the first row and "secret" in
        // the rest.
        QVERIFY(!fixture().log->text().contains(password == QLatin1StringView("secret") ? QStringLiteral("secret")
                                                                                        : QStringLiteral("wrong")));
    }

    // A kept password the keyring cannot give (locked, or no secret service) is the post's
    // failure: no request goes out with an empty password.
    void unreadableKeyringIsTheFailure()
    {
        // Replaces the backend installed by the fixture so that the test keeps a handle on it.
        // This has to come before setUpWeblog, which stores the password in the current backend.
        auto keychain = std::make_shared<nvl::MemoryKeychainBackend>();
        nvl::Keychain::setCurrentBackend(keychain);
        setUpWeblog(NVLWeblog::GenericMetaWeblogSoftware);
        QCOMPARE(keychain->items().size(), 1);
        // As in a later run: the password is in the keyring alone (a typed one would be used).
        m_clients.weblog->setPassword(QString());
        // Emptying the typed password must leave the stored item in place, or the test would no
        // longer be about a password that exists but cannot be read.
        QCOMPARE(keychain->items().size(), 1);
        // Set only now, after the password has been stored, and before the connection is made that
        // will try to read it.
        keychain->setFailure(nvl::KeychainError::make(nvl::KeychainError::InteractionNotAllowed,
                                                      QStringLiteral("The keyring is locked.")));
        RecordingDelegate delegate;
        auto connection = m_clients.connect(delegate);
        NVLWeblogEntry* entry =
            WeblogClientFixture::newEntry(*connection, [](NVLWeblogEntry* e) { e->setTitle(QStringLiteral("Held")); });
        connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->newPost(entry)); });
        const RecordingDelegate::Event event = delegate.next();
        // Cleared before the checks, since a failing check returns from the test at once.
        keychain->setFailure(std::nullopt);
        QCOMPARE(event.name, QStringLiteral("error"));
        QCOMPARE(event.error->domain(), NVLWeblogConnectionErrorDomain);
        QCOMPARE(event.error->code(), NVLWeblogConnectionError::PasswordUnreadable);
        // The description joins the connection's own wording and the keychain error's message, so
        // the user learns the cause.
        QCOMPARE(event.error->localizedDescription(),
                 QStringLiteral("Could not read the password from the keyring: The keyring is locked."));
        // The server's empty record shows that the post stopped before any request, not that the
        // server turned it down.
        QVERIFY(stubCalls().isEmpty());
    }

    // An XML-RPC call names its method in the POST body, so a "categories" event can follow only
    // if the redirected request still carried that body. A redirect to another host is refused
    // instead, as a row of failures shows.
    void sameHostRedirectIsFollowedWithTheBody()
    {
        setUpWeblog(NVLWeblog::GenericMetaWeblogSoftware, QStringLiteral("/redirect-same"));
        RecordingDelegate delegate;
        auto connection = m_clients.connect(delegate);
        QVERIFY(connection->getCategories());
        QCOMPARE(delegate.next().name, QStringLiteral("categories"));
    }

    void publishPostsItemsAndRewritesTheFeed_data()
    {
        QTest::addColumn<qint64>("software");
        QTest::addColumn<QString>("newMethod");
        QTest::addColumn<QString>("editMethod");
        QTest::addColumn<QString>("link");
        QTest::newRow("MetaWeblog") << qint64(NVLWeblog::GenericMetaWeblogSoftware) << "metaWeblog.newPost"
                                    << "metaWeblog.editPost"
                                    << "http://blog.example.org/posts/1";
        QTest::newRow("WordPress") << qint64(NVLWeblog::WordPressSoftware) << "wp.newPost"
                                   << "wp.editPost"
                                   << "http://blog.example.org/?p=1";
    }

    void publishPostsItemsAndRewritesTheFeed()
    {
        QFETCH(qint64, software);
        QFETCH(QString, newMethod);
        QFETCH(QString, editMethod);
        QFETCH(QString, link);
        // Made only for its default session configuration; the timeouts given to m_clients do not
        // reach the publish step.
        NVLWeblogConnection::Environment unused;
        fixture().publishingManager->setPublishStepProvider(
            std::make_shared<NVLWeblogPublishStepProvider>(unused.sessionConfiguration));
        setUpWeblog(software);
        m_clients.feed->publishingSettings()->setPostToWeblog(true);
        NVLFeedItem* item = fixture().addItemWithEnclosure(m_clients.feed, QStringLiteral("First episode"),
                                                           QStringLiteral("first.mp3"), QByteArray(64, 'a'));
        auto operation = fixture().publish(m_clients.feed);
        QVERIFY2(!operation->operationError(),
                 qPrintable(operation->operationError() ? operation->operationError()->debugDescription() : QString()));
        QCOMPARE(stubMethods().count(newMethod), 1);
        // The feed must contain the link the server gave to the post, so the post has to be made
        // before the feed file is written.
        const QByteArray published =
            PublishingTestFixture::readFile(fixture().siteFolder + QStringLiteral("/feed.xml"));
        QVERIFY2(published.contains(link.toUtf8()), published.constData());
        QCOMPARE(item->link(), QUrl(link));
        QVERIFY(item->weblogEntry());

        // A changed item edits its post rather than posting it again.
        item->setTitle(QStringLiteral("First episode, revised"));
        // The edit time is 60 seconds past the fixture's clock, which puts it after the first
        // publish; the item's status must then be 1 before the second publish starts.
        item->setDateLastEdited(fixture().clock->now().addSecs(60));
        QCOMPARE(item->publishingStatus(), quint64(1));
        operation = fixture().publish(m_clients.feed);
        QVERIFY(!operation->operationError());
        // The server was not reset between the two publishes, so these are totals: still one new
        // post, and now one edit.
        QCOMPARE(stubMethods().count(newMethod), 1);
        QCOMPARE(stubMethods().count(editMethod), 1);
    }

    // The WordPress row expects wp.getTerms twice, as wordPressCalls shows categories and tags
    // each taking one such call. The MetaWeblog row has a single call, since tags are refused
    // there.
    void refreshOffersCategoriesToTheFeed_data()
    {
        QTest::addColumn<qint64>("software");
        QTest::addColumn<QStringList>("methods");
        QTest::newRow("MetaWeblog") << qint64(0) << QStringList({QStringLiteral("metaWeblog.getCategories")});
        QTest::newRow("WordPress") << qint64(1)
                                   << QStringList({QStringLiteral("wp.getTerms"), QStringLiteral("wp.getTerms")});
    }

    void refreshOffersCategoriesToTheFeed()
    {
        QFETCH(qint64, software);
        QFETCH(QStringList, methods);
        setUpWeblog(software);
        m_clients.feed->publishingSettings()->setPostToWeblog(true);
        // "news" is taken for "News" (any case, any domain); "Podcasts" is new.
        auto* existing = fixture().insert<NVLCategory>();
        existing->setName(QStringLiteral("news"));
        existing->setDomain(QStringLiteral("http://example.com/scheme"));
        m_clients.feed->addItemCategoriesObject(existing);
        // A second feed whose weblog has no API URL is not refreshed.
        NVLFeed* other = fixture().makeFeed();
        other->publishingSettings()->setPostToWeblog(true);
        // The refresh works over the saved library, so the feeds, the weblog's settings and the
        // category have to be saved before the manager starts.
        QVERIFY(fixture().libraryManager->saveLibrary());

        NVLWeblogManager::Configuration configuration;
        configuration.libraryManager = fixture().libraryManager.get();
        configuration.log = fixture().log.get();
        configuration.notificationCenter = fixture().center.get();
        NVLWeblogManager manager(configuration);
        int added = 0;
        auto observer = fixture().center->addObserver(NVLWeblogManagerDidAddOperationNotification, nullptr, nullptr,
                                                      [&](const nvl::Notification&) { ++added; });
        manager.refreshBlogCategoriesAtStartup();
        // Checked without waiting: the operation is announced before the start-up call returns. Of
        // the two feeds that post to a weblog, only the one with an endpoint gives an operation.
        QCOMPARE(added, 1);
        QVERIFY(QTest::qWaitFor([&] { return manager.operationQueue().operationCount() == 0; }, 10000));
        QCOMPARE(stubMethods(), methods);
        // The refresh's changes reach the main context through the store's history, so they are
        // merged and the event loop is run for 50 ms before the feed is read.
        fixture().libraryManager->updatePersistentStoreHistory();
        QTest::qWait(50);
        QStringList names;
        for (NVLCategory* category : m_clients.feed->itemCategories()) {
            names.append(category->name());
        }
        names.sort();
        // The sort is case-sensitive, which puts the capital P before the small n. Both rows
        // expect the same names, so the tags fetched from WordPress do not become categories of
        // the feed.
        QCOMPARE(names, QStringList({QStringLiteral("Podcasts"), QStringLiteral("news")}));
        Q_UNUSED(observer);
    }

    void deleteOperationStopsAtTheFirstError()
    {
        setUpWeblog(NVLWeblog::GenericMetaWeblogSoftware);
        RecordingDelegate delegate;
        auto connection = m_clients.connect(delegate);
        // Creates posts 1 and 2, waiting for each event before the next post is sent, so the
        // numbering is certain.
        for (int index = 0; index < 2; ++index) {
            NVLWeblogEntry* entry =
                WeblogClientFixture::newEntry(*connection, [](NVLWeblogEntry* e) { e->setTitle(QStringLiteral("P")); });
            connection->managedObjectContext()->performAndWait([&] { QVERIFY(connection->newPost(entry)); });
            QCOMPARE(delegate.next().name, QStringLiteral("post"));
        }
        // The connection is released and the library saved before the manager takes over; the main
        // context's weblog must show both entries by then.
        connection.reset();
        QVERIFY(fixture().libraryManager->saveLibrary());
        QCOMPARE(m_clients.weblog->entries().size(), 2);

        NVLWeblogManager::Configuration configuration;
        configuration.libraryManager = fixture().libraryManager.get();
        configuration.notificationCenter = fixture().center.get();
        NVLWeblogManager manager(configuration);
        // Post 9 does not exist: the job ends there, and post 2 is never asked for.
        auto operation = manager.deletePostsFromWeblog(m_clients.weblog,
                                                       {QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("2")});
        QVERIFY(QTest::qWaitFor([&] { return operation->isFinished(); }, 10000));
        QVERIFY(operation->operationError());
        QCOMPARE(operation->operationError()->code(), 404);
        // Post 1 is deleted and counted, post 9 is asked for and fails with 404, and post 2 is not
        // reached: one unit completed of three, with two delete calls on the server.
        QCOMPARE(operation->completedUnitCount(), 1);
        QCOMPARE(operation->totalUnitCount(), 3);
        QCOMPARE(stubMethods().count(QStringLiteral("blogger.deletePost")), 2);
        fixture().libraryManager->updatePersistentStoreHistory();
        QTest::qWait(50);
        // What was deleted before the error stays deleted: the entry of post 1 is gone and that of
        // post 2 remains.
        QCOMPARE(m_clients.weblog->entries().size(), 1);

        // An empty list still gives an operation that finishes, with no error and a total of 0, so
        // callers need no special case.
        auto empty = manager.deletePostsFromWeblog(m_clients.weblog, {});
        QVERIFY(QTest::qWaitFor([&] { return empty->isFinished(); }, 10000));
        QVERIFY(!empty->operationError());
        QCOMPARE(empty->totalUnitCount(), 0);
    }

    // A password typed this run and not kept in the keyring: the publish's own copy of the weblog
    // has none, and the post is made with the one typed.
    void aPasswordNotKeptPostsToo()
    {
        fixture().publishingManager->setPublishStepProvider(std::make_shared<NVLWeblogPublishStepProvider>());
        setUpWeblog(NVLWeblog::GenericMetaWeblogSoftware);
        // setUpWeblog stored the password with saving turned on. Saving is therefore turned off
        // first and the password emptied, and only then is it typed again, so that the second
        // setPassword happens under the new setting.
        m_clients.weblog->setSavePassword(false);
        m_clients.weblog->setPassword(QString());
        m_clients.weblog->setPassword(QStringLiteral("secret"));
        m_clients.feed->publishingSettings()->setPostToWeblog(true);
        fixture().addItemWithEnclosure(m_clients.feed, QStringLiteral("Item"), QStringLiteral("i.mp3"),
                                       QByteArray(8, 'c'));
        auto operation = fixture().publish(m_clients.feed);
        // The server answers a wrong password with the error 403, so a publish without an error
        // shows that the typed password was used.
        QVERIFY2(!operation->operationError(),
                 qPrintable(operation->operationError() ? operation->operationError()->debugDescription() : QString()));
        QCOMPARE(stubMethods().count(QStringLiteral("metaWeblog.newPost")), 1);
    }

    void publishEndsWithTheWeblogsError()
    {
        fixture().publishingManager->setPublishStepProvider(std::make_shared<NVLWeblogPublishStepProvider>());
        setUpWeblog(NVLWeblog::GenericMetaWeblogSoftware);
        m_clients.weblog->setPassword(QStringLiteral("wrong"));
        m_clients.feed->publishingSettings()->setPostToWeblog(true);
        // Removes any feed file already in the site folder; otherwise its presence at the end
        // would not tell whether this publish had uploaded one.
        QFile::remove(fixture().siteFolder + QStringLiteral("/feed.xml"));
        fixture().addItemWithEnclosure(m_clients.feed, QStringLiteral("Item"), QStringLiteral("i.mp3"),
                                       QByteArray(8, 'b'));
        auto operation = fixture().publish(m_clients.feed);
        QVERIFY(operation->operationError());
        // The same code as the bad password row of failures: the weblog's error becomes the
        // publish's own error, not just a line in the log.
        QCOMPARE(operation->operationError()->code(), 403);
        // The feed file is not uploaded.
        QVERIFY(!QFile::exists(fixture().siteFolder + QStringLiteral("/feed.xml")));
    }
};

// QTEST_MAIN also creates the application object whose event loop the waits run on. The moc output
// is included below because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_MAIN(TestWeblogClients)
#include "tst_weblogclients.moc"
