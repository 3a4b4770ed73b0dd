#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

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
#include <QToolButton>

namespace {

// A person's pace, a key every 80 ms: the library saves half a second after an edit, while they type.
constexpr int KeyDelay = 80;

// What the loopback XML-RPC server was called with since its last reset, as {"method", "params"}.
QJsonArray xmlrpcCalls(const QString& endpoint, const QString& call = QStringLiteral("calls"))
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, xmlrpc.client\n"
                                 "result = getattr(xmlrpc.client.ServerProxy(sys.argv[1]).test, sys.argv[2])()\n"
                                 "print(json.dumps(result if isinstance(result, list) else []))"),
                  endpoint, call});
    if (!python.waitForFinished(10000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

// The tables of the Feed and Settings tabs typed into as a person types, a key at a time while the
// library saves in between, and what readers and ping services get from them once the feed is
// published.
class RoadFeedTablesTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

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

        auto delegate = m_application.launch();
        QVERIFY(delegate);
        NVLLibraryController* library = delegate->libraryController();
        ROAD(m_application.createStandardFeed(QStringLiteral("Tide Tables"),
                                              QStringLiteral("https://tides.example.org/"),
                                              QStringLiteral("High and low water.")));
        QVERIFY(m_application.waitForCloudQuestion());
        int saves = 0;
        const QObject counting;
        connect(m_application.launcher().currentManager().mainContext(), &nvl::ManagedObjectContext::didSave, &counting,
                [&saves] { ++saves; });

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
        ROAD(m_application.publishThroughTheSheet(library, 1));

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
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadFeedTablesTest>(argc, argv);
}

#include "tst_road_feedtables.moc"
