// Adding items from outside: 1,000 AddNewItemToFeed calls sent one after another over the session
// bus by a client process to the service holding a feed of 2,000 items, against the same intents
// handled in process by the same dispatch, the main context's pending changes processed after each
// as the event loop does between calls ("add-items-dbus"); and that in-process side against the
// same adds made directly on the main context ("add-item-child"). The coalesced save is held back
// (the library manager's clock does not run) and one save at the end is included on every side.
// Searching from outside: over a feed of 100,000 items (1 KB descriptions, 100 titles beginning
// with "Zürich"), a client's FindItems with the title "zurich" until it has the reply's items,
// against SQLite's own `title LIKE '%Zürich%'` over the same rows of the same file ("find-items"),
// and its ItemsWithName("zürich*") against `title LIKE 'Zürich%'` ("items-by-name").
// Run by hand under a session bus of its own: dbus-run-session -- automation_bench [adds|searches].
// Prints "ratio NAME VALUE" lines, each the median of five runs.
#include "../common/LibraryPopulation.h"

#include "app/ScriptedUserInteraction.h"
#include "appcore/ApplicationServices.h"
#include "automation/AutomationService.h"
#include "automation/IntentParameters.h"
#include "automation/NVLIntentHandler.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ManualClock.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStore.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>

namespace {

constexpr int Adds = 1000;
constexpr int ItemsInFeed = 2000;
constexpr int Runs = 5;
constexpr int SearchedItems = 100000;
// One title in a thousand begins with the searched word.
constexpr int MatchEvery = 1000;

QVariantMap addIntent(const QString& feed, int index)
{
    return {{QStringLiteral("feed"), QVariantMap{{QStringLiteral("identifier"), feed}}},
            {QStringLiteral("title"), QStringLiteral("Added %1").arg(index)},
            {QStringLiteral("link"), QStringLiteral("https://example.com/added/%1").arg(index)},
            {QStringLiteral("descriptionText"), QStringLiteral("The description of added item %1.").arg(index)}};
}

// The client process: the calls, one after another.
int runClient(const QString& feed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (int index = 0; index < Adds; ++index) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("com.corvantine.Nivolo"), QStringLiteral("/com/corvantine/Nivolo"),
            QStringLiteral("com.corvantine.Nivolo.Intents"), QStringLiteral("AddNewItemToFeed"));
        call.setArguments({addIntent(feed, index)});
        const QDBusMessage reply = bus.call(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toLongLong() != 4) {
            QTextStream(stderr) << "call " << index << " failed: " << reply.errorMessage() << '\n';
            return 1;
        }
    }
    return 0;
}

// A search client: one call, timed from sending it until the reply's items are read; prints the
// nanoseconds and the number of items found.
int runSearchClient(const QString& mode, const QString& feed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool byName = mode == QLatin1String("--client-name");
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.corvantine.Nivolo"), QStringLiteral("/com/corvantine/Nivolo"),
        byName ? QStringLiteral("com.corvantine.Nivolo.Scripting") : QStringLiteral("com.corvantine.Nivolo.Intents"),
        byName ? QStringLiteral("ItemsWithName") : QStringLiteral("FindItems"));
    if (byName) {
        call.setArguments({QStringLiteral("zürich*")});
    } else {
        call.setArguments({QVariantMap{{QStringLiteral("feed"), QVariantMap{{QStringLiteral("identifier"), feed}}},
                                       {QStringLiteral("title"), QStringLiteral("zurich")}}});
    }
    QElapsedTimer timer;
    timer.start();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 600000);
    qsizetype found = -1;
    if (reply.type() == QDBusMessage::ReplyMessage) {
        if (byName) {
            found = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0)).size();
        } else {
            const QVariantMap response = qdbus_cast<QVariantMap>(reply.arguments().value(1));
            found = qdbus_cast<QList<QVariantMap>>(response.value(QStringLiteral("items"))).size();
        }
    }
    const qint64 elapsed = timer.nsecsElapsed();
    if (found < 0) {
        QTextStream(stderr) << "the search failed: " << reply.errorMessage() << '\n';
        return 1;
    }
    QTextStream(stdout) << elapsed << ' ' << found << '\n';
    return 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

class Library {
public:
    // A feed of 2,000 items, or the searched feed of 100,000.
    explicit Library(bool searched = false)
    {
        qputenv("NIVOLO_CONTAINER_DIR", m_container.path().toUtf8());
        ApplicationServices::Options options;
        options.watchSystem = false;
        options.libraryBackups = false;
        options.automation = false;
        options.library.clock = &m_clock;
        m_services = std::make_unique<ApplicationServices>(m_interaction, options);
        bool loaded = false;
        m_services->libraryManager().loadLibraryWithCompletionHandler(
            [&](const nvl::Result<NVLLibrary*>& result) { loaded = result.has_value(); });
        if (!QTest::qWaitFor([&] { return loaded; }, 60000)) {
            qFatal("The library did not load");
        }
        m_services->libraryWindowDidShow();
        nvl::ManagedObjectContext* context = manager().mainContext();
        if (searched) {
            populateSearchedFeed();
        } else if (!populateContext(*context, manager().library()->rootFolder(), 1, ItemsInFeed) ||
                   !manager().saveLibrary()) {
            qFatal("Cannot fill the library");
        }
        m_feed = static_cast<NVLFeed*>(context->fetch(nvl::FetchRequest(NVLFeed::entityName()))->first());
        if (!searched) {
            m_feed->updateItemsOrder();
            (void)manager().saveLibrary();
        }
    }

