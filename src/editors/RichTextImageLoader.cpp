/*
 * Fetches picture bytes for http, https, file and data addresses, and keeps them in memory under
 * their encoded address. load() picks the route by scheme: transfers and file reads run as blocks
 * in m_work, while data addresses are decoded on the spot. Each route posts its outcome to the
 * main queue, where deliver() moves the key from m_loading to m_cache or m_failed and emits the
 * signals. Worker blocks use only captured values and their own Fetch, so the containers need no
 * lock as long as load() is called on the main thread.
 */
#include "editors/RichTextImageLoader.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPBodySink.h"
#include "platform/net/HTTPSession.h"

#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPointer>

Q_LOGGING_CATEGORY(lcRichTextImages, "nivolo.editors.richtext.images")

namespace {

// isLoading() in the header builds this same string itself, so the two must change together.
// deliver() also parses the key back into the address it signals.
QString keyForURL(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// The comparison is case-sensitive, which is why decodeDataURL() lowercases its type before
// asking.
bool isImageType(const QString& mimeType)
{
    return mimeType.startsWith(QLatin1String("image/"));
}

} // namespace

// Shared between m_fetches and the worker block: cancelAll() can reach the session while a worker
// is blocked in it, and the session lives until both have let go.
struct RichTextImageLoader::Fetch {
    explicit Fetch(const nvl::HTTPSessionConfiguration& configuration) : session(configuration) {}
    nvl::HTTPSession session;
};

// A few pictures at a time: a description with many does not open as many connections.
RichTextImageLoader::RichTextImageLoader(nvl::OperationQueue& queue, QObject* parent)
    : QObject(parent), m_work(queue, 4)
{
}

RichTextImageLoader::~RichTextImageLoader()
{
    // The sessions are cancelled first so that workers blocked in a transfer can return early;
    // otherwise the wait below could last as long as the transfer.
    cancelAll();
    m_work.cancelAndWait();
}

std::optional<RichTextImageLoader::Image> RichTextImageLoader::cachedImage(const QUrl& url) const
{
    const auto found = m_cache.constFind(keyForURL(url));
    if (found == m_cache.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

bool RichTextImageLoader::load(const QUrl& url)
{
    const QString key = keyForURL(url);
    if (key.isEmpty() || m_cache.contains(key) || m_loading.contains(key) || m_failed.contains(key)) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        startHTTP(url, key);
    } else if (scheme == QLatin1String("file")) {
        startFile(url, key);
    } else if (scheme == QLatin1String("data")) {
        // Marked as loading although the bytes are decoded right here: the delivery is queued, so
        // load() returns before imageLoaded is emitted.
        m_loading.insert(key);
        ++m_loadsStarted;
        const std::optional<Image> image = decodeDataURL(url, m_limits.maximumImageSize);
        QPointer<RichTextImageLoader> self(this);
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, key, image] {
            if (self) {
                self->deliver(key, image);
            }
        });
    } else {
        // Other schemes name nothing a description may make the editor read.
        return false;
    }
    return true;
}

void RichTextImageLoader::startHTTP(const QUrl& url, const QString& key)
{
    nvl::HTTPSessionConfiguration configuration;
    configuration.connectTimeout = m_limits.connectTimeout;
    configuration.stallTimeout = m_limits.stallTimeout;
    configuration.maximumBodySize = m_limits.maximumImageSize;
    configuration.maximumRedirects = 5;
    auto fetch = std::make_shared<Fetch>(configuration);
    // Listed before the block is queued, so that cancelAll() also reaches a transfer that has not
    // begun.
    m_fetches.append(fetch);
    m_loading.insert(key);
    ++m_loadsStarted;
    QPointer<RichTextImageLoader> self(this);
    // No delegate: a login request is an answer like any other, and no credential is ever sent.
    m_work.addBlock([self, fetch, url, key] {
        QByteArray body;
        const nvl::Result<nvl::HTTPResponse> response = fetch->session.dataForRequest(nvl::HTTPRequest(url), body);
        std::optional<Image> image;
        if (!response) {
            if (!fetch->session.isCancelled()) {
                qCWarning(lcRichTextImages).noquote()
                    << QStringLiteral("Couldn't fetch data for image: %1").arg(response.error().debugDescription());
            }
        } else if (response->statusCode <= 399 && !body.isEmpty() && isImageType(response->mimeType())) {
            image = Image{body, response->mimeType()};
        }
        // Status 400 and above, no bytes or no picture type: dropped silently, the placeholder stays.
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, fetch, key, image] {
            if (!self) {
                return;
            }
            self->m_fetches.removeOne(fetch);
            // Asked again on the main thread, since a cancel can come after the transfer ended but
            // before this block runs. The result is then dropped.
            if (!fetch->session.isCancelled()) {
                self->deliver(key, image);
            }
        });
    });
}

