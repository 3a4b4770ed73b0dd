// Switching the feed selected in the Settings tab until the tab has painted, between two feeds whose
// four destinations use four protocols (feed FTP, enclosures SFTP, images S3, transcripts WebDAV),
// with the redirects, the appcast group and the weblog form shown and 100 ping services and 100
// WebSub hubs each, against a plain replica built and painted from scratch in the same run: a scroll
// area holding as many line edits, check boxes and pop-ups as the tab shows and two tables over
// standard item models with the same rows, sized to their rows, in a new top-level window shown
// and grabbed.
//
//   settings_tab_bench [switches]
//
// Prints "ratio settings-tab-switch VALUE" (the medians' ratio) and both medians in milliseconds.
// Runs offscreen unless a display is set.

#include "../common/BenchEditorServices.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "model/NVLLibraryObject.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLTranscriptPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"
#include "model/weblog/NVLWeblog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The tab's feeds and the replica's tables share this count, so changing it keeps the two sides
// comparable.
constexpr int EndpointRows = 100;

// The list is sorted as a copy and must not be empty. With the default 21 samples it returns index
// 10, the eleventh smallest.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Builds one feed in the context with every optional part filled in and does not save it. The
// title goes into most of the values, so the two feeds differ in what the tab has to display,
// while their structure and row counts stay the same.
NVLFeed* makeFeed(nvl::ManagedObjectContext& context, const QString& title)
{
    auto* feed = context.insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->channel()->setTitle(title);
    feed->settings()->setUseSparkleExtension(true);
    feed->settings()->setUsePodcastIndexExtension(true);
    // Called after both extension flags are set, so that it works from their final values.
    feed->settings()->updateForFeedExtensions();
    NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    publishing->setRedirectEnclosureURLs(true);
    publishing->server()->setProtocol(NVLServer::FTPProtocol);
    publishing->server()->ftpSettings()->setAddress(title.toLower() + QStringLiteral(".example.com"));
    publishing->server()->setUserName(title);
    // The three settings objects are held through their common base type, so one loop can
    // configure them all. The feed's own server was given FTP above, which makes four different
    // protocols.
    const std::pair<NVLFeedAssetPublishingSettings*, qint64> assets[] = {
        {publishing->enclosureSettings(), NVLServer::SFTPProtocol},
        {publishing->imageSettings(), NVLServer::AmazonS3Protocol},
        {publishing->transcriptSettings(), NVLServer::WebDAVProtocol},
    };
    for (const auto& [settings, protocol] : assets) {
        // Turned off so that the asset uses the server configured on the next lines and not the
        // feed's.
        settings->setUseFeedServer(false);
        settings->server()->setProtocol(protocol);
        settings->server()->setUserName(title + QString::number(protocol));
        settings->setServerPath(QStringLiteral("/%1/%2").arg(title).arg(protocol));
    }
    publishing->setPostToWeblog(true);
    publishing->weblog()->setName(title + QStringLiteral(" Weblog"));
    for (int index = 0; index < EndpointRows; ++index) {
        auto* service = context.insertNewObject<NVLPingService>(NVLPingService::entityName());
        // Ping addresses are the same for both feeds, while hub addresses contain the title: index
        // 3 of "Harbour" gives hub3.harbour.example.com.
        service->setUrl(QUrl(QStringLiteral("https://ping%1.example.com/RPC2").arg(index)));
        service->setMethod(NVLPingService::DefaultMethod);
        publishing->addPingServicesObject(service);
        auto* hub = context.insertNewObject<NVLWebSubHub>(NVLWebSubHub::entityName());
        hub->setUrl(QUrl(QStringLiteral("https://hub%1.%2.example.com/").arg(index).arg(title.toLower())));
        publishing->addWebSubHubsObject(hub);
    }
    return feed;
}

// A replica's table: the rows in a standard item model, exactly as tall as they are.
QTableView* replicaTable(int rows, int columns)
{
    auto* model = new QStandardItemModel(rows, columns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            model->setItem(row, column, new QStandardItem(QStringLiteral("https://row%1.example.com/").arg(row)));
        }
    }
    auto* table = new QTableView;
    table->setModel(model);
    // A view does not take ownership of its model, so the model is made its child here and goes
    // away when the window is deleted.
    model->setParent(table);
    table->verticalHeader()->hide();
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is the header's hint plus 2 plus every row. With a header of 25 and 100 rows of
    // 30 that is 3,027 pixels, so the table needs no scroll bar of its own and the outer scroll
    // area does the scrolling.
    int height = table->horizontalHeader()->sizeHint().height() + 2;
    for (int row = 0; row < rows; ++row) {
        height += table->rowHeight(row);
    }
    table->setFixedHeight(height);
    return table;
}