    ~Library()
    {
        bool closed = false;
        m_services->libraryWillClose();
        manager().saveAndCloseLibraryWithCompletionHandler([&](const nvl::Result<void>&) { closed = true; });
        (void)QTest::qWaitFor([&] { return closed; }, 60000);
        m_services.reset();
    }

    NVLLibraryManager& manager() const { return m_services->libraryManager(); }
    NVLFeed* feed() const { return m_feed; }
    QString storePath() const { return manager().mainContext()->persistentStore()->path(); }
    AutomationEnvironment environment()
    {
        AutomationEnvironment environment;
        environment.library = &manager();
        environment.publishing = &m_services->publishingManager();
        return environment;
    }

private:
    // In a background context and one save, as a library that has been loaded holds it: the main
    // context has none of the items in memory.
    void populateSearchedFeed()
    {
        QString description;
        while (description.size() < 1024) {
            description += QStringLiteral("A paragraph of the item's description, as long as people write them. ");
        }
        auto background = manager().newBackgroundContext();
        const nvl::ManagedObjectID rootID = manager().library()->rootFolder()->objectID();
        bool saved = false;
        background->performAndWait([&] {
            nvl::ManagedObject* root = background->existingObjectWithID(rootID).value_or(nullptr);
            nvl::ManagedObject* feed = background->insertNewObject(NVLFeed::entityName()).value_or(nullptr);
            if (!root || !feed) {
                return;
            }
            (void)feed->setValue(QStringLiteral("name"), QStringLiteral("Searched"));
            (void)feed->setValue(QStringLiteral("parentFolder"), QVariant::fromValue(root));
            for (int index = 0; index < SearchedItems; ++index) {
                nvl::ManagedObject* item = background->insertNewObject(NVLFeedItem::entityName()).value_or(nullptr);
                if (!item) {
                    return;
                }
                const QString topic = index % MatchEvery == 0 ? QStringLiteral("Zürich") : QStringLiteral("Harbour");
                (void)item->setValue(QStringLiteral("title"), QStringLiteral("%1 notes %2").arg(topic).arg(index));
                (void)item->setValue(QStringLiteral("descriptionText"), QString::number(index) + description);
                (void)item->setValue(QStringLiteral("itemOrder"), index);
                (void)item->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
            }
            saved = background->save().has_value();
        });
        if (!saved) {
            qFatal("Cannot fill the library");
        }
    }

    QTemporaryDir m_container;
    nvl::ManualClock m_clock;
    ScriptedUserInteraction m_interaction;
    std::unique_ptr<ApplicationServices> m_services;
    NVLFeed* m_feed = nullptr;
};

double overTheBus(const QString& program)
{
    Library library;
    AutomationService service(library.environment(), QDBusConnection::sessionBus());
    if (!service.start()) {
        qFatal("Cannot claim the bus name (run under dbus-run-session)");
    }
    QProcess client;
    // The application's own event loop, which answers each call as it arrives (a polling wait
    // would add its sleep to every call).
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    client.start(program, {QStringLiteral("--client"), library.feed()->identifier()});
    if (!client.waitForStarted()) {
        qFatal("The client did not start");
    }
    loop.exec();
    if (client.exitCode() != 0) {
        qFatal("The client failed");
    }
    (void)library.manager().saveLibrary();
    return double(timer.nsecsElapsed());
}

double inProcess()
{
    Library library;
    const QString feed = library.feed()->identifier();
    QElapsedTimer timer;
    timer.start();
    for (int index = 0; index < Adds; ++index) {
        const QString intent = QStringLiteral("AddNewItemToFeed");
        const auto parameters = IntentParameters::parse(intent, addIntent(feed, index));
        NVLIntentHandler::handlerForIntent(intent, library.environment())
            ->handle(*parameters, [](const auto& response) {
                if (response.code() != 4) {
                    qFatal("An add failed");
                }
            });
        // Each call arrives in an event-loop turn of its own, which ends with the context's
        // pending changes processed: the same here.
        library.manager().mainContext()->processPendingChanges();
    }
    (void)library.manager().saveLibrary();
    return double(timer.nsecsElapsed());
}