void RichTextImageLoader::startFile(const QUrl& url, const QString& key)
{
    m_loading.insert(key);
    ++m_loadsStarted;
    const QString path = url.toLocalFile();
    const qint64 cap = m_limits.maximumImageSize;
    QPointer<RichTextImageLoader> self(this);
    // A worker: even a regular file on a slow disk never holds up the window.
    m_work.addBlock([self, path, key, cap] {
        std::optional<Image> image;
        // Refuses FIFOs, devices, folders and files over the cap before opening them.
        const nvl::Result<QByteArray> data = nvl::FileUtilities::readFile(path, cap);
        if (!data) {
            qCWarning(lcRichTextImages).noquote()
                << QStringLiteral("Couldn't open image data file: %1").arg(data.error().debugDescription());
        } else {
            // No server names a type here, so the file name and the bytes decide it together.
            const QString type = QMimeDatabase().mimeTypeForFileNameAndData(path, *data).name();
            if (isImageType(type)) {
                image = Image{*data, type};
            } else {
                qCWarning(lcRichTextImages).noquote()
                    << QStringLiteral("Couldn't get file type of image URL: %1").arg(path);
            }
        }
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, key, image] {
            if (self) {
                self->deliver(key, image);
            }
        });
    });
}

void RichTextImageLoader::deliver(const QString& key, const std::optional<Image>& image)
{
    // The key leaves m_loading before the signal, and idle is tested after it. A directly
    // connected slot that starts another load thereby holds idle back until that load has ended
    // too.
    m_loading.remove(key);
    if (image) {
        m_cache.insert(key, *image);
        Q_EMIT imageLoaded(QUrl(key, QUrl::StrictMode));
    } else {
        // Not asked for again while this editor lives: a re-render does not fetch it anew.
        m_failed.insert(key);
    }
    if (m_loading.isEmpty()) {
        Q_EMIT idle();
    }
}

void RichTextImageLoader::cancelAll()
{
    // Fetches stay in the list here; each is taken out by its own block on the main queue. File
    // reads have no session and are not touched.
    for (const std::shared_ptr<Fetch>& fetch : std::as_const(m_fetches)) {
        fetch->session.cancel();
    }
}

std::optional<RichTextImageLoader::Image> RichTextImageLoader::decodeDataURL(const QUrl& url, qint64 maximumSize)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // Drops the five characters of "data:". From "data:image/png;base64,iVBO" this leaves a comma
    // at index 16, the header "image/png;base64" and the payload "iVBO".
    const QByteArray encoded = url.toString(QUrl::FullyEncoded).toLatin1().mid(5);
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0) {
        return std::nullopt;
    }
    const QByteArray header = encoded.left(comma);
    const QByteArray payload = encoded.mid(comma + 1);
    // Base64 holds four characters for every three bytes: the cap is checked before decoding.
    if (maximumSize > 0 && payload.size() / 4 * 3 > maximumSize) {
        return std::nullopt;
    }
    QList<QByteArray> parts = header.split(';');
    const QString mimeType = QString::fromLatin1(parts.value(0)).trimmed().toLower();
    QByteArray data;
    // Only a last part after the type counts as the base64 mark. Percent escapes are undone before
    // the base64 decoding, as "=" may arrive as "%3D".
    if (parts.size() > 1 && parts.last().trimmed().toLower() == "base64") {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromPercentEncoding(payload),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        data = *decoded;
    } else {
        data = QByteArray::fromPercentEncoding(payload);
    }
    if (data.isEmpty() || (maximumSize > 0 && data.size() > maximumSize)) {
        return std::nullopt;
    }
    // A missing type, or one that is not a picture's, gives way to what the bytes show.
    return Image{data, isImageType(mimeType) ? mimeType : QMimeDatabase().mimeTypeForData(data).name()};
}
