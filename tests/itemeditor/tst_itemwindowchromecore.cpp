/*
 * Checks the decisions an item window makes by calling plain functions: the inputs go in as
 * values, the answer comes back as a value, and no window is created. Most checks come in pairs,
 * where a slot ending in _data fills a table and the slot of the same name runs once for each row
 * and reads its columns by name. The menu rows describe the window as a State from one of two
 * helpers, the form showing or the preview showing, so that a row states just what differs. The
 * column and cascade rows work with fixed view and screen sizes, so their expected numbers can be
 * worked out by hand. The class has no fields, and no row depends on another.
 */
#include "editorscore/FormatBarRules.h"
#include "itemeditorcore/ItemEditorColumn.h"
#include "itemeditorcore/ItemEditorToolbarItems.h"
#include "itemeditorcore/ItemWindowChrome.h"
#include "itemeditorcore/ItemWindowCommands.h"

#include <QHash>
#include <QKeySequence>
#include <QTest>

using ItemWindowCommands::Command;
using ItemWindowCommands::State;
using ItemWindowCommands::Validation;
using Mode = ItemWindowChrome::ModeChange;

// These declarations let the types travel as columns of a test table, which holds its values by
// meta-type. The macro specializes one of Qt's templates, so it has to stand outside any namespace
// and ahead of the first use.
Q_DECLARE_METATYPE(ItemWindowCommands::Command)
Q_DECLARE_METATYPE(ItemWindowCommands::State)
Q_DECLARE_METATYPE(ItemWindowChrome::ModeChange)
Q_DECLARE_METATYPE(ItemEditorColumn::Handle)

// What the item window decides around its form, without a window: the menu validation, the
// subtitle, the editing-mode questions, the toolbar's items, the column's arithmetic and the
// format bar's tag codes.
class TestItemWindowChromeCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest finds the tests through these private slots. A slot whose name ends in _data is not a
    // test by itself but is called to fill the rows of its namesake, so the two names must match
    // exactly.
    void menuValidation_data();
    void menuValidation();
    void everyCommandHasAnEntry();
    void everyEntryHasItsOwnLetter();
    void subtitle_data();
    void subtitle();
    void modeChange_data();
    void modeChange();
    void toolbarItems();
    void toolbarConfigurationRoundTrip_data();
    void toolbarConfigurationRoundTrip();
    void recommendedWidth_data();
    void recommendedWidth();
    void dragStep_data();
    void dragStep();
    void dragStopsAtTheLimits();
    void marginsToggle_data();
    void marginsToggle();
    void fullScreenColumn();
    void cascadedFrame_data();
    void cascadedFrame();
    void formatBarCodes_data();
    void formatBarCodes();
    void formatBarModesListsAndHeadings();
};

namespace {

// The base state of the menu rows: the form is in front, a preview pane exists and type 1 is the
// one preview type on offer. Fields not set here keep the defaults of State, and some rows rest on
// them, such as the visible format bar and the absence of unsaved changes.
State formShown()
{
    State state;
    state.availablePreviewTypes = {1};
    state.effectivePreviewType = 1;
    state.previewAvailable = true;
    return state;
}

// Builds on the form's state, so the form's own flags stay as they were while the preview covers
// it. Called without arguments it offers types 1 and 2 with 2 showing, the podcast case; {1} and 1
// give the plain RSS case.
State previewShown(QList<int> types = {1, 2}, int effective = 2)
{
    State state = formShown();
    state.previewVisible = true;
    state.availablePreviewTypes = std::move(types);
    state.effectivePreviewType = effective;
    return state;
}

} // namespace

