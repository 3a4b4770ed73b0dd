/*
 * Runs the window in which one feed item is edited, working on the copy held by an
 * ItemEditingSession. A command from a menu, a toolbar button or a shortcut travels along a chain
 * from the focused control to this window; performCommand carries it out, and validateCommands
 * then derives the state of all actions from one snapshot. Margins and the format bar go through
 * user defaults, whose observations bring the other item windows along. The session is loaded
 * before the form is built and outlives it. Closing passes through the question flow unless it has
 * been confirmed.
 */
#include "itemeditor/NVLItemWindowController.h"

#include "appcore/LibraryWindowRestoration.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/NVLEditorTextView.h"
#include "editors/NVLFormatBarController.h"
#include "editorscore/FormatBarRules.h"
#include "itemeditor/NVLEditItemCategoriesController.h"
#include "itemeditor/NVLItemCategoriesViewController.h"
#include "itemeditor/NVLItemEditTemplateController.h"
#include "itemeditor/NVLItemEditorToolbarController.h"
#include "itemeditor/NVLItemEditorView.h"
#include "itemeditor/NVLItemFindBar.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemFormEditing.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "itemeditorcore/ItemWindowChrome.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "library/LibraryAccess.h"
#include "model/extensions/NVLPodcastIndexItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "useroperations/ItemOperations.h"
#include "useroperations/UserInteraction.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLToolbar.h"
#include "widgets/WindowExtensions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

using ItemWindowCommands::Command;

// A text control the Edit menu's clipboard commands reach.
struct TextFocus {
    // False for a control that holds no text; the other fields then keep their false defaults too,
    // which leaves the clipboard commands nothing to act on.
    bool editsText = false;
    bool readOnly = false;
    bool hasSelection = false;
    bool canPaste = false;
};

TextFocus textFocus(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        // QLineEdit has no canPaste of its own, so the clipboard's text decides, whereas the two
        // larger editors answer for themselves.
        return {true, line->isReadOnly(), line->hasSelectedText(), !QApplication::clipboard()->text().isEmpty()};
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return {true, plain->isReadOnly(), plain->textCursor().hasSelection(), plain->canPaste()};
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
        return {true, rich->isReadOnly(), rich->textCursor().hasSelection(), rich->canPaste()};
    }
    return {};
}

// These paths start at the item and run through its feed, so a setting shared by the whole feed
// can be read and observed from the one item.
const QString EditingModeKeyPath = QStringLiteral("feed.settings.itemEditingMode");
const QString UniqueIDKeyPath = QStringLiteral("feed.itemViewSettings.guid");
const QString TranscriptsKeyPath = QStringLiteral("feed.itemViewSettings.podcastIndexAttributes.transcripts");

// The item window that took its frame last, the one the next new window cascades from.
QPointer<NVLItemWindowController>& lastOpenedWindow()
{
    // The guarded pointer turns null when that window is deleted, so restoreFrame never cascades
    // from a window that no longer exists.
    static QPointer<NVLItemWindowController> window;
    return window;
}

QScrollArea* enclosingScrollArea(QWidget* widget)
{
    // The search begins with the widget itself and accepts QScrollArea alone. The text editors are
    // scrollable through a different base class, so the walk passes them and finds the area around
    // the form. A null widget gives null.
    for (QWidget* up = widget; up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            return area;
        }
    }
    return nullptr;
}

// The selection of a text control, as anchor and position.
std::optional<std::pair<int, int>> selectedRange(const QWidget* widget)
{
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        // Anchor and position are kept in that order, which preserves the direction: text selected
        // backwards from 10 to 4 is stored as 10 and 4.
        return std::pair{plain->textCursor().anchor(), plain->textCursor().position()};
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
        return std::pair{rich->textCursor().anchor(), rich->textCursor().position()};
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        if (line->hasSelectedText()) {
            return std::pair{line->selectionStart(), line->selectionEnd()};
        }
        // Without a selection both numbers are the cursor position, so restoring them just places
        // the cursor.
        return std::pair{line->cursorPosition(), line->cursorPosition()};
    }
    return std::nullopt;
}

void setSelectedRange(QWidget* widget, const std::pair<int, int>& range)
{
    const auto apply = [&range](auto* edit) {
        QTextCursor cursor = edit->textCursor();
        // The document counts a closing paragraph mark as a character, so the last valid position
        // is one less: "abc" has 4 characters and a length of 3.
        const int length = edit->document()->characterCount() - 1;
        // The text may have become shorter since the range was taken. A range of 10 to 20 in a
        // text of length 12 becomes 10 to 12.
        cursor.setPosition(qBound(0, range.first, length));
        cursor.setPosition(qBound(0, range.second, length), QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    };
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        apply(plain);
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        apply(rich);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // QLineEdit takes a start and a length, so the pair 4 and 10 is passed as 4 and 6.
        line->setSelection(range.first, range.second - range.first);
    }
}

UserInteraction::ButtonRole roleOf(const QString& title, int index)
{
    // The first button is the default one whatever its title. The others are told apart by their
    // translated titles, which works in any language as long as the questions take them from the
    // same translation context. For Save, Delete and Cancel the roles are default, destructive and
    // cancel.
    if (index == 0) {
        return UserInteraction::ButtonRole::Default;
    }
    if (title == QCoreApplication::translate("ItemWindowQuestions", "Cancel") ||
        title == QCoreApplication::translate("ItemWindowQuestions", "Continue Editing") ||
        title == QCoreApplication::translate("ItemWindowQuestions", "Continue")) {
        return UserInteraction::ButtonRole::Cancel;
    }
    return UserInteraction::ButtonRole::Destructive;
}

} // namespace

