#pragma once

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "itemeditorcore/SignatureRows.h"
#include "platform/store/ObservationHandle.h"
#include "useroperations/EditorServices.h"

#include <QPointer>
#include <QUrl>

#include <memory>

class FieldBinding;
class NVLItemEditorErrorPopoverController;
class QAction;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace nvl {
class Operation;
}

// A signature row of an appcast item: the signature's field (typed or pasted, one undo step per
// change), its error button and an action menu that signs a chosen file or the uploaded one. The
// signing runs on the window's queue; its result is stored on the GUI thread as one undo
// step, and a failure leaves the stored signature as it was. The DSA and EdDSA rows differ only in
// their signer, their enabling rule and the DSA row's offer to choose a missing private key file.
class NVLItemSparkleSignatureViewController : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    NVLItemSparkleSignatureViewController(SignatureRows::Kind kind, NVLFeedItem* item, const EditorServices& services,
                                          QWidget* parent = nullptr);
    ~NVLItemSparkleSignatureViewController() override;

    SignatureRows::Kind kind() const { return m_kind; }
    QLineEdit* signatureField() const { return m_field; }
    QToolButton* errorButton() const { return m_errorButton; }
    QToolButton* actionButton() const { return m_actionButton; }
    QAction* generateFromFileAction() const { return m_generateFromFile; }
    QAction* regenerateForUploadAction() const { return m_regenerateForUpload; }
    NVLItemEditorErrorPopoverController* errorPopoverController();
    bool isSigning() const { return m_signing; }
    QWidget* initialFirstResponder() const override;
    nvl::Result<void> commitEditing() override;

    // The enabling rules' view of the item now.
    SignatureRows::Context context() const;

public Q_SLOTS:
    // The file dialog, then the signing of the chosen file.
    void generateSignatureForFile();
    void generateSignatureForFileAtURL(const QUrl& fileURL);
    void generateSignatureForUpload();
    // DSA: the key file dialog; the chosen key goes into the feed's appcast settings and the
    // archive is signed at once.
    void chooseSparklePrivateKeyFileThenGenerateForFileAtURL(const QUrl& fileURL);
    void showError();

Q_SIGNALS:
    // A signing ended: stored, or failed with its alert shown.
    void signingFinished(bool stored);

private:
    void updateCommands();
    void updateErrorButton();
    void finishSigning(const nvl::Result<QString>& signature, const QUrl& fileURL);
    void reportFailure(const nvl::Error& error, const QUrl& fileURL);
    QUrl uploadFileURL() const;

    const SignatureRows::Kind m_kind;
    QLineEdit* m_field;
    FieldBinding* m_binding;
    QToolButton* m_errorButton;
    QToolButton* m_actionButton;
    QAction* m_generateFromFile;
    QAction* m_regenerateForUpload;
    QPointer<NVLItemEditorErrorPopoverController> m_errorPopover;
    QPushButton* m_popoverRegenerate = nullptr;
    EditorServices m_services;
    // The signing running, which the row waits for as it goes.
    std::shared_ptr<nvl::Operation> m_signingOperation;
    bool m_signing = false;
    nvl::ObservationHandle m_errorsObservation;
    nvl::ObservationHandle m_uploadObservation;
};

// The "DSA Signature:" row.
class NVLItemSparkleDSASignatureViewController final : public NVLItemSparkleSignatureViewController {
    Q_OBJECT

public:
    NVLItemSparkleDSASignatureViewController(NVLFeedItem* item, const EditorServices& services,
                                             QWidget* parent = nullptr)
        : NVLItemSparkleSignatureViewController(SignatureRows::Kind::DSA, item, services, parent)
    {
    }
};

// The "EdDSA Signature:" row; its key pair comes from the keychain.
class NVLItemSparkleEdDSASignatureViewController final : public NVLItemSparkleSignatureViewController {
    Q_OBJECT

public:
    NVLItemSparkleEdDSASignatureViewController(NVLFeedItem* item, const EditorServices& services,
                                               QWidget* parent = nullptr)
        : NVLItemSparkleSignatureViewController(SignatureRows::Kind::EdDSA, item, services, parent)
    {
    }
};
