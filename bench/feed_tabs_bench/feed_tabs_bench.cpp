// Switching the feed selected in the Feed tab until the tab has painted, between two feeds that each
// hold 100 channel categories and 100 XML stylesheets with every Standard RSS section shown, against
// a plain replica built and painted from scratch in the same run: a scroll area in a new top-level
// window holding as many line edits, check boxes, pop-ups and tool buttons as the tab shows, and
// tables over item models with the same rows, sized to their rows (the controls first, then the
// tables; and a second replica in the tab's order). They are timed in turn, so that a change of the
// machine's load weighs on all alike.
//
//   feed_tabs_bench [switches]
//
// Prints "ratio feed-tab-switch VALUE" (the medians' ratio), the ratio against the replica in the
// tab's order, and the medians in milliseconds; then "ratio feed-tab-switch-podcast VALUE" for two
// podcast feeds with every group shown and 100 funding links and 100 text entries each.
//
// Then "ratio artwork-switch VALUE": forty switches of the Feed tab among 20 podcast feeds, each
// with a 3000 × 3000 JPEG as its cached artwork data (not yet decoded), until the artwork well
// shows each feed's artwork, against decoding those 20 JPEGs once each at full size with
// QImageReader in the same run.
// Runs offscreen unless a display is set.

#include "../common/BenchEditorServices.h"
#include "../common/TabSwitchBench.h"

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/podcast/NVLFeedPodcastPanes.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "platform/store/ManagedObjectContext.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int ListSize = 100;

NVLFeed* makeFeed(nvl::ManagedObjectContext& context, const QString& title)
{
    auto* feed = context.insertNewObject<NVLFeed>(NVLFeed::entityName());
    NVLFeedChannelAttributes* channel = feed->channel();
    channel->setTitle(title);
    channel->setLink(QUrl(QStringLiteral("https://example.org/") + title.toLower()));
    channel->setDescriptionText(title + QStringLiteral(" — notes from the water"));
    channel->setLanguage(QStringLiteral("en"));
    channel->setManagingEditor(QStringLiteral("editor@example.org (Editor)"));
    channel->setTtl(60);
    channel->setSkipDays(QStringLiteral("Sunday,Saturday"));
    channel->setSkipHours(QStringLiteral("0,1,2,3"));
    auto* cloud = context.insertNewObject<NVLFeedCloud>(NVLFeedCloud::entityName());
    cloud->setDomain(QStringLiteral("rpc.example.org"));
    channel->setCloud(cloud);
    NVLFeedChannelViewSettings* view = channel->viewSettings();
    view->setShowCategories(true);
    view->setShowSkipHoursDays(true);
    view->setShowAdditionalInfo(true);
    view->setShowStylesheets(true);
    for (int index = 0; index < ListSize; ++index) {
        auto* category = context.insertNewObject<NVLCategory>(NVLCategory::entityName());
        category->setName(QStringLiteral("%1 category %2").arg(title).arg(index));
        category->setDomain(QStringLiteral("https://example.org/taxonomy/%1").arg(index));
        channel->addCategoriesObject(category);
        auto* stylesheet = context.insertNewObject<NVLFeedXMLStylesheet>(NVLFeedXMLStylesheet::entityName());
        stylesheet->setHref(QStringLiteral("https://example.org/%1/style%2.xsl").arg(title).arg(index));
        stylesheet->setType(QStringLiteral("text/xsl"));
        stylesheet->setMedia(QStringLiteral("screen"));
        feed->addStylesheetsObject(stylesheet);
    }
    return feed;
}

// A 3000 × 3000 JPEG with some detail, different for each seed.
QByteArray artworkJPEG(int seed)
{
    QImage image(3000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3000, 3000);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 150) % 360, 160, 120));
    painter.fillRect(image.rect(), gradient);
    for (int ring = 0; ring < 60; ++ring) {
        painter.setPen(QPen(QColor::fromHsv((seed * 11 + ring * 23) % 360, 180, 250), 9));
        painter.drawEllipse(QPoint(1500, 1500), 40 + ring * 24, 40 + ring * 23);
    }
    painter.end();
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg", 90);
    return data;
}

