#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/OperationGroup.h"
#include "platform/net/HTTPSessionConfiguration.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace nvl {
class OperationQueue;
} // namespace nvl

// The sheet that downloads the file behind an enclosure address and then asks where to keep it.
// The body streams on a worker into a file of the private temporary folder, never into memory;
// the progress bar and the byte counts follow it, one redraw queued at a time. An answer of 400
// or above ends the transfer with an alert, as does a failed connection; Cancel ends it without
// a word. Then the save dialog "Save Downloaded File" opens over the sheet, and the file is moved
// to the chosen place: renamed when both are on one file system, else copied to a temporary name
// in the chosen folder and renamed, so a file already there is replaced only by the complete copy.
// The temporary file never outlives a cancelled, failed or unsaved download.
class NVLDownloadFileController final : public QDialog {
    Q_OBJECT

public:
    // The result codes of the completion.
    enum ReturnCode { NotSaved = 0, Saved = 1 };

    // queue: the window's, which runs the downloads.
    explicit NVLDownloadFileController(nvl::OperationQueue& queue, QWidget* parent = nullptr);
    ~NVLDownloadFileController() override;

    QUrl downloadURL() const { return m_downloadURL; }
    // The last path component of the address.
    QString downloadFilename() const;
    // The name proposed in the save dialog.
    QString localFilename() const { return m_localFilename; }
    // Where the file was saved; set only when the sheet ends with Saved.
    QUrl downloadedFileURL() const { return m_downloadedFileURL; }

    // Time-outs of the downloads to come (tests shorten them); redirections stay bounded.
    void setConfiguration(const nvl::HTTPSessionConfiguration& configuration) { m_configuration = configuration; }
    static nvl::HTTPSessionConfiguration defaultConfiguration();

    // Asks for the place to save at: the proposed name in, the chosen path (empty for Cancel) to
    // the answer. The default opens the window-modal save dialog over the sheet.
    using SaveLocationQuestion = std::function<void(QWidget* sheet, const QString& proposedName,
                                                    std::function<void(const QString& path)> answer)>;
    void setSaveLocationQuestion(SaveLocationQuestion question) { m_saveLocationQuestion = std::move(question); }

    // Starts the download of url and shows the sheet over window (its parent from then on); the
    // completion gets Saved or NotSaved once, and the sheet is deleted after.
    void showSheetOnWindow(QWidget* window, const QUrl& url, const QString& localFilename,
                           std::function<void(int code)> completion);

    bool isDownloading() const { return m_current != nullptr; }
    // Where the body is being written; empty when no download runs.
    QString temporaryFilePath() const;

    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* additionalLabel() const { return m_additionalLabel; }
    QPushButton* cancelButton() const { return m_cancelButton; }

public Q_SLOTS:
    // The Cancel button and Escape: stops the download and ends the sheet with NotSaved.
    void cancelOperation();

Q_SIGNALS:
    void downloadURLChanged();
    // The body is complete and the save dialog is about to open.
    void downloadFinished();

protected:
    void reject() override;

private:
    struct Download;
    void startDownload();
    void showProgress();
    void finishDownload(const std::shared_ptr<Download>& download);
    void saveDownloadedFile(const std::shared_ptr<Download>& download);
    void moveDownloadedFile(const std::shared_ptr<Download>& download, const QString& path);
    void reportError(const QString& message, const nvl::Error& error);

    QProgressBar* m_progressIndicator;
    QLabel* m_titleLabel;
    QLabel* m_additionalLabel;
    QPushButton* m_cancelButton;
    nvl::HTTPSessionConfiguration m_configuration = defaultConfiguration();
    SaveLocationQuestion m_saveLocationQuestion;
    // The downloads this sheet started on the window's queue, which it waits for as it goes.
    nvl::OperationGroup m_operations;
    std::shared_ptr<Download> m_current;
    QUrl m_downloadURL;
    QString m_localFilename;
    QUrl m_downloadedFileURL;
    bool m_ended = false;
};