NVLItemWindowController::NVLItemWindowController(NVLFeedItem* item, const Services& services,
                                                 const EditorServices& editorServices, QWidget* parent)
    : QMainWindow(parent), m_services(services), m_editorServices(editorServices)
{
    // Closing merely hides the window. Code that runs after close(), such as
    // itemWasRemovedElsewhere, still uses its members.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("itemWindow"));
    m_session = std::make_unique<ItemEditingSession>(item, m_services.session, this);

    // The question flow reaches the window through these callbacks alone. It also keeps a
    // reference to the session, which therefore has to exist first.
    ItemWindowQuestionFlow::Host host;
    host.ask = [this](const ItemWindowQuestion& question, ItemWindowQuestionFlow::Answer answer) {
        ask(question, std::move(answer));
    };
    host.presentError = [this](const nvl::Error& error) { presentError(error); };
    host.close = [this] { closeWithoutAsking(); };
    // Listeners hear of both outcomes through one signal: false here when the user keeps the
    // window open, true from closeEvent.
    host.closeCancelled = [this] { Q_EMIT didClose(this, false); };
    host.confirmsSavingDraft = [this] {
        return m_editorServices.defaults.boolForKey(ItemWindowDefaults::ConfirmBeforeSavingDraftKey);
    };
    m_questions = std::make_unique<ItemWindowQuestionFlow>(*m_session, std::move(host));

    // The autosave file is read before the form shows the item.
    m_session->load();
    // Built on the session's item and context rather than on the constructor's argument, so the
    // form's edits stay in the window's copy until they are saved.
    m_form = createItemEditForm(m_session->managedObjectContext(), m_session->item(), *m_services.session.clock,
                                m_editorServices, m_session->enclosureProbes(), this);
    m_session->setForm(m_form.editing);
    // The form's hooks are optional functions, so each is tested before it is called, here and
    // throughout the class.
    if (m_form.onTextDidChange) {
        m_form.onTextDidChange([this] { m_session->formTextDidChange(); });
    }
    if (m_form.onSuspendAutosave) {
        m_form.onSuspendAutosave([this](bool suspended) { m_session->setAutosaveSuspended(suspended); });
    }
    // The menus come first because buildChrome looks up the View and Format menus and hands the
    // editing mode menu to the format bar.
    buildMenus();
    buildChrome();
    // The categories row's "Edit Categories…" opens the window's category list sheet.
    if (m_form.widget) {
        for (auto* categories : m_form.widget->findChildren<NVLItemCategoriesViewController*>()) {
            connect(categories, &NVLItemCategoriesViewController::editCategoriesRequested, this,
                    &NVLItemWindowController::showCategoriesSheet);
        }
    }

    connect(m_session.get(), &ItemEditingSession::hasUnsavedChangesChanged, this, [this](bool unsaved) {
        setWindowModified(unsaved);
        updateTitle();
        validateCommands();
    });
    connect(m_session.get(), &ItemEditingSession::itemRemovedElsewhere, this,
            &NVLItemWindowController::itemWasRemovedElsewhere);
    connect(m_session->undoManager(), &nvl::UndoManager::didCloseUndoGroup, this,
            &NVLItemWindowController::validateCommands);
    connect(m_session->undoManager(), &nvl::UndoManager::didUndo, this, &NVLItemWindowController::validateCommands);
    connect(m_session->undoManager(), &nvl::UndoManager::didRedo, this, &NVLItemWindowController::validateCommands);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Remembers the last control inside this window. Focus moving to the menu bar or to
        // another window leaves the memory alone, so that commandFocus can still name the field
        // that was in use.
        if (now && now != menuBar() && isAncestorOf(now)) {
            m_commandFocus = now;
        }
        followSelectionOf(commandFocus());
        validateCommands();
    });
    // Cut, Copy and Paste follow the selection and the clipboard, not only the focus.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &NVLItemWindowController::validateCommands);
    // The search is recursive, so opening a submenu also refreshes the commands.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
        connect(menu, &QMenu::aboutToShow, this, &NVLItemWindowController::validateCommands);
    }
    // The Edit menu's Undo and Redo as the keys find them: the typing not yet finished is an edit.
    if (auto* edit = menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"))) {
        connect(edit, &QMenu::aboutToShow, this, &NVLItemWindowController::finishTypingForUndo);
    }
    // The text controls keep Undo and Redo to themselves: the keys are taken before they reach them.
    qApp->installEventFilter(this);
    // Strict podcast validation changes what counts as an error.
    connect(&m_editorServices.defaults, &nvl::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("NVLPodcastsUseStrictValidation")) {
            m_session->item()->validate();
        }
    });
    // The title is watched on the item rather than on the toolbar's field, so a change by undo or
    // by other code reaches the window title as well.
    m_titleObservation = m_session->managedObjectContext()->observe(m_session->item(), QStringLiteral("title"),
                                                                    [this] { updateTitle(); });
    m_draftObservation =
        m_session->managedObjectContext()->observe(m_session->item(), QStringLiteral("isDraft"), [this] {
            updateTitle();
            validateCommands();
        });
    m_modeObservation = m_session->managedObjectContext()->observe(m_session->item(), EditingModeKeyPath, [this] {
        m_formatBar->setItemEditingMode(editingMode());
        validateCommands();
        // The editor takes its new mode in its own observation of the key: the bar asks it again after.
        QTimer::singleShot(0, m_formatBar, &NVLFormatBarController::validateVisibleItems);
    });
    m_rowsObservation =
        m_session->managedObjectContext()->observe(m_session->item(), UniqueIDKeyPath, [this] { validateCommands(); });
    updateTitle();
    // Needed once by hand: the session was loaded before its signal was connected, and an
    // autosaved item can have unsaved changes from the start.
    setWindowModified(m_session->hasUnsavedChanges());
    restoreFrame();
    validateCommands();
}

NVLItemWindowController::~NVLItemWindowController()
{
    // The observations end first, so that no change reported during the teardown calls into a
    // window that is partly gone.
    m_titleObservation.reset();
    m_draftObservation.reset();
    m_modeObservation.reset();
    m_rowsObservation.reset();
    qApp->removeEventFilter(this);
    disconnect(m_selectionConnection);
    // The bar follows the editor until the form goes.
    m_formatBar->setTextView(nullptr, nullptr, nullptr);
    m_session->setForm(nullptr);
    // The form goes while the session lives: its focused field hands the focus back as it goes,
    // and the window then validates its commands against the session.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Left to Qt, the widget would be deleted as a child by the base class destructor, and by then
    // the session, a member of this class, would already be destroyed.
    delete m_form.widget;
    m_form.widget = nullptr;
}

QVariantMap NVLItemWindowController::defaultPreferences()
{
    // The window's own keys and the description editor's twenty.
    QVariantMap defaults = ItemWindowDefaults::windowPreferences();
    // Where a key occurs in both maps, the description editor's value replaces the window's.
    defaults.insert(ItemDescriptionDefaults::defaultPreferences());
    return defaults;
}

QSize NVLItemWindowController::defaultContentSize(const QRect& screen)
{
    const QSize wanted(720, 760);
    // The size is capped at nine tenths of the screen in each direction. A screen of 1280 by 800
    // allows 1152 by 720, so the result there is 720 by 720.
    return wanted.boundedTo(screen.size() * 9 / 10);
}

std::optional<QSize> NVLItemWindowController::defaultSizeFromText(const QString& text, const QList<QRect>& screens)
{
    // Accepts two positive numbers separated by a comma or a space, with optional braces, such as
    // "{720, 760}" or "720 760". Fractions are rounded below: 720.5 gives 721. Other text yields
    // no size, and the caller falls back to the default.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{?\s*(\d+(?:\.\d+)?)\s*[, ]\s*(\d+(?:\.\d+)?)\s*\}?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QSize size(qRound(match.captured(1).toDouble()), qRound(match.captured(2).toDouble()));
    // A size too small to work in is treated like unreadable text and not enlarged.
    if (size.width() < 200 || size.height() < 150) {
        return std::nullopt;
    }
    // A size no screen can show is none.
    for (const QRect& screen : screens) {
        // One screen has to hold both sides. With screens of 1920 by 1080 and 1080 by 1920, a size
        // of 1800 by 1500 is refused although each side fits on one of them. An empty list of
        // screens refuses every size.
        if (size.width() <= screen.width() && size.height() <= screen.height()) {
            return size;
        }
    }
    return std::nullopt;
}

QList<QRect> NVLItemWindowController::screenGeometries() const
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The available geometry leaves out the space that panels and docks reserve.
        screens.append(screen->availableGeometry());
    }
    return screens;
}

