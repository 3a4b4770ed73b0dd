#pragma once

#include "editorscore/InsertMenuEntries.h"

#include <QObject>
#include <QPointer>
#include <QToolButton>

class CommandTarget;
class QMenu;

namespace nvl {
class UserDefaults;
}

// The Insert Link and Insert Image controls of the item window's toolbar: a click opens the
// editor's sheet, the arrow a menu of the recent links (images), rebuilt each time it opens, so
// that what any window inserted shows in every window. Entries go to the focused description
// editor; one chosen with Shift held inserts the address form (a link without text). The toolbar
// takes view() as its item's widget; the control validates itself when the focus moves, and
// validate() may be called whenever the toolbar revalidates its items.
class NVLInsertTagToolbarViewController : public QObject {
    Q_OBJECT

public:
    enum class Kind { Link, Image };

    ~NVLInsertTagToolbarViewController() override;

    Kind kind() const { return m_kind; }
    QToolButton* view() const { return m_view; }
    QMenu* recentsMenu() const { return m_recentsMenu; }
    // The window controller commands go to after the focused widget and its parents (by default
    // the view's window).
    void setWindowController(QObject* controller) { m_windowController = controller; }

    // Rebuilds the menu from the recent list as it is now.
    void menuNeedsUpdate();
    // Empties the recent list for every window.
    void clearRecents();
    // Enables the control while the focused editor takes its command.
    void validate();
    // The view's click: the editor's sheet.
    void insertFromSheet();
    // A menu entry: the recorded tag, or its address form.
    void insertEntry(const InsertMenuEntries::Entry& entry, bool addressForm);

protected:
    // defaults: where the recent tags are kept.
    NVLInsertTagToolbarViewController(Kind kind, nvl::UserDefaults& defaults, QWidget* parent);

private:
    QList<CommandTarget*> chain() const;
    QString sheetCommand() const;

    Kind m_kind;
    nvl::UserDefaults& m_defaults;
    QPointer<QToolButton> m_view;
    QMenu* m_recentsMenu;
    QPointer<QObject> m_windowController;
};

class NVLInsertLinkToolbarViewController final : public NVLInsertTagToolbarViewController {
    Q_OBJECT

public:
    explicit NVLInsertLinkToolbarViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr)
        : NVLInsertTagToolbarViewController(Kind::Link, defaults, parent)
    {
    }
};

class NVLInsertImageToolbarViewController final : public NVLInsertTagToolbarViewController {
    Q_OBJECT

public:
    explicit NVLInsertImageToolbarViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr)
        : NVLInsertTagToolbarViewController(Kind::Image, defaults, parent)
    {
    }
};
