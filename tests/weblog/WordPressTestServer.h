#pragma once

#include "../publishing/PublishingTestFixture.h"

#include "weblog/NVLWeblogManager.h"
#include "weblog/NVLWeblogOperation.h"
#include "weblog/NVLXMLRPCArrayValue.h"
#include "weblog/NVLXMLRPCRequest.h"
#include "weblog/NVLXMLRPCStructValue.h"

#include "model/weblog/NVLWeblog.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSession.h"

#include <QTest>

#include <memory>

// The WordPress of scripts/with-test-servers.sh --only wordpress, as its variables name it: direct
// calls as the administrator, and the weblog manager's start-up refresh run against it.
class WordPressTestServer {
public:
    struct Answer {
        QVariant value;
        qint64 faultCode = 0;
        QByteArray body;
    };

    // Empty when the server is not running.
    QUrl endpoint = QUrl(qEnvironmentVariable("NIVOLO_TEST_WORDPRESS_URL"));
    QString user = qEnvironmentVariable("NIVOLO_TEST_WORDPRESS_USER");
    QString password = qEnvironmentVariable("NIVOLO_TEST_WORDPRESS_PASSWORD");
    QString blogID = qEnvironmentVariable("NIVOLO_TEST_WORDPRESS_BLOG_ID");

    static NVLXMLRPCValuePtr text(const QString& value) { return NVLXMLRPCValue::valueWithStringValue(value); }

    // Calls WordPress directly, as the administrator, with the blog ID, user and password first.
    Answer call(const QString& method, const QList<NVLXMLRPCValuePtr>& values = {}) const
    {
        NVLXMLRPCRequest request;
        request.setMethodName(method);
        for (const NVLXMLRPCValuePtr& value :
             QList<NVLXMLRPCValuePtr>{text(blogID), text(user), text(password)} + values) {
            request.addValue(value);
        }
        nvl::HTTPRequest http(endpoint);
        http.method = "POST";
        http.headerFields.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml")});
        http.body = request.xmlData();
        nvl::HTTPSession session;
        Answer answer;
        if (!session.dataForRequest(http, answer.body)) {
            answer.faultCode = -1;
            return answer;
        }
        auto response = NVLXMLRPCResponse::responseWithXMLData(answer.body);
        if (!response) {
            answer.faultCode = -1;
            return answer;
        }
        answer.faultCode = response->faultCode();
        answer.value = response->paramsObjectValue();
        return answer;
    }

    // A published post carrying the tags (WordPress lists only the tags a published post carries).
    Answer publishTaggedPost(const QString& title, const QStringList& tags) const
    {
        auto terms = NVLXMLRPCStructValue::create();
        terms->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(NVLXMLRPCArrayValue::arrayOfStrings(tags)),
                                     QStringLiteral("post_tag"));
        auto content = NVLXMLRPCStructValue::create();
        content->setValueForMemberName(text(title), QStringLiteral("post_title"));
        content->setValueForMemberName(text(QStringLiteral("publish")), QStringLiteral("post_status"));
        content->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(terms), QStringLiteral("terms_names"));
        return call(QStringLiteral("wp.newPost"), {NVLXMLRPCValue::valueWithContainer(content)});
    }

    // The weblog of the library's feed speaks to this server.
    void configure(NVLWeblog* weblog, qint64 software, qint64 protocol, const QString& weblogPassword) const
    {
        weblog->setName(QStringLiteral("WordPress"));
        weblog->setSoftware(software);
        weblog->setProtocol(protocol);
        weblog->setSiteURL(endpoint.resolved(QUrl(QStringLiteral("/"))));
        weblog->setEndpointURL(endpoint);
        weblog->setBlogID(blogID);
        weblog->setUserName(user);
        weblog->setSavePassword(true);
        weblog->setPassword(weblogPassword);
    }

    // The weblog manager's refresh at start-up, over the saved library, to its end; the library's
    // main context has the result afterwards. The refresh's error, or none.
    static std::optional<QString> refreshAtStartUp(PublishingTestFixture& fixture)
    {
        NVLWeblogManager::Configuration configuration;
        configuration.libraryManager = fixture.libraryManager.get();
        configuration.log = fixture.log.get();
        configuration.notificationCenter = fixture.center.get();
        NVLWeblogManager manager(configuration);
        std::shared_ptr<NVLWeblogOperation> operation;
        auto observer = fixture.center->addObserver(
            NVLWeblogManagerDidAddOperationNotification, nullptr, nullptr, [&](const nvl::Notification& notification) {
                auto* added = static_cast<const NVLWeblogOperation*>(notification.object);
                operation = std::static_pointer_cast<NVLWeblogOperation>(
                    const_cast<NVLWeblogOperation*>(added)->shared_from_this());
            });
        manager.refreshBlogCategoriesAtStartup();
        if (!operation) {
            return QStringLiteral("the manager started no refresh");
        }
        if (!QTest::qWaitFor([&] { return operation->isFinished(); }, 20000)) {
            return QStringLiteral("the refresh did not end");
        }
        if (operation->operationError()) {
            return operation->operationError()->debugDescription();
        }
        fixture.libraryManager->updatePersistentStoreHistory();
        QTest::qWait(50);
        return std::nullopt;
    }
};
