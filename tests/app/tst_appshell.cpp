/*
 * Checks the desktop application's shell in two ways. Pure rule functions (command validation,
 * toolbar, window restoration, sorting) are called directly with data tables, while whole
 * application runs are started through one shared launcher and driven with actions, clicks and
 * keys. A launching test takes a delegate from launch(), works on its library window and ends the
 * run with quit(). The library on disk and the user defaults outlive a single test, so order
 * matters: the feed imported by quitSavesAndRelaunchRestores is the one commandsFollowTheSelection
 * works on later. Tests that change shared settings put them back for the tests after them.
 */
#include "ApplicationLauncher.h"
#include "TestEditorServices.h"
#include "app/CVNCrashReportWindow.h"
#include "app/NVLAppCommands.h"
#include "app/NVLAppDelegate.h"
#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLPublishLogController.h"
#include "app/NVLReorderItemsController.h"
#include "app/NVLShareMenu.h"
#include "app/NVLWebPageLinksController.h"
#include "app/activity/NVLActivityController.h"
#include "appcore/AppTranslations.h"
#include "appcore/ApplicationInstance.h"
#include "appcore/CollectionViewClicks.h"
#include "appcore/LibraryToolbarItems.h"
#include "appcore/LibraryWindowCommands.h"
#include "appcore/LibraryWindowRestoration.h"
#include "appcore/LibraryWindowSheetRules.h"
#include "appcore/NVLFirstRunSheet.h"
#include "appcore/ShareServices.h"
#include "connections/NVLPublishLog.h"
#include "corvantine/CVNAboutPanel.h"
#include "corvantine/CVNCrashReportController.h"
#include "legacyimport/NVLLegacyLibraryFirstRunImport.h"
#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "preview/NVLPreviewController.h"
#include "publishing/NVLPublishingManager.h"
#include "widgets/CommandTarget.h"
#include "widgets/NVLCollectionView.h"
#include "widgets/NVLFilenameTextField.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLResizingTextField.h"
#include "widgets/NVLStackViewClipView.h"
#include "widgets/NVLTableView.h"
#include "widgets/NVLToolbar.h"
#include "widgets/NVLToolbarCustomizationDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>
#include <optional>

using LibraryWindowCommands::Command;
using LibraryWindowCommands::State;
namespace Restoration = LibraryWindowRestoration;

// These declarations let QVariant carry the types, which is how the data tables below store a
// column of Command or State and how QFETCH reads it back. The macro has to stand at global scope,
// hence its place before the unnamed namespace.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(LibraryWindowSheetRules::ReorderEntry)

namespace {

// A well-formed identifier for the restoration tests, where decode keeps it while strings such as
// "../../etc/passwd" or "x/y" beside it are dropped.
const QString FeedA = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
const QString ItemA = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000002");

// A command target that takes the commands named in its list, enabled or not.
class ScriptedTarget final : public QWidget, public CommandTarget {
public:
    // The map goes from a command's name to whether it is enabled. The parent matters as much as
    // the map: commandRouting nests these widgets so that the walk up the parents has something to
    // climb.
    ScriptedTarget(QHash<QString, bool> commands, QWidget* parent = nullptr)
        : QWidget(parent), m_commands(std::move(commands))
    {
    }
    std::optional<bool> validateCommand(const CommandID& command) const override
    {
        // There are three possible answers. No value means the command is not this target's and
        // the walk goes on, true means taken and enabled, and false means taken but disabled,
        // which ends the walk. Returning false for an unknown name would wrongly stop commands
        // that a parent could perform.
        if (!m_commands.contains(command.identifier)) {
            return std::nullopt;
        }
        return m_commands.value(command.identifier);
    }
    // Only records the name and does not look at the enabled flag. Refusing a disabled command is
    // therefore left to CommandRouting::perform, and a command that slipped through would show up
    // in this list.
    void performCommand(const CommandID& command) override { performed.append(command.identifier); }
    QStringList performed;

private:
    QHash<QString, bool> m_commands;
};

// Builds the state of a window with a feed shown. The view modes used in these tables are 0 for
// the Feed view, 1 for Items and 2 for Settings, so the default describes the Items view, where
// the item commands apply.
State feedState(int viewMode = 1)
{
    State state;
    state.hasFeed = true;
    state.viewMode = viewMode;
    return state;
}

} // namespace

