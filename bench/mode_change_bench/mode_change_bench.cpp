// The editing-mode command of an item window: switching one description between HTML and Markdown,
// and changing the mode of a large feed.
//
//   mode_change_bench [items]
//
// Prints, as medians of five runs of each side in the same run:
//   ratio mode-switch VALUE       HTML to Markdown and back for a 100 KB description in an open
//                                 window (commit, convert through the stored HTML, load and colour
//                                 the source editor, event loop idle) / the two conversions alone
//   ratio mode-change-feed VALUE  changing the editing mode from an item window of a feed of 20,000
//                                 items, none holding Markdown, with the library save that follows
//                                 / SQLite's C API selecting the row keys of that feed's items that
//                                 hold Markdown in the same file
// Runs offscreen unless a display is set; NO_SPELLING=1 leaves continuous spelling off, to show
// its share of the switch.

#include "../common/WindowBenchSetup.h"

#include "app/WidgetsUserInteraction.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "library/NVLLibraryManager.h"
#include "model/LibraryLocations.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/MarkdownStringExtensions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace nvl;
using WindowBenchSetup::closeAll;
using WindowBenchSetup::idle;
using WindowBenchSetup::median;
using WindowBenchSetup::waitFor;

namespace {

constexpr int Runs = 5;

// About 100 KB of ordinary HTML: paragraphs with inline markup, links and lists.
QString longDescription()
{
    QString text;
    for (int index = 0; text.size() < 100 * 1024; ++index) {
        text += QStringLiteral("<p>Paragraph %1 with <strong>bold</strong>, <em>emphasis</em> and "
                               "<a href=\"https://example.org/%1\">a link</a> in ordinary words.</p>\n")
                    .arg(index);
        if (index % 10 == 0) {
            text += QStringLiteral("<ul>\n<li>One point</li>\n<li>Another point</li>\n</ul>\n");
        }
    }
    return text;
}

bool populate(NVLLibraryManager& manager, int count)
{
    auto context = manager.newBackgroundContext();
    const ManagedObjectID rootID = manager.library()->rootFolder()->objectID();
    bool saved = false;
    context->performAndWait([&] {
        ManagedObject* root = context->existingObjectWithID(rootID).value_or(nullptr);
        if (!root) {
            return;
        }
        ManagedObject* feed = context->insertNewObject(QStringLiteral("Feed")).value_or(nullptr);
        (void)feed->setValue(QStringLiteral("name"), QStringLiteral("Large"));
        (void)feed->setValue(QStringLiteral("parentFolder"), QVariant::fromValue(root));
        for (int index = 0; index < count; ++index) {
            ManagedObject* item = context->insertNewObject(QStringLiteral("FeedItem")).value_or(nullptr);
            (void)item->setValue(QStringLiteral("title"), QStringLiteral("Episode %1").arg(index));
            (void)item->setValue(QStringLiteral("guid"), QStringLiteral("urn:large:%1").arg(index));
            // The first items have no description, so that a mode change asks nothing.
            if (index >= 2 * Runs + 2) {
                (void)item->setValue(QStringLiteral("descriptionText"),
                                     QStringLiteral("<p>Item %1 of the large feed.</p>").arg(index));
            }
            (void)item->setValue(QStringLiteral("itemOrder"), index);
            (void)item->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
        }
        saved = bool(context->save());
    });
    return saved;
}

NVLItemWindowController* open(NVLItemWindowManager& windows, NVLFeedItem* item)
{
    NVLItemWindowController* controller = windows.windowControllerForItem(item, true);
    controller->showWindow();
    waitFor([&] { return controller->windowHandle() && controller->windowHandle()->isExposed(); });
    idle();
    return controller;
}

// The baseline: the row keys of the feed's items that hold Markdown, straight from SQLite (the
// file opened before the clock starts).
qint64 selectMarkdownRows(const QString& path, qint64 feedKey, int* rows)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database,
                       "SELECT Z_PK FROM FeedItem_MAIN WHERE feed = ? AND markdownDescriptionText IS NOT NULL", -1,
                       &statement, nullptr);
    sqlite3_bind_int64(statement, 1, feedKey);
    *rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++*rows;
    }
    sqlite3_finalize(statement);
    const qint64 elapsed = timer.nsecsElapsed();
    sqlite3_close(database);
    return elapsed;
}

