/*
 * Downloads one address to a temporary file on a worker, then has the user choose a place and
 * moves the file there. Each transfer has a Download object shared by the worker and the GUI
 * thread; the worker posts its progress and its end to the main queue, where the widgets are
 * touched. m_current names the transfer the sheet still cares about, and a posted block whose
 * Download no longer matches it is stale. The path runs from showSheetOnWindow through
 * startDownload, finishDownload and saveDownloadedFile to moveDownloadedFile. m_ended is set just
 * before done, so that the sheet ends once.
 */
#include "itemeditor/NVLDownloadFileController.h"

#include "itemeditorcore/DownloadFileRules.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPRequest.h"
#include "platform/net/HTTPSession.h"
#include "platform/net/URLError.h"
#include "widgets/Alert.h"
#include "widgets/Sheet.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <atomic>

// State shared by the two threads and kept alive by whichever block still holds it. The address
// and path are set before the operation is queued and not changed after. The counters are atomic
// because the GUI reads them during the transfer; the result needs no lock, as the worker writes
// it before posting the block that reads it.
struct NVLDownloadFileController::Download {
    explicit Download(const nvl::HTTPSessionConfiguration& configuration) : session(configuration) {}
    nvl::HTTPSession session;
    QUrl url;
    QString path;
    std::atomic<qint64> received{0};
    std::atomic<qint64> expected{-1};
    // Set while a redraw is queued on the GUI thread, so a fast transfer queues one at a time.
    std::atomic<bool> redrawQueued{false};
    std::atomic<int> status{0};
    nvl::Result<void> result;
};

NVLDownloadFileController::NVLDownloadFileController(nvl::OperationQueue& queue, QWidget* parent)
    : QDialog(parent), m_progressIndicator(new QProgressBar(this)), m_titleLabel(new QLabel(this)),
      m_additionalLabel(new QLabel(this)), m_operations(queue)
{
    setObjectName(QStringLiteral("DownloadFilePanel"));
    setWindowTitle(tr("Download File"));

    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // The title contains a name taken from the address, so it is shown literally; automatic
    // detection could treat markup in it as rich text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // An equal minimum and maximum make Qt draw a busy bar, which stays until showProgress sets a
    // real range.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_additionalLabel->setObjectName(QStringLiteral("additionalLabel"));
    m_additionalLabel->setTextFormat(Qt::PlainText);
    // Fixed-width digits, so the changing counts do not jitter.
    QFont countsFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    countsFont.setPointSizeF(font().pointSizeF() * 0.9);
    m_additionalLabel->setFont(countsFont);

    auto* buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    connect(m_cancelButton, &QPushButton::clicked, this, &NVLDownloadFileController::cancelOperation);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_titleLabel);
    column->addWidget(m_progressIndicator);
    column->addWidget(m_additionalLabel);
    column->addWidget(buttons);
    resize(420, sizeHint().height());
}

NVLDownloadFileController::~NVLDownloadFileController()
{
    if (m_current) {
        m_current->session.cancel();
    }
    // The worker may still be writing, so the file is removed only after the wait. Cancelling
    // first keeps the wait short. Transfers cancelled earlier are waited for too, although
    // m_current no longer names them.
    m_operations.waitUntilAllFinished();
    if (m_current) {
        QFile::remove(m_current->path);
    }
}

nvl::HTTPSessionConfiguration NVLDownloadFileController::defaultConfiguration()
{
    nvl::HTTPSessionConfiguration configuration;
    configuration.connectTimeout = std::chrono::seconds(60);
    configuration.stallTimeout = std::chrono::seconds(60);
    return configuration;
}

QString NVLDownloadFileController::downloadFilename() const
{
    return m_downloadURL.fileName();
}

QString NVLDownloadFileController::temporaryFilePath() const
{
    return m_current ? m_current->path : QString();
}

void NVLDownloadFileController::showSheetOnWindow(QWidget* window, const QUrl& url, const QString& localFilename,
                                                  std::function<void(int code)> completion)
{
    if (window && window != parentWidget()) {
        // Passing the flags keeps the dialog a window of its own; setParent with the parent alone
        // would clear them and embed it in the window.
        setParent(window, windowFlags());
    }
    m_downloadURL = url;
    m_localFilename = localFilename.isEmpty() ? downloadFilename() : localFilename;
    Q_EMIT downloadURLChanged();
    // An address ending in "/media/ep1.mp3" gives the title "ep1.mp3"; one ending in a slash has
    // no file name, so the whole address is shown instead.
    const QString name = downloadFilename().isEmpty() ? url.toDisplayString() : downloadFilename();
    m_titleLabel->setText(tr("Downloading “%1”…").arg(name));
    m_additionalLabel->clear();
    // The sheet opens before the download starts because startDownload can fail at once, and its
    // alert is shown over this sheet and ends it.
    Sheet::open(this, std::move(completion));
    startDownload();
}

