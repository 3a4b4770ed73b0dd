/*
 * Finds the size of a web picture, reading no more of it than needed. fetch() gives measure() to
 * the operation group; there the session feeds a SizeSink, which breaks off the transfer once the
 * size is known, and the result goes back through the main queue. The shared Fetch in m_current
 * identifies the running request: cancel() clears it and a newer fetch() replaces it, so a late
 * result no longer matches and is dropped.
 */
#include "editors/ImageDimensionsFetcher.h"

#include "editorscore/ImageDimensions.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPBodySink.h"
#include "platform/net/HTTPSession.h"
#include "platform/net/HTTPStatus.h"
#include "platform/net/URLError.h"
#include "retrieval/RetrievalSession.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Keeps the bytes and stops the transfer once they name the picture's size.
class SizeSink final : public nvl::HTTPBodySink {
public:
    bool write(const char* data, qsizetype size) override
    {
        // Parses everything gathered so far, not just the new chunk, since the bytes that name the
        // size may be split over two writes. Returning false stops the transfer, which measure()
        // then has to tell apart from a real failure.
        m_data.append(data, size);
        m_size = ImageDimensions::sizeFromPartialData(m_data);
        return !m_size.has_value();
    }
    void reset() override
    {
        m_data.clear();
        m_size.reset();
    }
    nvl::Error error() const override
    {
        return nvl::Error(ImageDimensions::ErrorDomain, 0, QStringLiteral("size known"));
    }
    const QByteArray& data() const { return m_data; }
    const std::optional<QSize>& size() const { return m_size; }

private:
    QByteArray m_data;
    std::optional<QSize> m_size;
};

nvl::Result<QSize> measure(nvl::HTTPSession& session, const QUrl& url, NVLAuthenticationPanel* panel)
{
    SizeSink sink;
    int status = 0;
    const nvl::Result<nvl::HTTPResponse> response =
        RetrievalSession::getAnsweringChallenges(session, url, sink, panel, status);
    if (!response) {
        // With the size known, a failed transfer still counts as a success if the status allows
        // it: 200 passes, while 0 (no status set) and 404 go on to the error paths.
        if (sink.size() && status > 0 && status < 400) {
            return *sink.size();
        }
        if (response.error().is(nvl::ErrorDomain::URL, nvl::URLError::Cancelled) && !session.isCancelled()) {
            // The login was refused or nobody could be asked.
            return nvl::Unexpected(nvl::URLError::error(
                nvl::URLError::UserCancelledAuthentication,
                QCoreApplication::translate("Localizable", "The server requires a user name and password."), url));
        }
        return nvl::Unexpected(response.error());
    }
    if (const std::optional<nvl::Error> error = ImageDimensions::errorForStatus(
            response->statusCode, nvl::HTTPStatus::localizedReasonPhrase(response->statusCode))) {
        return nvl::Unexpected(*error);
    }
    return ImageDimensions::sizeFromData(sink.data());
}

} // namespace

struct ImageDimensionsFetcher::Fetch {
    explicit Fetch(const nvl::HTTPSessionConfiguration& configuration) : session(configuration) {}
    nvl::HTTPSession session;
};

ImageDimensionsFetcher::ImageDimensionsFetcher(nvl::OperationQueue& queue, QObject* parent)
    : QObject(parent), m_work(queue, 1)
{
}

ImageDimensionsFetcher::~ImageDimensionsFetcher()
{
    // Cancelling the session first keeps the wait for the worker from lasting until the transfer
    // ends by itself.
    cancel();
    m_work.cancelAndWait();
}

nvl::HTTPSessionConfiguration ImageDimensionsFetcher::defaultConfiguration()
{
    nvl::HTTPSessionConfiguration configuration;
    configuration.connectTimeout = std::chrono::seconds(30);
    configuration.stallTimeout = std::chrono::seconds(30);
    configuration.maximumBodySize = ImageDimensions::MaximumImageSize;
    return configuration;
}

void ImageDimensionsFetcher::fetch(const QUrl& url, std::function<void(const nvl::Result<QSize>& size)> completion)
{
    cancel();
    auto fetch = std::make_shared<Fetch>(m_configuration);
    m_current = fetch;
    Q_EMIT fetchingChanged(true);
    QPointer<ImageDimensionsFetcher> self(this);
    // Read here, on the caller's thread, so that the worker does not touch the member.
    NVLAuthenticationPanel* panel = m_panel;
    m_work.addBlock([fetch, url, panel, self, completion = std::move(completion)] {
        const nvl::Result<QSize> size = measure(fetch->session, url, panel);
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([fetch, size, self, completion] {
            if (!self || self->m_current != fetch) {
                return;
            }
            // Cleared before the signal and the completion, so that isFetching() is already false
            // for both and either may start another fetch.
            self->m_current.reset();
            Q_EMIT self->fetchingChanged(false);
            if (!fetch->session.isCancelled() && completion) {
                completion(size);
            }
        });
    });
}

void ImageDimensionsFetcher::cancel()
{
    // Emptied before the signal for the same reason; with nothing running, no signal is sent.
    if (std::shared_ptr<Fetch> fetch = std::exchange(m_current, nullptr)) {
        fetch->session.cancel();
        Q_EMIT fetchingChanged(false);
    }
}
