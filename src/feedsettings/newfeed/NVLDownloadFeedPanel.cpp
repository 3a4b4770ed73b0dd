/*
 * Turns an address typed or pasted into a sheet into a feed, by way of one or two queued
 * operations. download() checks the address and sets the busy state; an Apple Podcasts page is
 * looked up first, and the address found goes through the same download step as a direct one. A
 * failure in either step ends the busy state and leaves the sheet open for another try. Success
 * stores the feed and ends the dialog with 1, while cancel() stops the operations and ends it with
 * 0.
 */
#include "feedsettings/newfeed/NVLDownloadFeedPanel.h"

#include "feedsettingscore/DownloadFeedAddress.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "retrieval/NVLDownloadFeedOperation.h"
#include "retrieval/NVLGetApplePodcastFeedURLOperation.h"
#include "widgets/Alert.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A cancel can be reported in either of two error domains. The completion blocks then end the busy
// state without an alert, since the person asked for the stop.
bool isCancellation(const nvl::Error& error)
{
    return (error.domain() == nvl::ErrorDomain::URL && error.code() == -999) ||
           (error.domain() == nvl::ErrorDomain::Cocoa && error.code() == nvl::CocoaError::UserCancelled);
}

} // namespace

NVLDownloadFeedPanel::NVLDownloadFeedPanel(NVLLibrary* library, EditorServices services, QWidget* parent)
    : QDialog(parent), m_library(library), m_operations(services.queue)
{
    setObjectName(QStringLiteral("downloadFeedSheet"));
    setWindowTitle(tr("Download Feed"));
    const int em = fontMetrics().height();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(em * 3 / 2, em, em * 3 / 2, em);
    layout->setSpacing(em * 2 / 3);
    auto* prompt = new QLabel(
        tr("Enter the address of a feed, of a web page that links to one, or of a podcast's Apple Podcasts page:"),
        this);
    prompt->setObjectName(QStringLiteral("downloadPrompt"));
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    m_urlField = new QLineEdit(this);
    m_urlField->setObjectName(QStringLiteral("urlField"));
    m_urlField->setAccessibleName(tr("Feed address"));
    m_urlField->setPlaceholderText(tr("https://example.com/feed.xml"));
    m_urlField->setMinimumWidth(em * 28);
    prompt->setBuddy(m_urlField);
    layout->addWidget(m_urlField);
    auto* progressRow = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("downloadProgress"));
    // A range from 0 to 0 makes Qt show a moving busy indicator, as no amount of work is reported
    // here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(em * 8);
    m_status = new QLabel(tr("Downloading…"), this);
    m_status->setObjectName(QStringLiteral("downloadStatus"));
    progressRow->addWidget(m_progress);
    progressRow->addWidget(m_status, 1);
    layout->addLayout(progressRow);
    for (QWidget* widget : {static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_status)}) {
        QSizePolicy policy = widget->sizePolicy();
        // The hidden bar and label keep their place, so the sheet's layout does not jump when a
        // download starts or fails.
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
        widget->hide();
    }
    m_buttons = new QDialogButtonBox(this);
    m_download = m_buttons->addButton(tr("Download"), QDialogButtonBox::AcceptRole);
    m_download->setObjectName(QStringLiteral("downloadButton"));
    m_download->setDefault(true);
    QPushButton* cancelButton = m_buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_download, &QPushButton::clicked, this, &NVLDownloadFeedPanel::download);
    connect(cancelButton, &QPushButton::clicked, this, &NVLDownloadFeedPanel::cancel);
    layout->addWidget(m_buttons);
    // Text of blanks alone counts as no address. The busy flag is checked as well, because
    // setOriginalURL() can change the text while a download runs.
    connect(m_urlField, &QLineEdit::textChanged, this,
            [this] { m_download->setEnabled(!m_downloading && !m_urlField->text().trimmed().isEmpty()); });
    // The field is still empty and textChanged has not fired, so the first state has to be set by
    // hand.
    m_download->setEnabled(false);
}

NVLDownloadFeedPanel::~NVLDownloadFeedPanel()
{
    // A completion block that still runs after the panel is gone finds its QPointer null and
    // returns.
    m_operations.cancelAll();
}

QUrl NVLDownloadFeedPanel::originalURL() const
{
    QString text = m_urlField->text().trimmed();
    if (text.startsWith(QLatin1String("www."))) {
        text.prepend(QStringLiteral("http://"));
    }
    return QUrl(text, QUrl::TolerantMode);
}

void NVLDownloadFeedPanel::setOriginalURL(const QUrl& url)
{
    m_urlField->setText(url.toString());
}

void NVLDownloadFeedPanel::prefill(const QMimeData* mimeData)
{
    // Reset before the early return, so the mark of an earlier lookup goes even when there is no
    // clipboard data.
    m_discoveredFeedURLFromApple = false;
    if (!mimeData) {
        return;
    }
    // An empty result leaves the field's text as it was.
    if (const QUrl url = DownloadFeedAddress::prefilledURL(*mimeData); !url.isEmpty()) {
        setOriginalURL(url);
    }
}