void NVLItemWindowController::restoreFrame()
{
    // Whether restored or new, the next new window cascades from this one.
    const QPointer<NVLItemWindowController> previous = std::exchange(lastOpenedWindow(), this);
    const QList<QRect> screens = screenGeometries();
    const QString identifier = item()->identifier();
    // Frames are stored under the item's identifier; without one there is nothing to look up, and
    // saveFrame stores nothing either.
    if (!identifier.isEmpty()) {
        const QString stored = m_editorServices.defaults.stringForKey(ItemWindowDefaults::frameKey(identifier));
        // A stored frame that cannot be restored on the present screens gives no value, and the
        // window is then placed like a new one.
        if (const std::optional<QRect> frame = LibraryWindowRestoration::restorableFrame(stored, screens)) {
            setGeometry(*frame);
            return;
        }
    }
    // The fixed rectangle stands in when no screen is reported, so the calculations below still
    // have an area to work with.
    const QRect screen = screens.isEmpty() ? QRect(0, 0, 1280, 800) : screens.first();
    const QString sizeText = m_editorServices.defaults.stringForKey(ItemWindowDefaults::DefaultSizeKey);
    const QSize size = defaultSizeFromText(sizeText, screens).value_or(defaultContentSize(screen));
    // A window opened for the first time stands below and right of the item window opened before
    // it, as long as that one is open; the first in the middle of the screen.
    if (previous && previous != this) {
        setGeometry(ItemWindowChrome::cascadedFrame(previous->geometry(), size, screen));
    } else {
        // On a screen of 1280 by 800 the centre is 639, 399. A window of 720 by 720 is moved back
        // by half its size and starts at 279, 39.
        setGeometry(QRect(screen.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
}

void NVLItemWindowController::saveFrame() const
{
    const QString identifier = item()->identifier();
    // A window that was never shown has a frame the user has not seen or chosen, so it must not
    // replace the stored one.
    if (identifier.isEmpty() || !m_shownOnce) {
        return;
    }
    m_editorServices.defaults.setValue(ItemWindowDefaults::frameKey(identifier),
                                       LibraryWindowRestoration::frameString(geometry()));
}

void NVLItemWindowController::buildMenus()
{
    QHash<QString, QMenu*> menus;
    // Menus are gathered by their untranslated names, and submenus join the same table later, so
    // the command entries can find either kind whatever the language.
    for (const ItemWindowCommands::Menu& menu : ItemWindowCommands::menuBarMenus()) {
        QMenu* added = menuBar()->addMenu(menu.title);
        added->setObjectName(menu.name.toLower() + QStringLiteral("Menu"));
        menus.insert(menu.name, added);
    }
    for (const ItemWindowCommands::Description& entry : ItemWindowCommands::commandTable()) {
        auto* action = new QAction(entry.title, this);
        // Commands that share an identifier differ by tag, and the tag is appended to keep the
        // object names distinct. Editing modes carry it even for 0, so that the modes are named
        // alike; elsewhere tag 0 leaves the bare identifier.
        action->setObjectName(entry.tag == 0 && entry.command != Command::ChooseEditingMode
                                  ? entry.identifier
                                  : entry.identifier + QString::number(entry.tag));
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(entry.shortcut, QKeySequence::PortableText));
        }
        const CommandID id{entry.identifier, entry.tag};
        // The chain is built when the action fires and not now, because the focused control
        // decides who gets the command first.
        connect(action, &QAction::triggered, this,
                [this, id] { CommandRouting::perform(id, CommandRouting::chain(commandFocus(), this)); });
        QMenu* menu = menus.value(entry.menu);
        if (!entry.submenu.isEmpty()) {
            QMenu* submenu = menus.value(entry.submenu);
            // The first entry that names a submenu creates it, and later entries find it in the
            // table. It therefore stands where its first entry does in the command table.
            if (!submenu) {
                submenu = menu->addMenu(ItemWindowCommands::submenuTitle(entry.submenu));
                // Lowers just the first letter, so EditingMode becomes editingModeMenu. Top-level
                // names are lowered whole.
                submenu->setObjectName(entry.submenu.at(0).toLower() + entry.submenu.mid(1) + QStringLiteral("Menu"));
                menus.insert(entry.submenu, submenu);
            }
            menu = submenu;
        }
        menu->addAction(action);
        if (entry.separatorAfter) {
            menu->addSeparator();
        }
        // Command and tag are kept beside the action: validateCommands needs both to work out its
        // state, and action() finds it by them.
        m_actions.append({entry.command, entry.tag, action});
    }
    m_editingModeMenu = menus.value(QStringLiteral("EditingMode"));
    // The Quit entry exists just where the services supply a way to quit.
    if (m_services.quit) {
        QMenu* file = menus.value(QStringLiteral("File"));
        file->addSeparator();
        QAction* quit = file->addAction(tr("&Quit Nivolo"));
        quit->setObjectName(QStringLiteral("terminate"));
        quit->setShortcut(QKeySequence::Quit);
        connect(quit, &QAction::triggered, this, [this] { m_services.quit(); });
    }
    // These actions are validated separately, by object name through the command chain, since they
    // are not in the window's own command table.
    m_applicationActions = addCommandMenus(menuBar(), m_services.applicationMenus, [this](const CommandID& command) {
        CommandRouting::perform(command, CommandRouting::chain(commandFocus(), this));
    });
}

void NVLItemWindowController::buildChrome()
{
    // The content view holds the form (or the preview); the find bar sits above it.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("itemWindowContent"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_findBar = new NVLItemFindBar(central);
    m_findBar->setTextView(findableDescriptionEditor());
    m_editorView = new NVLItemEditorView(central);
    column->addWidget(m_findBar);
    column->addWidget(m_editorView, 1);
    m_editorView->setContentView(m_form.widget);
    setCentralWidget(central);

    // The toolbar's buttons are the window's commands under their toolbar labels.
    const auto toolbarAction = [this](Command command, const QString& name, const QString& label, bool checkable) {
        auto* made = new QAction(label, this);
        made->setObjectName(name);
        made->setCheckable(checkable);
        // A checkable button flips itself on a click, whether or not the command succeeds. The
        // validation at the end sets it back to the true state, for instance when a commit failed
        // and no preview appeared.
        connect(made, &QAction::triggered, this, [this, command] {
            // The identifier comes from the command table, so a button takes the same route as the
            // menu entry for its command.
            const QString identifier = [command] {
                for (const ItemWindowCommands::Description& entry : ItemWindowCommands::commandTable()) {
                    if (entry.command == command) {
                        return entry.identifier;
                    }
                }
                return QString();
            }();
            CommandRouting::perform({identifier, 0}, CommandRouting::chain(commandFocus(), this));
            validateCommands();
        });
        m_toolbarActions.insert(command, made);
        return made;
    };
    m_toolbarController = new NVLItemEditorToolbarController(this, m_editorServices.defaults);
    m_toolbarController->setItemActions(
        toolbarAction(Command::TogglePreview, QStringLiteral("previewButton"), tr("Preview"), true),
        toolbarAction(Command::ToggleShowMargins, QStringLiteral("marginsButton"), tr("Margins"), true),
        toolbarAction(Command::EditTemplate, QStringLiteral("templateButton"), tr("Edit Template"), false),
        toolbarAction(Command::UploadAndInsertFile, QStringLiteral("attachButton"), tr("Upload"), false));
    addToolBar(Qt::TopToolBarArea, m_toolbarController->toolbar());
    FieldBinding::Options titleOptions;
    titleOptions.continuous = true;
    titleOptions.actionName = tr("Title");
    m_titleBinding = new FieldBinding(m_toolbarController->titleField(), item(), QStringLiteral("title"), titleOptions);
    // The toolbar's context menu offers Customize Toolbar… as in the library window.
    QMenu* view = menuBar()->findChild<QMenu*>(QStringLiteral("viewMenu"));
    if (view) {
        view->addSeparator();
        QAction* customize = view->addAction(tr("Customi&ze Toolbar…"));
        customize->setObjectName(QStringLiteral("runToolbarCustomizationPalette"));
        connect(customize, &QAction::triggered, m_toolbarController->toolbar(), &NVLToolbar::runCustomizationPalette);
    }

    // The format bar: a row of its own under the toolbar.
    m_formatBar = new NVLFormatBarController(m_editorServices.defaults, this);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_formatBar);
    // The bar and the Format menu share one editing mode menu, so the marks that validateCommands
    // sets appear in both.
    m_formatBar->setFormatMenu(m_editingModeMenu);
    connectFormatBar();
    if (m_form.onDescriptionEditorChanged) {
        // A change between the source modes and rich text brings a new editor.
        m_form.onDescriptionEditorChanged([this] {
            connectFormatBar();
            m_findBar->setTextView(findableDescriptionEditor());
            validateCommands();
        });
    }
    m_formatBar->setItemEditingMode(editingMode());
    QMenu* format = menuBar()->findChild<QMenu*>(QStringLiteral("formatMenu"));
    if (format) {
        // The bar's controls in the Format menu too: one set of actions for both.
        format->addSeparator();
        QMenu* headings = format->addMenu(tr("&Heading"));
        headings->setObjectName(QStringLiteral("headingMenu"));
        headings->addActions(m_formatBar->headingActions());
        format->addActions(m_formatBar->fontStyleActions());
        QMenu* lists = format->addMenu(tr("&Lists"));
        lists->setObjectName(QStringLiteral("listMenu"));
        lists->addActions(m_formatBar->listActions());
        format->addAction(m_formatBar->dividerAction());
        // Relies on the order of the format bar's styles, with bold first and italic second. If
        // that order changes, the shortcuts move to the wrong actions.
        m_formatBar->fontStyleActions().at(0)->setShortcut(QKeySequence::Bold);
        m_formatBar->fontStyleActions().at(1)->setShortcut(QKeySequence::Italic);
    }

    nvl::UserDefaults* defaults = &m_editorServices.defaults;
    m_formatBarDefaultsObservation =
        defaults->observe(ItemWindowDefaults::FormatBarVisibleKey, [this](const QVariant&) {
            updateFormatBarVisibility();
            validateCommands();
        });
    // Applies the stored value now, as the window has to open in the right state without waiting
    // for the default to change.
    updateFormatBarVisibility();

    // Every item window follows the shared margins defaults.
    m_editorView->setAutomaticallyConstrainMarginsInFullScreen(
        defaults->boolForKey(ItemWindowDefaults::ConstrainMarginsInFullScreenKey));
    m_fullScreenMarginsObservation =
        defaults->observe(ItemWindowDefaults::ConstrainMarginsInFullScreenKey, [this](const QVariant& value) {
            m_editorView->setAutomaticallyConstrainMarginsInFullScreen(value.toBool());
        });
    m_showMarginsObservation =
        defaults->observe(ItemWindowDefaults::ShowMarginsKey, [this](const QVariant&) { updateMarginsFromDefaults(); });
    m_marginsWidthObservation = defaults->observe(ItemWindowDefaults::MarginsMaxWidthKey,
                                                  [this](const QVariant&) { updateMarginsFromDefaults(); });
    // A width set in the view is stored as a default, and the observation above brings it to every
    // item window. In this one updateMarginsFromDefaults finds the width already in place and
    // stops there, so the two do not call each other endlessly.
    m_editorView->setMaxWidthChangedHandler(
        [this](double width) { m_editorServices.defaults.setValue(ItemWindowDefaults::MarginsMaxWidthKey, width); });
    updateMarginsFromDefaults();
}

