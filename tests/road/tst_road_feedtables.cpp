#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"
#include "weblog/WeblogHomePage.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "library/NVLLibraryManager.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLPingService.h"
#include "platform/store/ManagedObjectContext.h"

#include <QAbstractItemView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

// A person's pace, a key every 80 ms: the library saves half a second after an edit, while they type.
constexpr int KeyDelay = 80;

// What the loopback XML-RPC server was called with since its last reset, as {"method", "params"}
// (dates as text).
QJsonArray xmlrpcCalls(const QString& endpoint, const QString& call = QStringLiteral("calls"))
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, xmlrpc.client\n"
                                 "result = getattr(xmlrpc.client.ServerProxy(sys.argv[1]).test, sys.argv[2])()\n"
                                 "print(json.dumps(result if isinstance(result, list) else [], default=str))"),
                  endpoint, call});
    if (!python.waitForFinished(10000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

// The tables of the Feed and Settings tabs typed into as a person types, a key at a time while the
// library saves in between, and what readers, ping services and a weblog found from its home page
// get from them once the feed is published.
class RoadFeedTablesTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<RoadApplication> m_application;

    // Types into the cell being edited at a person's pace, then leaves it with the key.
    static bool typeIntoCell(const QString& text, Qt::Key leaveWith)
    {
        QWidget* editor = QApplication::focusWidget();
        if (!qobject_cast<QLineEdit*>(editor)) {
            qWarning("No cell is being edited.");
            return false;
        }
        // Key by key: an editor that closed under the typing fails the step instead of taking keys.
        const QPointer<QWidget> typing(editor);
        for (const QChar character : text) {
            QTest::qWait(KeyDelay);
            if (!typing) {
                qWarning("The cell's editor closed before \"%s\" was typed.", qPrintable(text));
                return false;
            }
            QTest::keyClicks(typing, QString(character));
        }
        if (!typing) {
            return false;
        }
        QTest::keyClick(typing, leaveWith);
        return true;
    }

private Q_SLOTS:
    // Each path starts as a new user's: no library, the first-run sheet.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        usePrivateFolders(*m_home);
        m_application = std::make_unique<RoadApplication>();
    }

    // | where                                         | typed / chosen                          | read back        |
    // | first-run sheet ▸ Standard tile               | title, link, description                | channel title    |
    // | Editor ▸ Show Feed Categories, Add Category   | "Tides", Tab, "urn:tides:domain:abc",   | channel category |
    // |                                               | a key at a time, the library saving     | and its domain   |
    // | Settings ▸ Feed: File Export                  | site folder, web address, file name     | the feed         |
    // | Settings ▸ Ping Services ▸ Add a ping service | the test server's address, Tab, the     | the ping the     |
    // |                                               | method "weblogUpdates.ping", one key at | server received  |
    // |                                               | a time, the library saving              |                  |
    // | toolbar Publish ▸ sheet ▸ Publish             |                                         |                  |
    void typedCellsReachTheReadersAndThePingService()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "xmlrpc"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("tables"));
        QVERIFY(site.isValid());
        const QString endpoint = qEnvironmentVariable("NIVOLO_TEST_XMLRPC_URL") + QStringLiteral("/RPC2");
        xmlrpcCalls(endpoint, QStringLiteral("reset"));

        auto delegate = m_application->launch();
        QVERIFY(delegate);
        NVLLibraryController* library = delegate->libraryController();
        ROAD(m_application->createStandardFeed(QStringLiteral("Tide Tables"),
                                               QStringLiteral("https://tides.example.org/"),
                                               QStringLiteral("High and low water.")));
        QVERIFY(m_application->waitForCloudQuestion());
        int saves = 0;
        const QObject counting;
        connect(m_application->launcher().currentManager().mainContext(), &nvl::ManagedObjectContext::didSave,
                &counting, [&saves] { ++saves; });

        // The channel's categories: a new row's first cell is being edited, Tab goes on to its domain.
        ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Feed"), library)));
        ROAD(RoadFinder::chooseMenu({QStringLiteral("Editor"), QStringLiteral("Show Feed Categories")}, library));
        // The section shows with its table in focus, as the person sees it before going on.
        auto* categories = RoadFinder::find<QAbstractItemView>(QStringLiteral("Feed categories"), library);
        ROAD(categories);
        QTRY_VERIFY(categories->hasFocus());
        ROAD(RoadFinder::click(QStringLiteral("Add Category"), library));
        QVERIFY(typeIntoCell(QStringLiteral("Tides"), Qt::Key_Tab));
        int savesBefore = saves;
        QVERIFY(typeIntoCell(QStringLiteral("urn:tides:domain:abc"), Qt::Key_Return));
        QVERIFY2(saves > savesBefore, "The library did not save while the domain was typed");

        ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));

        // A ping service: its address, then its method over the standard one the row starts with.
        QWidget* pings = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Ping Services"), library);
        ROAD(pings);
        auto* add = RoadFinder::find<QToolButton>(QStringLiteral("Add a ping service"), pings);
        ROAD(add);
        // The button's left part adds a row; its arrow opens the well-known services.
        QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(4, add->height() / 2));
        QVERIFY(typeIntoCell(endpoint, Qt::Key_Tab));
        savesBefore = saves;
        QVERIFY(typeIntoCell(QStringLiteral("weblogUpdates.ping"), Qt::Key_Return));
        QVERIFY2(saves > savesBefore, "The library did not save while the method was typed");
        ROAD(RoadFinder::setChecked(QStringLiteral("Show confirmation before publishing"), true, library));
        ROAD(m_application->publishThroughTheSheet(library, 1));

        const NVLFeed* feed = library->selectedFeed();
        QVERIFY(feed);
        QCOMPARE(feed->channel()->categories().size(), 1);
        QCOMPARE(feed->channel()->categories().first()->domain(), QStringLiteral("urn:tides:domain:abc"));
        QCOMPARE(feed->publishingSettings()->pingServices().size(), 1);
        QCOMPARE(feed->publishingSettings()->pingServices().first()->method(), QStringLiteral("weblogUpdates.ping"));
        const QJsonObject expected{
            {QStringLiteral("item_count"), 0},
            {QStringLiteral("channel"),
             QJsonObject{
                 {QStringLiteral("title"), QStringLiteral("Tide Tables")},
                 {QStringLiteral("rss_categories"),
                  QJsonArray{QJsonObject{{QStringLiteral("term"), QStringLiteral("Tides")},
                                         {QStringLiteral("domain"), QStringLiteral("urn:tides:domain:abc")}}}}}},
        };
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        // The ping service was called with the method typed, for this feed.
        const auto pinged = [&] {
            for (const QJsonValue& call : xmlrpcCalls(endpoint)) {
                const QJsonObject object = call.toObject();
                if (object.value(QStringLiteral("method")).toString() == u"weblogUpdates.ping" &&
                    object.value(QStringLiteral("params")).toArray().first().toString() == u"Tide Tables") {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(pinged(), 20000);
        QVERIFY(m_application->quit(*delegate));
    }

    // | where                                          | typed / chosen                         | read back          |
    // | first-run sheet ▸ Standard tile                | title, link, description               | channel title      |
    // | Settings ▸ Feed: File Export                   | site folder, web address, file name    | the feed           |
    // | Settings ▸ Blog: post new items                | the weblog's home page, user name and  | the weblog's API   |
    // |                                                | password (kept in the keyring), Detect | address, asked     |
    // | "Use This Weblog Address?" (plain http)        | Use Address                            | first              |
    // | Item ▸ New Item, Ctrl+S ▸ Save to Feed         | the item's title                       | the item           |
    // | toolbar Publish ▸ sheet ▸ Publish              |                                        | the weblog's post  |
    void aDetectedWeblogGetsTheNewItemOnPublish()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "xmlrpc"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("weblog"));
        QVERIFY(site.isValid());
        const QString endpoint = qEnvironmentVariable("NIVOLO_TEST_XMLRPC_URL") + QStringLiteral("/RPC2");
        xmlrpcCalls(endpoint, QStringLiteral("reset"));
        // The weblog's home page names its settings document, which names the API address.
        QVERIFY(writeWeblogHomePage(site.folder + QStringLiteral("/blog"), endpoint));

        auto delegate = m_application->launch();
        QVERIFY(delegate);
        NVLLibraryController* library = delegate->libraryController();
        ROAD(m_application->createStandardFeed(QStringLiteral("Harbour Log"),
                                               QStringLiteral("https://harbour.example.org/"),
                                               QStringLiteral("What the harbour master saw.")));
        QVERIFY(m_application->waitForCloudQuestion());
        ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));

        QWidget* weblog = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Blog"), library);
        ROAD(weblog);
        ROAD(RoadFinder::setChecked(QStringLiteral("Post new items to a weblog when publishing"), true, weblog));
        ROAD(RoadFinder::type(QStringLiteral("Home page"), site.url + QStringLiteral("/blog/index.html"), weblog));
        ROAD(RoadFinder::type(QStringLiteral("User name"), QStringLiteral("editor"), weblog));
        ROAD(RoadFinder::type(QStringLiteral("Password"), QStringLiteral("secret"), weblog));
        ROAD(RoadFinder::setChecked(QStringLiteral("Keep the password in the keyring"), true, weblog));
        ROAD(RoadFinder::click(QStringLiteral("Detect the weblog's settings from its home page"), weblog));
        // Plain http: the person is asked before the password goes to that address.
        ROAD(RoadFinder::answerMessageBox(QStringLiteral("Use Address"), endpoint, library));
        auto* address = RoadFinder::find<QLineEdit>(QStringLiteral("API address"), weblog);
        ROAD(address);
        QTRY_COMPARE_WITH_TIMEOUT(address->text(), endpoint, 10000);

        QWidget* itemWindow = RoadApplication::newItem(library, QStringLiteral("Low water at noon"));
        ROAD(itemWindow);
        ROAD(RoadApplication::saveToFeedAndClose(itemWindow));
        ROAD(m_application->publishThroughTheSheet(library, 1));

        // The weblog has the new item as a post of its own, the feed has it as its item.
        const auto posted = [&] {
            for (const QJsonValue& call : xmlrpcCalls(endpoint)) {
                const QJsonObject object = call.toObject();
                // wp.newPost(blog, user, password, content)
                const QJsonObject content = object.value(QStringLiteral("params")).toArray().at(3).toObject();
                if (object.value(QStringLiteral("method")).toString() == u"wp.newPost" &&
                    content.value(QStringLiteral("post_title")).toString() == u"Low water at noon") {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(posted(), qPrintable(QJsonDocument(xmlrpcCalls(endpoint)).toJson()), 20000);
        const QJsonObject expected{
            {QStringLiteral("item_count"), 1},
            {QStringLiteral("channel"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Harbour Log")}}},
            {QStringLiteral("items"),
             QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Low water at noon")}}}},
        };
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application->quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadFeedTablesTest>(argc, argv);
}

#include "tst_road_feedtables.moc"