// QTest calls the private slots in the order they are declared, on one instance, and runs a slot
// named with _data first to fill the table for the slot it is named after. A failing check returns
// from its slot at once, which is why several slots put their restoring work into qScopeGuard
// objects: those run on the early return too.
class AppShellTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The validation rules of the window's commands, one row per case.
    void commandValidation_data()
    {
        // The values streamed into a row have to follow this column order: command, state,
        // enabled, checked. The two flags are independent, as the drafts rows show, where a
        // command is disabled outside Items and still checked.
        QTest::addColumn<Command>("command");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");

        State podcast = feedState();
        podcast.usesPodcastsExtension = true;
        // Both sort fields are needed to tell the date commands apart: with the key pubDate and
        // ascending off, "newest first" is checked and "oldest first" is not, though both stay
        // enabled.
        State byDateDescending = feedState();
        byDateDescending.itemsSortKey = QStringLiteral("pubDate");
        byDateDescending.itemsSortAscending = false;
        State oneSelected = feedState();
        oneSelected.canDuplicateSelection = true;
        oneSelected.canRemoveSelection = true;
        State oneSelectedInFeedView = oneSelected;
        oneSelectedInFeedView.viewMode = 0;
        State withSource = feedState();
        withSource.hasSourceURL = true;
        State errors = feedState();
        errors.canShowErrorsOnly = true;
        errors.showErrorsOnly = true;
        // Manual order, the middle one of three items selected.
        State movable = feedState();
        // The order counts from zero. With three items and the selected one at 1, there is a place
        // above (0) and one below (2), so both moves are enabled. The rows below change one
        // condition at a time: order 0 blocks moving up, and order 2, the last place of three,
        // blocks moving down.
        movable.itemCount = 3;
        movable.feedCanReorderItems = true;
        movable.selectedItemCount = 1;
        movable.firstSelectedItemOrder = 1;
        // Takes the state by value, changes the copy and returns it, so each row gets its own
        // variant and the shared starting state stays as it was for the rows after it.
        const auto with = [](State state, const std::function<void(State&)>& change) {
            change(state);
            return state;
        };

        QTest::newRow("export needs a feed") << Command::SaveDocumentAs << State{} << false << false;
        QTest::newRow("export with a feed") << Command::SaveDocumentAs << feedState() << true << false;
        QTest::newRow("import always") << Command::ImportFile << State{} << true << false;
        QTest::newRow("new item needs a feed") << Command::NewItem << State{} << false << false;
        QTest::newRow("new item with a feed") << Command::NewItem << feedState() << true << false;
        QTest::newRow("new item with enclosure needs a feed")
            << Command::NewItemWithEnclosure << State{} << false << false;
        QTest::newRow("new item with enclosure with a feed")
            << Command::NewItemWithEnclosure << feedState() << true << false;
        // An empty sort key means the feed's natural order, and what that is depends on the feed.
        // For a plain feed it is the feed order, which is checked here; for a podcast it is the
        // podcast order, so the next row expects feed order to be unchecked for the same empty
        // key.
        QTest::newRow("feed order checked without key, no podcast")
            << Command::ArrangeItemsInFeedOrder << feedState() << true << true;
        QTest::newRow("feed order unchecked without key, podcast")
            << Command::ArrangeItemsInFeedOrder << podcast << true << false;
        QTest::newRow("feed order disabled outside Items")
            << Command::ArrangeItemsInFeedOrder << feedState(0) << false << false;
        QTest::newRow("podcast order disabled without podcasts")
            << Command::ArrangeItemsInPodcastOrder << feedState() << false << false;
        // The podcast state is copied and moved to view mode 2. Unlike feed order, which is
        // disabled outside Items, podcast order stays enabled there.
        QTest::newRow("podcast order in any view") << Command::ArrangeItemsInPodcastOrder << [&] {
            State s = podcast;
            s.viewMode = 2;
            return s;
        }() << true << true;
        QTest::newRow("newest first checked") << Command::ArrangeItemsNewestFirst << byDateDescending << true << true;
        QTest::newRow("oldest first unchecked")
            << Command::ArrangeItemsOldestFirst << byDateDescending << true << false;
        QTest::newRow("duplicate one item") << Command::DuplicateItem << oneSelected << true << false;
        QTest::newRow("duplicate nothing") << Command::DuplicateItem << feedState() << false << false;
        QTest::newRow("duplicate outside Items") << Command::DuplicateItem << oneSelectedInFeedView << false << false;
        QTest::newRow("remove selection") << Command::RemoveSelectedItems << oneSelected << true << false;
        QTest::newRow("move up the middle item") << Command::MoveItemUp << movable << true << false;
        QTest::newRow("move down the middle item") << Command::MoveItemDown << movable << true << false;
        QTest::newRow("move up the first item")
            << Command::MoveItemUp << with(movable, [](State& s) { s.firstSelectedItemOrder = 0; }) << false << false;
        QTest::newRow("move down the last item")
            << Command::MoveItemDown << with(movable, [](State& s) { s.firstSelectedItemOrder = 2; }) << false << false;
        QTest::newRow("no move during a search")
            << Command::MoveItemUp << with(movable, [](State& s) { s.searchString = QStringLiteral("tide"); }) << false
            << false;
        QTest::newRow("no move without manual order")
            << Command::MoveItemDown << with(movable, [](State& s) { s.feedCanReorderItems = false; }) << false
            << false;
        // No selection is described by two fields together, a count of 0 and an order of -1, so
        // the row sets both and does not leave a stale order of 1 behind.
        QTest::newRow("no move without a selection") << Command::MoveItemUp << with(movable, [](State& s) {
            s.selectedItemCount = 0;
            s.firstSelectedItemOrder = -1;
        }) << false << false;
        QTest::newRow("no move outside Items")
            << Command::MoveItemUp << with(movable, [](State& s) { s.viewMode = 0; }) << false << false;
        QTest::newRow("drafts outside Items") << Command::ToggleDraftsVisible << feedState(2) << false << true;
        QTest::newRow("drafts in Items") << Command::ToggleDraftsVisible << feedState() << true << true;
        QTest::newRow("errors only needs errors") << Command::ToggleShowErrorItemsOnly << feedState() << false << false;
        QTest::newRow("errors only on") << Command::ToggleShowErrorItemsOnly << errors << true << true;
        QTest::newRow("copy original needs source") << Command::CopyOriginalFeedURL << feedState() << false << false;
        QTest::newRow("copy original with source") << Command::CopyOriginalFeedURL << withSource << true << false;
        QTest::newRow("view mode checked") << Command::ShowItemsView << feedState() << true << true;
        QTest::newRow("other view mode unchecked") << Command::ShowFeedView << feedState() << true << false;
        QTest::newRow("publish with a feed") << Command::PublishFeed << feedState() << true << false;
        QTest::newRow("publish menu command while the feed publishes")
            << Command::PublishFeed << with(feedState(), [](State& s) { s.feedIsPublishing = true; }) << false << false;
        // A source address and its being a web address are two flags. Copying the original address
        // needs the first one alone, while subscribing and submitting need both, so the state
        // withSource, which has only the first, enables the copy and disables the subscription.
        const auto webSource = [](State s) {
            s.hasSourceURL = s.sourceURLIsWebAddress = true;
            return s;
        };
        QTest::newRow("subscribe with a web address")
            << Command::SubscribeToFeed << webSource(feedState()) << true << false;
        QTest::newRow("subscribe with another scheme") << Command::SubscribeToFeed << withSource << false << false;
        QTest::newRow("submit a podcast with a web address")
            << Command::SubmitToApple << webSource(podcast) << true << false;
        QTest::newRow("submit a podcast with another scheme")
            << Command::SubmitToApple << with(podcast, [](State& s) { s.hasSourceURL = true; }) << false << false;
        QTest::newRow("submit needs a podcast") << Command::SubmitToApple << webSource(feedState()) << false << false;
    }

    // Validation is a plain function of command and state, with no window involved, so each rule
    // can be tested without launching the application. The launching tests further down check that
    // the real actions follow it.
    void commandValidation()
    {
        QFETCH(Command, command);
        QFETCH(State, state);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        const LibraryWindowCommands::Validation validation = LibraryWindowCommands::validate(command, state);
        QCOMPARE(validation.enabled, enabled);
        QCOMPARE(validation.checked, checked);
    }

    // The chain runs from the focused widget through its parents to the window's controller and
    // the application; the first target that takes a command decides, even when it disables it.
    void commandRouting_data()
    {
        // An empty performedBy means that no target may perform the command. That covers two
        // different cases: a target that takes the command and disables it, and a command nobody
        // in the chain knows.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("performedBy");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("focused view first") << QStringLiteral("copy") << QStringLiteral("view") << true;
        QTest::newRow("parent of the view") << QStringLiteral("paste") << QStringLiteral("pane") << true;
        QTest::newRow("window's controller") << QStringLiteral("newItem") << QStringLiteral("window") << true;
        QTest::newRow("application last") << QStringLiteral("showPublishLog") << QStringLiteral("application") << true;
        QTest::newRow("a disabling target stops the walk") << QStringLiteral("remove") << QString() << false;
        QTest::newRow("nobody takes it") << QStringLiteral("unknown") << QString() << false;
    }

    void commandRouting()
    {
        QFETCH(QString, command);
        QFETCH(QString, performedBy);
        QFETCH(bool, enabled);
        // The lists overlap on purpose. Both view and window take "copy", and the view is nearer;
        // both window and application take "newItem", and the window comes first. For "remove" the
        // pane answers disabled, so the window's enabled answer must not be reached.
        ScriptedTarget window(
            {{QStringLiteral("newItem"), true}, {QStringLiteral("copy"), true}, {QStringLiteral("remove"), true}});
        // Each widget is declared after its parent. Locals are destroyed in reverse order, so a
        // child removes itself from its parent before the parent goes. Declared the other way
        // round, the parent would delete a child that lives on the stack.
        ScriptedTarget pane({{QStringLiteral("paste"), true}, {QStringLiteral("remove"), false}}, &window);
        ScriptedTarget view({{QStringLiteral("copy"), true}}, &pane);
        ScriptedTarget application({{QStringLiteral("showPublishLog"), true}, {QStringLiteral("newItem"), true}});
        // The application target is global to the process and would point to a local object once
        // this test ends, so the former one is kept here and set again at the end.
        CommandTarget* before = CommandRouting::applicationTarget();
        CommandRouting::setApplicationTarget(&application);
        // Climbing from the view gives view, pane and window, and the application target is
        // appended last, which makes four. The same chain is then used for validating and
        // performing, and both have to give the same answer.
        const QList<CommandTarget*> chain = CommandRouting::chain(&view, &window);
        QCOMPARE(chain.size(), 4);
        QCOMPARE(CommandRouting::validate({command, 0}, chain), enabled);
        QCOMPARE(CommandRouting::perform({command, 0}, chain), enabled);
        const QHash<QString, ScriptedTarget*> targets{{QStringLiteral("view"), &view},
                                                      {QStringLiteral("pane"), &pane},
                                                      {QStringLiteral("window"), &window},
                                                      {QStringLiteral("application"), &application}};
        // Checks all four targets and not just the expected one: the target named in the row must
        // have recorded the command, and the other three must not. With an empty name, none may
        // have it.
        for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
            QCOMPARE(it.value()->performed.contains(command), it.key() == performedBy);
        }
        CommandRouting::setApplicationTarget(before);
    }

    // A stored toolbar is applied only when it is one of this toolbar's, and cleaned first.
    void toolbarConfiguration_data()
    {
        namespace Items = LibraryToolbarItems;
        // The last two columns count only for rows that are applied; for a refused configuration
        // the test reads neither, so those rows hold an empty list and 0 as fillers.
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("displayMode");
        const QStringList defaults = Items::defaultItemIdentifiers();
        QTest::newRow("nothing stored") << QVariantMap() << false << QStringList() << 0;
        QTest::newRow("an older toolbar without the tracking separator")
            << QVariantMap{{Items::DefaultItemIdentifiersKey, QStringList{Items::Compose}},
                           {Items::ItemIdentifiersKey, QStringList{Items::Compose}}}
            << false << QStringList() << 0;
        QTest::newRow("a customized toolbar with labels")
            << QVariantMap{{Items::DefaultItemIdentifiersKey, defaults},
                           {Items::ItemIdentifiersKey, QStringList{Items::Reload, Items::ViewMode, Items::Search}},
                           {Items::DisplayModeKey, 1}}
            << true << QStringList{Items::Reload, Items::ViewMode, Items::Search} << 1;
        // Traced through: Publish is kept, the unknown name is dropped, the second Publish is
        // dropped as a double, and both spaces stay because a space may occur more than once.
        // ViewMode and Search are missing from the stored list and are appended. The display mode
        // is a text that is no number, so it becomes 2.
        QTest::newRow("unknown and doubled items dropped, spaces kept, immovables put back")
            << QVariantMap{{Items::DefaultItemIdentifiersKey, defaults},
                           {Items::ItemIdentifiersKey, QStringList{Items::Publish, QStringLiteral("../../etc"),
                                                                   Items::Publish, Items::Space, Items::Space}},
                           {Items::DisplayModeKey, QStringLiteral("large")}}
            << true << QStringList{Items::Publish, Items::Space, Items::Space, Items::ViewMode, Items::Search} << 2;
        QTest::newRow("label-only mode is refused") << QVariantMap{{Items::DefaultItemIdentifiersKey, defaults},
                                                                   {Items::ItemIdentifiersKey, defaults},
                                                                   {Items::DisplayModeKey, 3}}
                                                    << true << defaults << 2;
    }

    void toolbarConfiguration()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, applied);
        const std::optional<LibraryToolbarItems::Configuration> configuration =
            LibraryToolbarItems::configurationToApply(stored);
        QCOMPARE(configuration.has_value(), applied);
        if (configuration) {
            QTEST(configuration->itemIdentifiers, "items");
            QTEST(int(configuration->displayMode), "displayMode");
            // A configuration that has been cleaned must survive being stored and read again
            // unchanged. If encode wrote something that configurationToApply cleans differently, a
            // toolbar would change a little at each launch.
            QCOMPARE(LibraryToolbarItems::configurationToApply(LibraryToolbarItems::encode(*configuration)),
                     configuration);
        }
    }

    void toolbarImmovableItems()
    {
        namespace Items = LibraryToolbarItems;
        const QStringList items{Items::Compose, Items::Publish, Items::ViewMode, Items::Share, Items::Search};
        // The arguments are the list, the place an item leaves and the place it goes to. Here
        // ViewMode is at 2 and Search at 4, and both are immovable. Compose may go from 0 to 1,
        // but Publish may not go from 1 to 3, since that would shift ViewMode from its place. A
        // target of 9 lies outside the five items and is refused.
        QVERIFY(Items::canMove(items, 0, 1));
        QVERIFY(!Items::canMove(items, 2, 1));
        QVERIFY(!Items::canMove(items, 1, 3));
        QVERIFY(!Items::canMove(items, 4, 3));
        QVERIFY(!Items::canMove(items, 0, 9));
        QCOMPARE(Items::defaultConfiguration().displayMode, Items::DisplayMode::IconOnly);
        QCOMPARE(Items::defaultItemIdentifiers().first(), Items::ToggleSidebar);
        QCOMPARE(Items::defaultItemIdentifiers().last(), Items::Search);
    }

    // View > Customize Toolbar… > OK rebuilds the toolbar: the search field is still there, with its
    // text, and so it stays through a second round.
    void customizingKeepsTheSearchField()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLToolbar* toolbar = delegate->libraryController()->toolbar();
        // The pointer is taken once, before the toolbar is rebuilt, and used through both rounds.
        // The test thus relies on, and checks, that the rebuilding keeps this very widget and does
        // not delete it to make a new one.
        QLineEdit* search = toolbar->searchField();
        QVERIFY(search->isVisible());
        search->setText(QStringLiteral("harbour"));
        for (int round = 0; round < 2; ++round) {
            toolbar->runCustomizationPalette();
            NVLToolbarCustomizationDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = delegate->libraryController()->findChild<NVLToolbarCustomizationDialog*>()) &&
                        dialog->isVisible());
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            // Waits until the dialog object is gone, not just hidden. Otherwise findChild in the
            // second round could return the dialog of the first one.
            QTRY_VERIFY(!delegate->libraryController()->findChild<NVLToolbarCustomizationDialog*>());
            QVERIFY2(search->isVisible(), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(search->parentWidget(), toolbar);
            QCOMPARE(search->text(), QStringLiteral("harbour"));
            QCOMPARE(toolbar->itemWidget(LibraryToolbarItems::Search), search);
        }
        search->clear();
        QVERIFY(quit(*delegate));
    }

    // Without a desktop theme the toolbar's pictures are drawn in the palette's text colour, so
    // they show on a dark palette as on a light one.
    void iconsFollowThePalette_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::newRow("light palette") << QColor(Qt::black);
        QTest::newRow("dark palette") << QColor(QStringLiteral("#eeeeee"));
    }

    // Draws one icon under the given text colour and looks at its pixels. The pixmap is turned
    // into an image while the changed palette is in force, and the original palette is set again
    // before the first check, so a failure cannot leave the changed colours to later tests.
    void iconsFollowThePalette()
    {
        QFETCH(QColor, text);
        const QPalette original = QGuiApplication::palette();
        QPalette palette = original;
        palette.setColor(QPalette::WindowText, text);
        QGuiApplication::setPalette(palette);
        const QImage image = NVLIcons::icon(QStringLiteral("view-refresh")).pixmap(22, 22).toImage();
        QGuiApplication::setPalette(original);
        QVERIFY(!image.isNull());
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only nearly opaque pixels count, because the softened edges of a line are partly
                // transparent. Comparing the red channel is enough here, since both text colours
                // are greys: 0 for black and 238 for #eeeeee, far enough apart for a tolerance of
                // 40.
                if (pixel.alpha() > 200) {
                    ++drawn;
                    QVERIFY2(qAbs(pixel.red() - text.red()) < 40, qPrintable(pixel.name()));
                }
            }
        }
        // Without this count an icon that draws nothing would pass, as the loop above would find
        // no pixel to compare.
        QVERIFY(drawn > 10);
    }

    // Every icon the program names has a picture of its own on a desktop without an icon theme: each
    // freedesktop name written in the sources (found by the first words the naming convention uses)
    // gives a drawn icon.
    void everyIconNameHasAPicture()
    {
        // The capture group is the bare icon name between the quotes. It matches names written as
        // a QStringLiteral whose first word is in this list, so an icon name starting with another
        // word has to be added to the list before this test looks at it.
        static const QRegularExpression literal(QStringLiteral(
            "QStringLiteral\\(\"((?:accessories|audio|document|edit|emblem|folder|format|help|image|"
            "insert|item-error|list|mail|media|network|process|send|sidebar|text|view)-[a-z0-9-]+)\"\\)"));
        // Strings of other kinds that read like icon names: a scripting specifier and an XML-RPC key.
        const QSet<QString> notIcons{QStringLiteral("folder-with-id"), QStringLiteral("list-type")};
        QSet<QString> names;
        // The sources are read when the test runs, from the folder compiled in as
        // NIVOLO_SOURCE_DIR, so the source tree has to be there at that time too.
        QDirIterator files(QStringLiteral(NIVOLO_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& match : literal.globalMatch(text)) {
                if (!notIcons.contains(match.captured(1))) {
                    names.insert(match.captured(1));
                }
            }
        }
        // These two checks guard the scan itself. If the folder were empty or the pattern stopped
        // matching, the set of names would be empty and the test would pass without having tested
        // an icon.
        QVERIFY(names.contains(QStringLiteral("process-stop")));
        QVERIFY(names.size() > 30);
        const QString theme = QIcon::themeName();
        QIcon::setThemeName(QString());
        // Restores the theme name on a failing check too; the tests after this one would otherwise
        // run without the desktop's icon theme.
        const auto restore = qScopeGuard([&] { QIcon::setThemeName(theme); });
        QStringList missing;
        for (const QString& name : std::as_const(names)) {
            const QIcon icon = NVLIcons::icon(name);
            // Collects the missing names and does not stop at the first, so one failing run names
            // them all. They are sorted afterwards because a QSet has no fixed order.
            if (icon.isNull() || icon.pixmap(16, 16).isNull()) {
                missing.append(name);
            }
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    // The window's toolbar follows the stored configuration at the next launch.
    void toolbarCustomizationIsKept()
    {
        namespace Items = LibraryToolbarItems;
        {
            // The first run sits in a block of its own, so its delegate is destroyed before the
            // second launch opens the same library and settings.
            auto delegate = launch();
            QVERIFY(delegate);
            NVLToolbar* toolbar = delegate->libraryController()->toolbar();
            QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
            QVERIFY(toolbar->itemWidget(Items::Compose));
            QVERIFY(!toolbar->itemWidget(Items::Reload));
            // Setting the configuration changes the toolbar on screen, and saveConfiguration is
            // what writes it to the settings. Compose, present by default, is left out and Reload,
            // absent by default, is put in, so the second launch can tell the stored toolbar from
            // the default one in both directions.
            toolbar->setConfiguration({{Items::Reload, Items::ViewMode, Items::FlexibleSpace, Items::Search},
                                       Items::DisplayMode::IconAndLabel});
            toolbar->saveConfiguration();
            QVERIFY(quit(*delegate));
        }
        auto delegate = launch();
        QVERIFY(delegate);
        NVLToolbar* toolbar = delegate->libraryController()->toolbar();
        QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(toolbar->itemWidget(Items::Reload));
        QVERIFY(!toolbar->itemWidget(Items::Compose));
        QVERIFY(toolbar->searchField()->isVisible());
        // The settings are shared with the tests after this one, so the default toolbar is stored
        // again before quitting.
        toolbar->setConfiguration(Items::defaultConfiguration());
        toolbar->saveConfiguration();
        QVERIFY(quit(*delegate));
    }

    void collectionViewClicks_data()
    {
        using namespace CollectionViewClicks;
        // The enum values travel through the table as int, which needs no metatype declaration;
        // the test casts the outcome in the same way before comparing.
        QTest::addColumn<int>("clicks");
        QTest::addColumn<bool>("modifiers");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("onItem");
        QTest::addColumn<bool>("itemIsSelection");
        QTest::addColumn<int>("selection");
        QTest::addColumn<int>("report");
        // With three items selected, a plain click on one reduces the selection to that item. The
        // rows after it show when the selection is left alone: with a modifier held, on the one
        // item already selected, and from the second click on. What is reported depends on the
        // click count: 1 is a click, 2 a double click and 3 nothing.
        QTest::newRow("plain click on one of three")
            << 1 << false << 3 << true << false << int(SelectionChange::SelectOnlyClickedItem) << int(Report::Clicked);
        QTest::newRow("plain click on empty space")
            << 1 << false << 3 << false << false << int(SelectionChange::DeselectAll) << int(Report::Clicked);
        QTest::newRow("shift-click is the view's, still a click")
            << 1 << true << 3 << true << false << int(SelectionChange::None) << int(Report::Clicked);
        QTest::newRow("click on the one selected item")
            << 1 << false << 1 << true << true << int(SelectionChange::None) << int(Report::Clicked);
        QTest::newRow("double click") << 2 << false << 3 << true << false << int(SelectionChange::None)
                                      << int(Report::DoubleClicked);
        QTest::newRow("triple click") << 3 << false << 3 << true << false << int(SelectionChange::None)
                                      << int(Report::None);
    }

    void collectionViewClicks()
    {
        QFETCH(int, clicks);
        QFETCH(bool, modifiers);
        QFETCH(int, selected);
        QFETCH(bool, onItem);
        QFETCH(bool, itemIsSelection);
        const CollectionViewClicks::Outcome outcome =
            CollectionViewClicks::outcome(clicks, modifiers, selected, onItem, itemIsSelection);
        QTEST(int(outcome.selection), "selection");
        QTEST(int(outcome.report), "report");
    }

    // Down with nothing selected selects the first item and says so; a filtered key does nothing.
    void collectionViewKeys()
    {
        QStandardItemModel model;
        for (const char* title : {"cover", "episode", "chapter"}) {
            model.appendRow(new QStandardItem(QString::fromUtf8(title)));
        }
        NVLCollectionView view;
        view.setModel(&model);
        int selections = 0;
        connect(&view, &NVLCollectionView::didSelectItems, this, [&selections] { ++selections; });
        // The filter's answer says whether the view may handle the key. Here it refuses Down, so
        // the first key press must leave the selection empty; once the filter is removed the same
        // key selects the first row.
        view.setShouldHandleKeyEvent([](NVLCollectionView*, QKeyEvent* event) { return event->key() != Qt::Key_Down; });
        QTest::keyClick(&view, Qt::Key_Down);
        QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
        view.setShouldHandleKeyEvent(nullptr);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{model.index(0, 0)});
        QCOMPARE(selections, 1);
        // With a model without rows there is nothing to select, so Down must not report a
        // selection: the counter stays at 1 from the press before.
        QStandardItemModel empty;
        view.setModel(&empty);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(selections, 1);
    }

    void resizingTextFieldFollowsItsText()
    {
        QWidget form;
        auto* field = new NVLResizingTextField(&form);
        // The width is fixed so that the height depends on the text alone. The height of one line
        // is measured after the window is exposed, when the field has its final size, and serves
        // as the measure for the three-line text and for the cleared field.
        field->setFixedWidth(200);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int oneLine = field->height();
        field->setPlainText(QStringLiteral("line one\nline two\nline three"));
        QVERIFY(field->height() > oneLine * 2);
        field->clear();
        QCOMPARE(field->height(), oneLine);
    }

    void clipViewKeepsTheFocusedFieldInView()
    {
        NVLStackViewClipView clip;
        auto* form = new QWidget;
        auto* layout = new QVBoxLayout(form);
        QList<QLineEdit*> fields;
        // Forty fields are far taller than the view's 400 pixels, so field 30 starts below the
        // visible part and can come into view only by scrolling.
        for (int index = 0; index < 40; ++index) {
            fields.append(new QLineEdit(form));
            layout->addWidget(fields.last());
        }
        clip.setWidget(form);
        clip.resize(300, 400);
        clip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clip));
        clip.activateWindow();
        fields.at(30)->setFocus();
        QCoreApplication::processEvents();
        // The visible part in the form's own coordinates: the scroll bar's value is the top edge
        // and the viewport gives the size. With a value of 700 and a viewport 400 high, for
        // example, it covers the rows 700 to 1099, and the field's geometry can be compared
        // directly.
        const QRect visible(QPoint(0, clip.verticalScrollBar()->value()), clip.viewport()->size());
        QVERIFY(visible.contains(fields.at(30)->geometry()));
        // Besides the field itself, 90 pixels below it must be in view, unless the view has
        // reached the end of the form and cannot scroll further. The 1 is subtracted because
        // QRect::bottom() is the last row inside: a form 1000 high ends at 999.
        QVERIFY(visible.bottom() >= fields.at(30)->geometry().bottom() + 90 || visible.bottom() >= form->height() - 1);
    }

    void firstRunCodes_data()
    {
        using LibraryWindowCommands::FirstRunAction;
        // The sheet answers with plain numbers. The known ones are 0, 1 and 1001 to 1005; 7 and -1
        // stand for the rest, which all lead to the sheet being shown again, so an unexpected code
        // does not leave a new user with an empty window.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("action");
        QTest::newRow("quit") << 0 << int(FirstRunAction::Quit);
        QTest::newRow("created a feed") << 1 << int(FirstRunAction::InsertCreatedFeed);
        QTest::newRow("import a file") << 1001 << int(FirstRunAction::ImportFile);
        QTest::newRow("download") << 1002 << int(FirstRunAction::DownloadFeed);
        QTest::newRow("default older library") << 1003 << int(FirstRunAction::ImportDefaultLegacyLibrary);
        QTest::newRow("chosen older library") << 1004 << int(FirstRunAction::ImportLegacyLibrary);
        QTest::newRow("library gained feeds") << 1005 << int(FirstRunAction::Nothing);
        QTest::newRow("anything else shows it again") << 7 << int(FirstRunAction::ShowAgain);
        QTest::newRow("cancel shows it again") << -1 << int(FirstRunAction::ShowAgain);
    }

    void firstRunCodes()
    {
        QFETCH(int, code);
        QTEST(int(LibraryWindowCommands::firstRunAction(code)), "action");
    }

    // The window answers the sheet's codes: an unknown one shows it again, a new feed goes first.
    void firstRunSheetSeam()
    {
        // Stands in for the real sheet and answers from a list. It calls the completion from
        // inside showFirstRunSheet, so when the window decides to show the sheet again the calls
        // are nested, and the answer is taken off the list before the completion runs. With the
        // list empty it shows itself and gives no answer.
        struct ScriptedSheet final : NVLFirstRunSheet {
            QList<std::pair<int, NVLFeed*>> answers;
            int shown = 0;
            void showFirstRunSheet(QWidget*, Completion completion) override
            {
                ++shown;
                if (!answers.isEmpty()) {
                    const auto [code, feed] = answers.takeFirst();
                    completion(code, feed);
                }
            }
        };
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        const QByteArray xml = "<rss version=\"2.0\"><channel><title>Quay Diary</title><link>https://example.org/q/"
                               "</link><description>Notes.</description></channel></rss>";
        // The feed is created in the library's own object context but is not yet placed in a
        // folder. Putting it first under the root folder is the window's part once the sheet
        // answers with code 1.
        const nvl::Result<NVLFeed*> feed =
            NVLFeedXMLReader::feedWithData(xml, window->library()->managedObjectContext());
        QVERIFY(feed);
        ScriptedSheet sheet;
        // The first answer, 42, is no known code, so the window shows the sheet a second time; the
        // second answer, 1, hands over the feed. That makes two showings in all.
        sheet.answers = {{42, nullptr}, {1, *feed}};
        window->setFirstRunSheet(&sheet);
        window->showFirstRunSheet();
        QCOMPARE(sheet.shown, 2);
        QCOMPARE(window->library()->rootFolder()->orderedChildren().value(0), *feed);
        QCOMPARE(window->selectedFeed(), *feed);
        // The sheet is a local that is destroyed before the delegate, so the window must let go of
        // its pointer first.
        window->setFirstRunSheet(nullptr);
        QVERIFY(quit(*delegate));
    }

    void undoTitlesAndEditorMenu()
    {
        // U and R in the Edit menu; an action's own "&" is no letter.
        QCOMPARE(LibraryWindowCommands::undoMenuTitle(false, {}), QStringLiteral("&Undo"));
        // The first argument chooses Redo over Undo and the second is the action's name, which may
        // be empty. A menu reads a single "&" as the mark of its letter, so one inside the name
        // has to be doubled to be shown: "Cut & Paste" becomes "Cut && Paste".
        QCOMPARE(LibraryWindowCommands::undoMenuTitle(true, QStringLiteral("Rename")), QStringLiteral("&Redo Rename"));
        QCOMPARE(LibraryWindowCommands::undoMenuTitle(false, QStringLiteral("Cut & Paste")),
                 QStringLiteral("&Undo Cut && Paste"));
        // Both conditions are needed: view mode 0 together with a true second argument. Changing
        // either one hides the menu.
        QVERIFY(LibraryWindowCommands::showsEditorMenu(0, true));
        QVERIFY(!LibraryWindowCommands::showsEditorMenu(1, true));
        QVERIFY(!LibraryWindowCommands::showsEditorMenu(0, false));
    }

    void viewModeBadges_data()
    {
        QTest::addColumn<bool>("hasFeed");
        QTest::addColumn<bool>("channelValid");
        QTest::addColumn<int>("itemErrors");
        QTest::addColumn<bool>("feedBadge");
        QTest::addColumn<bool>("itemsBadge");
        // Without a feed the badges stay off whatever the other fields say, even with three item
        // errors left in the state. With a feed the two badges are independent: the channel's
        // validity decides the one on Feed, the number of item errors the one on Items.
        QTest::newRow("no feed, nothing") << false << false << 3 << false << false;
        QTest::newRow("valid feed") << true << true << 0 << false << false;
        QTest::newRow("invalid channel") << true << false << 0 << true << false;
        QTest::newRow("item errors") << true << true << 2 << false << true;
    }

    void viewModeBadges()
    {
        QFETCH(bool, hasFeed);
        QFETCH(bool, channelValid);
        QFETCH(int, itemErrors);
        State state;
        state.hasFeed = hasFeed;
        state.channelValid = channelValid;
        state.numberOfItemErrors = itemErrors;
        const LibraryWindowCommands::ViewModeBadges badges = LibraryWindowCommands::viewModeBadges(state);
        QTEST(badges.feed, "feedBadge");
        QTEST(badges.items, "itemsBadge");
    }

    void shareContents_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<QUrl>("enclosure");
        QTest::addColumn<QVariantList>("contents");
        const QUrl link(QStringLiteral("https://example.org/1"));
        const QUrl audio(QStringLiteral("https://example.org/1.mp3"));
        QTest::newRow("nothing") << QString() << QUrl() << QUrl() << QVariantList();
        QTest::newRow("title and link") << QStringLiteral("Tides") << link << audio
                                        << QVariantList{QStringLiteral("Tides "), link};
        QTest::newRow("enclosure without link")
            << QStringLiteral("Tides") << QUrl() << audio << QVariantList{QStringLiteral("Tides "), audio};
        QTest::newRow("link only") << QString() << link << QUrl() << QVariantList{link};
    }

    void shareContents()
    {
        QFETCH(QString, title);
        QFETCH(QUrl, link);
        QFETCH(QUrl, enclosure);
        QFETCH(QVariantList, contents);
        QCOMPARE(ShareServices::sharingItems(title, link, enclosure), contents);
        // Services are offered exactly when there is something to share, so the row without title,
        // link and enclosure must give an empty list.
        QCOMPARE(ShareServices::servicesForItems(contents).isEmpty(), contents.isEmpty());
    }

    void shareByEmailPassesPlainArguments()
    {
        // The title holds characters a shell would act on. The arguments are a list in which the
        // whole subject is one element and the whole body another, so the semicolon and the tilde
        // stay ordinary text. The title's trailing space is trimmed in the subject but still
        // separates title and address in the body.
        const QVariantList contents{QStringLiteral("Tides; rm -rf ~ "), QUrl(QStringLiteral("https://example.org/1"))};
        QCOMPARE(ShareServices::emailArguments(contents),
                 (QStringList{QStringLiteral("--subject"), QStringLiteral("Tides; rm -rf ~"), QStringLiteral("--body"),
                              QStringLiteral("Tides; rm -rf ~ https://example.org/1")}));
    }

    // The window shows the log from launch on: the version line first, then whatever any thread
    // writes; Clear empties both; saving writes the text, and a failed save alerts.
    void publishLogWindow()
    {
        NVLPublishLog log;
        // The window is built after the log has written its version line, so it has to take in the
        // text that is already there and not just the lines that follow.
        NVLPublishLogController window(&log, nvl::UserDefaults::standardUserDefaults());
        QVERIFY(log.text().endsWith(QLatin1Char('\n')));
        QVERIFY(log.text().startsWith(QStringLiteral("Nivolo ")));
        QCOMPARE(window.logTextView()->toPlainText(), log.text());
        // Writes a line from another thread. wait() blocks the GUI thread without running its
        // event loop, so writeLineToLog has to return without needing that thread; the qWaitFor
        // below then runs the loop until the line has arrived. The thread object belongs to the
        // caller, which deletes it once it has finished.
        QThread* writer = QThread::create([&log] { log.writeLineToLog(QStringLiteral("220 Service ready")); });
        writer->start();
        QVERIFY(writer->wait(5000));
        delete writer;
        QVERIFY(QTest::qWaitFor([&] { return log.text().endsWith(QStringLiteral("220 Service ready\n")); }));
        QVERIFY(window.logTextView()->toPlainText().endsWith(QStringLiteral("220 Service ready\n")));
        QVERIFY(window.logTextView()->font().fixedPitch() || window.logTextView()->font().pointSizeF() == 11);

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Nivolo Publish Log.txt"));
        QVERIFY(window.writeLogToFile(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), log.text());
        window.clearLog();
        QVERIFY(log.text().isEmpty());
        QVERIFY(window.logTextView()->toPlainText().isEmpty());

        // The folders in this path do not exist, so the file cannot be opened. The call returns
        // false with the alert still open, which is why it can be found right after; its text
        // names just the last part of the path, log.txt.
        QVERIFY(!window.writeLogToFile(folder.filePath(QStringLiteral("missing/folder/log.txt"))));
        auto* alert = window.findChild<QMessageBox*>(QStringLiteral("savePublishLogAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("An error occurred when attempting to save the feed to log.txt"));
        alert->close();
    }

    // The Publish Log and About commands are the application's: the window hands them on.
    void applicationCommandsAreRouted()
    {
        NVLPublishLog log;
        NVLAppCommands commands(&log, nvl::UserDefaults::standardUserDefaults());
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        // From here on these commands take the place of the delegate's own, so the window's action
        // has to travel through the routing to reach them. The actions are validated again next,
        // since whether they are enabled depends on the targets in the chain.
        CommandRouting::setApplicationTarget(&commands);
        window->validateCommands();
        QVERIFY(window->action(Command::ShowPublishLog)->isEnabled());
        window->action(Command::ShowPublishLog)->trigger();
        QVERIFY(commands.publishLogController()->isVisible());
        commands.publishLogController()->close();
        QVERIFY(quit(*delegate));
        // The commands are a local of this test, so the global target must not go on pointing to
        // them. The delegate still exists here, and its own commands are set again.
        CommandRouting::setApplicationTarget(delegate->appCommands());
    }

    void aboutAndCrashReport()
    {
        // The version line is put together from the version and the build number: 4.6.2 and 512
        // give "Version 4.6.2 (512)".
        const CVNAboutPanel::Contents about = CVNAboutPanel::contents(QStringLiteral("Nivolo"), QStringLiteral("4.6.2"),
                                                                      QStringLiteral("512"), QStringLiteral("Debian"));
        QCOMPARE(about.versionLine, QStringLiteral("Version 4.6.2 (512)"));
        QVERIFY(CVNCrashReportController::canSendToURL(QUrl(QStringLiteral("https://crash.example.org/report"))));
        QVERIFY(!CVNCrashReportController::canSendToURL(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!CVNCrashReportController::canSendToURL(QUrl()));
        CVNCrashReportController::Answer answer;
        answer.comment = QStringLiteral("a&b=c");
        const QByteArray body = CVNCrashReportController::requestBody(QStringLiteral("line 1\nline 2"), answer);
        // The body is a form of three fields. Line breaks and spaces become %0A and %20, and an
        // "&" or "=" inside a value is encoded too, as it would otherwise start a new field. A
        // field without a value, here the email, is still sent with its name.
        QCOMPARE(body, QByteArray("crashlog=line%201%0Aline%202&comment=a%26b%3Dc&email="));
        // The seconds are counted from the start of 2001 in UTC, so one minute past midnight on
        // that day gives 60.
        QCOMPARE(CVNCrashReportController::referenceDateSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC)),
                 60.0);
        // The presenter is asked, and the time of the report is kept.
        QString shown;
        // The presenter gets the report and a callback for the user's answer. This one answers at
        // once with an empty answer; the date of the report must be stored nevertheless.
        CVNCrashReportController::reportCrash(
            QStringLiteral("Segmentation fault"),
            [&shown](const QString& log, const CVNCrashReportController::Answered& answered) {
                shown = log;
                answered({});
            });
        QCOMPARE(shown, QStringLiteral("Segmentation fault"));
        QVERIFY(nvl::UserDefaults::standardUserDefaults()
                    .value(CVNCrashReportController::LastCrashReportDateKey)
                    .toDouble() > 0);
    }

    // Without an address to send to, the window says why Send is off and the report leaves by hand:
    // copied, or saved through the file dialog, with the comment above it.
    void crashReportWithoutAnAddressIsSavedOrCopied()
    {
        CVNCrashReportWindow window(QStringLiteral("Thread 0 crashed\nframe 1"), false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* message = window.findChild<QLabel*>(QStringLiteral("crashReportMessage"));
        QVERIFY(message);
        QVERIFY(message->text().contains(QStringLiteral("no address to send crash reports to")));
        QPushButton* send = nullptr;
        // The button is looked up by its text; where several matched, the last would be taken. If
        // none matched, the pointer would stay null and the check below would fail instead of
        // crashing.
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Send Report")) {
                send = button;
            }
        }
        QVERIFY(send && !send->isEnabled());
        auto* comment = window.findChild<QPlainTextEdit*>(QStringLiteral("comment"));
        comment->setFocus();
        QTest::keyClicks(comment, QStringLiteral("Publishing a feed"));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("copyReport")), Qt::LeftButton);
        // The comment goes first with its label, then an empty line and the untouched report. The
        // clipboard and the saved file must both hold exactly this text.
        const QString expected = QStringLiteral("Comment: Publishing a feed\n\nThread 0 crashed\nframe 1");
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        QTemporaryDir folder;
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("saveReport")), Qt::LeftButton);
        QVERIFY(chooseInFileDialog(&window, QStringLiteral("saveCrashReportPanel"),
                                   folder.filePath(QStringLiteral("report.txt"))));
        QTRY_VERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("report.txt"))));
        QFile saved(folder.filePath(QStringLiteral("report.txt")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), expected);
    }

    void aCrashReportTheUserSendsGoesOutOffTheGUIThread()
    {
        // A web server on this (the GUI) thread: it can only answer while reportCrash has left the
        // sending to the queue's thread.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The same answer is given to reportCrash below, so this is the body the server should
        // receive. The server also uses it to recognise the end of the request.
        const QByteArray body = CVNCrashReportController::requestBody(
            QStringLiteral("Bus error"), {true, QStringLiteral("on launch"), QStringLiteral("x@example.org")});
        QByteArray received;
        connect(&server, &QTcpServer::newConnection, &server, [&server, &received, body] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &received, body] {
                // A request can arrive in several pieces, so they are gathered, and the reply is
                // sent only when the whole body is in. Replying after the first piece could end
                // the connection while the client is still sending.
                received += socket->readAll();
                if (received.endsWith(body)) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                }
            });
        });
        const QUrl previous = CVNCrashReportController::crashReportURL();
        const auto restore = qScopeGuard([previous] { CVNCrashReportController::setCrashReportURL(previous); });
        // The server listens on a free port chosen by the system, so the address can be built only
        // after listen() has succeeded. The guard above sets the former address again when the
        // test ends.
        CVNCrashReportController::setCrashReportURL(
            QUrl(QStringLiteral("http://127.0.0.1:%1/report").arg(server.serverPort())));
        // The queue's thread says when the server's answer is in.
        static QAtomicInt sent;
        // The message handler must be a plain function, so the lambda cannot capture anything and
        // its state lives in statics: the handler that was installed before, to pass other
        // messages on to, and the flag. The flag is atomic because the message comes from the
        // queue's thread, and it is reset since a static keeps its value.
        static QtMessageHandler testHandler = nullptr;
        sent = 0;
        testHandler =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (text.startsWith(QLatin1String("Crash report sent to "))) {
                    sent = 1;
                } else {
                    testHandler(type, context, text);
                }
            });
        // Puts the former handler back on a failing check as well. It is declared after the guard
        // for the address, so it runs first.
        const auto handler = qScopeGuard([] { qInstallMessageHandler(testHandler); });
        CVNCrashReportController::reportCrash(
            QStringLiteral("Bus error"), [](const QString&, const CVNCrashReportController::Answered& answered) {
                answered({true, QStringLiteral("on launch"), QStringLiteral("x@example.org")});
            });
        // The waiting runs this thread's event loop, and that is what lets the server accept the
        // connection and read. If reportCrash sent from this thread and blocked, the request could
        // not be answered.
        QTRY_VERIFY(received.endsWith(body));
        QVERIFY(received.startsWith("POST /report "));
        // Waits for the sending side too. The server and the handler are locals and must last
        // until the queue's thread has finished with the answer.
        QTRY_VERIFY(sent.loadRelaxed() == 1);
    }

    // Stored state is outside input: wrong types, bad identifiers and unparsable groups are dropped.
    void restorableStateIsChecked()
    {
        QVariantMap stored;
        // Of the three entries only the first is a valid identifier: the path is refused for its
        // form and the 7 for its type. The item list below is no list at all and gives an empty
        // one, and neither mistake affects the other keys.
        stored.insert(Restoration::SelectedFeedsKey, QVariantList{FeedA, QStringLiteral("../../etc/passwd"), 7});
        stored.insert(Restoration::SelectedItemsKey, QStringLiteral("not a list"));
        stored.insert(Restoration::ActiveTabIdentifierKey, 12);
        // Two window groups stored as JSON. The first cannot be parsed and is dropped whole; the
        // second is kept without its malformed tab "x/y", so one group with one tab remains.
        stored.insert(Restoration::OtherWindowsDataKey,
                      QVariantList{QByteArray("{broken"),
                                   QJsonDocument::fromJson(R"({"NVLOtherWindowsActiveWindowIdentifier":")" +
                                                           ItemA.toUtf8() + R"(","NVLOtherWindowsTabIdentifiers":[")" +
                                                           ItemA.toUtf8() + R"(","x/y"]})")
                                       .toJson()});
        // The ordering admits the library window's fixed name beside item identifiers, so both
        // entries must come through in their order.
        stored.insert(Restoration::ParentWindowOrderingKey, QVariantList{Restoration::LibraryWindowName, ItemA});
        const Restoration::State state = Restoration::decode(stored);
        QCOMPARE(state.feedIDs, QStringList{FeedA});
        QVERIFY(state.itemIDs.isEmpty());
        QVERIFY(state.activeLibraryWindowIdentifier.isEmpty());
        QCOMPARE(state.otherWindows.size(), 1);
        QCOMPARE(state.otherWindows.first().activeWindowIdentifier, ItemA);
        QCOMPARE(state.otherWindows.first().tabIdentifiers, QStringList{ItemA});
        QCOMPARE(state.parentWindowOrdering, (QStringList{Restoration::LibraryWindowName, ItemA}));
    }

    // What encode writes, decode must read back unchanged. An empty active tab is left out of the
    // map altogether and not written as an empty string.
    void restorableStateRoundTrips()
    {
        Restoration::State state;
        state.feedIDs = {FeedA};
        state.itemIDs = {ItemA};
        state.otherWindows = {{Restoration::LibraryWindowName, {Restoration::LibraryWindowName}}};
        state.parentWindowOrdering = {Restoration::LibraryWindowName};
        const QVariantMap encoded = Restoration::encode(state);
        QCOMPARE(encoded.value(Restoration::TabbedWindowsKey).toStringList(), QStringList{});
        QVERIFY(!encoded.contains(Restoration::ActiveTabIdentifierKey));
        const Restoration::State decoded = Restoration::decode(encoded);
        QCOMPARE(decoded.feedIDs, state.feedIDs);
        QCOMPARE(decoded.itemIDs, state.itemIDs);
        QCOMPARE(decoded.otherWindows.first().tabIdentifiers, state.otherWindows.first().tabIdentifiers);
        QCOMPARE(decoded.parentWindowOrdering, state.parentWindowOrdering);
    }

    void restorableFrame_data()
    {
        // The text holds x, y, width and height, separated by spaces.
        QTest::addColumn<QString>("text");
        // Null for a frame that is not restored.
        QTest::addColumn<QRect>("restored");
        QTest::newRow("on screen") << QStringLiteral("100 80 900 600") << QRect(100, 80, 900, 600);
        // The frame would reach down to 900 + 200 = 1100, but the first screen's usable area ends
        // at 1040. It is moved up to 1040 - 200 = 840; x stays, since 1500 + 300 fits into 1920.
        QTest::newRow("mostly off screen but reachable: moved in")
            << QStringLiteral("1500 900 300 200") << QRect(1500, 840, 300, 200);
        // Across both screens: the one that shows more of it takes it.
        QTest::newRow("over the screens' seam") << QStringLiteral("1800 900 900 600") << QRect(1920, 424, 900, 600);
        // A frame saved at twice the scale: as large as the screen has room for.
        QTest::newRow("larger than the screen") << QStringLiteral("100 80 2200 1400") << QRect(0, 0, 1920, 1040);
        QTest::newRow("on the second screen") << QStringLiteral("2000 100 900 600") << QRect(2000, 100, 900, 600);
        QTest::newRow("off every screen") << QStringLiteral("5000 5000 900 600") << QRect();
        // Its lower edge lies at -700 + 600 = -100, so no part of it is on a screen. The frame in
        // the next row is wholly on screen and is refused for its size alone.
        QTest::newRow("above the screen") << QStringLiteral("100 -700 900 600") << QRect();
        QTest::newRow("too small") << QStringLiteral("100 80 20 20") << QRect();
        QTest::newRow("malformed") << QStringLiteral("100 80 wide 600") << QRect();
        QTest::newRow("wrong count") << QStringLiteral("100 80 900") << QRect();
        QTest::newRow("empty") << QString() << QRect();
    }

    // For the frame over the seam, 1800 900 900 600, the first screen shows 120 by 140 pixels and
    // the second 780 by 124, so the second one takes it: x moves to its left edge at 1920 and y to
    // 1024 - 600 = 424. A frame of 2200 by 1400 is cut down to the first screen's 1920 by 1040 and
    // placed at its corner.
    void restorableFrame()
    {
        QFETCH(QString, text);
        QFETCH(QRect, restored);
        // The available geometry: a panel takes the first screen's last 40 pixels.
        const QList<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
        QCOMPARE(Restoration::restorableFrame(text, screens).value_or(QRect()), restored);
    }

    void restorableViewMode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("mode");
        // Modes 0 to 2 are valid, also when the settings hand them back as text. What is out of
        // range, of the wrong type or absent becomes 1, the Items view, and an empty library gives
        // 1 even where a valid 0 is stored.
        QTest::newRow("feed") << QVariant(0) << false << 0;
        QTest::newRow("settings as text") << QVariant(QStringLiteral("2")) << false << 2;
        QTest::newRow("out of range") << QVariant(7) << false << 1;
        QTest::newRow("wrong type") << QVariant(QStringLiteral("Feed")) << false << 1;
        QTest::newRow("absent") << QVariant() << false << 1;
        QTest::newRow("empty library opens Items") << QVariant(0) << true << 1;
    }

    void restorableViewMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, empty);
        QFETCH(int, mode);
        QCOMPARE(Restoration::restorableViewMode(stored, empty), mode);
    }

    void duplicateInsertionIndex_data()
    {
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<qsizetype>("index");
        // The duplicate goes one place before its original's position, but not below 0: position 5
        // gives 4, 1 gives 0, and 0 stays 0.
        QTest::newRow("first") << qsizetype(0) << qsizetype(0);
        QTest::newRow("second") << qsizetype(1) << qsizetype(0);
        QTest::newRow("sixth") << qsizetype(5) << qsizetype(4);
    }

    void duplicateInsertionIndex()
    {
        QFETCH(qsizetype, position);
        QFETCH(qsizetype, index);
        QCOMPARE(NVLItemsController::duplicateInsertionIndex(position), index);
    }

    // Drafts keep their place at the top; the rest sort by title (numbers by value) or by date.
    void reorderRules_data()
    {
        using LibraryWindowSheetRules::ReorderEntry;
        QTest::addColumn<QList<ReorderEntry>>("entries");
        QTest::addColumn<bool>("byTitle");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QList<qsizetype>>("positions");
        const QDateTime day(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
        // The index of an entry in this list is its old position: the drafts D2 and D1 at 0 and 2,
        // then b at 1, a at 3 and c at 4. The expected lists name, for each new place, the old
        // position that fills it.
        const QList<ReorderEntry> mixed{{QStringLiteral("D2"), {}, true},
                                        {QStringLiteral("b"), day.addDays(1), false},
                                        {QStringLiteral("D1"), {}, true},
                                        {QStringLiteral("a"), day.addDays(3), false},
                                        {QStringLiteral("c"), day, false}};
        // The drafts 0 and 2 come first in the order they had, not sorted by title, and then a, b
        // and c give 3, 1, 4. The dates run against the titles, a being the newest and c the
        // oldest, so "newest first" expects the same list.
        QTest::newRow("title ascending") << mixed << true << true << QList<qsizetype>{0, 2, 3, 1, 4};
        QTest::newRow("title descending") << mixed << true << false << QList<qsizetype>{0, 2, 4, 1, 3};
        QTest::newRow("newest first") << mixed << false << false << QList<qsizetype>{0, 2, 3, 1, 4};
        QTest::newRow("oldest first") << mixed << false << true << QList<qsizetype>{0, 2, 4, 1, 3};
        // Compared character by character, "10" would come before "9". Compared by value and
        // without regard to case, episode 9 comes first, so the expected positions are 1, 0.
        const QList<ReorderEntry> numbered{{QStringLiteral("Episode 10"), {}, false},
                                           {QStringLiteral("episode 9"), {}, false}};
        QTest::newRow("numbers by value") << numbered << true << true << QList<qsizetype>{1, 0};
    }

    void reorderRules()
    {
        QFETCH(QList<LibraryWindowSheetRules::ReorderEntry>, entries);
        QFETCH(bool, byTitle);
        QFETCH(bool, ascending);
        QFETCH(QList<qsizetype>, positions);
        QCOMPARE(LibraryWindowSheetRules::reorderedPositions(entries, byTitle, ascending), positions);
    }

    void webPageSnippets()
    {
        const QUrl source(QStringLiteral("https://example.org/feed.xml"));
        QCOMPARE(LibraryWindowSheetRules::autoDiscoveryCode(QStringLiteral("Harbour"), source),
                 QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Harbour\" "
                                "href=\"https://example.org/feed.xml\" />"));
        // The address gets the podcast scheme only when both flags are true, as in the second of
        // these three calls. With either one off the link keeps the feed's own https address.
        QCOMPARE(LibraryWindowSheetRules::subscribeLinkCode(QStringLiteral("Harbour"), source, false, true),
                 QStringLiteral("<a href=\"https://example.org/feed.xml\">Subscribe to Harbour</a>"));
        QCOMPARE(LibraryWindowSheetRules::subscribeLinkCode(QStringLiteral("Harbour"), source, true, true),
                 QStringLiteral("<a href=\"podcast://example.org/feed.xml\">Subscribe to Harbour</a>"));
        QCOMPARE(LibraryWindowSheetRules::subscribeLinkCode(QStringLiteral("Harbour"), source, true, false),
                 QStringLiteral("<a href=\"https://example.org/feed.xml\">Subscribe to Harbour</a>"));
    }

    void filenameFieldSelectsTheBaseName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qsizetype>("length");
        // The length counts the characters before the last dot: 7 for episode.mp3, and 10 for
        // show.notes.txt, where the first dot belongs to the name. Without an extension the whole
        // name counts, and so it does for .profile, whose leading dot marks a hidden file and no
        // extension.
        QTest::newRow("extension") << QStringLiteral("episode.mp3") << qsizetype(7);
        QTest::newRow("two dots") << QStringLiteral("show.notes.txt") << qsizetype(10);
        QTest::newRow("none") << QStringLiteral("README") << qsizetype(6);
        QTest::newRow("hidden file") << QStringLiteral(".profile") << qsizetype(8);
    }

    void filenameFieldSelectsTheBaseName()
    {
        QFETCH(QString, name);
        QFETCH(qsizetype, length);
        QCOMPARE(NVLFilenameTextField::baseNameLength(name), length);
    }

    void tableViewKeyFilter()
    {
        QStandardItemModel model(3, 1);
        NVLTableView view;
        view.setModel(&model);
        view.setCurrentIndex(model.index(0, 0));
        // Follows the same contract as the collection view's filter: false keeps the key from the
        // view. Row 0 therefore stays current until the filter is removed, and then Down moves to
        // row 1.
        view.setShouldHandleKeyEvent([](NVLTableView*, QKeyEvent* event) { return event->key() != Qt::Key_Down; });
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 0);
        view.setShouldHandleKeyEvent(nullptr);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 1);
    }

    void launchRegistersDefaults()
    {
        ScriptedUserInteraction interaction;
        ApplicationServices services(interaction, ApplicationLauncher::testServices());
        // The delegate is built but not launched, so no library is opened. The checks read the
        // registered defaults and not the effective values, so settings that earlier tests stored
        // make no difference.
        NVLAppDelegate delegate(services, ApplicationLauncher::quietOptions());
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLFormatXMLFiles")).toBool(), true);
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLFeedItemAutomaticPublicationDate")).toBool(),
                 true);
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLCloudDebug")).toUInt(), 1U);
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLLibraryWindowViewMode")).toInt(), 1);
        QCOMPARE(defaults.registeredDefaults().value(QStringLiteral("NVLItemsShowDrafts")).toBool(), true);
    }

    // An older library whose import failed at an earlier launch is offered again: accepted, the
    // import window reports the new failure and the import stays pending; declined, it is no
    // longer offered.
    void failedOlderLibraryImportIsOfferedAgain()
    {
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        const QString pending = NVLLegacyLibraryFirstRunImport::PendingKey;
        // An older library is looked for in this folder of the run's container. The file put there
        // is no archive, so importing it must fail.
        const QString folder = nvl::containerDirectory() + QStringLiteral("/Default Library");
        QVERIFY(QDir().mkpath(folder));
        {
            QFile damaged(folder + QStringLiteral("/Nivolo Library.nvlib"));
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write("not an archive");
        }
        ScriptedUserInteraction& interaction = m_launcher.interaction();
        // Later tests launch in the same container with the same launcher. A folder, a pending
        // mark or a scripted answer left behind would bring the question up in their launches as
        // well.
        const auto cleanUp = qScopeGuard([&] {
            QDir(folder).removeRecursively();
            defaults.remove(pending);
            interaction.alertAnswers.remove(QStringLiteral("legacyImportAgainAlert"));
        });
        // Looks up the first alert of that name and returns a copy, because the list is cleared
        // between launches. An empty result means that the alert was not shown.
        const auto shown = [&interaction](const QString& name) {
            for (const UserInteraction::Alert& alert : std::as_const(interaction.alertsShown)) {
                if (alert.name == name) {
                    return std::optional<UserInteraction::Alert>(alert);
                }
            }
            return std::optional<UserInteraction::Alert>();
        };

        // Stands for the failed import of an earlier launch. The answer with index 0 presses the
        // question's first button, which accepts.
        defaults.setValue(pending, true);
        interaction.alertsShown.clear();
        interaction.alertAnswers.insert(QStringLiteral("legacyImportAgainAlert"), {0, false});
        {
            auto delegate = launch();
            QVERIFY(delegate);
            QVERIFY(shown(QStringLiteral("legacyImportAgainAlert")));
            // The import window reports the failure.
            const std::optional<UserInteraction::Alert> report = shown(QStringLiteral("legacyImportErrorAlert"));
            QVERIFY(report);
            QCOMPARE(report->message, QStringLiteral("The library could not be imported."));
            QVERIFY(!report->informativeText.isEmpty());
            QVERIFY(defaults.boolForKey(pending));
            QVERIFY(quit(*delegate));
        }
        // The scripted answer to an unscripted question is its cancel button: "Don't Import".
        interaction.alertAnswers.remove(QStringLiteral("legacyImportAgainAlert"));
        // In the first round the mark is still set, so the question comes and is declined, which
        // clears the mark. The second round starts without it and must not ask again.
        for (const bool offered : {true, false}) {
            interaction.alertsShown.clear();
            auto delegate = launch();
            QVERIFY(delegate);
            QCOMPARE(bool(shown(QStringLiteral("legacyImportAgainAlert"))), offered);
            QVERIFY(!shown(QStringLiteral("legacyImportErrorAlert")));
            QVERIFY(!defaults.boolForKey(pending));
            QVERIFY(quit(*delegate));
        }
    }

    // A damaged store is reported: rebuilt from a good snapshot, over the open window with what
    // was lost and where the damaged file went; with the snapshot damaged too, at the failed
    // start with the kept file and the backups.
    void damagedLibraryIsReported_data()
    {
        QTest::addColumn<bool>("snapshotDamaged");
        QTest::newRow("good snapshot") << false;
        QTest::newRow("both damaged") << true;
    }

    void damagedLibraryIsReported()
    {
        QFETCH(bool, snapshotDamaged);
        {
            // Starts and quits the application once, so that a complete store and its snapshot are
            // on disk. The damage is done after quitting, when no run has the library open.
            auto delegate = launch();
            QVERIFY(delegate);
            QVERIFY(quit(*delegate));
        }
        const QString package = NVLLibraryManager::libraryFileURL().toLocalFile();
        const QString snapshot = NVLLibraryBackupManager::snapshotFileURL().toLocalFile();
        // Clears away what the test leaves in the library's folder: the damaged files that were
        // kept and, where the test spoiled it, the snapshot, which the launches of later tests
        // would otherwise find unreadable.
        const auto cleanUp = qScopeGuard([&] {
            for (const QString& name : QDir(package).entryList({QStringLiteral("Moved_*")}, QDir::Files)) {
                QFile::remove(QDir(package).filePath(name));
            }
            if (snapshotDamaged) {
                QFile::remove(snapshot);
            }
        });
        // Opening for writing empties the file first, so nothing of its former content remains
        // below the repeated byte. The result tells whether all 8192 bytes were accepted.
        const auto damage = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(QByteArray(8192, '\x5a')) == 8192;
        };
        QVERIFY(QFileInfo::exists(snapshot));
        QVERIFY(damage(NVLLibraryManager::libraryDatabaseFileURL().toLocalFile()));
        if (snapshotDamaged) {
            QVERIFY(damage(snapshot));
        }
        ScriptedUserInteraction& interaction = m_launcher.interaction();
        interaction.alertsShown.clear();
        if (!snapshotDamaged) {
            auto delegate = launch();
            QVERIFY(delegate);
            QCOMPARE(interaction.alertsShown.size(), 1);
            const UserInteraction::Alert& alert = interaction.alertsShown.first();
            QCOMPARE(alert.name, QStringLiteral("libraryRecoveredAlert"));
            QVERIFY2(alert.informativeText.contains(QStringLiteral("are lost")), qPrintable(alert.informativeText));
            QVERIFY2(alert.informativeText.contains(package + QStringLiteral("/Moved_")),
                     qPrintable(alert.informativeText));
            QVERIFY(quit(*delegate));
            return;
        }
        // This start must fail, so it does not go through the shared launcher: it gets its own
        // interaction to record the alerts and its own options. The exit function is replaced by
        // one that notes the status, as a real exit would end the test program.
        ScriptedUserInteraction failing;
        ApplicationServices services(failing, ApplicationLauncher::testServices());
        std::optional<int> status;
        NVLAppDelegate::Options options = ApplicationLauncher::quietOptions();
        options.exit = [&status](int exitStatus) { status = exitStatus; };
        {
            // The delegate lives in this block alone, while the status and the recorded alerts are
            // declared outside it and can be examined after it has gone.
            NVLAppDelegate delegate(services, options);
            delegate.applicationDidFinishLaunching();
            QVERIFY(QTest::qWaitFor([&] { return status.has_value(); }, 10000));
        }
        QCOMPARE(*status, 1);
        QCOMPARE(failing.alertsShown.size(), 1);
        const UserInteraction::Alert& alert = failing.alertsShown.first();
        QCOMPARE(alert.name, QStringLiteral("libraryLoadFailureAlert"));
        QVERIFY2(alert.informativeText.contains(QStringLiteral("both damaged")), qPrintable(alert.informativeText));
        QVERIFY2(alert.informativeText.contains(package + QStringLiteral("/Moved_")),
                 qPrintable(alert.informativeText));
        // The damaged database was moved to its Moved_ name and not copied, so nothing may be left
        // at the library's own path.
        QVERIFY(!QFileInfo::exists(NVLLibraryManager::libraryDatabaseFileURL().toLocalFile()));
    }

    // A library that cannot be opened (another run holds it) is reported through the run's
    // UserInteraction, and the run ends with status 1.
    void libraryThatCannotOpenIsReported()
    {
        // This run keeps the library open until the end of the test, which is what makes the
        // second one fail.
        auto first = launch();
        QVERIFY(first);
        ScriptedUserInteraction interaction;
        ApplicationServices services(interaction, ApplicationLauncher::testServices());
        std::optional<int> status;
        NVLAppDelegate::Options options = ApplicationLauncher::quietOptions();
        options.exit = [&status](int exitStatus) { status = exitStatus; };
        {
            NVLAppDelegate second(services, options);
            second.applicationDidFinishLaunching();
            QVERIFY(QTest::qWaitFor([&] { return status.has_value(); }, 10000));
        }
        QCOMPARE(*status, 1);
        QCOMPARE(interaction.alertsShown.size(), 1);
        QCOMPARE(interaction.alertsShown.first().name, QStringLiteral("libraryLoadFailureAlert"));
        QCOMPARE(interaction.alertsShown.first().message, QStringLiteral("Cannot open library."));
        QVERIFY(!interaction.alertsShown.first().informativeText.isEmpty());
        // The second delegate is gone by now, and so are its commands. The application target is
        // pointed to the running instance again before that one quits.
        CommandRouting::setApplicationTarget(first->appCommands());
        QVERIFY(quit(*first));
    }

    // Launch with a library holding one feed, change the arrangement, quit, launch again: the
    // window comes back with the same frame, view and selection, and the feed is still there.
    void quitSavesAndRelaunchRestores()
    {
        QRect frame;
        {
            auto delegate = launch();
            QVERIFY(delegate);
            NVLLibraryController* window = delegate->libraryController();
            QVERIFY(window->isVisible());
            auto* detail = window->findChild<QStackedWidget*>(QStringLiteral("detail"));
            QVERIFY(detail);
            QCOMPARE(detail->count(), 3);
            QCOMPARE(window->currentViewMode(), int(NVLLibraryController::ItemsViewMode));
            QVERIFY(window->sidebarArea()->isVisible());

            // The three items of this file are used by later tests as well: the feed stays in the
            // library, and commandsFollowTheSelection expects it to be selected and complete.
            window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
            QVERIFY(window->selectedFeed());
            QCOMPARE(window->selectedFeed()->items().size(), 3);
            NVLFeedItem* second = window->selectedFeed()->items().at(1);
            window->itemsController()->selectItems({second});
            window->action(Command::ShowSettingsView)->trigger();
            QCOMPARE(detail->currentIndex(), 2);
            // A frame the screen has room for (a larger one comes back clamped to the screen).
            const QRect room = window->screen()->availableGeometry();
            window->setGeometry(room.adjusted(30, 20, -10, -10));
            // The frame is read back from the window, so what is compared after the relaunch is
            // the place the window really got, which need not be the one asked for.
            frame = window->geometry();
            QVERIFY(room.contains(frame));
            QVERIFY(quit(*delegate));
        }
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        QCOMPARE(window->geometry(), frame);
        QCOMPARE(window->currentViewMode(), int(NVLLibraryController::SettingsViewMode));
        QVERIFY(window->selectedFeed());
        QCOMPARE(window->selectedFeed()->name(), QStringLiteral("Harbour Notes"));
        const QList<NVLFeedItem*> selected = window->itemsController()->selectedItems();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first()->title(), QStringLiteral("The ferry timetable changes"));
        QVERIFY(quit(*delegate));
    }

    // File > Import Feed File… and Export Feed… through Qt's own file dialog, as most desktops show
    // it: the path typed into its name field and Return import the feed and write it back out; a
    // file that is no feed is refused with an alert that says why.
    void importAndExportThroughTheFileDialog()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        NVLFeed* before = window->selectedFeed();
        window->validateCommands();
        QVERIFY(window->action(Command::ImportFile)->isEnabled());
        window->action(Command::ImportFile)->trigger();
        // The first filter shows every kind of feed file the desktop offers Nivolo.
        QFileDialog* panel = nullptr;
        QTRY_VERIFY((panel = window->findChild<QFileDialog*>(QStringLiteral("importFeedFileDialog"))));
        for (const char* pattern : {"*.xml", "*.rss", "*.atom", "*.rdf"}) {
            QVERIFY2(panel->selectedNameFilter().contains(QLatin1String(pattern)), pattern);
        }
        // Returns once the dialog has closed, so the waiting that follows is for the import alone.
        QVERIFY(chooseInFileDialog(window, QStringLiteral("importFeedFileDialog"),
                                   QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml")));
        QTRY_VERIFY(window->selectedFeed());
        const QString name = window->selectedFeed()->name();
        QVERIFY(!name.isEmpty());
        QVERIFY(!window->selectedFeed()->items().isEmpty());

        QTemporaryDir folder;
        const QString exported = folder.filePath(QStringLiteral("exported.xml"));
        // The actions' enabled state is worked out on demand; after the import it has to be
        // refreshed so that the export, which needs a feed, can be triggered.
        window->validateCommands();
        window->action(Command::SaveDocumentAs)->trigger();
        QVERIFY(chooseInFileDialog(window, QStringLiteral("exportFeedDialog"), exported));
        QTRY_VERIFY(QFileInfo::exists(exported));
        QFile written(exported);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("<rss"));

        const QString notAFeed = folder.filePath(QStringLiteral("notes.xml"));
        QFile notes(notAFeed);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        // The name ends in .xml like a feed file's, so it is the content that gets the file
        // refused.
        notes.write("<html><body>Not a feed</body></html>");
        notes.close();
        window->action(Command::ImportFile)->trigger();
        QVERIFY(chooseInFileDialog(window, QStringLiteral("importFeedFileDialog"), notAFeed));
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = window->findChild<QMessageBox*>(QStringLiteral("errorAlert"))) && alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("The file couldn't be imported."));
        QVERIFY2(alert->informativeText().contains(QStringLiteral("\"feed\" tag")),
                 qPrintable(alert->informativeText()));
        alert->close();
        delete alert;
        // A refused file must change nothing: the feed imported before is still the selected one.
        QCOMPARE(window->selectedFeed()->name(), name);
        // The tests after this one start from the feed that was selected before.
        if (before) {
            window->sidebarDidChangeSelectedFeed(before);
        }
        QVERIFY(quit(*delegate));
    }

    // A feed imported through the File menu goes out again with one Edit ▸ Undo.
    void dialogImportUndoesAsOneStep()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        NVLFeed* before = window->selectedFeed();
        // The number of entries under the root folder is compared with itself: one more after the
        // import and the same again after the undo, so the test does not depend on what earlier
        // tests left in the library.
        const qsizetype count = window->library()->rootFolder()->orderedChildren().size();
        window->validateCommands();
        window->action(Command::ImportFile)->trigger();
        // The first filter shows every kind of feed file the desktop offers Nivolo.
        QFileDialog* panel = nullptr;
        QTRY_VERIFY((panel = window->findChild<QFileDialog*>(QStringLiteral("importFeedFileDialog"))));
        for (const char* pattern : {"*.xml", "*.rss", "*.atom", "*.rdf"}) {
            QVERIFY2(panel->selectedNameFilter().contains(QLatin1String(pattern)), pattern);
        }
        QVERIFY(chooseInFileDialog(window, QStringLiteral("importFeedFileDialog"),
                                   QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/serial-podcast.xml")));
        QTRY_COMPARE(window->library()->rootFolder()->orderedChildren().size(), count + 1);
        auto* undo = window->findChild<QAction*>(QStringLiteral("undo"));
        QVERIFY(undo);
        QTRY_VERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("&Undo Import Feed"));
        undo->trigger();
        QTRY_COMPARE(window->library()->rootFolder()->orderedChildren().size(), count);
        if (before) {
            window->sidebarDidChangeSelectedFeed(before);
        }
        QVERIFY(quit(*delegate));
    }

    // The window's actions follow its state: selection enables the item commands.
    void commandsFollowTheSelection()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->action(Command::ShowItemsView)->trigger();
        // Relies on the feed that quitSavesAndRelaunchRestores imported and that later tests
        // selected again before they quit.
        QVERIFY(window->selectedFeed());
        window->itemsController()->selectItems({});
        QVERIFY(!window->action(Command::DuplicateItem)->isEnabled());
        QVERIFY(!window->action(Command::RemoveSelectedItems)->isEnabled());
        // Two items can be removed together but not duplicated, since duplicating takes a single
        // item. Selecting the third one alone then enables both commands.
        window->itemsController()->selectItems(window->selectedFeed()->items().mid(0, 2));
        QVERIFY(!window->action(Command::DuplicateItem)->isEnabled());
        QVERIFY(window->action(Command::RemoveSelectedItems)->isEnabled());
        window->itemsController()->selectItems(window->selectedFeed()->items().mid(2, 1));
        QVERIFY(window->action(Command::DuplicateItem)->isEnabled());
        window->action(Command::DuplicateItem)->trigger();
        QCOMPARE(window->selectedFeed()->items().size(), 4);
        // The original was at index 2, so the copy goes in at 1, as duplicateInsertionIndex gives,
        // and pushes the original on to 3. The copy has the same title but an identifier of its
        // own, which the next check compares.
        QCOMPARE(window->selectedFeed()->items().at(1)->title(), QStringLiteral("Lighthouse open day"));
        QVERIFY(window->selectedFeed()->items().at(1)->identifier() !=
                window->selectedFeed()->items().at(3)->identifier());
        // The Share menu offers copying and mail for the selection, nothing without one.
        window->shareMenu()->updateShareMenu();
        // With one item selected there are two entries. Without a selection the menu is not left
        // empty but holds a single disabled entry that says why.
        QCOMPARE(window->shareMenu()->actions().size(), 2);
        window->itemsController()->selectItems({});
        window->shareMenu()->updateShareMenu();
        QCOMPARE(window->shareMenu()->actions().size(), 1);
        QCOMPARE(window->shareMenu()->actions().first()->text(), QStringLiteral("&No Services Apply"));
        QVERIFY(!window->shareMenu()->actions().first()->isEnabled());
        // The duplicate is one step of the library's undo, offered in the Edit menu.
        QTRY_VERIFY(window->undoAction()->isEnabled());
        QVERIFY(!window->editorMenuAction()->isVisible());
        window->action(Command::ShowFeedView)->trigger();
        QVERIFY(!window->action(Command::DuplicateItem)->isEnabled());
        QVERIFY(window->action(Command::ShowFeedView)->isChecked());
        QVERIFY(!window->action(Command::ShowItemsView)->isChecked());

        // The search starts from the Feed view, and entering text must switch to Items by itself.
        // The list is filtered a moment later, hence the waiting check for the one matching row.
        window->toolbar()->searchField()->setText(QStringLiteral("ferry"));
        QCOMPARE(window->currentViewMode(), int(NVLLibraryController::ItemsViewMode));
        QTRY_COMPARE(
            window->itemsController()->findChild<QAbstractItemView*>(QStringLiteral("itemsList"))->model()->rowCount(),
            1);
        QVERIFY(quit(*delegate));
    }

    // The View menu offers the preview pane's types for the one selected item, checked as the pane
    // shows it, and empties the web cache of every preview.
    void viewMenuChoosesThePreviewType()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        // Quits on a failing check too, so the next test finds the library closed. The check
        // inside the lambda can leave the lambda only, not the test.
        const auto quitting = qScopeGuard([&] { QVERIFY(quit(*delegate)); });
        NVLLibraryController* window = delegate->libraryController();
        window->importFeedFiles(
            {QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/episodic-podcast.xml"))});
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed && feed->settings()->usePodcastsExtension());
        window->action(Command::ShowItemsView)->trigger();
        window->itemsController()->selectItems(feed->items().mid(0, 1));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QMenuBar* bar = window->menuBar();
        auto* viewMenu = bar->findChild<QMenu*>(QStringLiteral("viewMenu"));
        QVERIFY(viewMenu);
        // Goes the way of the mouse: opens the menu with a click on its title, waits until it is
        // on screen, clicks the entry and waits for the menu to close, so that the next call
        // starts from a closed menu. The command must be visible and enabled while the menu is
        // open.
        const auto choose = [&](Command command) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(viewMenu->menuAction()).center());
            QVERIFY(QTest::qWaitForWindowExposed(viewMenu));
            QAction* entry = window->action(command);
            QVERIFY(entry->isVisible() && entry->isEnabled());
            QTest::mouseClick(viewMenu, Qt::LeftButton, {}, viewMenu->actionGeometry(entry).center());
            QTRY_VERIFY(!viewMenu->isVisible());
        };
        auto* popUp = window->itemsController()->preview()->findChild<QComboBox*>(QStringLiteral("previewTypePopUp"));
        QVERIFY(popUp);
        // An episode shows as a podcast; an item of a plain feed would offer no appcast.
        QVERIFY(window->action(Command::ShowPodcastPreview)->isChecked());
        QVERIFY(!window->action(Command::ShowAppcastPreview)->isVisible());
        choose(Command::ShowStandardPreview);
        // The choice is stored in the feed's settings, where 1 stands for the standard preview;
        // the pane's pop-up follows it a moment later.
        QCOMPARE(feed->settings()->value(QStringLiteral("preferredPreviewType")).toLongLong(), 1);
        QTRY_COMPARE(popUp->currentText(), QStringLiteral("Standard Preview"));
        QVERIFY(window->action(Command::ShowStandardPreview)->isChecked());
        choose(Command::ShowPodcastPreview);
        QTRY_COMPARE(popUp->currentText(), QStringLiteral("Podcast Preview"));

        // Declared before the observer, so it outlives it: the callback writes to this variable
        // for as long as the observation lasts.
        bool emptied = false;
        // The token ends the observation when the test does.
        const nvl::ObserverToken observer = nvl::NotificationCenter::defaultCenter().addObserver(
            NVLPreviewController::DidEmptyWebCacheNotification, nullptr, nvl::OperationQueue::mainQueue(),
            [&emptied](const nvl::Notification&) { emptied = true; });
        choose(Command::EmptyWebCache);
        QTRY_VERIFY_WITH_TIMEOUT(emptied, 10000);

        // Two items are no single choice: the types show, disabled.
        window->itemsController()->selectItems(feed->items().mid(0, 2));
        QVERIFY(window->action(Command::ShowAppcastPreview)->isVisible());
        QVERIFY(!window->action(Command::ShowStandardPreview)->isEnabled());
    }

    // A second launch hands its arguments to the running one.
    void secondInstanceForwardsItsArguments()
    {
        // The socket lives in the user's runtime folder, not in the shared /tmp.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // The private runtime folder has been set up in main; without it the socket's place could
        // not be checked.
        QVERIFY(!runtime.isEmpty());
        const QString name = ApplicationInstance::serverName();
        QCOMPARE(QFileInfo(name).absolutePath(), QDir(runtime).absolutePath());
        ApplicationInstance first;
        QVERIFY(first.listen());
        QVERIFY(QFileInfo(name).exists());
        QVERIFY(!QFileInfo::exists(QDir::temp().filePath(QFileInfo(name).fileName())));
        ApplicationInstance second;
        // The name is held by the first instance, so a second one cannot listen and has to forward
        // its arguments instead.
        QVERIFY(!second.listen());
        {
            // Without a runtime folder, the temporary one.
            qunsetenv("XDG_RUNTIME_DIR");
            const auto restore = qScopeGuard([runtime] { qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit()); });
            QCOMPARE(ApplicationInstance::serverName(), QFileInfo(name).fileName());
        }
        QStringList received;
        connect(&first, &ApplicationInstance::argumentsReceived, this,
                [&](const QStringList& arguments) { received = arguments; });
        const QStringList arguments{QStringLiteral("/tmp/a feed.xml"), QStringLiteral("nivolo://open?x=1")};
        // Has no value until the client's thread has written it, so a call that was not finished
        // would differ from one that returned false.
        std::optional<bool> forwarded;
        // Forwarding blocks until the running instance has answered, and that instance lives on
        // this thread. Called from here it would wait for itself, so it runs on a thread of its
        // own while the qWaitFor below keeps this thread's event loop going.
        QThread* client = QThread::create(
            [&] { forwarded = ApplicationInstance::forwardArguments(arguments, std::chrono::seconds(5)); });
        client->start();
        QVERIFY(QTest::qWaitFor([&] { return client->isFinished(); }, 10000));
        delete client;
        QCOMPARE(forwarded, std::optional<bool>(true));
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, 2000));
        QCOMPARE(received, arguments);
    }

    // Each menu of the menu bar has an Alt letter of its own, and no command takes a key that Linux
    // desktops keep for themselves (Ctrl+Alt with the arrows switches workspaces).
    void menusHaveTheirOwnKeys()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        // Maps each letter to the title that uses it, so a failure can name both menus that claim
        // the same one.
        QHash<QChar, QString> letters;
        for (QAction* menu : window->menuBar()->actions()) {
            const QString title = menu->text();
            // The letter after the "&" is the menu's Alt key: "&File" gives an f. It is compared
            // in lower case because Alt+F and Alt+f are the same key. A title without the mark, or
            // with nothing after it, fails here.
            const qsizetype ampersand = title.indexOf(u'&');
            QVERIFY2(ampersand >= 0 && ampersand + 1 < title.size(), qPrintable(title));
            const QChar letter = title.at(ampersand + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(title + QStringLiteral(" and ") + letters.value(letter)));
            letters.insert(letter, title);
        }
        QVERIFY(letters.size() >= 7);
        for (const LibraryWindowCommands::Description& entry : LibraryWindowCommands::commandTable()) {
            const QKeySequence key(entry.shortcut, QKeySequence::PortableText);
            if (key.isEmpty()) {
                continue;
            }
            const QKeyCombination combination = key[0];
            // The modifiers must be exactly Ctrl and Alt for the key to count as the desktop's.
            // The commands' own Ctrl+Shift with Up and Down, checked below, are thus allowed.
            const bool workspaceKey = combination.keyboardModifiers() == (Qt::ControlModifier | Qt::AltModifier) &&
                                      (combination.key() == Qt::Key_Up || combination.key() == Qt::Key_Down ||
                                       combination.key() == Qt::Key_Left || combination.key() == Qt::Key_Right);
            QVERIFY2(!workspaceKey, qPrintable(entry.identifier));
        }
        QCOMPARE(window->action(Command::MoveItemUp)->objectName(), QStringLiteral("moveItemUp"));
        QCOMPARE(window->action(Command::MoveItemUp)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Up")));
        QCOMPARE(window->action(Command::MoveItemDown)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Down")));
        QVERIFY(quit(*delegate));
    }

    // Counts read as English: the translation file compiled into the application holds the plural
    // forms, and the application loads it.
    void pluralsReadAsEnglish_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // The %n is replaced by the count, and the count also chooses the form: 1 takes the
        // singular, while 0 and 5 take the plural. Without the translation file the text would
        // stay as written and read "1 Items Selected".
        const QString errors = QStringLiteral("%n item has errors.");
        QTest::newRow("one error") << QStringLiteral("SidebarRowValues") << errors << 1
                                   << QStringLiteral("1 item has errors.");
        QTest::newRow("five errors") << QStringLiteral("SidebarRowValues") << errors << 5
                                     << QStringLiteral("5 items have errors.");
        QTest::newRow("none") << QStringLiteral("SidebarRowValues") << errors << 0
                              << QStringLiteral("0 items have errors.");
        QTest::newRow("one selected") << QStringLiteral("NVLItemsController") << QStringLiteral("%n Items Selected")
                                      << 1 << QStringLiteral("1 Item Selected");
        QTest::newRow("files left out")
            << QStringLiteral("NVLAppDelegate")
            << QStringLiteral("Your older library was imported, except for %n file(s) outside its folder.") << 2
            << QStringLiteral("Your older library was imported, except for 2 files outside its folder.");
    }

    void pluralsReadAsEnglish()
    {
        QFETCH(QString, context);
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QVERIFY(AppTranslations::install());
        QCOMPARE(QCoreApplication::translate(qPrintable(context), qPrintable(text), nullptr, count), expected);
    }

    // Qt's own dialogs speak the user's language: a question's standard buttons in German under a
    // German locale, and English again under an English one.
    void qtDialogsFollowTheLocale()
    {
        QVERIFY(AppTranslations::install());
        // Builds a new message box on each call, so the button's text is looked up in the language
        // in force at that moment. The "&" that marks the letter is removed before comparing.
        const auto cancelText = [] {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Nivolo"), QStringLiteral("?"),
                            QMessageBox::Save | QMessageBox::Cancel);
            return box.button(QMessageBox::Cancel)->text().remove(u'&');
        };
        QVERIFY(AppTranslations::installQtTranslations(QLocale(QLocale::German, QLocale::Germany)));
        QCOMPARE(cancelText(), QStringLiteral("Abbrechen"));
        (void)AppTranslations::installQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(cancelText(), QStringLiteral("Cancel"));
    }

    // Secondary windows close on Esc and on Ctrl+W.
    void secondaryWindowsCloseFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QKeyCombination>("key");
        // Three windows and two keys make six rows, each named after its window and key.
        for (const char* window : {"publish log", "about", "web page links"}) {
            QTest::addRow("%s, Esc", window) << QString::fromLatin1(window) << QKeyCombination(Qt::Key_Escape);
            QTest::addRow("%s, Ctrl+W", window) << QString::fromLatin1(window) << (Qt::CTRL | Qt::Key_W);
        }
    }

    void secondaryWindowsCloseFromTheKeyboard()
    {
        QFETCH(QString, window);
        QFETCH(QKeyCombination, key);
        NVLPublishLog log;
        NVLAppCommands commands(&log, nvl::UserDefaults::standardUserDefaults());
        // The links window works with these services, so they are declared before it and destroyed
        // after it.
        TestEditorServices editors;
        NVLWebPageLinksController links(editors.services());
        QWidget* shown = nullptr;
        if (window == QLatin1String("publish log")) {
            commands.performCommand({NVLAppCommands::ShowPublishLog, 0});
            shown = commands.publishLogController();
        } else if (window == QLatin1String("about")) {
            shown = commands.aboutWindow();
        } else {
            shown = &links;
        }
        QVERIFY(shown);
        shown->show();
        // A shortcut such as Ctrl+W takes effect in the active window only, so the key is pressed
        // after the window has become active.
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        QTest::keyClick(shown, key.key(), key.keyboardModifiers());
        QTRY_VERIFY(!shown->isVisible());
    }

    // A launch while the running instance quits is not handed to it: it waits for that instance to
    // end and becomes the running one, or, when it does not end in time, says so.
    void launchWaitsForAClosingInstance_data()
    {
        QTest::addColumn<bool>("firstEnds");
        QTest::addColumn<int>("expected");
        QTest::newRow("the first ends") << true << int(ApplicationInstance::Launch::Listening);
        QTest::newRow("the first stays") << false << int(ApplicationInstance::Launch::StillClosing);
    }

    void launchWaitsForAClosingInstance()
    {
        QFETCH(bool, firstEnds);
        QFETCH(int, expected);
        // Held by a pointer so that the test can end this instance in the middle, while the second
        // launch is waiting for it.
        auto first = std::make_unique<ApplicationInstance>();
        QVERIFY(first->listen());
        first->setClosing(true);
        bool received = false;
        connect(first.get(), &ApplicationInstance::argumentsReceived, this, [&] { received = true; });
        std::optional<ApplicationInstance::Launch> launch;
        // The second launch waits in a blocking call and needs a thread of its own. Its instance
        // is created and destroyed on that thread; the last argument is how long it waits for the
        // first to end: 10 seconds where the first will end, 600 milliseconds where it stays.
        QThread* second = QThread::create([&] {
            ApplicationInstance instance;
            launch = instance.listenOrForward({QStringLiteral("/tmp/feed.xml")}, std::chrono::seconds(2),
                                              std::chrono::milliseconds(firstEnds ? 10000 : 600));
        });
        second->start();
        // The second launch is told to wait, not served.
        QTest::qWait(300);
        // After 300 milliseconds both variants are still waiting, since even the shorter limit is
        // 600. A thread that had finished already would mean that the launch was answered and not
        // told to wait.
        QVERIFY(!second->isFinished());
        if (firstEnds) {
            first.reset();
        }
        // The limit is longer than the 10 seconds the launch itself may wait, so a launch that
        // gives up late is still seen by its own result.
        QVERIFY(QTest::qWaitFor([&] { return second->isFinished(); }, 15000));
        delete second;
        // In both cases the arguments must not reach the instance that is closing, as they would
        // be lost with it.
        QVERIFY(!received);
        QCOMPARE(launch, std::optional<ApplicationInstance::Launch>(ApplicationInstance::Launch(expected)));
    }

    // Quitting hides the window before the library is saved.
    void quitHidesTheWindowAtOnce()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        bool started = false;
        // Looks at the window at the very moment the signal is sent. The flag turns true only if
        // the signal came and the window was already hidden then. It is checked right after the
        // call, so the signal has to come before applicationShouldTerminate returns.
        connect(delegate.get(), &NVLAppDelegate::terminationStarted, this, [&] { started = !window->isVisible(); });
        delegate->applicationShouldTerminate();
        QVERIFY(started);
        QVERIFY(quit(*delegate));
    }

    // A window shown again, or placed, lies wholly inside the available area of its screen, title bar
    // included: the activity window left reaching below the screen's edge comes back inside when
    // Window ▸ Activity shows it, and so does the publish log (Feed ▸ Publish Log).
    void windowsOpenInsideTheScreen()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        // Finds the menu and its entry by their titles, with the letter marks removed, and
        // triggers the entry. The result is false when there is no such entry, so a renamed menu
        // fails the check around the call.
        const auto choose = [window](const QString& menuTitle, const QString& entry) {
            for (QAction* menu : window->menuBar()->actions()) {
                if (QString(menu->text()).remove(u'&') != menuTitle) {
                    continue;
                }
                for (QAction* action : menu->menu()->actions()) {
                    if (QString(action->text()).remove(u'&') == entry) {
                        action->trigger();
                        return true;
                    }
                }
            }
            return false;
        };
        const QRect available = window->screen()->availableGeometry();
        // Compares the frame's geometry and not the window's inner one, so that a title bar above
        // the screen's edge counts as outside.
        const auto inside = [&available](const QWidget* shown) {
            return shown->isVisible() && available.contains(shown->frameGeometry());
        };
        NVLActivityController* activity = delegate->activityController();
        QVERIFY(choose(QStringLiteral("Window"), QStringLiteral("Activity")));
        QTRY_VERIFY(inside(activity));
        // Puts the window's top half its height above the lower edge, so the lower half is off the
        // screen. With a height of 400 on a screen ending at 1039, the top is at 839 and the
        // window would reach to about 1239.
        activity->move(2, available.bottom() - activity->frameGeometry().height() / 2);
        QTRY_VERIFY(!available.contains(activity->frameGeometry()));
        QTest::keyClick(activity, Qt::Key_Escape);
        QTRY_VERIFY(!activity->isVisible());
        QVERIFY(choose(QStringLiteral("Window"), QStringLiteral("Activity")));
        QTRY_VERIFY2(inside(activity), qPrintable(QStringLiteral("%1,%2 %3×%4")
                                                      .arg(activity->frameGeometry().x())
                                                      .arg(activity->frameGeometry().y())
                                                      .arg(activity->frameGeometry().width())
                                                      .arg(activity->frameGeometry().height())));
        activity->close();

        QVERIFY(choose(QStringLiteral("Feed"), QStringLiteral("Publish Log")));
        QWidget* log = nullptr;
        QTRY_VERIFY((log = delegate->appCommands()->publishLogController()) && log->isVisible());
        log->close();
        // The log is moved while it is closed, leaving some 40 pixels of its corner inside the
        // screen. Showing it again must correct that without a move event from the user.
        log->move(available.right() - 40, available.bottom() - 40);
        QVERIFY(choose(QStringLiteral("Feed"), QStringLiteral("Publish Log")));
        QTRY_VERIFY(inside(log));
        log->close();
        QVERIFY(quit(*delegate));
    }

    // Ctrl+Q quits while the first-run sheet of an empty library is up, as it does from the window.
    void quitFromTheFirstRunSheet()
    {
        // A new person's library: empty, in a container of its own.
        QTemporaryDir container;
        const QByteArray previous = qgetenv("NIVOLO_CONTAINER_DIR");
        qputenv("NIVOLO_CONTAINER_DIR", container.path().toUtf8());
        // Declared before the delegate, so at the end of the test the delegate is destroyed first,
        // then the variable is restored, and the temporary folder is removed last.
        const auto restore = qScopeGuard([previous] { qputenv("NIVOLO_CONTAINER_DIR", previous); });
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        QDialog* sheet = nullptr;
        QTRY_VERIFY((sheet = window->findChild<QDialog*>(QStringLiteral("newFeedSheet"))) && sheet->isVisible());
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QWidget* focused = QApplication::focusWidget();
        // A real key press goes to the widget with the focus, so it is sent there if that widget
        // is part of the sheet, and otherwise to the sheet itself.
        QTest::keyClick(focused && sheet->isAncestorOf(focused) ? focused : sheet, Qt::Key_Q, Qt::ControlModifier);
        // The run ends through the key alone, without a call of quit(), so the launcher is asked
        // whether it has exited.
        QTRY_VERIFY_WITH_TIMEOUT(m_launcher.hasExited(), 10000);
    }

    // Quitting asks first, the first question that applies: a publish in progress (the activity
    // window comes forward) before feeds that are scheduled; Cancel keeps the run, and with the
    // scheduled question switched off the run ends without asking.
    void quitAsksWhilePublishingOrScheduled()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        ScriptedUserInteraction& interaction = m_launcher.interaction();
        NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();
        NVLLibraryManager& manager = m_launcher.currentManager();
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        const QString askKey = QStringLiteral("NVLPublishManagerAskBeforeQuittingWhenFeedsScheduled");
        // Runs on a failing check as well. A queue left suspended or an answer left in the script
        // would change the runs of later tests.
        const auto cleanUp = qScopeGuard([&] {
            defaults.remove(askKey);
            interaction.alertAnswers.clear();
            publishing.operationQueue().setSuspended(false);
        });
        auto* feed = manager.mainContext()->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(QStringLiteral("Quitting"));
        QVERIFY(manager.library()->rootFolder()->insertChild(feed, 0));
        // Two things make the feed a scheduled one: the setting that publishes future items when
        // they are due, and an item, not a draft, dated tomorrow. Both the schedule and the
        // question about it depend on them.
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Tomorrow"));
        item->setPubDate(QDateTime::currentDateTimeUtc().addDays(1));
        QVERIFY(manager.saveLibrary());
        publishing.updateScheduleForFeed(feed);
        QVERIFY(publishing.feedsScheduled());
        // Held in the queue, so that it is still in progress when the question comes.
        publishing.operationQueue().setSuspended(true);
        auto operation = publishing.publishOperationForFeed(feed, publishing.publishFileUploadsForFeed(feed));
        publishing.addPublishOperation(operation);
        QVERIFY(publishing.isPublishOperationInProgress());

        // Asks to quit with Cancel as the scripted answer and returns the first alert that came
        // up, or nothing if none did. It returns a copy, since the list is cleared at the next
        // call.
        const auto ask = [&](const QString& name) -> std::optional<UserInteraction::Alert> {
            interaction.alertsShown.clear();
            interaction.alertAnswers.insert(name, {1, false}); // Cancel
            delegate->applicationShouldTerminate();
            if (!QTest::qWaitFor([&] { return !interaction.alertsShown.isEmpty(); })) {
                return std::nullopt;
            }
            QTest::qWait(50); // the answer comes on the event loop
            return interaction.alertsShown.first();
        };
        // Both reasons to ask hold at this point, the publish in progress and the scheduled feed,
        // so the name of the alert shows which one comes first.
        const std::optional<UserInteraction::Alert> publishingAlert = ask(QStringLiteral("quitWhilePublishingAlert"));
        QVERIFY(publishingAlert);
        QCOMPARE(publishingAlert->name, QStringLiteral("quitWhilePublishingAlert"));
        QCOMPARE(publishingAlert->message, QStringLiteral("One or more feeds are being published."));
        QCOMPARE(publishingAlert->buttons.size(), 2);
        QCOMPARE(publishingAlert->buttons.at(0).title, QStringLiteral("Quit Anyway"));
        QCOMPARE(publishingAlert->buttons.at(1).title, QStringLiteral("Cancel"));
        QVERIFY(delegate->activityController()->isVisible());
        QVERIFY(!m_launcher.hasExited());
        // Cancelling the first question ends the attempt to quit, so the question about scheduled
        // feeds must not follow it.
        QCOMPARE(interaction.alertsShown.size(), 1);

        // The operation is cancelled before the queue runs again, so it does not start publishing.
        // The queue has to be resumed all the same, for a cancelled operation leaves it only when
        // the queue gets to it.
        operation->cancel();
        publishing.operationQueue().setSuspended(false);
        QVERIFY(QTest::qWaitFor([&] { return !publishing.isPublishOperationInProgress(); }));
        const std::optional<UserInteraction::Alert> scheduledAlert =
            ask(QStringLiteral("quitWhileFeedsScheduledAlert"));
        QVERIFY(scheduledAlert);
        QCOMPARE(scheduledAlert->name, QStringLiteral("quitWhileFeedsScheduledAlert"));
        QCOMPARE(scheduledAlert->message, QStringLiteral("One or more feeds are scheduled to be published."));
        QCOMPARE(scheduledAlert->buttons.at(0).title, QStringLiteral("Quit Anyway"));
        QVERIFY(!m_launcher.hasExited());

        // Switched off, the scheduled feeds ask nothing.
        defaults.setValue(askKey, false);
        interaction.alertsShown.clear();
        // The feed is still scheduled here and nothing is publishing any more, so a run that ends
        // without an alert is due to the setting alone.
        QVERIFY(quit(*delegate));
        QVERIFY(interaction.alertsShown.isEmpty());
    }