void NVLDownloadFeedPanel::showSheetOnWindow(std::function<void(int code)> completion)
{
    prefill(QGuiApplication::clipboard()->mimeData());
    // With the whole address selected, typing or pasting replaces the pre-filled one.
    m_urlField->selectAll();
    m_urlField->setFocus(Qt::OtherFocusReason);
    setWindowModality(Qt::WindowModal);
    // open() returns at once, so the answer arrives through finished, with the code given to
    // done(). Each call connects another handler, so one panel goes with one showing.
    connect(this, &QDialog::finished, this, [completion = std::move(completion)](int code) {
        if (completion) {
            completion(code);
        }
    });
    open();
}

// Keeps the flag, the progress row, the field and the button in step. The signal goes out even
// when the value is unchanged, as when cancel() is called on an idle panel.
void NVLDownloadFeedPanel::setDownloading(bool downloading)
{
    m_downloading = downloading;
    m_progress->setVisible(downloading);
    m_status->setVisible(downloading);
    m_urlField->setEnabled(!downloading);
    m_download->setEnabled(!downloading && !m_urlField->text().trimmed().isEmpty());
    Q_EMIT downloadingChanged(downloading);
}

void NVLDownloadFeedPanel::download()
{
    // One job at a time: a second call while busy must not queue another operation.
    if (m_downloading) {
        return;
    }
    const QUrl url = originalURL();
    const QString scheme = url.scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                     scheme == QLatin1String("feed") || scheme == QLatin1String("pcast") ||
                     scheme == QLatin1String("itpc");
    if (!url.isValid() || !web || url.host().isEmpty()) {
        showError(nvl::Error(NVLDownloadFeedOperationErrorDomain, 0,
                             tr("“%1” is not a web address. Enter an address that begins with http:// or https://.")
                                 .arg(m_urlField->text().trimmed())));
        return;
    }
    // A new try must not inherit the mark of an earlier lookup, or a directly entered address
    // would be kept as if the directory had named it.
    m_discoveredFeedURLFromApple = false;
    setDownloading(true);
    if (DownloadFeedAddress::isApplePodcastsPageURL(url)) {
        getApplePodcastsFeedURL(url);
    } else {
        startDownloadingFeedFromURL(url);
    }
}

void NVLDownloadFeedPanel::getApplePodcastsFeedURL(const QUrl& pageURL)
{
    m_status->setText(tr("Looking up the podcast…"));
    auto operation = NVLGetApplePodcastFeedURLOperation::getApplePodcastFeedURLOperationForURL(pageURL);
    if (!m_lookupEndpoint.isEmpty()) {
        operation->setLookupEndpoint(m_lookupEndpoint);
    }
    QPointer<NVLDownloadFeedPanel> guard(this);
    operation->setGetURLCompletionBlock([guard](nvl::Result<QUrl> feedURL) {
        if (!guard) {
            return;
        }
        if (!feedURL) {
            // The busy state ends here only on failure. On success it lasts through the download
            // that follows, so the button stays disabled between the two steps.
            guard->setDownloading(false);
            if (!isCancellation(feedURL.error())) {
                guard->showError(feedURL.error());
            }
            return;
        }
        // Set before the download is queued, because that download's completion block reads it.
        guard->m_discoveredFeedURLFromApple = true;
        guard->startDownloadingFeedFromURL(*feedURL);
    });
    m_operations.add(operation);
}

void NVLDownloadFeedPanel::startDownloadingFeedFromURL(const QUrl& url)
{
    // Replaces the lookup's text, which may also be left over from an earlier try.
    m_status->setText(tr("Downloading…"));
    auto operation = NVLDownloadFeedOperation::downloadFeedOperationForURL(url, m_library->managedObjectContext());
    operation->setAuthenticationPanel(m_authenticationPanel);
    QPointer<NVLDownloadFeedPanel> guard(this);
    // The address is captured by value: the reference may point into the lookup's result, which
    // need not last until the download ends.
    operation->setDownloadCompletionBlock([guard, url](nvl::Result<NVLFeed*> feed) {
        if (!guard) {
            return;
        }
        guard->setDownloading(false);
        if (!feed) {
            if (!isCancellation(feed.error())) {
                guard->showError(feed.error());
            }
            return;
        }
        // Stored before done(1), because the handlers of finished run inside done() and may ask
        // for downloadedFeed().
        guard->m_downloadedFeed = *feed;
        // The directory's feed address replaces whatever the document names.
        if (guard->m_discoveredFeedURLFromApple) {
            DownloadFeedAddress::keepDirectoryAddress(*feed, url);
        }
        guard->done(1);
    });
    m_operations.add(operation);
}

void NVLDownloadFeedPanel::showError(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("downloadFailedAlert");
    alert.message = tr("The feed could not be imported.");
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, this, {});
}

void NVLDownloadFeedPanel::cancel()
{
    // If a stopped operation still reports its cancel to the block, isCancellation() keeps that
    // from raising an alert.
    m_operations.cancelAll();
    setDownloading(false);
    done(0);
}

// QDialog calls this for Escape, so that key stops a running download too. cancel() ends with
// done(), not reject(), so the two do not call each other in a loop.
void NVLDownloadFeedPanel::reject()
{
    cancel();
}
