#pragma once

#include "platform/foundation/ObserverToken.h"
#include "widgets/CommandTarget.h"

#include <QList>
#include <QPointer>
#include <QSet>

#include <QToolBar>
#include <functional>

namespace nvl {
class UserDefaults;
}

class NVLEditorTextView;
class QAction;
class QMenu;
class QToolButton;

// The row under the item window's toolbar: the editing mode with its menu, then the heading menu,
// bold, italic, underline and strike-through, the list menu and the divider. Each control sends a
// command (a tag code) to the description editor through its command target, so either editor
// plugs in; controls are enabled only while that editor has the keyboard focus and takes the
// command. In a narrow window the toolbar's overflow takes the later items first.
class NVLFormatBarController final : public QToolBar {
    Q_OBJECT

public:
    // defaults: the preferred bold and italic tags, followed as they change.
    explicit NVLFormatBarController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);
    ~NVLFormatBarController() override;

    // The editor the controls act on: the widget that takes the focus, its commands, and the view
    // whose two update signals say when the selection or typing attributes changed.
    void setTextView(QWidget* editor, CommandTarget* commands, NVLEditorTextView* updates);
    QWidget* textView() const { return m_editor; }

    int itemEditingMode() const { return m_itemEditingMode; }
    // Relabels the mode control ("Auto Line Breaks", "HTML", "Markdown", "Rich Text"; none above 3).
    void setItemEditingMode(int mode);
    QString formatString() const;
    // The editing-mode menu the mode control opens (the window's own actions).
    void setFormatMenu(QMenu* menu);

    // What the rich-text editor's selection holds, for the controls' marks.
    struct Marks {
        QSet<int> headingLevels; // 1 to 6; 0 for paragraphs that are no heading
        QList<bool> fontStyles;  // bold, italic, underline, strike-through
        bool bulletedList = false;
        bool numberedList = false;
    };
    // The editor's marks; none for an editor without styled runs (the source editor).
    void setMarksSource(std::function<Marks()> source);

    // Enables each control by the editor's focus and its answer for the control's command.
    void validateVisibleItems();
    // Mirrors the selection in the controls' marks (all off for the source editor, which has no
    // styled runs).
    void updateForSelectedText();

    QToolButton* formatControl() const { return m_formatControl; }
    QToolButton* headingControl() const { return m_headingControl; }
    QToolButton* listControl() const { return m_listControl; }
    // The four font-style actions: bold, italic, underline, strike-through.
    const QList<QAction*>& fontStyleActions() const { return m_fontStyleActions; }
    const QList<QAction*>& headingActions() const { return m_headingActions; }
    const QList<QAction*>& listActions() const { return m_listActions; }
    QAction* dividerAction() const { return m_dividerAction; }

private:
    nvl::UserDefaults& m_defaults;
    void retagFontStyles();
    void perform(const CommandID& command);
    bool editorHasFocus() const;
    QToolButton* addMenuButton(const QString& name, const QString& text, const QString& iconName, QMenu* menu);
    QAction* addCommandAction(const QString& name, const QString& text, const QString& iconName);

    QPointer<QWidget> m_editor;
    CommandTarget* m_commands = nullptr;
    QPointer<NVLEditorTextView> m_updates;
    std::function<Marks()> m_marks;
    QList<QMetaObject::Connection> m_editorConnections;
    int m_itemEditingMode = 0;
    QToolButton* m_formatControl;
    QToolButton* m_headingControl;
    QToolButton* m_listControl;
    QMenu* m_headingMenu;
    QMenu* m_listMenu;
    QList<QAction*> m_headingActions;
    QList<QAction*> m_fontStyleActions;
    QList<QAction*> m_listActions;
    QAction* m_dividerAction = nullptr;
    nvl::ObserverToken m_boldObservation;
    nvl::ObserverToken m_italicObservation;
};
