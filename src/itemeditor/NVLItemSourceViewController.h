#pragma once

#include "editors/NVLEditorTextField.h"
#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "platform/store/ObservationHandle.h"

#include <QUrl>

class NVLItemEditorErrorPopoverController;
class QToolButton;

// The source group's editor: the name and the address of the item's source, each edit undoable,
// with the address's error button.
class NVLItemSourceViewController final : public NVLItemEditorCustomFieldViewController,
                                          public NVLEditorTextFieldDelegate {
    Q_OBJECT

public:
    NVLItemSourceViewController(NVLFeedItem* item, nvl::Clock& clock, QWidget* parent = nullptr);

    NVLEditorTextField* nameField() const { return m_nameField; }
    NVLEditorTextField* urlField() const { return m_urlField; }
    QToolButton* errorButton() const { return m_errorButton; }
    QString sourceName() const { return m_sourceName; }
    QUrl sourceURL() const { return m_sourceURL; }
    // Written into the item (one undo step) when it differs from the value held.
    void setSourceName(const QString& name);
    void setSourceURL(const QUrl& url);

    QWidget* initialFirstResponder() const override { return m_nameField; }
    nvl::Result<void> commitEditing() override;
    void discardEditing() override;
    QStringList completionsForTextField(NVLEditorTextField* field) override;
    void showSourceURLError();

private:
    void modelDidChange();

    NVLEditorTextField* m_nameField;
    NVLEditorTextField* m_urlField;
    QToolButton* m_errorButton;
    NVLItemEditorErrorPopoverController* m_errorPopover = nullptr;
    QString m_sourceName;
    QUrl m_sourceURL;
    nvl::ObservationHandle m_nameObservation;
    nvl::ObservationHandle m_urlObservation;
    nvl::ObservationHandle m_errorObservation;
};
