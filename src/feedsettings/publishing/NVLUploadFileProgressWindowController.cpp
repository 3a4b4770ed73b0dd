/*
 * Runs one file upload and shows its progress in a window-modal sheet. showSheetOnWindow() builds
 * an operation, connects its progress and its end to the sheet, opens the sheet and only then
 * queues the operation. Both kinds of news reach the widgets through queued calls, and the end
 * counts only if m_operation is still the operation that finished. Success closes the sheet with 1
 * and Cancel with 0; an error keeps it open until the user cancels.
 */
#include "feedsettings/publishing/NVLUploadFileProgressWindowController.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/OperationQueue.h"
#include "useroperations/UserInteraction.h"
#include "widgets/Alert.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcUploadProgress, "nivolo.feedsettings.upload")
} // namespace

NVLUploadFileProgressWindowController::NVLUploadFileProgressWindowController(NVLLibraryManager* libraryManager,
                                                                             NVLPublishLog* log,
                                                                             nvl::OperationQueue& queue,
                                                                             QWidget* parent)
    : QDialog(parent), m_libraryManager(libraryManager), m_log(log), m_operationQueue(&queue), m_uploads(queue, 1),
      m_progressIndicator(new QProgressBar(this)), m_description(new QLabel(this)),
      m_additionalDescription(new QLabel(this))
{
    setObjectName(QStringLiteral("uploadProgressSheet"));
    setWindowTitle(tr("Uploading File"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(fontMetrics().height() * 26);
    auto* layout = new QVBoxLayout(this);
    m_description->setObjectName(QStringLiteral("description"));
    QFont font = m_description->font();
    font.setBold(true);
    m_description->setFont(font);
    layout->addWidget(m_description);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setAccessibleName(tr("Upload progress"));
    m_progressIndicator->setTextVisible(false);
    layout->addWidget(m_progressIndicator);
    m_additionalDescription->setObjectName(QStringLiteral("additionalDescription"));
    m_additionalDescription->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_additionalDescription);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &NVLUploadFileProgressWindowController::cancelOperation);
    layout->addWidget(buttons);
}

NVLUploadFileProgressWindowController::~NVLUploadFileProgressWindowController()
{
    // The upload must have ended before the members go. An end already posted to the main queue
    // finds the guarded pointer null and is dropped.
    m_uploads.cancelAndWait();
}

void NVLUploadFileProgressWindowController::showSheetOnWindow(QWidget* window,
                                                              std::shared_ptr<NVLPublishFileUpload> upload,
                                                              std::function<void(int)> completion)
{
    m_upload = std::move(upload);
    m_lastErrorMessage.clear();
    m_completion = std::move(completion);
    auto operation = std::make_shared<NVLFileUploadOperation>(m_upload, m_libraryManager, m_log);
    // The question, the progress connection and the completion block are all set before the
    // operation is queued, since it may start at once.
    operation->setHostKeyQuestion(m_hostKeyQuestion);
    m_operation = operation;
    NVLFileUploadOperation* const raw = operation.get();
    // Queued, so that the slot runs in the sheet's thread and may touch widgets whichever thread
    // the signal comes from.
    connect(raw, &NVLFileUploadOperation::progressChanged, this, &NVLUploadFileProgressWindowController::updateProgress,
            Qt::QueuedConnection);
    QPointer<NVLUploadFileProgressWindowController> guard(this);
    // The completion block is held by the operation itself; a shared pointer in it would keep the
    // operation alive through its own block.
    std::weak_ptr<NVLFileUploadOperation> weak = operation;
    operation->setCompletionBlock([guard, weak] {
        // On the main queue; a sheet that was cancelled or is showing another upload ignores it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, weak] {
                auto finished = weak.lock();
                // After Cancel m_operation is null, and after a new showing it is another
                // operation, so a late end matches neither.
                if (guard && finished && guard->m_operation == finished) {
                    guard->operationDidFinish(finished.get());
                }
            },
            Qt::QueuedConnection);
    });
    updateProgress();
    if (window && parentWidget() != window) {
        setParent(window, windowFlags());
    }
    open();
    // One upload at a time: a new one waits for the sheet's last to end.
    m_uploads.add(operation);
}

// Reads the current operation and not the signal's sender, so a late signal from an earlier upload
// merely refreshes the current figures, and one after Cancel does nothing.
void NVLUploadFileProgressWindowController::updateProgress()
{
    if (!m_operation) {
        return;
    }
    m_description->setText(m_operation->localizedDescription());
    m_additionalDescription->setText(m_operation->localizedAdditionalDescription());
    const qint64 total = m_operation->totalByteCount();
    if (total <= 0) {
        // Not known yet: the bar moves without a value.
        m_progressIndicator->setRange(0, 0);
    } else {
        m_progressIndicator->setRange(0, 1000);
        // Counted in thousandths because the bar takes int values and byte counts can exceed them:
        // 2,500,000 of 10,000,000 bytes gives 250.
        m_progressIndicator->setValue(int(1000.0 * double(m_operation->completedByteCount()) / double(total)));
    }
}

void NVLUploadFileProgressWindowController::operationDidFinish(NVLFileUploadOperation* operation)
{
    updateProgress();
    // The error is tested first, so a failed upload never reaches finish(1).
    if (const auto error = operation->operationError()) {
        reportError(*error);
        return;
    }
    if (operation->isCancelled()) {
        return;
    }
    finish(1);
}

void NVLUploadFileProgressWindowController::reportError(const nvl::Error& error)
{
    qCWarning(lcUploadProgress).noquote() << "Reporting file upload error:" << error.debugDescription();
    m_lastErrorMessage = error.localizedDescription();
    // Ends the moving state a bar of unknown size is in, and sets it back to empty. The sheet and
    // its completion remain, so the caller hears of the failure as 0 once the user cancels.
    m_progressIndicator->setRange(0, 1000);
    m_progressIndicator->setValue(0);
    m_additionalDescription->setText(error.localizedDescription());
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("uploadFileErrorAlert");
    alert.style = UserInteraction::AlertStyle::Critical;
    alert.message = tr("An error occurred uploading the file.");
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, this, {});
}

void NVLUploadFileProgressWindowController::cancelOperation()
{
    m_uploads.cancelAll();
    // Cleared before finish(), for two reasons: an end already posted can no longer report 1, and
    // the completion may start a new upload, whose operation a later reset would drop.
    m_operation.reset();
    finish(0);
}

// Escape and closing the window arrive here, and must stop the upload as well as hide the sheet.
void NVLUploadFileProgressWindowController::reject()
{
    cancelOperation();
}

void NVLUploadFileProgressWindowController::finish(int result)
{
    QDialog::done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
    // The sheet is hidden and the member emptied before the call, so the completion can show the
    // sheet again for another file.
    if (auto completion = std::exchange(m_completion, {})) {
        completion(result);
    }
}