// Forty switches among 20 podcast feeds until the well shows each artwork, against 20 full-size
// decodes; the ratio of the two totals.
void artworkSwitch(nvl::ManagedObjectContext& context)
{
    constexpr int Feeds = 20;
    constexpr int Switches = 40;
    QList<NVLFeed*> feeds;
    QList<QByteArray> jpegs;
    for (int index = 0; index < Feeds; ++index) {
        auto* feed = context.insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(QStringLiteral("Podcast %1").arg(index));
        feed->settings()->setUsePodcastsExtension(true);
        feed->updateForFeedExtensions();
        jpegs.append(artworkJPEG(index));
        // As a fetch leaves it: the data cached, the picture decoded on first use.
        feed->podcastAttributes()->setCachedImageData(jpegs.last());
        feed->podcastAttributes()->setImageURL(QUrl(QStringLiteral("https://example.org/%1.jpg").arg(index)));
        feeds.append(feed);
    }
    context.processPendingChanges();

    NVLFeedController tab(nullptr, benchEditorServices());
    tab.resize(1060, 760);
    tab.show();
    QCoreApplication::processEvents();
    NVLArtworkImageViewController* well = tab.podcastOverviewPane()->artworkController();
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < Switches; ++run) {
        tab.setSelectedFeed(feeds.at(run % Feeds));
        QCoreApplication::processEvents();
        // Shown: the scaled picture the well paints.
        if (well->image().isNull() || well->displayPixmap().isNull()) {
            std::fprintf(stderr, "artwork not shown for feed %d\n", run % Feeds);
        }
        (void)well->grab();
    }
    const double switching = timer.nsecsElapsed() / 1e6;

    timer.restart();
    for (const QByteArray& jpeg : std::as_const(jpegs)) {
        QBuffer buffer;
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        if (reader.read().isNull()) {
            std::fprintf(stderr, "decode failed\n");
        }
    }
    const double decoding = timer.nsecsElapsed() / 1e6;
    std::printf("ms artwork-switch %.2f\n", switching);
    std::printf("ms artwork-decode %.2f\n", decoding);
    std::printf("ratio artwork-switch %.3f\n", switching / decoding);
}

QList<int> visibleTableShapes(const QWidget& root)
{
    QList<int> columns;
    for (QTableView* table : root.findChildren<QTableView*>()) {
        if (table->isVisibleTo(&root) && table->model()) {
            columns.append(table->model()->columnCount());
        }
    }
    return columns;
}

// The counts of the controls and the tables' columns a tab shows.
struct Shape {
    int edits = 0;
    int texts = 0;
    int boxes = 0;
    int popUps = 0;
    int spins = 0;
    int buttons = 0;
    QList<int> tables;
};

Shape shapeOf(const QWidget& tab)
{
    Shape shape;
    // A spin box holds a line edit of its own.
    shape.edits = TabSwitchBench::visibleCount<QLineEdit>(tab) - TabSwitchBench::visibleCount<QSpinBox>(tab);
    shape.texts = TabSwitchBench::visibleCount<QPlainTextEdit>(tab);
    shape.boxes = TabSwitchBench::visibleCount<QCheckBox>(tab);
    shape.popUps = TabSwitchBench::visibleCount<QComboBox>(tab);
    shape.spins = TabSwitchBench::visibleCount<QSpinBox>(tab);
    shape.buttons = TabSwitchBench::visibleCount<QToolButton>(tab);
    shape.tables = visibleTableShapes(tab);
    return shape;
}