NVLToolbar* NVLItemWindowController::toolbar() const
{
    return m_toolbarController->toolbar();
}

namespace {

// The height helper of either description editor.
NVLEditorTextView* editorTextViewOf(QWidget* widget)
{
    // A null widget or any other control gives null, so callers can pass whatever has the focus.
    if (auto* source = qobject_cast<NVLEditorHTMLTextView*>(widget)) {
        return source->textView();
    }
    if (auto* rich = qobject_cast<NVLEditorRichTextView*>(widget)) {
        return rich->textView();
    }
    return nullptr;
}

} // namespace

void NVLItemWindowController::connectFormatBar()
{
    QWidget* editor = m_form.descriptionEditor ? m_form.descriptionEditor() : nullptr;
    if (editor == nullptr) {
        // Without a description editor the bar is detached completely; otherwise it would go on
        // referring to an editor that has been replaced.
        m_formatBar->setTextView(nullptr, nullptr, nullptr);
        m_formatBar->setMarksSource({});
        return;
    }
    // Called without a test, unlike the other hooks: a form that supplies a description editor has
    // to supply its commands and text view as well.
    m_formatBar->setTextView(editor, m_form.descriptionEditorCommands(), m_form.descriptionEditorTextView());
    if (auto* rich = qobject_cast<NVLEditorRichTextView*>(editor)) {
        // The bar keeps this function and may call it after the form has swapped its editor. The
        // guarded pointer is then null, and empty marks are returned.
        QPointer<NVLEditorRichTextView> view(rich);
        const nvl::UserDefaults* defaults = &m_editorServices.defaults;
        m_formatBar->setMarksSource([view, defaults] {
            NVLFormatBarController::Marks marks;
            if (!view) {
                return marks;
            }
            marks.headingLevels = view->selectedHeadingLevels();
            // Read at each call, so a change of the preferred bold or italic tag counts at the
            // next refresh of the bar.
            const int bold = defaults->value(FormatBarRules::PreferredBoldTagKey).toInt();
            const int italic = defaults->value(FormatBarRules::PreferredItalicTagKey).toInt();
            for (int segment = 0; segment < 4; ++segment) {
                const std::optional<int> code = FormatBarRules::fontStyleTagCode(segment, bold, italic);
                // An entry is added for each of the four segments, false where there is no tag
                // code. Skipping one would shift the marks onto the wrong buttons.
                marks.fontStyles.append(code && view->isHTMLTagOn(*code));
            }
            marks.bulletedList = view->selectionHasList(false);
            marks.numberedList = view->selectionHasList(true);
            return marks;
        });
    } else {
        // Clears the function set for an earlier rich text editor, so its marks do not linger over
        // the source editor.
        m_formatBar->setMarksSource({});
    }
}

QWidget* NVLItemWindowController::findableDescriptionEditor() const
{
    // The source editor or the rich one: the find bar searches either.
    if (NVLEditorHTMLTextView* source = descriptionTextView()) {
        return source;
    }
    return m_form.descriptionEditor ? qobject_cast<NVLEditorRichTextView*>(m_form.descriptionEditor()) : nullptr;
}

NVLEditorHTMLTextView* NVLItemWindowController::descriptionTextView() const
{
    return m_form.descriptionTextView ? m_form.descriptionTextView() : nullptr;
}

QAction* NVLItemWindowController::action(Command command, int tag) const
{
    for (const CommandAction& entry : m_actions) {
        if (entry.command == command && entry.tag == tag) {
            return entry.action;
        }
    }
    return nullptr;
}

int NVLItemWindowController::editingMode() const
{
    return item()->value(EditingModeKeyPath).toInt();
}

