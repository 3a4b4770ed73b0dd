#pragma once

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "platform/store/ObservationHandle.h"
#include "useroperations/EditorServices.h"

#include <QPointer>

class NVLItemEditorErrorPopoverController;
class QAction;
class QCheckBox;
class QLineEdit;
class QToolButton;
class UniqueIDEditor;

// "Unique ID:": the item's ID, read-only until Make Editable (which warns first for a published
// item or one dated before the feed's last reload, unless the warning was turned off), a new ID
// generated on request (asking first when there is one), the error button whose popover shows the
// item's or the feed's message (an ID used twice) and offers "Generate Unique ID…", and the
// permalink check box. Each end of editing and each click is one undo step.
class NVLItemUniqueIDViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    NVLItemUniqueIDViewController(NVLFeedItem* item, const EditorServices& services, QWidget* parent = nullptr);

    QLineEdit* guidField() const { return m_guidField; }
    QCheckBox* permaLinkCheckBox() const { return m_permaLink; }
    QToolButton* guidErrorButton() const { return m_errorButton; }
    QToolButton* actionButton() const { return m_actionButton; }
    QAction* toggleEditableAction() const { return m_toggleEditable; }
    QAction* generateAction() const { return m_generate; }
    NVLItemEditorErrorPopoverController* errorPopoverController();

    void toggleUniqueIDEditable();
    void generateUniqueID();
    void showError();
    // The message the error button shows: the item's own, else the feed's for a repeated ID.
    QString errorMessage() const;

    QWidget* initialFirstResponder() const override;
    nvl::Result<void> commitEditing() override;

private:
    void showGeneratedID();
    void setEditable(bool editable, bool focus);
    void fieldDidBeginEditing();
    void fieldDidEndEditing();
    void updateErrorButton();
    void updateMenu();

    UniqueIDEditor* m_editor;
    QLineEdit* m_guidField;
    QCheckBox* m_permaLink;
    QToolButton* m_errorButton;
    QToolButton* m_actionButton;
    QAction* m_toggleEditable;
    QAction* m_generate;
    QPointer<NVLItemEditorErrorPopoverController> m_popover;
    QString m_previousObjectValue;
    bool m_editing = false;
    nvl::ObservationHandle m_guidObservation;
    nvl::ObservationHandle m_errorObservation;
};