// The tag tells apart entries that share a command, which here are the preview types and the
// editing modes. The rows for other commands pass 0.
void TestItemWindowChromeCore::menuValidation_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("tag");
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("title");

    // The three draft states build on one another, each adding one flag: not yet saved, saved
    // once, published. In the ToggleDraft rows all three are checked, but just the middle one
    // leaves the command enabled.
    State draftNeverSaved = formShown();
    draftNeverSaved.isDraft = true;
    State draftSaved = draftNeverSaved;
    draftSaved.draftSavedFirstTime = true;
    State published = draftSaved;
    published.wasPublished = true;
    State unsaved = formShown();
    unsaved.hasUnsavedChanges = true;
    State noPreviewPane = formShown();
    noPreviewPane.previewAvailable = false;
    // The validation learns of a summary just through canChangeEditingFormat being false. The mode
    // entry is then disabled, as it is under the preview, but stays visible.
    State summaryShown = formShown();
    summaryShown.canChangeEditingFormat = false;
    State markdown = formShown();
    markdown.editingMode = 2;
    State barHidden = formShown();
    barHidden.formatBarVisible = false;
    State margins = formShown();
    margins.constrainingMargins = true;
    State rows = formShown();
    rows.uniqueIDVisible = true;

    QTest::newRow("show preview") << Command::TogglePreview << 0 << formShown() << true << false << true
                                  << "Show Preview";
    QTest::newRow("hide preview") << Command::TogglePreview << 0 << previewShown() << true << false << true
                                  << "Hide Preview";
    // Without a preview pane the entry is disabled but stays in the menu, under the title that
    // offers to show the preview.
    QTest::newRow("no preview pane yet") << Command::TogglePreview << 0 << noPreviewPane << false << false << true
                                         << "Show Preview";
    // The check mark of a preview type needs the preview to be showing. Here effectivePreviewType
    // is 1 and the tag is 1, yet the entry is neither enabled nor checked, because the form is in
    // front.
    QTest::newRow("preview type while the form shows")
        << Command::ChangePreviewType << 1 << formShown() << false << false << true << "";
    QTest::newRow("podcast preview shown")
        << Command::ChangePreviewType << 2 << previewShown() << true << true << true << "";
    QTest::newRow("standard beside podcast")
        << Command::ChangePreviewType << 1 << previewShown() << true << false << true << "";
    // Visibility follows availablePreviewTypes: 3 is not in {1, 2}, so the entry is hidden as well
    // as disabled and unchecked.
    QTest::newRow("appcast hidden in a podcast")
        << Command::ChangePreviewType << 3 << previewShown() << false << false << false << "";
    // With a single type on offer there is nothing to choose between, so the entry is disabled. It
    // stays checked, since type 1 is the one showing.
    QTest::newRow("plain RSS: standard disabled")
        << Command::ChangePreviewType << 1 << previewShown({1}, 1) << false << true << true << "";
    QTest::newRow("plain RSS: podcast hidden")
        << Command::ChangePreviewType << 2 << previewShown({1}, 1) << false << false << false << "";
    QTest::newRow("format bar shown") << Command::ToggleFormatBar << 0 << formShown() << true << false << true
                                      << "Hide Format Bar";
    QTest::newRow("format bar hidden") << Command::ToggleFormatBar << 0 << barHidden << true << false << true
                                       << "Show Format Bar";
    // The preview disables this entry, but its title still follows formatBarVisible. The margins
    // entry behaves differently: it stays enabled under the preview.
    QTest::newRow("format bar under the preview")
        << Command::ToggleFormatBar << 0 << previewShown() << false << false << true << "Hide Format Bar";
    QTest::newRow("show margins") << Command::ToggleShowMargins << 0 << formShown() << true << false << true
                                  << "Show Margins";
    QTest::newRow("hide margins") << Command::ToggleShowMargins << 0 << margins << true << false << true
                                  << "Hide Margins";
    QTest::newRow("margins under the preview")
        << Command::ToggleShowMargins << 0 << previewShown() << true << false << true << "Show Margins";
    QTest::newRow("HTML while Auto Line Breaks")
        << Command::ChooseEditingMode << 1 << formShown() << true << false << true << "";
    // The check mark goes to the entry whose tag equals editingMode, here 2 and 2. The row above
    // asks for tag 1 in a state with another mode, so that entry is enabled but not checked.
    QTest::newRow("Markdown checked") << Command::ChooseEditingMode << 2 << markdown << true << true << true << "";
    QTest::newRow("mode under the preview")
        << Command::ChooseEditingMode << 1 << previewShown() << false << false << true << "";
    QTest::newRow("mode while a summary shows")
        << Command::ChooseEditingMode << 1 << summaryShown << false << false << true << "";
    // Mode 3 is disabled in the very state in which mode 1 is enabled, so the refusal belongs to
    // the mode and not to the state.
    QTest::newRow("rich text without its editor")
        << Command::ChooseEditingMode << 3 << formShown() << false << false << true << "";
    QTest::newRow("save unchanged") << Command::Save << 0 << formShown() << false << false << true << "";
    // Being a draft enables Save by itself. No unsaved changes are set in this state, and without
    // the draft flag the row above expects Save to be disabled.
    QTest::newRow("save a draft") << Command::Save << 0 << draftNeverSaved << true << false << true << "";
    QTest::newRow("save unsaved changes") << Command::Save << 0 << unsaved << true << false << true << "";
    QTest::newRow("revert unchanged") << Command::RevertToSaved << 0 << formShown() << false << false << true << "";
    QTest::newRow("revert unsaved changes") << Command::RevertToSaved << 0 << unsaved << true << false << true << "";
    QTest::newRow("draft never saved in a window")
        << Command::ToggleDraft << 0 << draftNeverSaved << false << true << true << "";
    QTest::newRow("draft saved before") << Command::ToggleDraft << 0 << draftSaved << true << true << true << "";
    QTest::newRow("published draft") << Command::ToggleDraft << 0 << published << false << true << true << "";
    QTest::newRow("unique ID shown") << Command::ToggleUniqueID << 0 << rows << true << true << true << "";
    QTest::newRow("unique ID under the preview")
        << Command::ToggleUniqueID << 0 << previewShown() << false << false << true << "";
    QTest::newRow("transcripts") << Command::ToggleTranscripts << 0 << formShown() << true << false << true << "";
    QTest::newRow("transcripts under the preview")
        << Command::ToggleTranscripts << 0 << previewShown() << false << false << true << "";
    // The last three rows use the plain form state and expect their entries to be disabled but
    // visible, so the user still finds them in the menu.
    QTest::newRow("categories sheet not built")
        << Command::EditCategories << 0 << formShown() << false << false << true << "";
    QTest::newRow("template sheet not built")
        << Command::EditTemplate << 0 << formShown() << false << false << true << "";
    QTest::newRow("upload without a destination")
        << Command::UploadAndInsertFile << 0 << formShown() << false << false << true << "";
}

