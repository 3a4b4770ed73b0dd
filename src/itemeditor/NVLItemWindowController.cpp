#include "itemeditor/NVLItemWindowController.h"

#include "appcore/LibraryWindowRestoration.h"
#include "appcore/UserInteraction.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemFormEditing.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/WindowExtensions.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

namespace {

using ItemWindowCommands::Command;

// A text control the Edit menu's clipboard commands reach.
struct TextFocus {
    bool editsText = false;
    bool readOnly = false;
    bool hasSelection = false;
};

TextFocus textFocus(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return {true, line->isReadOnly(), line->hasSelectedText()};
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return {true, plain->isReadOnly(), plain->textCursor().hasSelection()};
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
        return {true, rich->isReadOnly(), rich->textCursor().hasSelection()};
    }
    return {};
}

UserInteraction::ButtonRole roleOf(const QString& title, int index)
{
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

NVLItemWindowController::NVLItemWindowController(NVLFeedItem* item, const Services& services, QWidget* parent)
    : QMainWindow(parent), m_services(services)
{
    Q_ASSERT(m_services.interaction && m_services.userDefaults);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("itemWindow"));
    m_session = std::make_unique<ItemEditingSession>(item, m_services.session, this);

    ItemWindowQuestionFlow::Host host;
    host.ask = [this](const ItemWindowQuestion& question, ItemWindowQuestionFlow::Answer answer) {
        ask(question, std::move(answer));
    };
    host.presentError = [this](const nvl::Error& error) { presentError(error); };
    host.close = [this] { closeWithoutAsking(); };
    host.closeCancelled = [this] { Q_EMIT didClose(this, false); };
    host.confirmsSavingDraft = [this] {
        return m_services.userDefaults->boolForKey(ItemWindowDefaults::ConfirmBeforeSavingDraftKey);
    };
    m_questions = std::make_unique<ItemWindowQuestionFlow>(*m_session, std::move(host));

    // The autosave file is read before the form shows the item.
    m_session->load();
    m_form = createItemEditForm(m_session->managedObjectContext(), m_session->item(), *m_services.session.clock, this);
    m_session->setForm(m_form.editing);
    if (m_form.onTextDidChange) {
        m_form.onTextDidChange([this] { m_session->formTextDidChange(); });
    }
    if (m_form.onSuspendAutosave) {
        m_form.onSuspendAutosave([this](bool suspended) { m_session->setAutosaveSuspended(suspended); });
    }
    setCentralWidget(m_form.widget);
    buildMenus();

    connect(m_session.get(), &ItemEditingSession::hasUnsavedChangesChanged, this, [this](bool unsaved) {
        setWindowModified(unsaved);
        validateCommands();
    });
    connect(m_session->undoManager(), &nvl::UndoManager::didCloseUndoGroup, this,
            &NVLItemWindowController::validateCommands);
    connect(m_session->undoManager(), &nvl::UndoManager::didUndo, this, &NVLItemWindowController::validateCommands);
    connect(m_session->undoManager(), &nvl::UndoManager::didRedo, this, &NVLItemWindowController::validateCommands);
    connect(qApp, &QApplication::focusChanged, this, &NVLItemWindowController::validateCommands);
    // Strict podcast validation changes what counts as an error.
    connect(m_services.userDefaults, &nvl::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("NVLPodcastsUseStrictValidation")) {
            m_session->item()->validate();
        }
    });
    m_titleObservation = m_session->managedObjectContext()->observe(m_session->item(), QStringLiteral("title"),
                                                                    [this] { updateTitle(); });
    m_draftObservation = m_session->managedObjectContext()->observe(m_session->item(), QStringLiteral("isDraft"),
                                                                    [this] { validateCommands(); });
    updateTitle();
    setWindowModified(m_session->hasUnsavedChanges());
    restoreFrame();
    validateCommands();
}

NVLItemWindowController::~NVLItemWindowController()
{
    m_titleObservation.reset();
    m_draftObservation.reset();
    m_session->setForm(nullptr);
    // The form goes while the session lives: its focused field hands the focus back as it goes,
    // and the window then validates its commands against the session.
    disconnect(qApp, &QApplication::focusChanged, this, &NVLItemWindowController::validateCommands);
    delete m_form.widget;
    m_form.widget = nullptr;
}

QVariantMap NVLItemWindowController::defaultPreferences()
{
    // The window's own keys and the description editor's twenty.
    QVariantMap defaults = ItemWindowDefaults::windowPreferences();
    defaults.insert(ItemDescriptionDefaults::defaultPreferences());
    return defaults;
}

