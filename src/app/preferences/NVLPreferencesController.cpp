/*
 * Runs a window that shows one settings pane at a time from a stack, with a row of exclusive
 * toolbar actions as the selector. A click on an action calls its show method, which fetches or
 * creates the pane and passes it to setCurrentViewController, where the switch is decided. That
 * method and closeEvent both ask the current pane to commit its edits first, and a refusal stops
 * the switch or the close. Toolbar actions and panes are matched by identifier string, so a pane's
 * toolbarIdentifier must equal the one its action was given.
 */
#include "app/preferences/NVLPreferencesController.h"

#include "app/preferences/NVLGeneralPreferencesController.h"
#include "app/preferences/NVLPodcastPreferencesController.h"
#include "app/preferences/NVLPublishingPreferencesController.h"
#include "appcore/PreferencesPanes.h"
#include "editors/NVLEditorPreferencesController.h"
#include "widgets/FormWheelFilter.h"
#include "widgets/NVLIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

NVLPreferencesController::NVLPreferencesController(Services services, const EditorServices& editors, QWidget* parent)
    : QMainWindow(parent), m_services(std::move(services)), m_editorServices(editors)
{
    setObjectName(QStringLiteral("preferencesWindow"));
    // Closing only hides the window, so the panes already made and the current selection are still
    // there when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The toolbar stays: no context menu offers to hide it, and its show/hide command is off.
    setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar = new QToolBar(tr("Settings"), this);
    m_toolbar->setObjectName(QStringLiteral("preferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbarActions = new QActionGroup(this);
    // Checking one action unchecks the others, which setCurrentViewController relies on when it
    // restores the old selection.
    m_toolbarActions->setExclusive(true);
    const struct {
        QString identifier;
        QString title;
        QString icon;
        void (NVLPreferencesController::*show)();
    } entries[] = {
        {PreferencesPanes::GeneralIdentifier, tr("General"), QStringLiteral("emblem-system"),
         &NVLPreferencesController::showGeneralPrefs},
        {PreferencesPanes::EditorIdentifier, tr("Editor"), QStringLiteral("format-text-bold"),
         &NVLPreferencesController::showEditorPrefs},
        {PreferencesPanes::PodcastsIdentifier, tr("Podcasts"), QStringLiteral("SidebarPodcastTemplate"),
         &NVLPreferencesController::showPodcastPrefs},
        {PreferencesPanes::PublishingIdentifier, tr("Publishing"), QStringLiteral("document-send"),
         &NVLPreferencesController::showPublishingPrefs},
    };
    for (const auto& entry : entries) {
        QAction* action = m_toolbar->addAction(NVLIcons::icon(entry.icon), entry.title);
        // The object name is the key toolbarAction searches by.
        action->setObjectName(entry.identifier);
        action->setCheckable(true);
        m_toolbarActions->addAction(action);
        // The connection is to triggered, not toggled: setChecked called from code emits no
        // triggered, so correcting the selection does not start another switch.
        connect(action, &QAction::triggered, this, entry.show);
    }
    m_panes = new QStackedWidget(this);
    m_panes->setObjectName(QStringLiteral("preferencesPanes"));
    setCentralWidget(m_panes);
    // Escape without modifiers closes the window, as the close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // The height of 0 is a placeholder; fitToPane sets the real one once the first pane is shown.
    // The width set here acts as a floor, since fitToPane does not go below the current width.
    resize(fontMetrics().averageCharWidth() * 90, 0);
    // Every pane, made when first shown, takes the wheel on a pop-up only with the focus.
    FormWheelFilter::install(this);
    // The first pane has to be in place before the window is centred, because the position below
    // is worked out from the window's size.
    showGeneralPrefs();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // For a free area of 1920 by 1040 at the origin and a window of 700 by 400, the centres
        // are (959, 519) and (349, 199), so the window moves to (610, 320).
        move(screen->availableGeometry().center() - rect().center());
    }
}

NVLPreferencesController::~NVLPreferencesController() = default;

NVLPreferencesViewController* NVLPreferencesController::adopt(NVLPreferencesViewController* pane)
{
    // The panes are created without a parent; adding one to the stack makes the stack its owner,
    // so it is destroyed with the window.
    m_panes->addWidget(pane);
    return pane;
}

NVLGeneralPreferencesController* NVLPreferencesController::generalController()
{
    // The QPointer turns null if the pane is ever destroyed, and the next access then builds a new
    // one. The other three accessors work the same way.
    if (!m_general) {
        m_general = new NVLGeneralPreferencesController(m_services, m_editorServices);
        adopt(m_general);
    }
    return m_general;
}

NVLEditorPreferencesController* NVLPreferencesController::editorController()
{
    if (!m_editor) {
        m_editor = new NVLEditorPreferencesController(m_editorServices);
        adopt(m_editor);
    }
    return m_editor;
}

NVLPodcastPreferencesController* NVLPreferencesController::podcastsController()
{
    if (!m_podcasts) {
        m_podcasts = new NVLPodcastPreferencesController(m_editorServices.defaults);
        adopt(m_podcasts);
    }
    return m_podcasts;
}

NVLPublishingPreferencesController* NVLPreferencesController::publishingController()
{
    if (!m_publishing) {
        m_publishing = new NVLPublishingPreferencesController(m_services.libraryManager, m_editorServices.defaults);
        adopt(m_publishing);
    }
    return m_publishing;
}

// Compares the identifier with each action's object name and returns null when none matches.
QAction* NVLPreferencesController::toolbarAction(const QString& identifier) const
{
    for (QAction* action : m_toolbarActions->actions()) {
        if (action->objectName() == identifier) {
            return action;
        }
    }
    return nullptr;
}

void NVLPreferencesController::setCurrentViewController(NVLPreferencesViewController* pane)
{
    // Also covers a click on the item already selected: nothing is switched, and the current
    // pane's action is checked again so that the toolbar agrees with the stack.
    if (!pane || pane == m_current) {
        if (m_current) {
            toolbarAction(m_current->toolbarIdentifier())->setChecked(true);
        }
        return;
    }
    // The commit comes before anything changes, so a refusal leaves the old pane shown and
    // m_current as it was. With Editor current, a click on Podcasts has already checked Podcasts;
    // checking Editor again unchecks it through the exclusive group.
    if (m_current && !m_current->commitEditing()) {
        // The click on another item is undone.
        toolbarAction(m_current->toolbarIdentifier())->setChecked(true);
        return;
    }
    m_panes->setCurrentWidget(pane);
    // The window takes the shown pane's height: hidden panes ask for no room.
    for (int i = 0; i < m_panes->count(); ++i) {
        // A stack's size hint is the largest of its pages' hints, but an Ignored policy counts as
        // zero. With panes 300 and 420 high, showing the first gives 300 and not 420.
        const QSizePolicy::Policy policy = m_panes->widget(i) == pane ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        m_panes->widget(i)->setSizePolicy(policy, policy);
    }
    m_panes->updateGeometry();
    fitToPane();
    if (QAction* action = toolbarAction(pane->toolbarIdentifier())) {
        action->setChecked(true);
    }
    m_current = pane;
    setWindowTitle(PreferencesPanes::windowTitle(pane->title()));
    // The keyboard starts at the pane's first control.
    if (!pane->isAncestorOf(focusWidget())) {
        if (QWidget* first = pane->nextInFocusChain(); first && pane->isAncestorOf(first)) {
            first->setFocus(Qt::TabFocusReason);
        }
    }
}

void NVLPreferencesController::fitToPane()
{
    const auto fit = [this] {
        // Drops the layout's cached sizes, so that sizeHint below is worked out for the pane now
        // shown.
        layout()->invalidate();
        // The width only grows and the height follows the hint both ways. A window 700 wide with a
        // hint of 640 by 420 becomes 700 by 420; a hint of 760 by 300 then makes it 760 by 300.
        resize(std::max(width(), sizeHint().width()), sizeHint().height());
    };
    fit();
    // Once the new pane's layout has settled too.
    QTimer::singleShot(0, this, fit);
}

void NVLPreferencesController::showGeneralPrefs()
{
    setCurrentViewController(generalController());
}

void NVLPreferencesController::showEditorPrefs()
{
    setCurrentViewController(editorController());
}

void NVLPreferencesController::showPodcastPrefs()
{
    setCurrentViewController(podcastsController());
}

void NVLPreferencesController::showPublishingPrefs()
{
    setCurrentViewController(publishingController());
}

// Leaves the selected pane alone. For a window that is already visible show() does nothing, so
// raising and activating are what bring it forward.
void NVLPreferencesController::showWindow()
{
    show();
    raise();
    activateWindow();
}

// The Escape shortcut calls close() and so passes through here as well, under the same commit rule
// as the close button.
void NVLPreferencesController::closeEvent(QCloseEvent* event)
{
    // An edit the pane cannot take yet keeps the window open, so nothing typed is lost.
    if (m_current && !m_current->commitEditing()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
