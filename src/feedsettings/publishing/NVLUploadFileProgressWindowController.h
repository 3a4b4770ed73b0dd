#pragma once

#include "platform/foundation/OperationGroup.h"
#include "publishing/NVLFileUploadOperation.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class NVLLibraryManager;
class NVLPublishLog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace nvl {
class Error;
class OperationQueue;
} // namespace nvl

// The upload progress sheet: uploads one file at once, outside a publish, on the window's queue
// (shared with other panes: Cancel ends only this sheet's upload), and shows how far it got. Success ends the sheet
// with 1; a failure shows "An error occurred uploading the file." and keeps the sheet open until Cancel (0). The
// password is the one this run holds, else the keyring's; an unknown SSH host key is put to the host-key question
// given.
//
//     m_progress->showSheetOnWindow(window(), NVLPublishFileUpload::uploadForFile(...), [](int result) {...});
class NVLUploadFileProgressWindowController final : public QDialog {
    Q_OBJECT

public:
    NVLUploadFileProgressWindowController(NVLLibraryManager* libraryManager, NVLPublishLog* log,
                                          nvl::OperationQueue& queue, QWidget* parent = nullptr);
    ~NVLUploadFileProgressWindowController() override;

    // The question a publish asks for an unknown SSH host key (the publishing manager's).
    void setHostKeyQuestion(NVLFileUploadOperation::HostKeyQuestion question) { m_hostKeyQuestion = question; }

    // Starts uploading the job and shows the sheet over the window; the completion gets 1 once the
    // file is on the server, 0 after Cancel.
    void showSheetOnWindow(QWidget* window, std::shared_ptr<NVLPublishFileUpload> upload,
                           std::function<void(int result)> completion);
    // Cancel and Escape: cancels the upload and ends the sheet with 0.
    void cancelOperation();
    void reportError(const nvl::Error& error);

    std::shared_ptr<NVLPublishFileUpload> upload() const { return m_upload; }
    std::shared_ptr<NVLFileUploadOperation> operation() const { return m_operation; }
    nvl::OperationQueue* operationQueue() const { return m_operationQueue; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* descriptionLabel() const { return m_description; }
    QLabel* additionalDescriptionLabel() const { return m_additionalDescription; }
    // The error shown by the last failure, until the next showing.
    QString lastErrorMessage() const { return m_lastErrorMessage; }

protected:
    void reject() override;

private:
    void updateProgress();
    void operationDidFinish(NVLFileUploadOperation* operation);
    void finish(int result);

    NVLLibraryManager* m_libraryManager;
    NVLPublishLog* m_log;
    nvl::OperationQueue* m_operationQueue;
    // The uploads this sheet started, one after the other; what Cancel and closing end.
    nvl::OperationGroup m_uploads;
    std::shared_ptr<NVLPublishFileUpload> m_upload;
    std::shared_ptr<NVLFileUploadOperation> m_operation;
    NVLFileUploadOperation::HostKeyQuestion m_hostKeyQuestion;
    QProgressBar* m_progressIndicator;
    QLabel* m_description;
    QLabel* m_additionalDescription;
    QString m_lastErrorMessage;
    std::function<void(int)> m_completion;
};
