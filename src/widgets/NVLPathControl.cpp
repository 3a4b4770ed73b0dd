/*
 * Turns a local file URL into a row of buttons, one per path component, and offers the same
 * components in a menu. A new URL or placeholder leads to rebuild, which recreates the row from
 * m_components; fitComponents then hides top folders until the rest fits, and does so again at
 * each resize. Clicks on buttons and menu items both go through activate to the replaceable reveal
 * handler. For drags, the delegate's answer on entry is held in m_acceptingDrag, which the move
 * and drop handlers rely on.
 */
#include "widgets/NVLPathControl.h"

#include "platform/system/FileManagerReveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace {

// The reveal object is built on the first call and shared by all path controls after that.
void revealInFileManager(const QUrl& url)
{
    static const nvl::FileManagerReveal reveal([](const QUrl& folder) { QDesktopServices::openUrl(folder); });
    reveal.reveal({url});
}

} // namespace

NVLPathControl::NVLPathControl(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout), m_pathLayout(new QHBoxLayout(this)),
      m_menuButton(new QToolButton(this)), m_menu(new QMenu(this)), m_strip(new QWidget(this))
{
    // The path takes the room there is; what does not fit is left out from the top folder down.
    m_strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // m_layout was made without a parent; this call hands it to the strip, which owns it from here
    // on.
    m_strip->setLayout(m_layout);
    m_pathLayout->setContentsMargins(0, 0, 0, 0);
    m_pathLayout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // With stretch 1 the strip gets all the width the menu button leaves, and fitComponents
    // measures the path against that width.
    m_pathLayout->addWidget(m_strip, 1);
    m_menuButton->setObjectName(QStringLiteral("pathMenuButton"));
    m_menuButton->setArrowType(Qt::DownArrow);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFocusPolicy(Qt::TabFocus);
    m_menuButton->setAccessibleName(tr("Path Menu"));
    m_menuButton->setToolTip(tr("Commands for this file"));
    m_pathLayout->addWidget(m_menuButton);
    connect(m_menuButton, &QToolButton::clicked, this, &NVLPathControl::popUpMenu);
    m_menu->setObjectName(QStringLiteral("pathMenu"));
    m_reveal = revealInFileManager;
    setAccessibleName(tr("Path"));
    // m_url is still empty here, so this gives the new control its placeholder label.
    rebuild();
}

void NVLPathControl::setURL(const QUrl& url)
{
    // Setting the same URL again keeps the existing buttons, and with them the keyboard focus one
    // of them may have.
    if (url == m_url) {
        return;
    }
    m_url = url;
    rebuild();
}

void NVLPathControl::setPlaceholderText(const QString& text)
{
    m_placeholder = text;
    rebuild();
}

// With the home folder /home/u, the path /home/u/Music/a.mp3 gives /home/u, /home/u/Music and the
// file, while /srv/a.mp3 gives /, /srv and the file. An empty or relative path gives an empty
// list.
QList<QUrl> NVLPathControl::componentsOfPath(const QString& path, const QString& homePath)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || !clean.startsWith(QLatin1Char('/'))) {
        return {};
    }
    const QString home = QDir::cleanPath(homePath);
    QString base = QStringLiteral("/");
    QString rest = clean.mid(1);
    // The slash added to home keeps a sibling such as /home/u2 from counting as inside /home/u.
    // When the path is the home folder itself, rest becomes empty and home is the only component.
    if (!home.isEmpty() && home != QLatin1String("/") && (clean == home || clean.startsWith(home + QLatin1Char('/')))) {
        base = home;
        rest = clean.mid(home.size() + 1);
    }
    QList<QUrl> components{QUrl::fromLocalFile(base)};
    QString current = base;
    for (const QString& part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Only the root base ends in a slash already; adding another would give //srv instead of
        // /srv.
        current = current.endsWith(QLatin1Char('/')) ? current + part : current + QLatin1Char('/') + part;
        components.append(QUrl::fromLocalFile(current));
    }
    return components;
}

void NVLPathControl::rebuild()
{
    // A layout does not own the widgets placed in it, so each widget is deleted along with its
    // item. The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The list holds plain pointers to the widgets just deleted, so it must be emptied before
    // fitComponents can run again.
    m_componentWidgets.clear();
    // A URL that is empty, not local or without an absolute path leaves no components, and the
    // placeholder is shown instead.
    m_components = m_url.isLocalFile() ? componentsOfPath(m_url.toLocalFile(), QDir::homePath()) : QList<QUrl>{};
    if (m_components.isEmpty()) {
        auto* placeholder = new QLabel(m_placeholder, m_strip);
        placeholder->setEnabled(false);
        m_layout->addWidget(placeholder);
        m_layout->addStretch(1);
        setToolTip({});
        return;
    }
    static const QFileIconProvider icons;
    for (qsizetype index = 0; index < m_components.size(); ++index) {
        const QUrl component = m_components.at(index);
        QWidget* separatorWidget = nullptr;
        if (index > 0) {
            auto* separator = new QLabel(QStringLiteral("›"), m_strip);
            separatorWidget = separator;
            separator->setEnabled(false);
            separator->setContentsMargins(2, 0, 2, 0);
            m_layout->addWidget(separator);
        }
        auto* button = new QToolButton(m_strip);
        m_componentWidgets.append({separatorWidget, button});
        const QFileInfo info(component.toLocalFile());
        // The root has no file name, so its whole path, /, becomes the label.
        const QString name = info.fileName().isEmpty() ? component.toLocalFile() : info.fileName();
        button->setText(name);
        // A path that does not exist has no icon of its own, so its position decides: the last
        // component is drawn as a file, those before it as folders.
        button->setIcon(info.exists() ? icons.icon(info)
                                      : icons.icon(index + 1 < m_components.size() ? QFileIconProvider::Folder
                                                                                   : QFileIconProvider::File));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setToolTip(tr("Show “%1” in the file manager").arg(component.toLocalFile()));
        button->setAccessibleName(name);
        // The URL is captured by value, so the button keeps its own component independently of
        // m_components.
        connect(button, &QToolButton::clicked, this, [this, component] { activate(component); });
        m_layout->addWidget(button);
    }
    m_layout->addStretch(1);
    setToolTip(m_url.toLocalFile());
    fitComponents();
}

