/*
 * Edits one signature of an item's enclosure, DSA or EdDSA according to m_kind, and can generate
 * it from a file. Menu and popover commands lead to generateSignatureForFileAtURL, which checks
 * the file, reads what it needs from the model and hands the signing to a worker queue. The result
 * returns over the main queue to finishSigning, which stores the signature or calls reportFailure.
 * For some failures the alert offers to choose a key file and then starts the same path again.
 * m_signing lets one signing run at a time, and context() passes it to the rules that enable the
 * commands.
 */
#include "itemeditor/NVLItemSparkleSignatureViewController.h"

#include "itemeditorcore/ItemFieldEditing.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFileUpload.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

QString errorKeyPath(SignatureRows::Kind kind)
{
    // The errors are stored under the same key as the signature itself, so the two kinds of row
    // show separate errors.
    return QStringLiteral("enclosure.sparkleEnclosure.errors.") + SignatureRows::signatureKey(kind);
}

// A window-modal file dialog over the row's window that asks for one existing file.
void chooseFile(QWidget* row, const QString& name, const QString& title, std::function<void(const QUrl&)> chosen)
{
    auto* dialog = new QFileDialog(row->window(), title);
    dialog->setObjectName(name);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept,
                         QCoreApplication::translate("NVLItemSparkleSignatureViewController", "Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    // finished is emitted on cancel as well as on accept, so the dialog is disposed of in both
    // cases. deleteLater waits for the event loop, which keeps the dialog and this closure alive
    // while chosen runs.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        dialog->deleteLater();
        if (result == QDialog::Accepted && !urls.isEmpty()) {
            chosen(urls.constFirst());
        }
    });
    // open returns at once; the caller learns the choice only through chosen, and hears nothing
    // after a cancel.
    dialog->open();
}

} // namespace

NVLItemSparkleSignatureViewController::NVLItemSparkleSignatureViewController(SignatureRows::Kind kind,
                                                                             NVLFeedItem* item,
                                                                             const EditorServices& services,
                                                                             QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_kind(kind), m_field(new QLineEdit(this)),
      m_errorButton(new QToolButton(this)), m_actionButton(new QToolButton(this)), m_services(services)
{
    const bool dsa = kind == SignatureRows::Kind::DSA;
    setObjectName(dsa ? QStringLiteral("ItemSparkleDSASignatureView")
                      : QStringLiteral("ItemSparkleEdDSASignatureView"));
    m_field->setAccessibleName(dsa ? tr("DSA Signature") : tr("EdDSA Signature"));
    FieldBinding::Options options;
    options.actionName = m_field->accessibleName();
    // Kept because commitEditing and finishSigning both have to flush typed text through it.
    m_binding = new FieldBinding(m_field, item, SignatureRows::modelKeyPath(kind), options);

    m_errorButton->setIcon(NVLIcons::itemErrorStatus());
    m_errorButton->setAutoRaise(true);
    m_errorButton->setAccessibleName(tr("Error for %1").arg(m_field->accessibleName()));
    m_errorButton->setToolTip(m_errorButton->accessibleName());
    connect(m_errorButton, &QToolButton::clicked, this, &NVLItemSparkleSignatureViewController::showError);

    auto* menu = new QMenu(this);
    m_generateFromFile = menu->addAction(tr("Generate From File…"));
    m_regenerateForUpload = menu->addAction(tr("Regenerate for Upload"));
    connect(m_generateFromFile, &QAction::triggered, this,
            &NVLItemSparkleSignatureViewController::generateSignatureForFile);
    connect(m_regenerateForUpload, &QAction::triggered, this,
            &NVLItemSparkleSignatureViewController::generateSignatureForUpload);
    // The upload's file can appear or vanish on disk without a change in the model, so the
    // commands are checked again each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, &NVLItemSparkleSignatureViewController::updateCommands);
    m_actionButton->setMenu(menu);
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    m_actionButton->setText(QStringLiteral("⋯"));
    m_actionButton->setAccessibleName(tr("Signature Actions"));
    m_actionButton->setToolTip(m_actionButton->accessibleName());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_errorButton);
    layout->addWidget(m_actionButton);

    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_errorsObservation = context->observe(item, QStringLiteral("enclosure.sparkleEnclosure.errors"),
                                               [this] { updateErrorButton(); });
        m_uploadObservation = context->observe(item, QStringLiteral("enclosure.upload"), [this] { updateCommands(); });
    }
    updateErrorButton();
    updateCommands();
}

NVLItemSparkleSignatureViewController::~NVLItemSparkleSignatureViewController()
{
    // A signing still running finishes into nothing: the row that asked is gone.
    if (m_signingOperation) {
        // Blocks until the worker's block has ended. A result it has posted to the main queue is
        // dropped there, because the QPointer is empty by then.
        m_signingOperation->waitUntilFinished();
    }
}

QWidget* NVLItemSparkleSignatureViewController::initialFirstResponder() const
{
    return m_field;
}

nvl::Result<void> NVLItemSparkleSignatureViewController::commitEditing()
{
    m_binding->commitPendingEdit();
    return nvl::ok();
}