// The plain replica of a tab of that shape, built, painted and thrown away.
void buildReplica(const Shape& shape, bool inTabOrder)
{
    const int edits = shape.edits;
    const int texts = shape.texts;
    const int boxes = shape.boxes;
    const int popUps = shape.popUps;
    const int spins = shape.spins;
    const int buttons = shape.buttons;
    const QList<int>& tables = shape.tables;
    auto* window = new QWidget;
    window->resize(1060, 760);
    auto* scroll = new QScrollArea(window);
    scroll->resize(window->size());
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    const auto addEdits = [stack](int count) {
        for (int edit = 0; edit < count; ++edit) {
            stack->addWidget(new QLineEdit(QStringLiteral("value %1").arg(edit)));
        }
    };
    const auto addPopUps = [stack](int count) {
        for (int popUp = 0; popUp < count; ++popUp) {
            auto* combo = new QComboBox;
            combo->addItems({QStringLiteral("English"), QStringLiteral("German"), QStringLiteral("French")});
            stack->addWidget(combo);
        }
    };
    const auto addTable = [stack, content](int columns) {
        auto* items = new QStandardItemModel(ListSize, columns, content);
        for (int row = 0; row < ListSize; ++row) {
            for (int column = 0; column < columns; ++column) {
                items->setItem(row, column, new QStandardItem(QStringLiteral("cell %1 %2").arg(row).arg(column)));
            }
        }
        auto* table = new QTableView;
        table->setModel(items);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 10);
        table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + 2 +
                              ListSize * table->verticalHeader()->defaultSectionSize());
        stack->addWidget(table);
    };
    const auto addToggles = [stack](int count) {
        QHBoxLayout* toggles = nullptr;
        for (int button = 0; button < count; ++button) {
            if (button % 12 == 0) {
                toggles = new QHBoxLayout;
                stack->addLayout(toggles);
            }
            auto* tool = new QToolButton;
            tool->setText(QString::number(button));
            toggles->addWidget(tool);
        }
    };
    const auto addTexts = [stack](int count) {
        for (int text = 0; text < count; ++text) {
            stack->addWidget(new QPlainTextEdit(QStringLiteral("text %1").arg(text)));
        }
    };
    const auto addOthers = [stack, spins, boxes] {
        for (int spin = 0; spin < spins; ++spin) {
            stack->addWidget(new QSpinBox);
        }
        for (int box = 0; box < boxes; ++box) {
            stack->addWidget(new QCheckBox(QStringLiteral("Option %1").arg(box)));
        }
    };
    if (!inTabOrder) {
        // The controls, then the tables.
        addEdits(edits);
        addTexts(texts);
        addOthers();
        addPopUps(popUps);
        addToggles(buttons);
        for (int columns : tables) {
            addTable(columns);
        }
    } else {
        // In the tab's order: the overview's fields, the first table, the toggles, the other
        // fields, the other tables.
        const int overviewEdits = std::min(edits, 2);
        addEdits(overviewEdits);
        addTexts(texts);
        addPopUps(std::min(popUps, 1));
        if (!tables.isEmpty()) {
            addTable(tables.first());
        }
        addToggles(buttons);
        addEdits(edits - overviewEdits);
        addOthers();
        addPopUps(popUps - std::min(popUps, 1));
        for (int table = 1; table < tables.size(); ++table) {
            addTable(tables.at(table));
        }
    }
    scroll->setWidget(content);
    window->show();
    QCoreApplication::processEvents();
    (void)window->grab();
    delete window;
}