// Counts descendants at any depth, including subclasses of T and line edits nested in other
// controls. Visibility is judged relative to the root, so a widget scrolled out of sight still
// counts, while one that is hidden, or sits in a hidden parent, does not.
template <class T>
int visibleCount(const QWidget& root)
{
    int count = 0;
    for (T* widget : root.findChildren<T*>()) {
        if (widget->isVisibleTo(&root)) {
            ++count;
        }
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    // This has to come before the QApplication is constructed, because the platform plugin is
    // chosen there.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // At least five switches are made, which also keeps the sample lists from being empty. Text
    // that is not a number converts to 0 and so becomes 5.
    const int switches = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 21;
    QTemporaryDir folder;
    qputenv("NIVOLO_CONTAINER_DIR", folder.filePath(QStringLiteral("container")).toUtf8());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    NVLValueTransformers::registerValueTransformers({});
    auto model = NVLLibraryObject::loadLibraryModel();
    // A failed model load is turned into a failed store result, so one check handles both errors.
    auto store = model ? nvl::PersistentStore::open(folder.filePath(QStringLiteral("bench.sqlite")), *model)
                       : nvl::Result<std::shared_ptr<nvl::PersistentStore>>(nvl::Unexpected(model.error()));
    if (!store) {
        std::fprintf(stderr, "No store: %s\n", qPrintable(store.error().debugDescription()));
        return 1;
    }
    nvl::ManagedObjectContext context(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    context.setPersistentStore(*store);
    NVLFeed* feeds[] = {makeFeed(context, QStringLiteral("Harbour")), makeFeed(context, QStringLiteral("Lighthouse"))};
    // Pending changes from building the feeds are processed now, so that this work does not fall
    // into the first timed switch.
    context.processPendingChanges();

    NVLSettingsController tab(nullptr, benchEditorServices());
    tab.resize(1060, 760);
    // The tab starts on the second feed because the loop begins with the first. Every pass,
    // including pass 0, is therefore a real change of feed.
    tab.setSelectedFeed(feeds[1]);
    tab.show();
    // The first layout and paint happen here, outside the timer, so the samples measure switching
    // in a tab that is already built.
    QCoreApplication::processEvents();
    (void)tab.grab();
    QList<double> switchTimes;
    for (int index = 0; index < switches; ++index) {
        QElapsedTimer timer;
        timer.start();
        // Selecting the feed may leave layout and other work queued. The event pass runs what is
        // queued, and the grab then renders the whole tab, so the sample ends with a painted
        // result even when running offscreen.
        tab.setSelectedFeed(feeds[index % 2]);
        QCoreApplication::processEvents();
        (void)tab.grab();
        switchTimes.append(timer.nsecsElapsed() / 1e6);
    }
    // Counted once the switches are done, with a feed still selected, because these numbers decide
    // how many controls the replica gets.
    const int edits = visibleCount<QLineEdit>(tab);
    const int boxes = visibleCount<QCheckBox>(tab);
    const int popUps = visibleCount<QComboBox>(tab);

    QList<double> replicaTimes;
    for (int index = 0; index < switches; ++index) {
        QElapsedTimer timer;
        timer.start();
        // The window has no parent and is therefore top-level. Everything added below ends up in
        // its object tree, so deleting the window frees it all.
        auto* window = new QWidget;
        window->resize(1060, 760);
        auto* scroll = new QScrollArea(window);
        scroll->resize(window->size());
        // Lets the content widget follow the width of the viewport instead of staying at its own
        // size.
        scroll->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* form = new QFormLayout(content);
        for (int edit = 0; edit < edits; ++edit) {
            form->addRow(QStringLiteral("Field %1:").arg(edit), new QLineEdit(QStringLiteral("value %1").arg(edit)));
        }
        for (int box = 0; box < boxes; ++box) {
            form->addRow(new QCheckBox(QStringLiteral("Option %1").arg(box)));
        }
        for (int popUp = 0; popUp < popUps; ++popUp) {
            auto* combo = new QComboBox;
            combo->addItems({QStringLiteral("FTP"), QStringLiteral("SFTP"), QStringLiteral("WebDAV")});
            form->addRow(QStringLiteral("Choice %1:").arg(popUp), combo);
        }
        // Two tables stand in for the two endpoint lists, one with two columns and one with a
        // single column.
        form->addRow(replicaTable(EndpointRows, 2));
        form->addRow(replicaTable(EndpointRows, 1));
        scroll->setWidget(content);
        window->show();
        QCoreApplication::processEvents();
        (void)window->grab();
        // The sample is taken before the window is deleted, so tearing it down is not counted.
        replicaTimes.append(timer.nsecsElapsed() / 1e6);
        delete window;
    }
    const double switching = median(switchTimes);
    const double replica = median(replicaTimes);
    std::printf("widgets line-edits %d check-boxes %d pop-ups %d\n", edits, boxes, popUps);
    std::printf("ms settings-tab-switch %.2f\n", switching);
    std::printf("ms replica-build %.2f\n", replica);
    // A value below 1 means switching is cheaper than building the replica: 30 ms against 60 ms
    // prints 0.500.
    std::printf("ratio settings-tab-switch %.3f\n", switching / replica);
    return 0;
}