// Compares each part of the answer with the row. QTEST takes the expected value from the column
// named by its second argument, so these strings must match the ones given to addColumn.
void TestItemWindowChromeCore::menuValidation()
{
    QFETCH(Command, command);
    QFETCH(int, tag);
    QFETCH(State, state);
    const Validation validation = ItemWindowCommands::validate(command, state, tag);
    QTEST(validation.enabled, "enabled");
    QTEST(validation.checked, "checked");
    QTEST(validation.visible, "visible");
    QFETCH(QString, title);
    // An empty title in a row means that the title is not compared, not that it must be empty.
    // Titles mark their mnemonic letter with an ampersand, which the rows leave out. Since remove
    // changes its string in place and the result is const, it works on a copy.
    if (!title.isEmpty()) {
        QCOMPARE(QString(validation.title).remove(u'&'), title);
    }
}

// Walks the whole command table, so a new entry is covered without a change here. A new editing
// mode or preview type, however, must also be added to the expected lists at the end.
void TestItemWindowChromeCore::everyCommandHasAnEntry()
{
    // Each editing mode and preview type has its own menu entry, with its tag; identifiers route.
    QList<int> modes;
    QList<int> previewTypes;
    for (const ItemWindowCommands::Description& entry : ItemWindowCommands::commandTable()) {
        // The identifier has to lead back to the command of its own entry. Entries that share an
        // identifier therefore pass only if they share the command too; the lookup gives no tag,
        // so it cannot tell such entries apart.
        QCOMPARE(ItemWindowCommands::commandForIdentifier(entry.identifier), std::optional(entry.command));
        if (entry.command == Command::ChooseEditingMode) {
            modes.append(entry.tag);
            QCOMPARE(entry.submenu, QStringLiteral("EditingMode"));
        }
        if (entry.command == Command::ChangePreviewType) {
            previewTypes.append(entry.tag);
        }
    }
    // The tags were gathered in table order, so this comparison fixes the order of the entries as
    // well as their number. A missing or doubled tag fails too.
    QCOMPARE(modes, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(previewTypes, (QList<int>{1, 2, 3}));
    // Looked up by its literal text, so renaming the identifier in the table fails here, although
    // the loop above would still pass.
    QCOMPARE(ItemWindowCommands::commandForIdentifier(QStringLiteral("performFindPanelAction")),
             std::optional(Command::Find));
}

// Each entry of a menu has a letter (Alt+E, U) no other entry of its menu has, in each of its titles.
void TestItemWindowChromeCore::everyEntryHasItsOwnLetter()
{
    // A second state beside the default one, so that an entry such as Show Preview is seen with
    // its other title as well.
    State shown;
    shown.previewVisible = true;
    shown.formatBarVisible = true;
    shown.constrainingMargins = true;
    shown.fullScreen = true;
    // This name has an ampersand of its own, which in a menu title reads as a mnemonic mark unless
    // it is doubled. The undo entry has to keep its letter all the same.
    shown.undoActionName = QStringLiteral("Typing & Pasting");
    QHash<QString, QHash<QKeySequence, QString>> menus;
    for (const ItemWindowCommands::Description& entry : ItemWindowCommands::commandTable()) {
        // A letter has to be unique among the entries that are open together, so the entries of a
        // submenu are gathered under its name and do not compete with those of the parent menu.
        // The index operator makes an empty table when a menu is met for the first time.
        QHash<QKeySequence, QString>& letters = menus[entry.submenu.isEmpty() ? entry.menu : entry.submenu];
        // mnemonic turns the marked letter into a shortcut: a title with &Undo in it gives Alt+U,
        // and a title without a mark gives an empty sequence, which the next check refuses.
        const QKeySequence letter = QKeySequence::mnemonic(entry.title);
        QVERIFY2(!letter.isEmpty(), qPrintable(entry.title));
        QVERIFY2(!letters.contains(letter), qPrintable(entry.title + QStringLiteral(" and ") + letters.value(letter)));
        letters.insert(letter, entry.title);
        for (const State& state : {State(), shown}) {
            const QString title = ItemWindowCommands::validate(entry.command, state, entry.tag).title;
            // An empty title from validate passes. A title it does give must carry the same letter
            // as the table's title, so that the key the user has learned does not move when Show
            // turns into Hide.
            QVERIFY2(title.isEmpty() || QKeySequence::mnemonic(title) == letter, qPrintable(title));
        }
    }
    for (const ItemWindowCommands::Menu& menu : ItemWindowCommands::menuBarMenus()) {
        QVERIFY2(!QKeySequence::mnemonic(menu.title).isEmpty(), qPrintable(menu.title));
    }
    QVERIFY(!QKeySequence::mnemonic(ItemWindowCommands::submenuTitle(QStringLiteral("EditingMode"))).isEmpty());
}

// savedBefore decides what an edited draft is called: with it the subtitle is Edited (Draft),
// without it plain Draft. The [*] is the placeholder at which Qt shows its mark for a modified
// window, and the titles keep it at the very end, after the subtitle.
void TestItemWindowChromeCore::subtitle_data()
{
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("draft");
    QTest::addColumn<bool>("savedBefore");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("title");
    QTest::newRow("saved item") << false << false << false << ""
                                << "Tides[*]";
    QTest::newRow("saved draft") << false << true << true << "Draft"
                                 << "Tides — Draft[*]";
    QTest::newRow("edited item") << true << false << false << "Edited"
                                 << "Tides — Edited[*]";
    QTest::newRow("edited draft saved before") << true << true << true << "Edited (Draft)"
                                               << "Tides — Edited (Draft)[*]";
    QTest::newRow("new draft being typed") << true << true << false << "Draft"
                                           << "Tides — Draft[*]";
}

void TestItemWindowChromeCore::subtitle()
{
    QFETCH(bool, unsaved);
    QFETCH(bool, draft);
    QFETCH(bool, savedBefore);
    QFETCH(QString, subtitle);
    QCOMPARE(ItemWindowChrome::windowSubtitle(unsaved, draft, savedBefore), subtitle);
    // Takes the expected subtitle from the row and not the computed one, so windowTitle is checked
    // by itself. The line after it shows that a missing name becomes Untitled and that an empty
    // subtitle leaves no dash behind.
    QTEST(ItemWindowChrome::windowTitle(QStringLiteral("Tides"), subtitle), "title");
    QCOMPARE(ItemWindowChrome::windowTitle(QString(), QString()), QStringLiteral("Untitled[*]"));
}

// The modes are the numbers FormatBarRules::formatString names, 0 for Auto Line Breaks, 2 for
// Markdown and 3 for Rich Text, with 1 for HTML. Moving to 2 or 3 asks first when there is text to
// convert; with no text it switches at once. Moving to 0 or 1 switches even with text present.
void TestItemWindowChromeCore::modeChange_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<Mode>("change");
    QTest::newRow("same mode") << 1 << 1 << false << Mode::Nothing;
    QTest::newRow("to HTML with text") << 0 << 1 << false << Mode::Switch;
    QTest::newRow("to Auto Line Breaks with text") << 2 << 0 << false << Mode::Switch;
    QTest::newRow("to Markdown with text asks") << 1 << 2 << false << Mode::AskToConvertMarkdown;
    QTest::newRow("to Markdown empty switches") << 1 << 2 << true << Mode::Switch;
    QTest::newRow("to rich text with text asks") << 1 << 3 << false << Mode::AskToConvertRichText;
    QTest::newRow("to rich text empty switches") << 2 << 3 << true << Mode::Switch;
}