double onTheMainContext()
{
    Library library;
    nvl::ManagedObjectContext* context = library.manager().mainContext();
    QElapsedTimer timer;
    timer.start();
    for (int index = 0; index < Adds; ++index) {
        NVLFeedItem* item = library.feed()->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Added %1").arg(index));
        item->setLink(QUrl(QStringLiteral("https://example.com/added/%1").arg(index)));
        item->setDescriptionText(QStringLiteral("The description of added item %1.").arg(index));
        context->processPendingChanges();
    }
    (void)library.manager().saveLibrary();
    return double(timer.nsecsElapsed());
}

// SQLite's own LIKE over the title column of the items' rows in the library's file, selecting
// their row ids: pattern bound, a fresh connection as a script's own query would open.
double nativeLike(const QString& path, const QString& pattern, qsizetype expected)
{
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        qFatal("Cannot open the library's file");
    }
    // The items' own table (the main one, where rows are split).
    QByteArray table = "FeedItem";
    sqlite3_stmt* split = nullptr;
    sqlite3_prepare_v2(database, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'FeedItem_MAIN'", -1,
                       &split, nullptr);
    if (sqlite3_step(split) == SQLITE_ROW) {
        table = "FeedItem_MAIN";
    }
    sqlite3_finalize(split);
    const QByteArray sql = "SELECT Z_PK FROM \"" + table + "\" WHERE title LIKE ?";
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        qFatal("%s", sqlite3_errmsg(database));
    }
    const QByteArray bound = pattern.toUtf8();
    sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
    qsizetype rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
    }
    sqlite3_finalize(statement);
    const double elapsed = double(timer.nsecsElapsed());
    sqlite3_close(database);
    if (rows != expected) {
        qFatal("The native search found %lld rows", qlonglong(rows));
    }
    return elapsed;
}

// One search client's call; answers its time.
double searchOverTheBus(const QString& program, const QString& mode, const QString& feed, qsizetype expected)
{
    QProcess client;
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    client.start(program, {mode, feed});
    if (!client.waitForStarted()) {
        qFatal("The client did not start");
    }
    loop.exec();
    const QList<QByteArray> answer = client.readAllStandardOutput().trimmed().split(' ');
    if (client.exitCode() != 0 || answer.size() != 2 || answer.at(1).toLongLong() != expected) {
        qFatal("The search client failed");
    }
    return answer.at(0).toDouble();
}

void searches(const QString& program, QList<double>& findRatios, QList<double>& nameRatios)
{
    Library library(true);
    AutomationService service(library.environment(), QDBusConnection::sessionBus());
    if (!service.start()) {
        qFatal("Cannot claim the bus name (run under dbus-run-session)");
    }
    const QString feed = library.feed()->identifier();
    const qsizetype expected = SearchedItems / MatchEvery;
    for (int run = 0; run < Runs; ++run) {
        const double find = searchOverTheBus(program, QStringLiteral("--client-find"), feed, expected);
        const double findNative = nativeLike(library.storePath(), QStringLiteral("%Zürich%"), expected);
        const double byName = searchOverTheBus(program, QStringLiteral("--client-name"), feed, expected);
        const double byNameNative = nativeLike(library.storePath(), QStringLiteral("Zürich%"), expected);
        findRatios.append(find / findNative);
        nameRatios.append(byName / byNameNative);
        QTextStream(stderr) << "search run " << run + 1 << ": FindItems " << find / 1e6 << " ms, LIKE "
                            << findNative / 1e6 << " ms; ItemsWithName " << byName / 1e6 << " ms, LIKE "
                            << byNameNative / 1e6 << " ms\n";
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--client") {
        QCoreApplication application(argc, argv);
        return runClient(QString::fromUtf8(argv[2]));
    }
    if (argc == 3 && QByteArray(argv[1]).startsWith("--client-")) {
        QCoreApplication application(argc, argv);
        return runSearchClient(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A first argument "adds" or "searches" runs those figures only.
    const QString only = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    QTextStream out(stdout);
    if (only.isEmpty() || only == QLatin1String("adds")) {
        QList<double> busRatios;
        QList<double> childRatios;
        for (int run = 0; run < Runs; ++run) {
            const double bus = overTheBus(QCoreApplication::applicationFilePath());
            const double handled = inProcess();
            const double direct = onTheMainContext();
            busRatios.append(bus / handled);
            childRatios.append(handled / direct);
            QTextStream(stderr) << "run " << run + 1 << ": bus " << bus / 1e6 / Adds << " ms, in process "
                                << handled / 1e6 / Adds << " ms, main context " << direct / 1e6 / Adds
                                << " ms per add\n";
        }
        out << "ratio add-items-dbus " << median(busRatios) << '\n';
        out << "ratio add-item-child " << median(childRatios) << '\n';
    }
    if (only.isEmpty() || only == QLatin1String("searches")) {
        QList<double> findRatios;
        QList<double> nameRatios;
        searches(QCoreApplication::applicationFilePath(), findRatios, nameRatios);
        out << "ratio find-items " << median(findRatios) << '\n';
        out << "ratio items-by-name " << median(nameRatios) << '\n';
    }
    return 0;
}
