// The rich-text editor in an item window: showing a large description, and showing it again after
// a rich-text font change.
//
//   editing_bench_rich_open
//
// The item-window half of the editing figures (editing_bench has the headless ones: it runs
// without widgets).
// Prints, as medians of five runs of each side in the same run:
//   ratio rich-open VALUE       a 100 KB description shown in the rich editor of an open item
//                               window (import, layout at the editor's width, height known, event
//                               loop idle) / libxml2's HTML parser reading the same bytes
//   ratio rich-rerender VALUE   the same description re-rendered after the tag-style table is
//                               rebuilt (export, import, selection and visible range restored,
//                               event loop idle) / rich-open in the same run
// Runs offscreen unless a display is set; spelling is left off so that only the editor counts.

#include "common/RichTextBenchDescription.h"
#include "common/WindowBenchSetup.h"

#include "app/WidgetsUserInteraction.h"
#include "editors/NVLEditorRichTextView.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "itemeditor/NVLItemEditViewController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <libxml/HTMLparser.h>

#include <cstdio>

using namespace nvl;
using WindowBenchSetup::idle;
using WindowBenchSetup::median;
using WindowBenchSetup::waitFor;

namespace {

constexpr int Runs = 5;

qint64 parseWithLibxml2(const QByteArray& bytes)
{
    QElapsedTimer timer;
    timer.start();
    htmlDocPtr document = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                         HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    const qint64 elapsed = timer.nsecsElapsed();
    xmlFreeDoc(document);
    return elapsed;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir directory;
    WindowBenchSetup::prepareEnvironment(directory);
    QApplication application(argc, argv);
    WindowBenchSetup::nameApplication();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.registerDefaults(NVLFeed::defaultPreferences());
    defaults.registerDefaults(NVLItemWindowManager::defaultPreferences());
    defaults.setValue(QStringLiteral("NVLContinuousSpellCheckingEnabled"), false);

    // The description the import and export figures measure.
    const QString html = RichTextBench::description(100 * 1024);
    if (!WindowBenchSetup::createLibrary([&](NVLLibraryManager& populating) {
            auto context = populating.newBackgroundContext();
            const ManagedObjectID rootID = populating.library()->rootFolder()->objectID();
            bool saved = false;
            context->performAndWait([&] {
                ManagedObject* root = context->existingObjectWithID(rootID).value_or(nullptr);
                ManagedObject* feed = context->insertNewObject(QStringLiteral("Feed")).value_or(nullptr);
                ManagedObject* item = context->insertNewObject(QStringLiteral("FeedItem")).value_or(nullptr);
                if (!root || !feed || !item) {
                    return;
                }
                (void)feed->setValue(QStringLiteral("name"), QStringLiteral("Rich"));
                (void)feed->setValue(QStringLiteral("parentFolder"), QVariant::fromValue(root));
                (void)item->setValue(QStringLiteral("title"), QStringLiteral("Long"));
                (void)item->setValue(QStringLiteral("descriptionText"), html);
                (void)item->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
                saved = bool(context->save());
            });
            return saved;
        })) {
        return 1;
    }
    NVLLibraryManager manager;
    if (!WindowBenchSetup::loadLibrary(manager)) {
        return 1;
    }
    NVLFeed* feed = manager.library()->rootFolder()->allFeeds().values().first();
    feed->settings()->setItemEditingMode(3);
    if (!manager.saveLibrary()) {
        return 1;
    }
    NVLFeedItem* item = feed->items().first();

    WidgetsUserInteraction interaction;
    NVLItemWindowController::Services services;
    services.session.library = &manager;
    services.session.clock = &Clock::system();
    nvl::OperationQueue queue;
    NVLItemWindowManager windows(services, WindowBenchSetup::editorServices(queue, interaction));
    NVLItemWindowController* window = windows.windowControllerForItem(item, true);
    window->resize(900, 800);
    window->showWindow();
    waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    idle();
    auto* description = window->findChild<NVLItemDescriptionTextViewController*>();
    NVLEditorRichTextView* editor = description != nullptr ? description->richTextView() : nullptr;
    if (editor == nullptr) {
        std::fprintf(stderr, "No rich editor in the window\n");
        return 1;
    }
    std::printf("description: %lld bytes, %d blocks\n", qlonglong(html.toUtf8().size()),
                editor->document()->blockCount());

    const QByteArray bytes = html.toUtf8();
    QList<qint64> parses, opens, rerenders;
    for (int run = 0; run < Runs; ++run) {
        parses.append(parseWithLibxml2(bytes));

        QElapsedTimer timer;
        timer.start();
        // What showing the item does: the editor reads the stored description anew.
        description->discardEditing();
        idle();
        opens.append(timer.nsecsElapsed());

        timer.restart();
        NVLHTMLTagStyleManager::sharedManager().createStyles();
        editor->htmlTagStylesDidChange();
        idle();
        rerenders.append(timer.nsecsElapsed());
    }
    const double open = median(opens);
    std::printf("ratio rich-open %.2f\n", open / median(parses));
    std::printf("ratio rich-rerender %.2f\n", median(rerenders) / open);
    window->closeWithoutAsking();
    return 0;
}