void TestItemWindowChromeCore::modeChange()
{
    QFETCH(int, current);
    QFETCH(int, chosen);
    QFETCH(bool, empty);
    QTEST(ItemWindowChrome::modeChange(current, chosen, empty), "change");
}

void TestItemWindowChromeCore::toolbarItems()
{
    namespace Items = ItemEditorToolbarItems;
    // Both lists are compared in order, so moving an item within one of them fails the test just
    // as adding or removing one does.
    QCOMPARE(Items::defaultItemIdentifiers(),
             (QStringList{Items::Preview, Items::FlexibleSpace, Items::Link, Items::Image, Items::Template}));
    QCOMPARE(Items::allowedItemIdentifiers(),
             (QStringList{Items::Preview, Items::Template, Items::Margins, Items::Image, Items::Link, Items::Attach,
                          Items::Space, Items::FlexibleSpace}));
    // The title item is the centred one but is not among the items offered for choosing, which is
    // why it has to be checked apart from the two lists.
    QVERIFY(!Items::allowedItemIdentifiers().contains(Items::Title));
    QCOMPARE(Items::centeredItemIdentifier(), Items::Title);
    QCOMPARE(Items::defaultConfiguration().displayMode, Items::IconOnly);
    // Tries the accepted numbers and their neighbours: display modes 1 and 2 pass while 0 and 3 do
    // not, and size modes 0 and 1 pass while 2 does not.
    QVERIFY(Items::allowsDisplayMode(1) && Items::allowsDisplayMode(2));
    QVERIFY(!Items::allowsDisplayMode(3) && !Items::allowsDisplayMode(0));
    QVERIFY(Items::allowsSizeMode(0) && Items::allowsSizeMode(1) && !Items::allowsSizeMode(2));
    QCOMPARE(Items::label(Items::Attach), QStringLiteral("Upload"));
    QCOMPARE(Items::label(Items::Template), QStringLiteral("Edit Template"));
    // The key is spelled out here, so a changed constant cannot go unnoticed: a configuration
    // stored under the old text would no longer be found.
    QCOMPARE(Items::ConfigurationKey, QStringLiteral("NSToolbar Configuration NVLEditorToolbar"));
}