// Gives an empty URL when the item has no enclosure or the enclosure has no upload;
// generateSignatureForUpload relies on this to do nothing.
QUrl NVLItemSparkleSignatureViewController::uploadFileURL() const
{
    const NVLItemEnclosure* enclosure = item()->enclosure();
    const NVLItemEnclosureUpload* upload = enclosure ? enclosure->upload() : nullptr;
    return upload ? upload->localFileURL() : QUrl();
}

// Collects the facts the SignatureRows rules need into one snapshot. The feed, its settings, the
// appcast settings and the enclosure may each be null, and a missing link leaves the facts that
// depend on it false.
SignatureRows::Context NVLItemSparkleSignatureViewController::context() const
{
    SignatureRows::Context context;
    const NVLFeed* feed = item()->feed();
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    context.usesAppcastExtension = settings && settings->useSparkleExtension();
    const NVLSparkleFeedSettings* appcast = settings ? settings->sparkleSettings() : nullptr;
    context.canGenerateEdDSASignatures = appcast && appcast->canGenerateEdDSASignatures();
    const NVLItemEnclosure* enclosure = item()->enclosure();
    context.hasUpload = enclosure && enclosure->upload();
    const QUrl file = uploadFileURL();
    // hasUpload is tested first, so the disk is not asked about an empty URL.
    context.uploadFileReachable = context.hasUpload && NVLFileUpload::isFileReachable(file);
    context.signing = m_signing;
    return context;
}

void NVLItemSparkleSignatureViewController::updateCommands()
{
    const SignatureRows::Context now = context();
    m_generateFromFile->setEnabled(SignatureRows::canGenerateFromFile(m_kind, now));
    m_regenerateForUpload->setEnabled(SignatureRows::canRegenerateForUpload(m_kind, now));
    // The button is null until the error popover has been built; errorPopoverController calls this
    // method again once it exists.
    if (m_popoverRegenerate) {
        m_popoverRegenerate->setVisible(SignatureRows::showsRegenerateForUpload(now));
    }
}

void NVLItemSparkleSignatureViewController::updateErrorButton()
{
    const QString message = ItemFieldEditing::errorMessage(item(), errorKeyPath(m_kind));
    m_errorButton->setVisible(!message.isEmpty());
    if (m_errorPopover) {
        m_errorPopover->setTitle(message);
        // The error can be resolved while the popover is open, for instance by a new signature,
        // and a popover without a message would have nothing to say.
        if (message.isEmpty()) {
            m_errorPopover->hide();
        }
    }
}

// Builds the popover on first use and returns the same one afterwards, so its buttons are created
// and connected once.
NVLItemEditorErrorPopoverController* NVLItemSparkleSignatureViewController::errorPopoverController()
{
    if (!m_errorPopover) {
        m_errorPopover = new NVLItemEditorErrorPopoverController(this);
        m_errorPopover->setObjectName(QStringLiteral("signatureErrorPopover"));
        auto* fromFile = new QPushButton(tr("Generate From File…"));
        m_popoverRegenerate = new QPushButton(tr("Regenerate for Upload"));
        for (QPushButton* button : {fromFile, m_popoverRegenerate}) {
            QFont small = button->font();
            // Scales the buttons to 85 percent of their normal text: 10 points become 8.5.
            small.setPointSizeF(small.pointSizeF() * 0.85);
            button->setFont(small);
            m_errorPopover->addCustomView(button);
        }
        connect(fromFile, &QPushButton::clicked, this, [this] {
            // Hidden first, so that the popover does not stay up beside the file dialog.
            m_errorPopover->hide();
            generateSignatureForFile();
        });
        connect(m_popoverRegenerate, &QPushButton::clicked, this, [this] {
            m_errorPopover->hide();
            generateSignatureForUpload();
        });
        // Earlier calls skipped the popover's regenerate button because it did not exist yet, so
        // its visibility is set here.
        updateCommands();
    }
    return m_errorPopover;
}

void NVLItemSparkleSignatureViewController::showError()
{
    NVLItemEditorErrorPopoverController* popover = errorPopoverController();
    popover->setTitle(ItemFieldEditing::errorMessage(item(), errorKeyPath(m_kind)));
    // Nothing reports a change on disk, so the commands are brought up to date just before the
    // popover shows.
    updateCommands();
    popover->showRelativeToButton(m_errorButton);
}

void NVLItemSparkleSignatureViewController::generateSignatureForFile()
{
    // The dialog belongs to the window, not to this row, and may outlive it. The guarded pointer
    // turns a late choice into nothing.
    QPointer<NVLItemSparkleSignatureViewController> self(this);
    chooseFile(this, QStringLiteral("signatureFileDialog"), tr("Choose the Update File"), [self](const QUrl& url) {
        if (self) {
            self->generateSignatureForFileAtURL(url);
        }
    });
}

void NVLItemSparkleSignatureViewController::generateSignatureForUpload()
{
    const QUrl file = uploadFileURL();
    if (!file.isEmpty()) {
        generateSignatureForFileAtURL(file);
    }
}

