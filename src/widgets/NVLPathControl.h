#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class NVLPathControl;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMimeData;
class QToolButton;

// Who adds commands to a path widget's menu and decides what a file dragged onto it means (the
// uploaded-enclosure editor and the transcripts' file cells). Every answer has a default: no
// commands added and no drop taken.
class NVLPathControlDelegate {
public:
    virtual ~NVLPathControlDelegate() = default;
    // The menu is about to open; the path's items are already in it, below whatever the delegate
    // added at an earlier opening (the menu is kept, so the delegate adds its commands once).
    virtual void pathControlWillPopUpMenu(NVLPathControl* control, QMenu* menu)
    {
        Q_UNUSED(control);
        Q_UNUSED(menu);
    }
    // Whether the drag may be dropped; asked while it enters and moves over the widget.
    virtual bool pathControlValidateDrop(NVLPathControl* control, const QMimeData* data)
    {
        Q_UNUSED(control);
        Q_UNUSED(data);
        return false;
    }
    // The drop itself; the answer is its success.
    virtual bool pathControlAcceptDrop(NVLPathControl* control, const QMimeData* data)
    {
        Q_UNUSED(control);
        Q_UNUSED(data);
        return false;
    }
};

// Shows a local file's path as its components (the folders from the home folder or the root down
// to the file, each with its icon); clicking a component shows that folder or file in the file
// manager, selected in its own folder. Keyboard: each component is a button in the tab order.
// Shows a placeholder while no file is set. A menu button at its end opens the path's menu (the
// file and its folders, each shown in the file manager when chosen) with the delegate's commands
// above it; with a delegate it also takes drops the delegate accepts.
class NVLPathControl final : public QWidget {
    Q_OBJECT

public:
    using Reveal = std::function<void(const QUrl&)>;

    explicit NVLPathControl(QWidget* parent = nullptr);

    QUrl url() const { return m_url; }
    void setURL(const QUrl& url);
    void setPlaceholderText(const QString& text);
    // What a click does with the component's URL; by default the desktop's file manager shows it
    // (the folder opens when no file manager answers).
    void setRevealHandler(Reveal reveal) { m_reveal = std::move(reveal); }
    // The URLs of the components shown, from the top folder down to the file.
    QList<QUrl> componentURLs() const { return m_components; }

    // The components of a local file's path: below the home folder when it lies there (the home
    // folder first), else from the root.
    static QList<QUrl> componentsOfPath(const QString& path, const QString& homePath);

    NVLPathControlDelegate* delegate() const { return m_delegate; }
    // Drops are taken only with a delegate.
    void setDelegate(NVLPathControlDelegate* delegate);
    // The kept menu: the delegate's commands, then the path's items (rebuilt at every opening).
    QMenu* menu() const { return m_menu; }
    QToolButton* menuButton() const { return m_menuButton; }
    // Fills the menu as for an opening (the delegate is asked) without showing it.
    void prepareMenu();
    // Opens the menu below the menu button.
    void popUpMenu();
    // A drag the delegate accepts is over the widget.
    bool isAcceptingDrag() const { return m_acceptingDrag; }
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A drag the delegate accepts came over the widget (true) or left it, dropped or not (false);
    // the enclosing drop box shows its highlight meanwhile.
    void dragAcceptanceChanged(bool accepting);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    // Hides the top folders, from the top down, while the path does not fit; the file always shows.
    void fitComponents();
    void activate(const QUrl& component);
    void setAcceptingDrag(bool accepting);

    QUrl m_url;
    QString m_placeholder;
    QList<QUrl> m_components;
    QHBoxLayout* m_layout;
    QHBoxLayout* m_pathLayout;
    QToolButton* m_menuButton;
    QMenu* m_menu;
    QList<QAction*> m_pathActions;
    QWidget* m_strip;
    // Per component: its separator (none for the first) and its button.
    QList<std::pair<QWidget*, QWidget*>> m_componentWidgets;
    NVLPathControlDelegate* m_delegate = nullptr;
    bool m_acceptingDrag = false;
    Reveal m_reveal;
};
