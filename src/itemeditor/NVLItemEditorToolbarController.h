#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class NVLInsertImageToolbarViewController;
class NVLInsertLinkToolbarViewController;

namespace nvl {
class UserDefaults;
}
class NVLToolbar;
class QAction;
class QLineEdit;
class QToolButton;
class QWidget;

namespace nvl {
class UserDefaults;
}

// The toolbar of one item window: the seven items (Preview, the centred Title field, Margins,
// Edit Template, Insert Image, Insert Link, Upload), the default and allowed sets, icons only or
// icons with labels, customisation, and the configuration kept under
// "NSToolbar Configuration NVLEditorToolbar". The window hands in the actions behind the buttons
// and the insert-link and insert-image controls.
class NVLItemEditorToolbarController final : public QObject {
    Q_OBJECT

public:
    // The defaults keep the toolbar's arrangement and the insert controls' recent tags.
    NVLItemEditorToolbarController(QWidget* window, nvl::UserDefaults& defaults);
    ~NVLItemEditorToolbarController() override;

    // The window's commands behind the Preview, Margins, Template and Upload buttons.
    void setItemActions(QAction* preview, QAction* margins, QAction* editTemplate, QAction* attach);
    // The controls of the Insert Link and Insert Image items: by default the views of the two
    // insert controllers (a click opens the editor's sheet, the arrow the recent tags). The
    // toolbar keeps them.
    void setInsertLinkControl(QWidget* control);
    void setInsertImageControl(QWidget* control);
    QWidget* insertLinkControl() const { return m_linkControl; }
    QWidget* insertImageControl() const { return m_imageControl; }

    // Made on first use from the stored configuration, or icons only with the default items.
    NVLInsertLinkToolbarViewController* linkController() const { return m_linkController; }
    NVLInsertImageToolbarViewController* imageController() const { return m_imageController; }
    // The insert controls follow the focused editor (called when the window revalidates).
    void validateInsertControls();

    NVLToolbar* toolbar();
    QLineEdit* titleField() const { return m_titleField; }

private:
    void rebuild();
    void replaceControl(QPointer<QWidget>& slot, QWidget* control);

    QWidget* m_window;
    nvl::UserDefaults& m_defaults;
    NVLToolbar* m_toolbar = nullptr;
    QLineEdit* m_titleField;
    NVLInsertLinkToolbarViewController* m_linkController;
    NVLInsertImageToolbarViewController* m_imageController;
    QPointer<QWidget> m_linkControl;
    QPointer<QWidget> m_imageControl;
    QHash<QString, QAction*> m_actions;
};