void NVLItemWindowController::updateFormatBarVisibility()
{
    // The bar hides while the preview shows, and comes back with the form when the default says so.
    const bool wanted = m_editorServices.defaults.boolForKey(ItemWindowDefaults::FormatBarVisibleKey);
    // The preview hides the bar without touching the default, which is why the bar can return when
    // the form does.
    m_formatBar->setVisible(wanted && !m_previewVisible);
}

void NVLItemWindowController::toggleFormatBarVisible()
{
    const bool visible = !m_formatBar->isVisible();
    m_editorServices.defaults.setValue(ItemWindowDefaults::FormatBarVisibleKey, visible);
    updateFormatBarVisibility();
}

void NVLItemWindowController::updateMarginsFromDefaults()
{
    const bool show = m_editorServices.defaults.boolForKey(ItemWindowDefaults::ShowMarginsKey);
    double width = m_editorServices.defaults.value(ItemWindowDefaults::MarginsMaxWidthKey).toDouble();
    // A width that is absent or was never set reads as 0, and the view's recommended width takes
    // its place.
    if (width < 1) {
        width = m_editorView->recommendedMaxWidth();
    }
    // The view is touched just where something differs. While margins are off, a new width alone
    // changes nothing visible and is left until they are turned on.
    if (show != m_editorView->isConstrainingView() || (show && width != m_editorView->maxWidth())) {
        m_editorView->constrainContentView(show, width);
    }
    validateCommands();
}

void NVLItemWindowController::toggleShowMargins()
{
    const ItemEditorColumn::Toggle toggle = ItemEditorColumn::toggleMargins(
        m_editorView->isConstrainingView(),
        m_editorServices.defaults.value(ItemWindowDefaults::MarginsMaxWidthKey).toDouble(),
        m_editorView->recommendedMaxWidth());
    if (toggle.constrain) {
        // The width is stored in single precision, so 700.1 is read back as about 700.09998. It is
        // written before the switch below, so that other windows reacting to the switch already
        // find the new width.
        m_editorServices.defaults.setValue(ItemWindowDefaults::MarginsMaxWidthKey, double(float(toggle.width)));
    }
    m_editorView->constrainContentView(toggle.constrain, toggle.width);
    // Stores what the view reports after the change and not what was asked of it, so the default
    // matches what is on screen.
    m_editorServices.defaults.setValue(ItemWindowDefaults::ShowMarginsKey, m_editorView->isConstrainingView());
    validateCommands();
}

void NVLItemWindowController::setPreviewVisible(bool visible)
{
    if (visible == m_previewVisible) {
        return;
    }
    // The preview is made at its first showing and kept. Without a factory the method returns
    // before any state changes, and the form stays in place.
    if (visible && !m_preview) {
        if (!m_services.makePreview) {
            return;
        }
        m_preview = m_services.makePreview(item(), m_editorView);
        m_preview->setObjectName(QStringLiteral("itemPreview"));
    }
    m_previewVisible = visible;
    if (visible) {
        // Focus, selection and scroll position are all read before the focus is cleared and the
        // form is swapped out, as both steps can disturb them.
        QWidget* focus = focusWidget();
        m_firstResponderBeforeTogglingPreview = focus;
        if (NVLEditorTextView* editor = editorTextViewOf(focus)) {
            // Its extra space below the text stays while the preview has the window.
            editor->setForceOverscrollWhenNotFirstResponder(true);
        }
        m_selectedRangeBeforeTogglingPreview = selectedRange(focus);
        const QScrollArea* area = enclosingScrollArea(focus);
        m_scrollPositionBeforeTogglingPreview =
            area ? QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()) : QPoint();
        // Keys typed over the preview would otherwise still go to a field that is no longer shown.
        if (focus) {
            focus->clearFocus();
        }
        m_editorView->setContentView(m_preview);
    } else {
        m_editorView->setContentView(m_form.widget);
        // Null when nothing had the focus before the preview or the control has gone; the form
        // then returns without one.
        if (QWidget* remembered = m_firstResponderBeforeTogglingPreview) {
            remembered->setFocus(Qt::OtherFocusReason);
            // The selection is set after the focus, so that it replaces whatever the control
            // selects on receiving it.
            if (m_selectedRangeBeforeTogglingPreview) {
                setSelectedRange(remembered, *m_selectedRangeBeforeTogglingPreview);
            }
            if (QScrollArea* area = enclosingScrollArea(remembered)) {
                // The form's layout settles first, so the scroll bars reach the old position.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // Scrolling comes last, because setting the focus and the cursor can both scroll
                // the form to make them visible.
                area->horizontalScrollBar()->setValue(m_scrollPositionBeforeTogglingPreview.x());
                area->verticalScrollBar()->setValue(qMax(0, m_scrollPositionBeforeTogglingPreview.y()));
            }
            if (NVLEditorTextView* editor = editorTextViewOf(remembered)) {
                editor->setForceOverscrollWhenNotFirstResponder(false);
            }
        }
        // Forgotten once used, so that a later return from the preview cannot restore an old
        // selection.
        m_firstResponderBeforeTogglingPreview = nullptr;
        m_selectedRangeBeforeTogglingPreview.reset();
    }
    updateFormatBarVisibility();
    validateCommands();
}

void NVLItemWindowController::chooseEditingMode(int mode)
{
    const NVLEditorHTMLTextView* editor = descriptionTextView();
    const auto* rich =
        m_form.descriptionEditor ? qobject_cast<NVLEditorRichTextView*>(m_form.descriptionEditor()) : nullptr;
    // The item's text and the open editor's text both have to be empty. Typed text may not have
    // reached the item yet, and looking at the item alone would switch modes without the question.
    const bool empty = item()->descriptionText().isEmpty() && (!editor || editor->toPlainText().isEmpty()) &&
                       (!rich || rich->document()->isEmpty());
    // The choice depends on the present mode, the wanted mode and whether there is text to
    // convert. Choosing the mode already in force can so end without a write.
    switch (ItemWindowChrome::modeChange(editingMode(), mode, empty)) {
    case ItemWindowChrome::ModeChange::Nothing:
        return;
    case ItemWindowChrome::ModeChange::AskToConvertMarkdown:
    case ItemWindowChrome::ModeChange::AskToConvertRichText:
        askToConvert(mode);
        return;
    case ItemWindowChrome::ModeChange::Switch:
        setEditingMode(mode);
        // Only the items that hold Markdown are written (the others would each be one more write).
        if (NVLFeed* feed = originalItem()->feed()) {
            if (const nvl::Result<int> cleared = ItemWindowChrome::clearMarkdownDescriptions(feed); !cleared) {
                presentError(cleared.error());
            }
        }
        break;
    }
}

void NVLItemWindowController::setEditingMode(int mode)
{
    // The feed setting is all that is written. The format bar and the editor follow through their
    // own observations of it, so they are not switched here. After an error the focus still goes
    // to the description.
    if (const nvl::Result<void> set = m_session->setFeedSetting(QStringLiteral("itemEditingMode"), mode); !set) {
        presentError(set.error());
    }
    if (m_form.makeDescriptionTextViewFirstResponder) {
        m_form.makeDescriptionTextViewFirstResponder();
    }
    validateCommands();
}

