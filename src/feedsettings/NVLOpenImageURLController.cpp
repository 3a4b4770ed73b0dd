/*
 * Fetches an image from a typed address while the sheet stays responsive. Open checks the address
 * and starts a Fetch on the worker; its result returns through the main queue to finishFetch,
 * which closes the sheet with Fetched or shows an alert and leaves the sheet open for another try.
 * m_current links the two sides: it is set while a fetch runs, and a result counts only if it
 * belongs to that fetch. Widgets are touched on the main thread alone; the worker writes just to
 * its own Fetch.
 */
#include "feedsettings/NVLOpenImageURLController.h"

#include "feedsettingscore/OpenImageURLRules.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPBodySink.h"
#include "platform/net/HTTPSession.h"
#include "platform/net/HTTPStatus.h"
#include "platform/net/URLError.h"
#include "retrieval/RetrievalSession.h"
#include "widgets/Alert.h"
#include "widgets/Sheet.h"
#include "widgets/WindowExtensions.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// What a fetch leaves behind: the bytes or an error, and whether it ended by cancelling, which
// finishFetch passes over without an alert.
struct FetchResult {
    nvl::Result<QByteArray> data = QByteArray();
    QString mimeType;
    bool cancelled = false;
};

// Runs on the worker and blocks until the answer is complete. The checks go from the reported
// status to the transport error to the response's own status, and the body is taken from the sink
// only when all have passed.
FetchResult fetchImage(nvl::HTTPSession& session, const QUrl& url, NVLAuthenticationPanel* panel)
{
    nvl::HTTPDataSink sink;
    int status = 0;
    const nvl::Result<nvl::HTTPResponse> response =
        RetrievalSession::getAnsweringChallenges(session, url, sink, panel, status);
    FetchResult result;
    // The status is looked at before the response, so a 404 is reported by its reason phrase even
    // if the request also ended in an error. 401 is let through because a refused login must reach
    // the cancel check below; a status still at 0 falls through as well.
    if (status >= 400 && status != 401) {
        result.data = nvl::Unexpected(nvl::Error(OpenImageURLRules::ErrorDomain, OpenImageURLRules::HTTPStatusError,
                                                 nvl::HTTPStatus::capitalizedReasonPhrase(status)));
        return result;
    }
    if (!response) {
        // A cancelled task, by the person or by a refused login, ends without a word.
        result.cancelled = response.error().is(nvl::ErrorDomain::URL, nvl::URLError::Cancelled) ||
                           response.error().is(nvl::ErrorDomain::URL, nvl::URLError::UserCancelledAuthentication);
        result.data = nvl::Unexpected(response.error());
        return result;
    }
    // Catches what the first check let pass, such as a 401 that came back as an ordinary response.
    if (response->statusCode >= 400) {
        result.data = nvl::Unexpected(nvl::Error(OpenImageURLRules::ErrorDomain, OpenImageURLRules::HTTPStatusError,
                                                 nvl::HTTPStatus::capitalizedReasonPhrase(response->statusCode)));
        return result;
    }
    result.mimeType = response->mimeType();
    result.data = sink.takeData();
    return result;
}

} // namespace

// One attempt, shared by the controller, the worker and the block on the main queue, so it lives
// until the last of them lets go. Each has its own session, so cancelling one attempt leaves a
// later one untouched. The worker fills in the result before it queues the main block that reads
// it.
struct NVLOpenImageURLController::Fetch {
    explicit Fetch(const nvl::HTTPSessionConfiguration& configuration) : session(configuration) {}
    nvl::HTTPSession session;
    QUrl url;
    FetchResult result;
};

NVLOpenImageURLController::NVLOpenImageURLController(nvl::OperationQueue& queue, QWidget* parent)
    : QDialog(parent), m_urlField(new QPlainTextEdit(this)), m_stack(new QVBoxLayout),
      m_progress(new QProgressBar(this)), m_fetches(queue, 1)
{
    setObjectName(QStringLiteral("OpenImageURLPanel"));
    setWindowTitle(tr("Open Image URL"));

    auto* label = new QLabel(tr("Enter the URL of the image:"), this);
    // The address wraps over as many lines as it needs.
    m_urlField->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_urlField->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_urlField->setTabChangesFocus(true);
    m_urlField->setAccessibleName(tr("Image URL"));
    m_urlField->setPlaceholderText(QStringLiteral("https://"));
    m_urlField->setFixedHeight(m_urlField->fontMetrics().lineSpacing() * 3 + 12);
    // An address has no line breaks: Return presses Open, as in every other sheet.
    m_urlField->installEventFilter(this);
    label->setBuddy(m_urlField);

    // An empty range makes the bar a busy indicator with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(8);
    m_progress->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_open = buttons->addButton(tr("Open"), QDialogButtonBox::AcceptRole);
    m_open->setDefault(true);
    connect(m_open, &QPushButton::clicked, this, &NVLOpenImageURLController::openURL);
    connect(m_cancel, &QPushButton::clicked, this, &NVLOpenImageURLController::cancel);

    auto* column = new QVBoxLayout(this);
    m_stack->addWidget(label);
    m_stack->addWidget(m_urlField);
    column->addLayout(m_stack);
    column->addWidget(m_progress);
    column->addWidget(buttons);
    resize(460, sizeHint().height());
}

