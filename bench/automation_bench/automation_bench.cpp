// Adding items from outside: 1,000 AddNewItemToFeed calls sent one after another over the session
// bus by a client process to the service holding a feed of 2,000 items, against the same intents
// handled in process by the same dispatch, the main context's pending changes processed after each
// as the event loop does between calls ("add-items-dbus"); and that in-process side against the
// same adds made directly on the main context ("add-item-child"). The coalesced save is held back
// (the library manager's clock does not run) and one save at the end is included on every side.
// Run by hand under a session bus of its own: dbus-run-session -- automation_bench. Prints
// "ratio NAME VALUE" lines, each the median of five runs.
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

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int Adds = 1000;
constexpr int ItemsInFeed = 2000;
constexpr int Runs = 5;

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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

class Library {
public:
    Library()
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
        if (!populateContext(*context, manager().library()->rootFolder(), 1, ItemsInFeed) || !manager().saveLibrary()) {
            qFatal("Cannot fill the library");
        }
        m_feed = static_cast<NVLFeed*>(context->fetch(nvl::FetchRequest(NVLFeed::entityName()))->first());
        m_feed->updateItemsOrder();
        (void)manager().saveLibrary();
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
    AutomationEnvironment environment()
    {
        AutomationEnvironment environment;
        environment.library = &manager();
        environment.publishing = &m_services->publishingManager();
        return environment;
    }

private:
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

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--client") {
        QCoreApplication application(argc, argv);
        return runClient(QString::fromUtf8(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QList<double> busRatios;
    QList<double> childRatios;
    for (int run = 0; run < Runs; ++run) {
        const double bus = overTheBus(QCoreApplication::applicationFilePath());
        const double handled = inProcess();
        const double direct = onTheMainContext();
        busRatios.append(bus / handled);
        childRatios.append(handled / direct);
        QTextStream(stderr) << "run " << run + 1 << ": bus " << bus / 1e6 / Adds << " ms, in process "
                            << handled / 1e6 / Adds << " ms, main context " << direct / 1e6 / Adds << " ms per add\n";
    }
    QTextStream out(stdout);
    out << "ratio add-items-dbus " << median(busRatios) << '\n';
    out << "ratio add-item-child " << median(childRatios) << '\n';
    return 0;
}
