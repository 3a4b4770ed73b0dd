#pragma once

#include "editors/NVLEditorTextField.h"
#include "itemeditorcore/ItemFormRows.h"
#include "platform/foundation/Error.h"
#include "platform/store/ObservationHandle.h"
#include "widgets/CommandTarget.h"

#include <QWidget>

class NVLFeedItem;
class NVLItemEditorCustomFieldViewController;
class NVLFieldErrorButton;
class NVLItemEditorErrorPopoverController;
class QFrame;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace nvl {
class Clock;
class UserDefaults;
} // namespace nvl

// One row of the item form: a label, a completing text field bound to a key path of the item (or a
// custom editor in its place) and an error button that opens the field's validation message. Each
// edit of the field, from the first keystroke to leaving it, is one undo step.
class NVLItemEditorFieldViewController final : public QWidget, public NVLEditorTextFieldDelegate, public CommandTarget {
    Q_OBJECT

public:
    // defaults: the window's, which say whether the field offers completions.
    NVLItemEditorFieldViewController(NVLFeedItem* item, const ItemFormRows::Row& row, nvl::Clock& clock,
                                     const nvl::UserDefaults& defaults, QWidget* parent = nullptr);
    ~NVLItemEditorFieldViewController() override;

    NVLFeedItem* item() const { return m_item; }
    const ItemFormRows::Row& row() const { return m_row; }
    QString title() const { return m_row.label; }
    QLabel* labelField() const { return m_label; }
    NVLEditorTextField* textField() const { return m_textField; }
    QToolButton* errorButton() const;

    // The editor replaces the text field and the error button (it shows its own errors).
    void setCustomViewController(NVLItemEditorCustomFieldViewController* editor);
    NVLItemEditorCustomFieldViewController* customViewController() const { return m_custom; }
    // Shown while the value is nil.
    void setPlaceholderString(const QString& placeholder);
    bool showDivider() const { return m_showDivider; }
    void setShowDivider(bool show);
    void setLabelWidth(int width);
    // The custom editor's first responder, else the text field.
    QWidget* initialFirstResponder() const;

    // Writes the field's pending text; a custom editor commits itself.
    nvl::Result<void> commitEditing();
    // Writes the text typed so far and goes on editing: leaving the field writes it again.
    void commitEditingForAutosave();
    void discardEditing();
    void showError();
    NVLItemEditorErrorPopoverController* errorPopoverController() const;

    QStringList completionsForTextField(NVLEditorTextField* field) override;
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

private:
    void showModelValue();
    void updateErrorButton();
    void writeFieldValue();
    QString displayedText(const QVariant& value) const;
    QVariant modelValueForText(const QString& text) const;

    NVLFeedItem* m_item;
    ItemFormRows::Row m_row;
    const nvl::UserDefaults& m_defaults;
    QHBoxLayout* m_rowLayout;
    QLabel* m_label;
    NVLEditorTextField* m_textField;
    NVLFieldErrorButton* m_errorButton;
    QFrame* m_divider;
    NVLItemEditorCustomFieldViewController* m_custom = nullptr;
    bool m_showDivider = true;
    nvl::ObservationHandle m_valueObservation;
    nvl::ObservationHandle m_errorObservation;
};