void NVLItemWindowController::askToConvert(int mode)
{
    // Mode 3 asks about rich text, and any other mode that gets this far asks about Markdown.
    const ItemWindowChrome::ConversionQuestion question =
        mode == 3 ? ItemWindowChrome::convertToRichTextQuestion() : ItemWindowChrome::convertToMarkdownQuestion();
    UserInteraction::Alert alert;
    alert.name = question.name;
    alert.message = question.message;
    alert.informativeText = question.informativeText;
    const QStringList buttons = ItemWindowChrome::conversionButtons();
    alert.buttons = {{buttons.at(0), UserInteraction::ButtonRole::Default},
                     {buttons.at(1), UserInteraction::ButtonRole::Cancel}};
    QPointer<NVLItemWindowController> self(this);
    m_editorServices.interaction.showAlert(alert, this, [self, mode](const UserInteraction::AlertAnswer& answer) {
        // Button 0 is the confirming one. Any other answer leaves the mode unchanged, and the
        // guarded pointer covers a window that has gone in the meantime.
        if (self && answer.button == 0) {
            self->setEditingMode(mode);
        }
    });
}

QString NVLItemWindowController::windowSubtitle() const
{
    return ItemWindowChrome::windowSubtitle(m_session->hasUnsavedChanges(), item()->isDraft(),
                                            item()->draftSavedFirstTime());
}

// Gathers in one place everything the command rules depend on. The rules themselves take this
// snapshot and never look at the window, so a new condition needs a field here first.
ItemWindowCommands::State NVLItemWindowController::commandState() const
{
    ItemWindowCommands::State state;
    state.hasUnsavedChanges = m_session->hasUnsavedChanges();
    const nvl::UndoManager* undo = m_session->undoManager();
    state.canUndo = undo->canUndo();
    state.canRedo = undo->canRedo();
    state.undoActionName = undo->undoActionName();
    state.redoActionName = undo->redoActionName();
    state.isDraft = item()->isDraft();
    // There is no separate flag for publication: a valid date of the last publishing stands for
    // it.
    state.wasPublished = item()->dateLastPublished().isValid();
    state.draftSavedFirstTime = item()->draftSavedFirstTime();
    const TextFocus focus = textFocus(commandFocus());
    state.focusEditsText = focus.editsText;
    state.focusIsReadOnly = focus.readOnly;
    state.focusHasSelection = focus.hasSelection;
    state.focusCanPaste = focus.canPaste;
    // Paste Link goes to the focused editor alone, never to the description from another row.
    if (const auto* editor = dynamic_cast<const CommandTarget*>(commandFocus())) {
        state.focusCanPasteLink = editor->validateCommand({QStringLiteral("pasteLink"), 0}).value_or(false);
    }
    state.canFind = findableDescriptionEditor() != nullptr;
    state.richTextAvailable = true;
    state.previewAvailable = bool(m_services.makePreview);
    state.previewVisible = m_previewVisible;
    state.availablePreviewTypes = ItemWindowChrome::availablePreviewTypes(item());
    state.effectivePreviewType = ItemWindowChrome::effectivePreviewType(item());
    // Asks whether the bar was hidden on purpose. isVisible would also be false while the window
    // itself is not on screen yet, and the menu title would come out wrong.
    state.formatBarVisible = m_formatBar && !m_formatBar->isHidden();
    state.constrainingMargins = m_editorView && m_editorView->isConstrainingView();
    // A form without this hook places no limit on changing the format.
    state.canChangeEditingFormat = !m_form.canChangeEditingFormat || m_form.canChangeEditingFormat();
    if (m_form.textSwitchState) {
        state.textSwitch = m_form.textSwitchState();
    }
    state.editingMode = editingMode();
    state.uniqueIDVisible = item()->value(UniqueIDKeyPath).toBool();
    state.transcriptsVisible = item()->value(TranscriptsKeyPath).toBool();
    state.categoriesSheetAvailable = originalItem() && originalItem()->feed();
    state.fullScreen = isFullScreen();
    state.templateSheetAvailable =
        m_services.session.library && m_services.session.library->mainContext() && item()->feed() && !m_previewVisible;
    if (m_form.commands) {
        // The comparison with true also turns an empty answer, meaning the form does not know the
        // command, into false.
        state.canUploadFile = m_form.commands->validateCommand({QStringLiteral("uploadAndInsertFile"), 0}) == true;
    }
    return state;
}

void NVLItemWindowController::validateCommands()
{
    // Nothing can be validated before buildMenus has made the actions.
    if (m_actions.isEmpty()) {
        return;
    }
    // One snapshot serves every action below, so they cannot disagree with each other.
    const ItemWindowCommands::State state = commandState();
    for (const CommandAction& entry : std::as_const(m_actions)) {
        const ItemWindowCommands::Validation validation = ItemWindowCommands::validate(entry.command, state, entry.tag);
        QAction* action = entry.action;
        action->setEnabled(validation.enabled);
        action->setCheckable(validation.checkable);
        // Setting the mark emits toggled but not triggered, and commands hang on triggered alone,
        // so refreshing the marks performs nothing.
        action->setChecked(validation.checked);
        action->setVisible(validation.visible);
        // An empty title means that the command keeps its text; just those with changing titles,
        // such as an Undo that names its action, supply one.
        if (!validation.title.isEmpty()) {
            action->setText(validation.title);
        }
    }
    // The toolbar's buttons: enabled as their commands are; Preview and Margins show their state.
    for (auto it = m_toolbarActions.cbegin(); it != m_toolbarActions.cend(); ++it) {
        it.value()->setEnabled(ItemWindowCommands::validate(it.key(), state).enabled);
    }
    if (QAction* preview = m_toolbarActions.value(Command::TogglePreview)) {
        preview->setChecked(state.previewVisible);
    }
    if (QAction* margins = m_toolbarActions.value(Command::ToggleShowMargins)) {
        margins->setChecked(state.constrainingMargins);
    }
    if (m_toolbarController) {
        m_toolbarController->validateInsertControls();
    }
    // Application commands may belong to the focused control as well as to the window, so they are
    // asked along the whole chain.
    const QList<CommandTarget*> chain = CommandRouting::chain(commandFocus(), this);
    for (QAction* action : std::as_const(m_applicationActions)) {
        action->setEnabled(CommandRouting::validate({action->objectName(), 0}, chain));
    }
}

std::optional<bool> NVLItemWindowController::validateCommand(const CommandID& command) const
{
    const std::optional<Command> known = ItemWindowCommands::commandForIdentifier(command.identifier);
    if (!known) {
        // An empty answer says that the command is not one of this window's, which is different
        // from a known command that is disabled at present.
        return std::nullopt;
    }
    return ItemWindowCommands::validate(*known, commandState(), command.tag).enabled;
}