void TestItemWindowChromeCore::toolbarConfigurationRoundTrip_data()
{
    namespace Items = ItemEditorToolbarItems;
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("displayMode");
    QTest::addColumn<QStringList>("applied");
    QTest::addColumn<int>("appliedMode");
    QTest::newRow("upload added, labels")
        << QStringList{Items::Preview, Items::FlexibleSpace, Items::Link, Items::Image, Items::Attach} << 1
        << QStringList{Items::Preview, Items::FlexibleSpace, Items::Link, Items::Image, Items::Attach} << 1;
    // Five identifiers go in and three come out. The unknown one is dropped, the second Margins is
    // dropped as a double, and both spaces stay, because a space may occur more than once.
    QTest::newRow("unknown and doubled items dropped, spaces kept")
        << QStringList{Items::Margins, QStringLiteral("NVLLibraryToolbarItemIdentifierPublish"), Items::Margins,
                       Items::Space, Items::Space}
        << 2 << QStringList{Items::Margins, Items::Space, Items::Space} << 2;
    // Title is not in the allowed list, yet a stored configuration that contains it keeps it, and
    // at its place.
    QTest::newRow("title kept where it was put")
        << QStringList{Items::Title, Items::Preview} << 2 << QStringList{Items::Title, Items::Preview} << 2;
    // Display mode 3 is not allowed, so 2 is applied in its place. The items are kept: a refused
    // mode does not cost the user the whole configuration.
    QTest::newRow("labels alone refused") << QStringList{Items::Preview} << 3 << QStringList{Items::Preview} << 2;
}