void NVLDownloadFileController::startDownload()
{
    if (!DownloadFileRules::isDownloadableURL(m_downloadURL)) {
        reportError(tr("The file could not be downloaded."),
                    nvl::URLError::error(nvl::URLError::UnsupportedURL,
                                         tr("Only http and https addresses can be downloaded."), m_downloadURL));
        return;
    }
    const QString folder = nvl::FileUtilities::privateTemporaryFolder();
    if (folder.isEmpty()) {
        reportError(tr("The file could not be downloaded."),
                    nvl::URLError::error(nvl::URLError::CannotWriteToFile,
                                         tr("No temporary folder could be made for the download."), m_downloadURL));
        return;
    }
    // The configuration is taken now, so a later setConfiguration affects the next download and
    // not this one.
    auto download = std::make_shared<Download>(m_configuration);
    download->url = m_downloadURL;
    // A fresh UUID keeps transfers apart in the shared folder, even when two addresses end in the
    // same file name.
    download->path =
        QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".download"));
    m_current = download;

    // The sheet can be destroyed before the posted blocks run. They hold this guarded pointer and
    // test it on the main queue, not on the worker.
    QPointer<NVLDownloadFileController> self(this);
    const auto operation = nvl::BlockOperation::create([download, self] {
        nvl::HTTPRequest request(download->url);
        request.responseHandler = [download](const nvl::HTTPResponse& response) {
            download->status = response.statusCode;
            download->expected =
                DownloadFileRules::counted(response.statusCode, 0, response.expectedContentLength()).expected;
            // An error answer's body is not the file: stop before it.
            return !DownloadFileRules::isFailureStatus(response.statusCode);
        };
        request.progressHandler = [download, self](qint64 received, qint64 expected) {
            const DownloadFileRules::Count count = DownloadFileRules::counted(download->status, received, expected);
            download->received = count.received;
            download->expected = count.expected;
            // exchange returns the old value, so the first report queues a redraw and the rest
            // just update the counters. Fifty reports before the GUI gets its turn cause one
            // redraw, with the latest counts.
            if (!download->redrawQueued.exchange(true)) {
                nvl::OperationQueue::mainQueue()->addOperationWithBlock([download, self] {
                    // Cleared before the counts are read, so a report that arrives during the
                    // redraw can queue another and the last counts are not lost.
                    download->redrawQueued = false;
                    // showProgress dereferences m_current, which is null after a cancel, so this
                    // test must come first.
                    if (self && self->m_current == download) {
                        self->showProgress();
                    }
                });
            }
        };
        const nvl::Result<nvl::HTTPResponse> response = download->session.downloadToFile(request, download->path);
        if (!response) {
            download->result = nvl::Unexpected(response.error());
        } else if (DownloadFileRules::isFailureStatus(response->statusCode)) {
            // Here the exchange itself worked but the answer was a failure status. It is turned
            // into an error, so finishDownload has a single result to test.
            QFile::remove(download->path);
            download->result = nvl::Unexpected(DownloadFileRules::statusError(response->statusCode));
        }
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([download, self] {
            if (self) {
                self->finishDownload(download);
            } else {
                // With the sheet gone, nobody is left to take the file, so the block removes it
                // itself.
                QFile::remove(download->path);
            }
        });
    });
    m_operations.add(operation);
}

void NVLDownloadFileController::showProgress()
{
    const DownloadFileRules::Progress progress =
        DownloadFileRules::progress(m_current->received.load(), m_current->expected.load(), locale());
    if (progress.busy) {
        m_progressIndicator->setRange(0, 0);
    } else {
        // The bar counts in thousandths: a permille of 250 fills a quarter of it.
        m_progressIndicator->setRange(0, 1000);
        m_progressIndicator->setValue(progress.permille);
    }
    m_additionalLabel->setText(progress.text);
}