void NVLItemWindowController::performCommand(const CommandID& command)
{
    const std::optional<Command> known = ItemWindowCommands::commandForIdentifier(command.identifier);
    if (!known) {
        return;
    }
    // Taken once at the start, so that the clipboard commands below reach the control that was in
    // use when the command began.
    QWidget* focus = commandFocus();
    switch (*known) {
    case Command::Save:
        m_questions->save();
        break;
    case Command::RevertToSaved:
        m_questions->revert();
        break;
    case Command::Close:
        performClose();
        break;
    case Command::Undo:
        // A field's pending text goes into the item first, so that Undo takes back what was typed.
        (void)m_session->commitEditing();
        m_session->undoManager()->undo();
        break;
    case Command::Redo:
        m_session->undoManager()->redo();
        break;
    case Command::Cut:
        // Line edits, plain editors and rich editors each have these slots but no common class
        // that declares them, so they are called by name.
        QMetaObject::invokeMethod(focus, "cut");
        break;
    case Command::Copy:
        QMetaObject::invokeMethod(focus, "copy");
        break;
    case Command::Paste:
        QMetaObject::invokeMethod(focus, "paste");
        break;
    case Command::PasteLink:
        if (auto* editor = dynamic_cast<CommandTarget*>(focus)) {
            // The chain holds the focused editor alone, so the command cannot wander on to another
            // control.
            CommandRouting::perform(command, {editor});
        }
        break;
    case Command::SelectAll:
        QMetaObject::invokeMethod(focus, "selectAll");
        break;
    case Command::Find:
        // The description editor may have been exchanged since the bar last searched, so it is
        // handed over again.
        m_findBar->setTextView(findableDescriptionEditor());
        m_findBar->showFindBar();
        break;
    case Command::ToggleDraft:
        ItemValueWrites::toggleDraft(item());
        break;
    case Command::EditCategories:
        showCategoriesSheet();
        break;
    case Command::EditTemplate:
        editTemplate();
        break;
    case Command::UploadAndInsertFile:
        if (m_form.commands) {
            m_form.commands->performCommand(command);
        }
        break;
    case Command::TogglePreview:
        // Uncommitted text goes into the item before the preview shows it.
        if (!m_previewVisible) {
            if (const nvl::Result<void> committed = m_session->commitEditing(); !committed) {
                // A failed commit keeps the form on screen, where the text that could not be
                // stored can still be corrected.
                presentError(committed.error());
                break;
            }
        }
        setPreviewVisible(!m_previewVisible);
        break;
    case Command::ChangePreviewType:
        if (const nvl::Result<void> set =
                m_session->setFeedSetting(QStringLiteral("preferredPreviewType"), command.tag);
            !set) {
            presentError(set.error());
        }
        break;
    case Command::ToggleFormatBar:
        toggleFormatBarVisible();
        break;
    case Command::ToggleShowMargins:
        toggleShowMargins();
        break;
    case Command::ToggleFullScreen:
        // Flips the full-screen bit alone, so a maximized window is maximized again afterwards.
        // The editor view learns of the change in changeEvent.
        setWindowState(windowState() ^ Qt::WindowFullScreen);
        break;
    case Command::ToggleUniqueID:
        ItemValueWrites::toggleUniqueIDRow(item());
        break;
    case Command::ToggleTranscripts:
        ItemValueWrites::toggleTranscriptsRow(item());
        break;
    case Command::ShowDescription:
    case Command::ShowEpisodeSummary:
        if (m_form.commands) {
            m_form.commands->performCommand(command);
        }
        break;
    case Command::ChooseEditingMode:
        // The tag is the wanted mode, which is how one identifier serves all entries of the
        // submenu.
        chooseEditingMode(command.tag);
        break;
    }
    // Follows every known command, including those that failed or changed nothing, so that titles
    // and marks match the outcome.
    validateCommands();
}

void NVLItemWindowController::editTemplate()
{
    LibraryAccess* library = m_services.session.library;
    nvl::ManagedObjectContext* main = library ? library->mainContext() : nullptr;
    NVLFeed* feed = item()->feed();
    // The template is saved through the library's main context, so without that context or a feed
    // there is nothing to open.
    if (!main || !feed) {
        return;
    }
    if (!m_templateSheet) {
        // The window's feed belongs to the session's own context. The sheet works in the main one,
        // so the same feed is looked up there by its object ID.
        auto stored = main->existingObjectWithID(feed->objectID());
        if (!stored) {
            presentError(stored.error());
            return;
        }
        m_templateSheet = new NVLItemEditTemplateController(
            static_cast<NVLFeed*>(*stored), ItemOperations::savingLibrary(*library), m_editorServices, this);
    }
    m_templateSheet->showSheetOnWindow(this, [this](int result) {
        if (result == 1) {
            // The open item starts again from the feed's new defaults.
            item()->populateWithDefaultValues();
            // Runs after the new defaults are in the item. Text still pending in the form's fields
            // would otherwise be committed over them later.
            if (m_form.editing) {
                m_form.editing->discardEditing();
            }
        }
        validateCommands();
    });
}

NVLItemEditTemplateController* NVLItemWindowController::templateSheet() const
{
    return m_templateSheet;
}

void NVLItemWindowController::updateTitle()
{
    setWindowTitle(ItemWindowChrome::windowTitle(item()->title(), windowSubtitle()));
}

void NVLItemWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
    // The initial focus is set at the first showing alone; bringing the window forward again
    // leaves the cursor where it was. The flag also allows saveFrame to store the frame from now
    // on.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (m_form.focusInitialControl) {
            m_form.focusInitialControl();
        }
    }
}

bool NVLItemWindowController::attachEnclosureFromURL(const QUrl& fileURL)
{
    // The title is dealt with before the file is attached, and so also when the attachment is
    // refused.
    ItemValueWrites::titleFromDroppedFile(item(), fileURL);
    // The form's enclosure editor makes it the upload, probes it and reports a refusal itself.
    if (m_form.attachEnclosureFromURL) {
        return m_form.attachEnclosureFromURL(fileURL);
    }
    NVLItemEnclosure* enclosure = item()->enclosure();
    if (!enclosure) {
        return false;
    }
    // Reached just for a form without its own way to attach files, which is why the error is shown
    // from here.
    if (const nvl::Result<void> attached = enclosure->updateEnclosureFromFileURL(fileURL); !attached) {
        presentError(attached.error());
        return false;
    }
    return true;
}

nvl::Result<void> NVLItemWindowController::autosaveItemForAppTermination()
{
    // The frame is stored first and separately, so it is kept even when the autosave fails.
    saveFrame();
    return m_session->autosaveItemForAppTermination();
}

void NVLItemWindowController::performClose()
{
    // Goes through closeEvent with its questions, in contrast to closeWithoutAsking.
    close();
}

// The item is gone: the window goes too, and says so when it held work that is lost with it.
void NVLItemWindowController::itemWasRemovedElsewhere()
{
    if (m_closed) {
        return;
    }
    // Both values are read before closing, as closing ends the session's work on the item.
    const bool unsaved = m_session->hasUnsavedChanges();
    const QString title = m_session->item()->title();
    setDeleteItemOnClose(false);
    // No question is asked: there is no longer an item into which an answer could save the
    // changes.
    closeWithoutAsking();
    if (unsaved) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("itemRemovedElsewhereAlert");
        alert.style = UserInteraction::AlertStyle::Warning;
        alert.message = title.isEmpty() ? tr("The item was removed elsewhere.")
                                        : tr("The item “%1” was removed elsewhere.").arg(title);
        alert.informativeText = tr("Its window closed; the changes made in it were not saved.");
        // Shown without a parent window, because this one has just closed and would take the alert
        // out of sight.
        m_editorServices.interaction.showAlert(alert, nullptr, nullptr);
    }
}

void NVLItemWindowController::closeWithoutAsking()
{
    // Set before close(), since closeEvent reads the flag while that call is still running.
    m_closingConfirmed = true;
    close();
}