QSize NVLItemWindowController::defaultContentSize(const QRect& screen)
{
    const QSize wanted(720, 760);
    return wanted.boundedTo(screen.size() * 9 / 10);
}

std::optional<QSize> NVLItemWindowController::defaultSizeFromText(const QString& text, const QList<QRect>& screens)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{?\s*(\d+(?:\.\d+)?)\s*[, ]\s*(\d+(?:\.\d+)?)\s*\}?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QSize size(qRound(match.captured(1).toDouble()), qRound(match.captured(2).toDouble()));
    if (size.width() < 200 || size.height() < 150) {
        return std::nullopt;
    }
    // A size no screen can show is none.
    for (const QRect& screen : screens) {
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
        screens.append(screen->availableGeometry());
    }
    return screens;
}

void NVLItemWindowController::restoreFrame()
{
    const QList<QRect> screens = screenGeometries();
    const QString identifier = item()->identifier();
    if (!identifier.isEmpty()) {
        const QString stored = m_services.userDefaults->stringForKey(ItemWindowDefaults::frameKey(identifier));
        if (const std::optional<QRect> frame = LibraryWindowRestoration::restorableFrame(stored, screens)) {
            setGeometry(*frame);
            return;
        }
    }
    const QRect screen = screens.isEmpty() ? QRect(0, 0, 1280, 800) : screens.first();
    const QString sizeText = m_services.userDefaults->stringForKey(ItemWindowDefaults::DefaultSizeKey);
    const QSize size = defaultSizeFromText(sizeText, screens).value_or(defaultContentSize(screen));
    // A window opened for the first time stands in the middle of the screen.
    setGeometry(QRect(screen.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

void NVLItemWindowController::saveFrame() const
{
    const QString identifier = item()->identifier();
    if (identifier.isEmpty() || !m_shownOnce) {
        return;
    }
    m_services.userDefaults->setValue(ItemWindowDefaults::frameKey(identifier),
                                      LibraryWindowRestoration::frameString(geometry()));
}

void NVLItemWindowController::buildMenus()
{
    QHash<QString, QMenu*> menus;
    for (const ItemWindowCommands::Menu& menu : ItemWindowCommands::menuBarMenus()) {
        QMenu* added = menuBar()->addMenu(menu.title);
        added->setObjectName(menu.name.toLower() + QStringLiteral("Menu"));
        menus.insert(menu.name, added);
    }
    for (const ItemWindowCommands::Description& entry : ItemWindowCommands::commandTable()) {
        auto* action = new QAction(entry.title, this);
        action->setObjectName(entry.identifier);
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(entry.shortcut, QKeySequence::PortableText));
        }
        const CommandID id{entry.identifier, 0};
        connect(action, &QAction::triggered, this,
                [this, id] { CommandRouting::perform(id, CommandRouting::chain(focusWidget(), this)); });
        menus.value(entry.menu)->addAction(action);
        if (entry.command == Command::Close || entry.command == Command::Redo) {
            menus.value(entry.menu)->addSeparator();
        }
        m_actions.insert(entry.command, action);
    }
    if (m_services.quit) {
        QMenu* file = menus.value(QStringLiteral("File"));
        file->addSeparator();
        QAction* quit = file->addAction(tr("Quit Nivolo"));
        quit->setObjectName(QStringLiteral("terminate"));
        quit->setShortcut(QKeySequence::Quit);
        connect(quit, &QAction::triggered, this, [this] { m_services.quit(); });
    }
}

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
    const TextFocus focus = textFocus(focusWidget());
    state.focusEditsText = focus.editsText;
    state.focusIsReadOnly = focus.readOnly;
    state.focusHasSelection = focus.hasSelection;
    return state;
}

void NVLItemWindowController::validateCommands()
{
    if (m_actions.isEmpty()) {
        return;
    }
    const ItemWindowCommands::State state = commandState();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const ItemWindowCommands::Validation validation = ItemWindowCommands::validate(it.key(), state);
        QAction* action = it.value();
        action->setEnabled(validation.enabled);
        action->setCheckable(validation.checkable);
        action->setChecked(validation.checked);
        if (!validation.title.isEmpty()) {
            action->setText(validation.title);
        }
    }
}

std::optional<bool> NVLItemWindowController::validateCommand(const CommandID& command) const
{
    const std::optional<Command> known = ItemWindowCommands::commandForIdentifier(command.identifier);
    if (!known) {
        return std::nullopt;
    }
    return ItemWindowCommands::validate(*known, commandState()).enabled;
}