// Switching between two podcast feeds with every group shown and 100 funding links and 100 text
// entries each, against the replica of what the tab then shows (the controls, then the tables).
void podcastSwitch(nvl::ManagedObjectContext& context, int switches)
{
    NVLFeed* feeds[] = {makeFeed(context, QStringLiteral("Tides")), makeFeed(context, QStringLiteral("Quay"))};
    for (NVLFeed* feed : feeds) {
        feed->settings()->setUsePodcastsExtension(true);
        feed->settings()->setUsePodcastIndexExtension(true);
        feed->settings()->setUseSpotifyExtension(true);
        feed->updateForFeedExtensions();
        NVLFeedChannelViewSettings* view = feed->channel()->viewSettings();
        view->setShowPodcastIndexFunding(true);
        view->setShowPodcastIndexTextEntries(true);
        view->setShowPodcastsLegacy(true);
        feed->podcastIndexAttributes()->setGuid(QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
        feed->spotifyAttributes()->setCountryOfOrigin(QStringLiteral("GB IE NL DE"));
        const QString title = feed->channel()->title();
        for (int index = 0; index < ListSize; ++index) {
            auto* funding = context.insertNewObject<NVLPodcastIndexFunding>(NVLPodcastIndexFunding::entityName());
            funding->setName(QStringLiteral("%1 supporters %2").arg(title).arg(index));
            funding->setUrl(QUrl(QStringLiteral("https://example.org/%1/support/%2").arg(title).arg(index)));
            feed->addPodcastIndexFundingObject(funding);
            auto* entry =
                context.insertNewObject<NVLPodcastIndexFeedTextEntry>(NVLPodcastIndexFeedTextEntry::entityName());
            entry->setPurpose(QStringLiteral("note%1").arg(index));
            entry->setTxt(QStringLiteral("%1 text entry %2").arg(title).arg(index));
            feed->addPodcastIndexTextEntriesObject(entry);
        }
        // The entries carry their validation, as after a save.
        feed->validate();
    }
    context.processPendingChanges();
    NVLFeedController tab(nullptr, benchEditorServices());
    tab.resize(1060, 760);
    tab.setSelectedFeed(feeds[1]);
    tab.show();
    QCoreApplication::processEvents();
    (void)tab.grab();
    const Shape shape = shapeOf(tab);
    const QList<QList<double>> times = TabSwitchBench::timeInTurn(switches, {[&](int run) {
                                                                                 tab.setSelectedFeed(feeds[run % 2]);
                                                                                 QCoreApplication::processEvents();
                                                                                 (void)tab.grab();
                                                                             },
                                                                             [&](int) { buildReplica(shape, false); }});
    const double switching = TabSwitchBench::median(times.at(0));
    const double built = TabSwitchBench::median(times.at(1));
    std::printf("widgets podcast line-edits %d pop-ups %d tool-buttons %d tables %lld\n", shape.edits, shape.popUps,
                shape.buttons, static_cast<long long>(shape.tables.size()));
    std::printf("ms feed-tab-switch-podcast %.2f\n", switching);
    std::printf("ms replica-build-podcast %.2f\n", built);
    std::printf("ratio feed-tab-switch-podcast %.3f\n", switching / built);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int switches = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 21;
    TabSwitchBench::Library library;
    if (!library.open()) {
        return 1;
    }
    nvl::ManagedObjectContext& context = library.context();
    NVLFeed* feeds[] = {makeFeed(context, QStringLiteral("Harbour")), makeFeed(context, QStringLiteral("Lighthouse"))};
    context.processPendingChanges();

    NVLFeedController tab(nullptr, benchEditorServices());
    tab.resize(1060, 760);
    tab.setSelectedFeed(feeds[1]);
    tab.show();
    QCoreApplication::processEvents();
    (void)tab.grab();
    const Shape shape = shapeOf(tab);
    const int edits = shape.edits;
    const int texts = shape.texts;
    const int boxes = shape.boxes;
    const int popUps = shape.popUps;
    const int spins = shape.spins;
    const int buttons = shape.buttons;
    const QList<int>& tables = shape.tables;

    const QList<QList<double>> times = TabSwitchBench::timeInTurn(switches, {[&](int run) {
                                                                                 tab.setSelectedFeed(feeds[run % 2]);
                                                                                 QCoreApplication::processEvents();
                                                                                 (void)tab.grab();
                                                                             },
                                                                             [&](int) { buildReplica(shape, false); },
                                                                             [&](int) { buildReplica(shape, true); }});
    const double switching = TabSwitchBench::median(times.at(0));
    const double built = TabSwitchBench::median(times.at(1));
    const double builtInTabOrder = TabSwitchBench::median(times.at(2));
    std::printf(
        "widgets line-edits %d text-edits %d spin-boxes %d check-boxes %d pop-ups %d tool-buttons %d tables %lld\n",
        edits, texts, spins, boxes, popUps, buttons, static_cast<long long>(tables.size()));
    std::printf("ms feed-tab-switch %.2f\n", switching);
    std::printf("ms replica-build %.2f\n", built);
    std::printf("ms replica-build-in-tab-order %.2f\n", builtInTabOrder);
    std::printf("ratio feed-tab-switch %.3f\n", switching / built);
    // The same against a replica whose first table shows as the tab's does: both then paint the
    // same rows, and what is left of the replica's cost is building its widgets.
    std::printf("ratio feed-tab-switch-in-tab-order %.3f\n", switching / builtInTabOrder);
    podcastSwitch(context, switches);
    artworkSwitch(context);
    return 0;
}