// Asks for room for the menu button and the last component, the latter capped at 160: a file
// button that wants 300 counts as 160, one that wants 90 as 90. The folders are left out because
// fitComponents can hide them, and the placeholder adds no width.
QSize NVLPathControl::minimumSizeHint() const
{
    const QSize button = m_menuButton->sizeHint();
    const QWidget* file = m_componentWidgets.isEmpty() ? nullptr : m_componentWidgets.last().second;
    return {button.width() + std::min(file ? file->sizeHint().width() : 0, 160),
            std::max(button.height(), file ? file->sizeHint().height() : 0)};
}

void NVLPathControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitComponents();
}

// Starts from the width of the whole path and takes off hidden components from the top. With
// widths of 60, 80 and 100 (separators included) and room for 200, the sum of 240 is too wide;
// hiding the first leaves 180, which fits. From then on nothing more is hidden, so the visible
// components run unbroken to the file.
void NVLPathControl::fitComponents()
{
    const int room = m_strip->width();
    int needed = 0;
    for (const auto& [separator, button] : std::as_const(m_componentWidgets)) {
        needed += button->sizeHint().width() + (separator ? separator->sizeHint().width() : 0);
    }
    for (qsizetype index = 0; index < m_componentWidgets.size(); ++index) {
        const auto& [separator, button] = m_componentWidgets.at(index);
        const bool last = index + 1 == m_componentWidgets.size();
        const bool show = last || needed <= room;
        if (!show) {
            needed -= button->sizeHint().width() + (separator ? separator->sizeHint().width() : 0);
        }
        button->setVisible(show);
        // The loop has already settled the previous button's visibility. isVisibleTo tells whether
        // it would show along with this control; isVisible would be false for every button until
        // the control itself is on screen, and all separators would be hidden.
        if (separator) {
            // The first component shown has no separator before it.
            separator->setVisible(show && index > 0 && m_componentWidgets.at(index - 1).second->isVisibleTo(this));
        }
    }
}

// An empty reveal handler turns clicks into no-ops.
void NVLPathControl::activate(const QUrl& component)
{
    if (m_reveal) {
        m_reveal(component);
    }
}

// The delegate is kept as a plain pointer and is not owned, so whoever sets it must pass null here
// before destroying it. Null also turns off drops.
void NVLPathControl::setDelegate(NVLPathControlDelegate* delegate)
{
    m_delegate = delegate;
    setAcceptDrops(delegate != nullptr);
}

// Replaces only the actions listed in m_pathActions. Items the delegate added stay in the kept
// menu, and the new path items are appended below them.
void NVLPathControl::prepareMenu()
{
    for (QAction* action : std::as_const(m_pathActions)) {
        // Taken out of the menu at once, because deleteLater destroys the action only later, from
        // the event loop, and until then the old item would stand beside its replacement.
        m_menu->removeAction(action);
        action->deleteLater();
    }
    m_pathActions.clear();
    // The file first, then its folders upwards.
    static const QFileIconProvider icons;
    for (qsizetype index = m_components.size() - 1; index >= 0; --index) {
        const QUrl component = m_components.at(index);
        const QFileInfo info(component.toLocalFile());
        auto* action = new QAction(info.fileName().isEmpty() ? component.toLocalFile() : info.fileName(), m_menu);
        if (info.exists()) {
            action->setIcon(icons.icon(info));
        }
        action->setToolTip(component.toLocalFile());
        connect(action, &QAction::triggered, this, [this, component] { activate(component); });
        m_menu->addAction(action);
        m_pathActions.append(action);
    }
    if (m_delegate) {
        m_delegate->pathControlWillPopUpMenu(this, m_menu);
    }
}

void NVLPathControl::popUpMenu()
{
    prepareMenu();
    // With no file set and nothing added by the delegate there is no menu to open.
    if (m_menu->isEmpty()) {
        return;
    }
    m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
}

// Emits only on a real change, so a second refusal or a leave after a refusal stays silent. The
// flag is set first, so that listeners reading isAcceptingDrag see the new state.
void NVLPathControl::setAcceptingDrag(bool accepting)
{
    if (m_acceptingDrag != accepting) {
        m_acceptingDrag = accepting;
        Q_EMIT dragAcceptanceChanged(accepting);
    }
}

// Asks the delegate once per entry; dragMoveEvent repeats the stored answer without asking again.
void NVLPathControl::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_delegate && m_delegate->pathControlValidateDrop(this, event->mimeData())) {
        // Copy is set whatever the source proposed, since a move would entitle the source to
        // remove its original.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setAcceptingDrag(true);
        return;
    }
    event->ignore();
    setAcceptingDrag(false);
}

void NVLPathControl::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_acceptingDrag) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void NVLPathControl::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    setAcceptingDrag(false);
}

void NVLPathControl::dropEvent(QDropEvent* event)
{
    // Reads m_acceptingDrag before the next line clears it, so the delegate gets a drop only if it
    // accepted the drag on entry.
    const bool taken = m_delegate && m_acceptingDrag && m_delegate->pathControlAcceptDrop(this, event->mimeData());
    // Qt sends no leave event after a drop, so without this the flag would stay set and listeners
    // would not hear that the drag is over.
    setAcceptingDrag(false);
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