void NVLItemWindowController::performCommand(const CommandID& command)
{
    const std::optional<Command> known = ItemWindowCommands::commandForIdentifier(command.identifier);
    if (!known) {
        return;
    }
    QWidget* focus = focusWidget();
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
        QMetaObject::invokeMethod(focus, "cut");
        break;
    case Command::Copy:
        QMetaObject::invokeMethod(focus, "copy");
        break;
    case Command::Paste:
        QMetaObject::invokeMethod(focus, "paste");
        break;
    case Command::SelectAll:
        QMetaObject::invokeMethod(focus, "selectAll");
        break;
    case Command::ToggleDraft:
        item()->setIsDraft(!item()->isDraft());
        break;
    }
    validateCommands();
}

void NVLItemWindowController::updateTitle()
{
    const QString title = item()->title();
    setWindowTitle((title.isEmpty() ? tr("Untitled") : title) + QStringLiteral("[*]"));
}

void NVLItemWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (m_form.focusInitialControl) {
            m_form.focusInitialControl();
        }
    }
}

void NVLItemWindowController::attachEnclosureFromURL(const QUrl& fileURL)
{
    if (item()->title().isEmpty()) {
        item()->setTitle(QFileInfo(fileURL.toLocalFile()).completeBaseName());
    }
    // The enclosure rows are not shown yet: the file goes straight into the item's enclosure.
    if (NVLItemEnclosure* enclosure = item()->enclosure()) {
        if (const nvl::Result<void> attached = enclosure->updateEnclosureFromFileURL(fileURL); !attached) {
            presentError(attached.error());
        }
    }
}

nvl::Result<void> NVLItemWindowController::autosaveItemForAppTermination()
{
    saveFrame();
    return m_session->autosaveItemForAppTermination();
}

void NVLItemWindowController::performClose()
{
    close();
}

void NVLItemWindowController::closeWithoutAsking()
{
    m_closingConfirmed = true;
    close();
}

void NVLItemWindowController::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!m_closingConfirmed && !m_questions->shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    m_closed = true;
    saveFrame();
    m_session->windowWillClose();
    Q_EMIT didClose(this, true);
}

bool NVLItemWindowController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        validateCommands();
    }
    return QMainWindow::event(event);
}

UserInteraction::Alert NVLItemWindowController::alertForQuestion(const ItemWindowQuestion& question)
{
    UserInteraction::Alert alert;
    alert.name = question.name;
    alert.message = question.message;
    alert.informativeText = question.informativeText;
    for (int index = 0; index < question.buttons.size(); ++index) {
        alert.buttons.append({question.buttons.at(index), roleOf(question.buttons.at(index), index)});
    }
    alert.checkBoxTitle = question.checkBoxTitle;
    alert.checkBoxName = question.checkBoxTitle.isEmpty() ? QString() : question.name + QStringLiteral("CheckBox");
    alert.checkBoxChecked = question.checkBoxChecked;
    return alert;
}

void NVLItemWindowController::ask(const ItemWindowQuestion& question, ItemWindowQuestionFlow::Answer answer)
{
    const UserInteraction::Alert alert = alertForQuestion(question);
    m_services.interaction->showAlert(alert, this,
                                      [answer = std::move(answer)](const UserInteraction::AlertAnswer& given) {
                                          answer({given.button, given.checkBoxChecked});
                                      });
    if (question.checkBoxTitle.isEmpty()) {
        return;
    }
    // The first button says what it does: save as a draft while the box is ticked.
    if (auto* box = findChild<QMessageBox*>(question.name, Qt::FindDirectChildrenOnly); box && box->checkBox()) {
        const QList<QAbstractButton*> buttons = box->buttons();
        QAbstractButton* first = nullptr;
        for (QAbstractButton* button : buttons) {
            if (button->text() == question.buttons.first()) {
                first = button;
            }
        }
        const QString unchecked = ItemWindowQuestion::make(question.kind).buttons.first();
        const QString checked = question.firstButtonWhenChecked;
        if (first) {
            connect(box->checkBox(), &QCheckBox::toggled, first,
                    [first, checked, unchecked](bool on) { first->setText(on ? checked : unchecked); });
        }
    }
}

void NVLItemWindowController::presentError(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("itemWindowErrorAlert");
    alert.style = UserInteraction::AlertStyle::Critical;
    alert.message = error.localizedDescription();
    alert.informativeText = error.localizedFailureReason();
    m_services.interaction->showAlert(alert, this, {});
}