void TestItemWindowChromeCore::toolbarConfigurationRoundTrip()
{
    QFETCH(QStringList, items);
    QFETCH(int, displayMode);
    // The row passes through both directions, writing and reading back, so it checks the outcome
    // without telling which of the two dropped an item or replaced a mode.
    const QVariantMap stored = ItemEditorToolbarItems::encode({items, displayMode});
    const std::optional<ItemEditorToolbarItems::Configuration> applied =
        ItemEditorToolbarItems::configurationToApply(stored);
    // QVERIFY leaves the slot when it fails, so the optional is not read below unless it holds a
    // value.
    QVERIFY(applied);
    QTEST(applied->itemIdentifiers, "applied");
    QTEST(applied->displayMode, "appliedMode");
    // Anything else under the key is not a configuration.
    QVERIFY(!ItemEditorToolbarItems::configurationToApply({}));
    // The right key with a plain string in place of a list, and no display mode, is refused just
    // like the empty map.
    QVERIFY(!ItemEditorToolbarItems::configurationToApply(
        {{ItemEditorToolbarItems::ItemIdentifiersKey, QStringLiteral("NVLEditorToolbarItemIdentifierPreview")}}));
}

// The expected width is the view's width less 20, but at most 1000. So 700 gives 680, 1020 gives
// exactly 1000, and 1200 would give 1180 and is held at 1000.
void TestItemWindowChromeCore::recommendedWidth_data()
{
    QTest::addColumn<double>("viewWidth");
    QTest::addColumn<double>("recommended");
    QTest::newRow("wide") << 1200.0 << 1000.0;
    QTest::newRow("narrow") << 700.0 << 680.0;
    QTest::newRow("exactly 1020") << 1020.0 << 1000.0;
}

void TestItemWindowChromeCore::recommendedWidth()
{
    QFETCH(double, viewWidth);
    QTEST(ItemEditorColumn::recommendedMaxWidth(viewWidth), "recommended");
}

// The expected widths fit a movement rounded down to a whole number and then counted on both
// sides, since the column stays centred. 15.7 becomes 15 and -15.7 becomes -16. The leading handle
// therefore gives 600 - 2 * 15 = 570 and 600 + 2 * 16 = 632, and the trailing one gives 630 and
// 568.
void TestItemWindowChromeCore::dragStep_data()
{
    using ItemEditorColumn::Handle;
    QTest::addColumn<Handle>("handle");
    QTest::addColumn<double>("delta");
    QTest::addColumn<double>("width");
    // A 1000-point view with a 600-point column: x = 200, right edge = 800.
    QTest::newRow("leading 15.7 right") << Handle::Leading << 15.7 << 570.0;
    QTest::newRow("leading 15.7 left") << Handle::Leading << -15.7 << 632.0;
    QTest::newRow("trailing 15.7 right") << Handle::Trailing << 15.7 << 630.0;
    QTest::newRow("trailing 15.7 left") << Handle::Trailing << -15.7 << 568.0;
    QTest::newRow("no movement") << Handle::Leading << 0.0 << 600.0;
}

void TestItemWindowChromeCore::dragStep()
{
    QFETCH(ItemEditorColumn::Handle, handle);
    QFETCH(double, delta);
    // The space left over is shared equally between the sides: (1000 - 600) / 2 = 200.
    const ItemEditorColumn::Span column = ItemEditorColumn::columnSpan(1000, 600);
    QCOMPARE(column.x, 200.0);
    QCOMPARE(column.width, 600.0);
    QTEST(ItemEditorColumn::draggedWidth(handle, 1000, column, delta), "width");
    // The handles lie just outside the column.
    QCOMPARE(ItemEditorColumn::handleAt(195, column), ItemEditorColumn::Handle::Leading);
    QCOMPARE(ItemEditorColumn::handleAt(805, column), ItemEditorColumn::Handle::Trailing);
    QCOMPARE(ItemEditorColumn::handleAt(500, column), ItemEditorColumn::Handle::None);
    // 185 is 15 away from the column's edge and no longer on a handle, while 195, 5 away from it,
    // is.
    QCOMPARE(ItemEditorColumn::handleAt(185, column), ItemEditorColumn::Handle::None);
}