private:
    // Types the path into the open file dialog's name field and presses Return, as a user does.
    static bool chooseInFileDialog(QWidget* window, const QString& objectName, const QString& path)
    {
        QFileDialog* dialog = nullptr;
        // The dialog is looked up again at each try, because it may not exist yet when the command
        // has just been triggered. The name must be the dialog's objectName; if it does not
        // appear, a warning names it and the caller's check fails.
        if (!QTest::qWaitFor([&] {
                dialog = window->findChild<QFileDialog*>(objectName);
                return dialog && dialog->isVisible();
            })) {
            qWarning("No file dialog %s", qPrintable(objectName));
            return false;
        }
        // Only Qt's own dialog has the name field: a native one would have no widgets here.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field || !field->isVisible()) {
            qWarning("The dialog is not Qt's own");
            return false;
        }
        field->setFocus();
        field->setText(path);
        QTest::keyClick(field, Qt::Key_Return);
        // Waits until the dialog object is deleted and not just closed. A test that opens a dialog
        // of the same name twice would otherwise type into the old one.
        return QTest::qWaitFor([&] { return !window->findChild<QFileDialog*>(objectName); });
    }

    // Gives a null pointer when the launch fails, so callers check it before use. The caller owns
    // the delegate and has to end the run with quit() before launching again.
    std::unique_ptr<NVLAppDelegate> launch() { return m_launcher.launch(); }
    bool quit(NVLAppDelegate& delegate) { return m_launcher.quit(delegate); }

    // One launcher for the whole class: its scripted interaction and the current run's services
    // and library manager are reached through it, and what a test scripts there stays until it is
    // removed.
    ApplicationLauncher m_launcher;
};

int main(int argc, char* argv[])
{
    // A private container, settings folder and runtime folder for the whole run.
    QTemporaryDir home;
    // Has to come before the application object and the first launch, so that nothing is read from
    // or written to the user's own folders.
    usePrivateFolders(home);
    // Qt's own file dialog, as most Linux desktops show it.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    // A fixed style and font keep the sizes and positions in these tests independent of the
    // desktop they run on.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    // Declared last and so destroyed first: the test object and its launcher go while the
    // application still exists, and the private folder is removed at the very end.
    AppShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appshell.moc"