// Starts a signing and returns before it is done; the outcome is announced by signingFinished. A
// call made while another signing runs is dropped without a signal.
void NVLItemSparkleSignatureViewController::generateSignatureForFileAtURL(const QUrl& fileURL)
{
    if (m_signing) {
        return;
    }
    // Only one regular file is signed: a folder, pipe or device is refused before anything reads it.
    const nvl::Result<QString> path = nvl::FileUtilities::regularFileForURL(fileURL);
    if (!path) {
        reportFailure(path.error(), fileURL);
        return;
    }
    // From here on the path that passed the check is used, not the URL that was handed in.
    const QUrl file = QUrl::fromLocalFile(*path);
    // What the signer needs from the model is read here; the worker touches no managed object.
    const NVLItemEnclosure* enclosure = item()->enclosure();
    const NVLSparkleItemEnclosure* appcast = enclosure ? enclosure->sparkleEnclosure() : nullptr;
    // Stays empty when there is no appcast enclosure; only the DSA signer receives it.
    const QUrl keyFile = appcast ? appcast->privateDSAKeyFile() : QUrl();
    // Copied to a local so that the worker's closure need not read a member of this widget.
    const SignatureRows::Kind kind = m_kind;
    // Set before updateCommands, which passes it to the rules through context().
    m_signing = true;
    updateCommands();
    QPointer<NVLItemSparkleSignatureViewController> self(this);
    // The closure holds copies of the kind and both URLs, and self is only handed on to the main
    // queue.
    m_signingOperation = nvl::BlockOperation::create([self, kind, file, keyFile] {
        const nvl::Result<QString> signature =
            kind == SignatureRows::Kind::DSA
                ? NVLSparkleItemEnclosure::generateDSASignatureForFileAtURL(file, keyFile)
                : NVLSparkleItemEnclosure::generateEdDSASignatureWithKeychainForFileAtURL(file);
        // The widgets and the item belong to the main thread, so the result is carried back there,
        // and self is tested only at that point, when the row may already be gone.
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, signature, file] {
            if (self) {
                self->finishSigning(signature, file);
            }
        });
    });
    m_services.queue.addOperation(m_signingOperation);
}

void NVLItemSparkleSignatureViewController::finishSigning(const nvl::Result<QString>& signature, const QUrl& fileURL)
{
    // Cleared before the outcome is handled; a retry started from the failure alert would
    // otherwise be turned away by the m_signing check.
    m_signing = false;
    updateCommands();
    if (!signature) {
        reportFailure(signature.error(), fileURL);
        return;
    }
    // Typed text is written first, as an edit of its own. Left pending, it could later be
    // committed over the new signature.
    m_binding->commitPendingEdit();
    // A new signature replaces a typed one too; Undo brings that back.
    ItemFieldEditing::setValue(item(), SignatureRows::modelKeyPath(m_kind), *signature,
                               m_kind == SignatureRows::Kind::DSA ? tr("DSA Signature") : tr("EdDSA Signature"));
    Q_EMIT signingFinished(true);
}

void NVLItemSparkleSignatureViewController::reportFailure(const nvl::Error& error, const QUrl& fileURL)
{
    const SignatureRows::FailureAlert failure = SignatureRows::failureAlert(m_kind, error);
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("signatureFailedAlert");
    alert.message = failure.message;
    alert.informativeText = failure.informativeText;
    // Two buttons are set only when another key file could help; otherwise the alert keeps its
    // default buttons.
    if (failure.offersKeyFileChoice) {
        alert.buttons = {{tr("Choose File…"), UserInteraction::ButtonRole::Default},
                         {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    }
    QPointer<NVLItemSparkleSignatureViewController> self(this);
    const bool offers = failure.offersKeyFileChoice;
    Alert::show(alert, window(), [self, offers, fileURL](const UserInteraction::AlertAnswer& answer) {
        // Button 0 is the first in the list above, "Choose File…". offers is tested too, since in
        // an alert without that choice button 0 means something else.
        if (self && offers && answer.button == 0) {
            self->chooseSparklePrivateKeyFileThenGenerateForFileAtURL(fileURL);
        }
    });
    // Reports this attempt as failed whatever the alert's answer; a retry with another key file
    // announces its own outcome.
    Q_EMIT signingFinished(false);
}

void NVLItemSparkleSignatureViewController::chooseSparklePrivateKeyFileThenGenerateForFileAtURL(const QUrl& fileURL)
{
    QPointer<NVLItemSparkleSignatureViewController> self(this);
    chooseFile(this, QStringLiteral("privateKeyFileDialog"), tr("Choose the Private DSA Key File"),
               [self, fileURL](const QUrl& keyFile) {
                   // The key file must be in the item before the retry, because
                   // generateSignatureForFileAtURL reads it from there. If the write does not
                   // succeed, no retry is made.
                   if (self && ItemValueWrites::setPrivateDSAKeyFile(self->item(), keyFile)) {
                       self->generateSignatureForFileAtURL(fileURL);
                   }
               });
}