void NVLDownloadFileController::finishDownload(const std::shared_ptr<Download>& download)
{
    if (m_current != download) {
        // Cancelled meanwhile: whatever arrived goes.
        QFile::remove(download->path);
        return;
    }
    if (!download->result) {
        // Cleared before the alert, so isDownloading is already false while the alert is up and a
        // cancel then has no transfer to stop.
        m_current.reset();
        QFile::remove(download->path);
        const nvl::Error& error = download->result.error();
        if (download->session.isCancelled() || error.is(nvl::ErrorDomain::URL, nvl::URLError::Cancelled)) {
            return;
        }
        reportError(tr("The file could not be downloaded."), error);
        return;
    }
    showProgress();
    // When the length was unknown, showProgress leaves the bar busy, so the range is set again to
    // show it full.
    m_progressIndicator->setRange(0, 1000);
    m_progressIndicator->setValue(1000);
    m_cancelButton->setEnabled(false);
    Q_EMIT downloadFinished();
    // m_current stays set while the user chooses a place, so cancelOperation and the destructor
    // can still find the file and remove it.
    saveDownloadedFile(download);
}

void NVLDownloadFileController::saveDownloadedFile(const std::shared_ptr<Download>& download)
{
    QPointer<NVLDownloadFileController> self(this);
    // Takes the chosen path, or an empty one for no choice. It may be called long after this
    // method returns, so it checks the sheet first and holds the Download itself.
    auto answer = [self, download](const QString& path) {
        if (!self) {
            QFile::remove(download->path);
            return;
        }
        self->m_cancelButton->setEnabled(true);
        if (path.isEmpty()) {
            QFile::remove(download->path);
            self->m_current.reset();
            self->m_ended = true;
            self->done(NotSaved);
            return;
        }
        self->moveDownloadedFile(download, path);
    };
    if (m_saveLocationQuestion) {
        m_saveLocationQuestion(this, m_localFilename, answer);
        return;
    }
    auto* dialog = new QFileDialog(this, tr("Save Downloaded File"));
    dialog->setObjectName(QStringLiteral("saveDownloadedFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(m_localFilename);
    dialog->setWindowModality(Qt::WindowModal);
    // Shared by the handler's calls, so a second finished signal cannot answer again and try to
    // move a file that has already gone.
    auto answered = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::finished, dialog, [dialog, answer, answered](int result) {
        if (*answered) {
            return;
        }
        *answered = true;
        const QStringList files = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !files.isEmpty() ? files.constFirst() : QString());
        dialog->deleteLater();
    });
    dialog->open();
}

void NVLDownloadFileController::moveDownloadedFile(const std::shared_ptr<Download>& download, const QString& path)
{
    const nvl::Result<void> moved = DownloadFileRules::moveFileIntoPlace(download->path, path);
    // From here on the sheet no longer owns the temporary file: it has been moved, or the branch
    // below removes it.
    m_current.reset();
    if (!moved) {
        QFile::remove(download->path);
        reportError(tr("The file could not be saved."), moved.error());
        return;
    }
    // Set before done, because the completion reads downloadedFileURL as soon as it gets Saved.
    m_downloadedFileURL = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    m_ended = true;
    done(Saved);
}

void NVLDownloadFileController::cancelOperation()
{
    if (m_ended) {
        return;
    }
    // m_current is emptied before the session is cancelled, so the worker's closing block finds no
    // match in finishDownload and cleans up without an alert or a save dialog.
    if (std::shared_ptr<Download> download = std::exchange(m_current, nullptr)) {
        download->session.cancel();
        // A finished download waiting in the save dialog goes too; a running one removes its own.
        QFile::remove(download->path);
    }
    m_ended = true;
    done(NotSaved);
}

// QDialog calls this for Escape and for closing the window. Its own version would end the dialog
// without stopping the transfer.
void NVLDownloadFileController::reject()
{
    cancelOperation();
}

void NVLDownloadFileController::reportError(const QString& message, const nvl::Error& error)
{
    // An error that says the user cancelled ends the sheet at once, with no alert.
    if (error.is(nvl::ErrorDomain::Cocoa, nvl::CocoaError::UserCancelled)) {
        m_ended = true;
        done(NotSaved);
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("downloadFileFailedAlert");
    alert.message = message;
    alert.informativeText = error.localizedDescription();
    QPointer<NVLDownloadFileController> self(this);
    Alert::show(alert, this, [self](const UserInteraction::AlertAnswer&) {
        // The sheet stays open under the alert and can be cancelled or destroyed before the answer
        // comes; done must not run a second time then.
        if (self && !self->m_ended) {
            self->m_ended = true;
            self->done(NotSaved);
        }
    });
}