NVLOpenImageURLController::~NVLOpenImageURLController()
{
    // Cancelling first keeps the wait short. The wait also covers fetches cancelled earlier that
    // are still winding down on the queue.
    if (m_current) {
        m_current->session.cancel();
    }
    m_fetches.waitUntilAllFinished();
}

nvl::HTTPSessionConfiguration NVLOpenImageURLController::defaultConfiguration()
{
    return RetrievalSession::configuration(RetrievalSession::MaximumImageSize);
}

QUrl NVLOpenImageURLController::url() const
{
    // Trimmed, so that spaces or a line break pasted around the address do not become part of it.
    return QUrl(m_urlField->toPlainText().trimmed());
}

void NVLOpenImageURLController::setURL(const QUrl& url)
{
    m_urlField->setPlainText(url.toString(QUrl::FullyEncoded));
}

void NVLOpenImageURLController::setAccessoryView(QWidget* view)
{
    if (m_accessory) {
        m_accessory->deleteLater();
    }
    m_accessory = view;
    if (view) {
        view->setParent(this);
        m_stack->addWidget(view);
    }
    // The new view changes the height the sheet needs at its present width.
    WindowExtensions::fitHeightToWidth(this);
}

void NVLOpenImageURLController::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Wrapped text needs another height at another width, so the height is fitted again after each
    // resize.
    WindowExtensions::fitHeightToWidth(this);
}

bool NVLOpenImageURLController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_urlField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_open->isEnabled()) {
                m_open->click();
            }
            // The key is swallowed even while Open is disabled; otherwise the editor would receive
            // it as a line break.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void NVLOpenImageURLController::prefill(const QMimeData* mimeData)
{
    // An address already present wins over the clipboard; spaces alone count as none.
    if (!m_urlField->toPlainText().trimmed().isEmpty() || !mimeData) {
        return;
    }
    const QUrl url = OpenImageURLRules::prefilledURL(*mimeData);
    if (!url.isEmpty()) {
        setURL(url);
    }
}

void NVLOpenImageURLController::showSheetOnWindow(std::function<void(int code)> completion)
{
    prefill(QGuiApplication::clipboard()->mimeData());
    // Selected after the prefill, so typing replaces an offered address at once.
    m_urlField->selectAll();
    m_urlField->setFocus(Qt::OtherFocusReason);
    Sheet::open(this, std::move(completion));
}

void NVLOpenImageURLController::openURL()
{
    if (isFetching()) {
        return;
    }
    const QUrl address = url();
    if (!OpenImageURLRules::isFetchableURL(address)) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("imageURLRequiredAlert");
        alert.message = tr("An HTTP or HTTPS URL is required.");
        alert.informativeText = tr("Make sure the URL is located on a web server and try again.");
        Alert::show(alert, this, {});
        return;
    }
    startFetchingImage(address);
}

void NVLOpenImageURLController::cancel()
{
    // Letting go of the fetch here makes its late result a stranger to finishFetch. Without a
    // running fetch only the sheet is closed.
    if (std::shared_ptr<Fetch> fetch = std::exchange(m_current, nullptr)) {
        fetch->session.cancel();
        setFetching(false);
    }
    done(Cancelled);
}

void NVLOpenImageURLController::startFetchingImage(const QUrl& address)
{
    auto fetch = std::make_shared<Fetch>(m_configuration);
    fetch->url = address;
    m_current = fetch;
    m_imageData.clear();
    setFetching(true);
    // The sheet may be gone by the time the main queue runs the block, so it is held weakly and
    // checked there.
    QPointer<NVLOpenImageURLController> self(this);
    NVLAuthenticationPanel* panel = m_panel;
    m_fetches.addBlock([fetch, panel, self] {
        fetch->result = fetchImage(fetch->session, fetch->url, panel);
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([fetch, self] {
            if (self) {
                self->finishFetch(fetch);
            }
        });
    });
}

void NVLOpenImageURLController::finishFetch(const std::shared_ptr<Fetch>& fetch)
{
    // Drops the result of an abandoned fetch. If A is cancelled and B started, A's late result
    // finds m_current at B and must not end B's progress display.
    if (m_current != fetch) {
        return;
    }
    m_current.reset();
    setFetching(false);
    if (fetch->session.isCancelled() || fetch->result.cancelled) {
        return;
    }
    if (!fetch->result.data) {
        reportError(fetch->result.data.error());
        return;
    }
    // Bytes, type and address are stored before done(), since the completion may read them as soon
    // as the sheet ends.
    m_imageData = *fetch->result.data;
    m_mimeType = fetch->result.mimeType;
    setURL(fetch->url);
    done(Fetched);
}

void NVLOpenImageURLController::reportError(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("imageFetchFailedAlert");
    alert.message = tr("Couldn't fetch the image.");
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, this, {});
}

void NVLOpenImageURLController::setFetching(bool fetching)
{
    m_progress->setVisible(fetching);
    // Read-only during a fetch, so the address on show stays the one being fetched.
    m_urlField->setReadOnly(fetching);
    m_open->setEnabled(!fetching);
    Q_EMIT fetchingChanged(fetching);
}