void TestItemWindowChromeCore::dragStopsAtTheLimits()
{
    using namespace ItemEditorColumn;
    // Widening past the maximum (980) leaves the last width allowed, and that width is reported.
    Drag widening(Handle::Trailing, 1000, columnSpan(1000, 600), 600, 300, 980);
    // A movement counts twice, once for each side: 600 + 2 * 150 = 900 is allowed. The next 100
    // would give 1100, past 980, so that step is refused as a whole and the width stays at 900
    // instead of being cut to the maximum.
    QVERIFY(widening.moveBy(150));
    QCOMPARE(widening.maxWidth(), 900.0);
    QVERIFY(!widening.moveBy(100));
    QCOMPARE(widening.maxWidth(), 900.0);
    // Counts from the last width allowed, and the refused step has left no trace: 900 + 2 * 40 =
    // 980. The limit itself is allowed, and the column then begins at (1000 - 980) / 2 = 10.
    QVERIFY(widening.moveBy(40));
    QCOMPARE(widening.maxWidth(), 980.0);
    QCOMPARE(widening.column().x, 10.0);
    QVERIFY(widening.changed());
    // Narrowing below the minimum is refused the same way.
    Drag narrowing(Handle::Leading, 1000, columnSpan(1000, 600), 600, 500, 980);
    // Moving the leading edge to the right narrows the column. 60 would give 600 - 120 = 480,
    // below the minimum of 500, while 50 gives exactly 500 and is allowed.
    QVERIFY(!narrowing.moveBy(60));
    QVERIFY(narrowing.moveBy(50));
    QCOMPARE(narrowing.maxWidth(), 500.0);
    // A press and release without movement reports nothing.
    Drag still(Handle::Leading, 1000, columnSpan(1000, 600), 600, 300, 980);
    // moveBy tells whether the width changed, so a movement of 0 gives false although no limit was
    // touched.
    QVERIFY(!still.moveBy(0));
    QVERIFY(!still.changed());
}

// The width passed as recommended is 880, and it replaces a stored width below 1: 0.4 and 0 both
// give 880, while 640 is used as it is. Switching off gives a width of 0 even though 640 is
// stored.
void TestItemWindowChromeCore::marginsToggle_data()
{
    QTest::addColumn<bool>("constraining");
    QTest::addColumn<double>("stored");
    QTest::addColumn<bool>("constrain");
    QTest::addColumn<double>("width");
    QTest::newRow("on with the stored width") << false << 640.0 << true << 640.0;
    QTest::newRow("stored below 1 takes the recommended") << false << 0.4 << true << 880.0;
    QTest::newRow("nothing stored") << false << 0.0 << true << 880.0;
    QTest::newRow("off") << true << 640.0 << false << 0.0;
}

void TestItemWindowChromeCore::marginsToggle()
{
    QFETCH(bool, constraining);
    QFETCH(double, stored);
    const ItemEditorColumn::Toggle toggle = ItemEditorColumn::toggleMargins(constraining, stored, 880);
    QTEST(toggle.constrain, "constrain");
    QTEST(toggle.width, "width");
}

void TestItemWindowChromeCore::fullScreenColumn()
{
    // An automatic column lasts as long as full screen.
    ItemEditorColumn::FullScreen automatic;
    automatic.enter();
    QVERIFY(automatic.constraining);
    automatic.exit();
    QVERIFY(!automatic.constraining);
    // A column that was on before stays on after.
    ItemEditorColumn::FullScreen already;
    // exit has to tell a column that enter switched on from one that was on already, so the state
    // found at enter matters until the exit.
    already.constraining = true;
    already.enter();
    already.exit();
    QVERIFY(already.constraining);
    // Without the automatic default full screen leaves the column alone.
    ItemEditorColumn::FullScreen manual;
    manual.automaticallyConstrain = false;
    manual.enter();
    QVERIFY(!manual.constraining);
}

// The screen is 1280 by 1000 with its origin at 0, 0, as cascadedFrame passes it. The expected
// places are written with CascadeStep, so they follow when the step changes.
void TestItemWindowChromeCore::cascadedFrame_data()
{
    QTest::addColumn<QRect>("previous");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("frame");
    const int step = ItemWindowChrome::CascadeStep;
    QTest::newRow("one step down and right")
        << QRect(100, 80, 720, 600) << QSize(720, 600) << QRect(100 + step, 80 + step, 720, 600);
    // The place follows the previous window and the size is the new window's own: 500 by 400
    // before, 720 by 600 now.
    QTest::newRow("the new one's own size")
        << QRect(100, 80, 500, 400) << QSize(720, 600) << QRect(100 + step, 80 + step, 720, 600);
    // The previous window ends at 380 + 600 = 980, so with a step of more than 20 the next one
    // would end below 1000. It starts again one step away from the screen's top left corner.
    QTest::newRow("past the bottom: back at the top left")
        << QRect(300, 380, 720, 600) << QSize(720, 600) << QRect(step, step, 720, 600);
    // A size larger than the screen is cut to it, 1600 by 1200 to 1280 by 1000. That leaves no
    // room for a step, so the frame is the screen itself.
    QTest::newRow("as large as the screen") << QRect(0, 0, 1280, 1000) << QSize(1600, 1200) << QRect(0, 0, 1280, 1000);
}