void NVLItemWindowController::closeEvent(QCloseEvent* event)
{
    // A closed window can receive a further close event, for example when the application quits.
    // It is accepted without ending the session or emitting didClose a second time.
    if (m_closed) {
        event->accept();
        return;
    }
    // When a question has to be put first, this event is ignored and the window stays. Once the
    // answer allows it, the flow calls closeWithoutAsking, and the second pass gets through here.
    if (!m_closingConfirmed && !m_questions->shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Set before the session and the listeners are told, so that a close they cause in turn ends
    // at the test above.
    m_closed = true;
    saveFrame();
    m_session->windowWillClose();
    Q_EMIT didClose(this, true);
}

void NVLItemWindowController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // State changes can arrive while the window is still being built, before the editor view
    // exists.
    if (event->type() == QEvent::WindowStateChange && m_editorView) {
        const bool fullScreen = isFullScreen();
        // Minimizing and maximizing send the same event, so just a real change of full screen is
        // passed on.
        if (fullScreen != m_wasFullScreen) {
            m_wasFullScreen = fullScreen;
            m_editorView->windowFullScreenChanged(fullScreen);
            validateCommands();
        }
    }
}

bool NVLItemWindowController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        // The episode's file may have been cut again in another program meanwhile.
        m_session->noticeEnclosureFileChange();
        validateCommands();
    }
    // A shortcut typed right behind an edit comes before the context's end of the turn: the edit
    // is settled and the commands validated first, so that Save saves what was just typed.
    if (event->type() == QEvent::ShortcutOverride &&
        (static_cast<QKeyEvent*>(event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        m_session->managedObjectContext()->processPendingChanges();
        validateCommands();
    }
    return QMainWindow::event(event);
}

bool NVLItemWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application, the filter sees the events of every object in the program, so
    // all but two types are let go at once.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool undo = key->matches(QKeySequence::Undo);
    // Keys for other windows pass untouched. The window does not count as its own ancestor, so
    // with no field focused the menu's shortcut works in the usual way.
    if ((!undo && !key->matches(QKeySequence::Redo)) || !widget || !isAncestorOf(widget)) {
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        finishTypingForUndo();
        // Taken as a key press, which comes back here: the field's own undo never runs.
        event->accept();
        return true;
    }
    // The shortcut override was taken earlier, so Qt sends the key as a press and does not run the
    // menu shortcut. The command is therefore started here, once for each press.
    triggerCommand(undo ? Command::Undo : Command::Redo);
    event->accept();
    return true;
}

void NVLItemWindowController::finishTypingForUndo()
{
    // Unfinished typing becomes one finished field edit first, so that one Undo takes it back.
    (void)m_session->commitEditing();
    // The committed edit has to be processed before the validation, or Undo could still be judged
    // by the state before it and be disabled.
    m_session->managedObjectContext()->processPendingChanges();
    validateCommands();
}

void NVLItemWindowController::triggerCommand(Command command)
{
    for (const CommandAction& entry : std::as_const(m_actions)) {
        // Goes through the action and not straight to performCommand, so a disabled command does
        // nothing and the normal route through the focused control is kept.
        if (entry.command == command && entry.action->isEnabled()) {
            entry.action->trigger();
            return;
        }
    }
}

QWidget* NVLItemWindowController::commandFocus() const
{
    // Escape out of a menu leaves the keyboard in the menu bar: the commands still act on the field.
    QWidget* focus = focusWidget();
    // The remembered control steps in just when nothing or the menu bar has the focus, and while
    // it still exists. Otherwise the real focus is returned, which may be null.
    return (!focus || focus == menuBar()) && m_commandFocus ? m_commandFocus.data() : focus;
}

void NVLItemWindowController::followSelectionOf(QWidget* focus)
{
    // One control is followed at a time. Without this, each change of focus would add a connection
    // and fields left long ago would still trigger validation.
    disconnect(m_selectionConnection);
    if (!focus || !isAncestorOf(focus)) {
        return;
    }
    // The three kinds of text control each declare their own selectionChanged signal, hence a
    // separate connection for each.
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        m_selectionConnection =
            connect(line, &QLineEdit::selectionChanged, this, &NVLItemWindowController::validateCommands);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        m_selectionConnection =
            connect(plain, &QPlainTextEdit::selectionChanged, this, &NVLItemWindowController::validateCommands);
    } else if (auto* rich = qobject_cast<QTextEdit*>(focus)) {
        m_selectionConnection =
            connect(rich, &QTextEdit::selectionChanged, this, &NVLItemWindowController::validateCommands);
    }
}

UserInteraction::Alert NVLItemWindowController::alertForQuestion(const ItemWindowQuestion& question)
{
    UserInteraction::Alert alert;
    alert.name = question.name;
    alert.message = question.message;
    alert.informativeText = question.informativeText;
    for (int index = 0; index < question.buttons.size(); ++index) {
        // The buttons keep their order, so the index in the alert's answer also identifies the
        // button in the question.
        alert.buttons.append({question.buttons.at(index), roleOf(question.buttons.at(index), index)});
    }
    alert.checkBoxTitle = question.checkBoxTitle;
    alert.checkBoxName = question.checkBoxTitle.isEmpty() ? QString() : question.name + QStringLiteral("CheckBox");
    alert.checkBoxChecked = question.checkBoxChecked;
    // The question may arrive with the box ticked and its first button already labelled for that.
    // A new question of the same kind supplies the unticked label, and the alert switches between
    // the two.
    if (!question.checkBoxTitle.isEmpty() && !question.firstButtonWhenChecked.isEmpty()) {
        // The alert relabels the first button as the box is ticked and unticked.
        alert.buttons.first().title = ItemWindowQuestion::make(question.kind).buttons.first();
        alert.firstButtonWhenChecked = question.firstButtonWhenChecked;
    }
    return alert;
}

void NVLItemWindowController::ask(const ItemWindowQuestion& question, ItemWindowQuestionFlow::Answer answer)
{
    const UserInteraction::Alert alert = alertForQuestion(question);
    // The answer function is moved into the callback, because the alert may be answered long after
    // this method has returned.
    m_editorServices.interaction.showAlert(alert, this,
                                           [answer = std::move(answer)](const UserInteraction::AlertAnswer& given) {
                                               answer({given.button, given.checkBoxChecked});
                                           });
}

NVLEditItemCategoriesController* NVLItemWindowController::categoriesSheet() const
{
    return m_categoriesSheet;
}

void NVLItemWindowController::showCategoriesSheet()
{
    // A sheet already on screen is not opened twice, and an item without a feed has no categories
    // to edit.
    if ((m_categoriesSheet && m_categoriesSheet->isVisible()) || !originalItem() || !originalItem()->feed()) {
        return;
    }
    // The sheet goes once it ends; each showing reads the library's categories anew.
    m_categoriesSheet =
        new NVLEditItemCategoriesController(originalItem()->feed(), &m_editorServices.interaction, this);
    // What the sheet saves into the library's context shows in the window's copy of the feed.
    connect(m_categoriesSheet->managedObjectContext(), &nvl::ManagedObjectContext::didSave, this,
            [this](const nvl::SaveNotification& notification) {
                m_session->managedObjectContext()->mergeChangesFromContextDidSave(notification);
            });
    // The sheet edits the original feed in a context of its own. The window's copy gets the result
    // through the merge connected above, so the callback has just the commands to refresh.
    m_categoriesSheet->showSheet([this](int) { validateCommands(); });
}

void NVLItemWindowController::presentError(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("itemWindowErrorAlert");
    alert.style = UserInteraction::AlertStyle::Critical;
    alert.message = error.localizedDescription();
    alert.informativeText = error.localizedFailureReason();
    // The callback is empty because nothing waits for the answer: callers go on as soon as the
    // alert has been requested.
    m_editorServices.interaction.showAlert(alert, this, {});
}
