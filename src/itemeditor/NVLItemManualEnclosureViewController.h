#pragma once

#include "editors/NVLEditorTextField.h"
#include "itemeditor/NVLFileDropTextField.h"
#include "itemeditor/NVLItemEnclosureViewController.h"

class NVLItemEditorErrorPopoverController;
class QLineEdit;
class QMenu;
class QToolButton;

namespace nvl {
class Clock;
}

// The enclosure row while the enclosure has no upload: its address, type (with completions) and
// length typed by hand, each edit one undo step; each field's error in a popover, those of type
// and length with Fetch From Web and Fetch From File… to repair them; the probes and a stop; and
// one file dropped on the address or the row making an upload (the row then turns into the
// uploaded-enclosure editor).
class NVLItemManualEnclosureViewController final : public NVLItemEnclosureViewController,
                                                   public NVLFileDropTextFieldDelegate,
                                                   public NVLEditorTextFieldDelegate {
    Q_OBJECT

public:
    NVLItemManualEnclosureViewController(NVLFeedItem* item, nvl::Clock& clock, const EditorServices& services,
                                         EnclosureProbeNotifier& probes, QWidget* parent = nullptr);
    ~NVLItemManualEnclosureViewController() override;

    NVLEnclosureBox* enclosureBox() const { return m_box; }
    NVLFileDropTextField* urlTextField() const { return m_urlField; }
    NVLEditorTextField* typeTextField() const { return m_typeField; }
    QLineEdit* lengthTextField() const { return m_lengthField; }
    QToolButton* urlPopUpButton() const { return m_urlPopUpButton; }
    QToolButton* stopButton() const { return m_stopButton; }
    QToolButton* errorButton(const QString& key) const;
    // Made on first use with its two fetch buttons.
    NVLItemEditorErrorPopoverController* errorPopoverController();
    QToolButton* fetchFromWebErrorButton() const { return m_fetchFromWebErrorButton; }
    QToolButton* fetchFromFileErrorButton() const { return m_fetchFromFileErrorButton; }

    // Writes what the fields hold (the window asks before saving).
    nvl::Result<void> commitEditing() override;
    void discardEditing() override;
    QWidget* initialFirstResponder() const override { return m_urlField; }

    // Probes the typed address.
    void fetchAttributesFromWeb();
    // Probes a local copy of the file; the address stays as typed and no upload is made.
    void fetchAttributesFromFile();
    void stopFetchingAttributes();
    // The field's error ("url", "type" or "length") in the popover.
    void showError(const QString& key);
    // The open file dialog of Fetch From File…, while it is open.
    QFileDialog* fetchFileDialog() const { return m_fetchDialog; }

    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    bool fileDropFieldShouldAcceptFileURLs(NVLFileDropTextField* field, const QList<QUrl>& fileURLs) override;
    bool fileDropFieldAcceptFileURLs(NVLFileDropTextField* field, const QList<QUrl>& fileURLs) override;
    QStringList completionsForTextField(NVLEditorTextField* field) override;

private:
    void showValues();
    void fitFieldsToValues();
    void showErrors();
    void urlPopUpButtonWillPopUp();
    QToolButton* makeErrorButton(const QString& key, const QString& label);

    NVLEnclosureBox* m_box;
    NVLFileDropTextField* m_urlField;
    NVLEditorTextField* m_typeField;
    QLineEdit* m_lengthField;
    QToolButton* m_urlPopUpButton;
    QMenu* m_urlMenu;
    QToolButton* m_stopButton;
    QMap<QString, QToolButton*> m_errorButtons;
    NVLItemEditorErrorPopoverController* m_errorPopover = nullptr;
    QToolButton* m_fetchFromWebErrorButton = nullptr;
    QToolButton* m_fetchFromFileErrorButton = nullptr;
    QString m_popoverKey;
    QFileDialog* m_fetchDialog = nullptr;
    std::vector<nvl::ObservationHandle> m_observations;
};