void TestItemWindowChromeCore::cascadedFrame()
{
    QFETCH(QRect, previous);
    QFETCH(QSize, size);
    QTEST(ItemWindowChrome::cascadedFrame(previous, size, QRect(0, 0, 1280, 1000)), "frame");
}

// The bold and italic columns are settings that choose between two tags for one segment: 102 or
// 100 for segment 0, 103 or 101 for segment 1. In three of those four rows the other setting has
// the opposite value, so reading the wrong one fails.
void TestItemWindowChromeCore::formatBarCodes_data()
{
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("bold");
    QTest::addColumn<int>("italic");
    QTest::addColumn<int>("code");
    QTest::newRow("bold as strong") << 0 << 1 << 1 << 102;
    QTest::newRow("bold as b") << 0 << 0 << 1 << 100;
    QTest::newRow("italic as em") << 1 << 0 << 1 << 103;
    QTest::newRow("italic as i") << 1 << 1 << 0 << 101;
    QTest::newRow("underline") << 2 << 0 << 0 << 104;
    QTest::newRow("strike-through") << 3 << 1 << 1 << 105;
    QTest::newRow("no fifth segment") << 4 << 1 << 1 << -1;
}

void TestItemWindowChromeCore::formatBarCodes()
{
    QFETCH(int, segment);
    QFETCH(int, bold);
    QFETCH(int, italic);
    // The function gives no value for an unknown segment. -1 stands for that in the table, so the
    // column can stay a plain number.
    QTEST(FormatBarRules::fontStyleTagCode(segment, bold, italic).value_or(-1), "code");
}

void TestItemWindowChromeCore::formatBarModesListsAndHeadings()
{
    QCOMPARE(FormatBarRules::formatString(0), QStringLiteral("Auto Line Breaks"));
    QCOMPARE(FormatBarRules::formatString(2), QStringLiteral("Markdown"));
    QCOMPARE(FormatBarRules::formatString(3), QStringLiteral("Rich Text"));
    // An unknown mode gives a null string, which isNull tells from one that is merely empty.
    QVERIFY(FormatBarRules::formatString(4).isNull());
    // The tags run against the order of the indexes, 2 giving 401 and 3 giving 400, so a tag
    // cannot be had by adding the index to a base.
    QCOMPARE(FormatBarRules::listCommand(2)->tag, 401);
    QCOMPARE(FormatBarRules::listCommand(3)->tag, 400);
    QCOMPARE(FormatBarRules::listCommand(1)->identifier, QStringLiteral("applyTextListToSelection"));
    QVERIFY(!FormatBarRules::listCommand(4));
    // Heading entries by index, h1 for anything out of range.
    const QList<std::pair<int, int>> headings{{0, 200}, {1, 201}, {2, 202}, {5, 205}, {6, 200}, {-1, 200}};
    // Indexes 0 to 5 are added to 200, so 5 gives 205. 6 and -1 are the nearest values outside
    // that range.
    for (const auto& [index, code] : headings) {
        QCOMPARE(FormatBarRules::headingTagCode(index), code);
    }
    using FormatBarRules::Mark;
    // Compares one heading with a list: On when it is the list's sole member, Mixed when others
    // are there too, Off when it is absent, which includes the empty list.
    QCOMPARE(FormatBarRules::headingMark(2, {2}), Mark::On);
    QCOMPARE(FormatBarRules::headingMark(2, {2, 3}), Mark::Mixed);
    QCOMPARE(FormatBarRules::headingMark(1, {2, 3}), Mark::Off);
    QCOMPARE(FormatBarRules::headingMark(1, {}), Mark::Off);
    QVERIFY(!FormatBarRules::controlEnabled(false, true));
    // Having no answer in the second argument counts as a no, so the control is disabled although
    // the first argument is true.
    QVERIFY(!FormatBarRules::controlEnabled(true, std::nullopt));
    QVERIFY(FormatBarRules::controlEnabled(true, true));
}

// Starts a core application without the GUI, which is enough as nothing here opens a window. The
// moc file has to be included because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestItemWindowChromeCore)
#include "tst_itemwindowchromecore.moc"