qint64 feedRowKey(const QString& path)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT feed FROM FeedItem_MAIN LIMIT 1", -1, &statement, nullptr);
    qint64 key = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        key = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return key;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir directory;
    WindowBenchSetup::prepareEnvironment(directory);
    QApplication application(argc, argv);
    WindowBenchSetup::nameApplication();
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    UserDefaults::standardUserDefaults().registerDefaults(NVLItemWindowManager::defaultPreferences());
    if (qEnvironmentVariableIsSet("NO_SPELLING")) {
        UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLContinuousSpellCheckingEnabled"), false);
    }

    if (!WindowBenchSetup::createLibrary([&](NVLLibraryManager& populating) { return populate(populating, count); })) {
        return 1;
    }
    const QString storePath = LibraryLocations::libraryDatabaseFileURL().toLocalFile();
    const qint64 feedKey = feedRowKey(storePath);
    NVLLibraryManager manager;
    if (!WindowBenchSetup::loadLibrary(manager)) {
        return 1;
    }
    NVLFeed* feed = manager.library()->rootFolder()->allFeeds().values().first();
    const QList<NVLFeedItem*> items = feed->items();
    std::printf("library: a feed of %lld items\n", qlonglong(items.size()));

    WidgetsUserInteraction interaction;
    NVLItemWindowController::Services services;
    services.session.library = &manager;
    services.session.clock = &Clock::system();
    nvl::OperationQueue queue;
    NVLItemWindowManager windows(services, WindowBenchSetup::editorServices(queue, interaction));

    // One description of 100 KB in HTML, to Markdown and back, against the two conversions.
    const QString html = longDescription();
    NVLFeedItem* longItem = items.last();
    longItem->setDescriptionText(html);
    feed->settings()->setItemEditingMode(1);
    if (!manager.saveLibrary()) {
        std::fprintf(stderr, "The library save failed\n");
        return 1;
    }
    QList<qint64> switches, conversions;
    NVLItemWindowController* window = open(windows, longItem);
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString markdown = StringExtensions::stringByConvertingHTMLToMarkdown(html);
        const QString back = StringExtensions::stringbyConvertingMarkdownToHTML(markdown);
        conversions.append(timer.nsecsElapsed());
        if (back.isEmpty()) {
            return 1;
        }
        timer.restart();
        // The question before Markdown is answered as Convert would: the mode set directly.
        window->item()->feed()->settings()->setItemEditingMode(2);
        idle();
        window->item()->feed()->settings()->setItemEditingMode(1);
        idle();
        switches.append(timer.nsecsElapsed());
        std::printf("run %d: switch %.1f ms, conversions %.1f ms\n", run + 1, switches.last() / 1e6,
                    conversions.last() / 1e6);
        std::fflush(stdout);
    }
    closeAll(windows);

    // The mode of the whole feed from an item window whose description is empty, with the save.
    QList<qint64> changes, selects;
    for (int run = 0; run < Runs; ++run) {
        NVLItemWindowController* controller = open(windows, items.at(run));
        const int mode = run % 2 == 0 ? 2 : 1;
        QElapsedTimer timer;
        timer.start();
        controller->chooseEditingMode(mode);
        if (!controller->session().saveItem()) {
            std::fprintf(stderr, "The save failed\n");
            return 1;
        }
        idle();
        changes.append(timer.nsecsElapsed());
        if (feed->settings()->itemEditingMode() != mode) {
            std::fprintf(stderr, "The mode did not change\n");
            return 1;
        }
        closeAll(windows);
        int rows = 0;
        selects.append(selectMarkdownRows(storePath, feedKey, &rows));
        std::printf("run %d: mode change with save %.1f ms, SQLite select %.2f ms (%d rows)\n", run + 1,
                    changes.last() / 1e6, selects.last() / 1e6, rows);
        std::fflush(stdout);
    }
    std::printf("ratio mode-switch %.2f\n", median(switches) / median(conversions));
    std::printf("ratio mode-change-feed %.2f\n", median(changes) / median(selects));
    return 0;
}
