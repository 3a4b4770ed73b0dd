/*
 * Probes one media address as an operation and hands its findings to a completion block. main()
 * takes the file or the web path; both put address, length and type into m_attributes and, if
 * asked, go on to the media reader for duration, names and chapters. Each path ends in
 * finishWithError(), which gives the block either the whole map or an error. The switches, the
 * session and the completion queue are read without a lock, so they must be set before the
 * operation starts; only the block has a mutex.
 */
#include "retrieval/NVLFetchEnclosureAttributesOperation.h"

#include "retrieval/RetrievalLogging.h"

#include "model/feed/NVLItemEnclosure.h"

#include "platform/crypto/Digest.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MediaMetadataReader.h"
#include "platform/net/HTTPStatus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// The text is the lookup key for its translation in the "Localizable" context, so a changed
// literal needs its translation changed too.
nvl::Error probeError(int code, const char* text)
{
    return nvl::Error(NVLFetchEnclosureAttributesErrorDomain, code, QCoreApplication::translate("Localizable", text));
}

QString headerFieldsText(const nvl::HTTPResponse& response)
{
    QStringList fields;
    for (const auto& [name, value] : response.headerFields) {
        fields.append(QString::fromLatin1(name + ": " + value));
    }
    return fields.join(QStringLiteral("; "));
}

} // namespace

std::shared_ptr<NVLFetchEnclosureAttributesOperation>
NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(const QUrl& url)
{
    return std::make_shared<NVLFetchEnclosureAttributesOperation>(url);
}

// The precise-duration switch starts from the user's default; setFetchPreciseDuration() can still
// override it for one probe.
NVLFetchEnclosureAttributesOperation::NVLFetchEnclosureAttributesOperation(QUrl enclosureURL)
    : m_enclosureURL(std::move(enclosureURL)),
      m_fetchPreciseDuration(nvl::UserDefaults::standardUserDefaults().boolForKey(
          QStringLiteral("NVLFetchEnclosuresPrecisePodcastDuration")))
{
    // Only the head of the answer is read.
    setSessionConfiguration(RetrievalSession::configuration(0));
    // A probe cancelled before its queue starts it never runs main(); it still reports the cancel.
    setCompletionBlock([this] {
        if (!m_started.load()) {
            finishWithError(nvl::Error::cancelled());
        }
    });
}

void NVLFetchEnclosureAttributesOperation::setFetchCompletionBlock(CompletionBlock block)
{
    std::lock_guard lock(m_mutex);
    m_completionBlock = std::move(block);
}

void NVLFetchEnclosureAttributesOperation::setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
{
    // A new session replaces the old one, so the delegate has to be set again each time or login
    // challenges would not reach the handler. The handler is declared before the session and so
    // outlives it.
    m_session = std::make_unique<nvl::HTTPSession>(configuration);
    m_session->setDelegate(&m_challengeHandler);
}

QString NVLFetchEnclosureAttributesOperation::preferredMIMETypeForEnclosureURL() const
{
    // Only the path counts, so a query does not hide the extension: "/show.MP3?id=7" gives "mp3".
    return NVLItemEnclosure::preferredMIMETypeForFileExtension(QFileInfo(m_enclosureURL.path()).suffix().toLower());
}

void NVLFetchEnclosureAttributesOperation::cancel()
{
    // The flag goes up first, so that a request or read broken off by the next two calls finds
    // isCancelled() true and is reported as a cancel.
    Operation::cancel();
    m_mediaCancelled.store(true);
    m_session->cancel();
}

void NVLFetchEnclosureAttributesOperation::main()
{
    m_started.store(true);
    if (m_enclosureURL.isLocalFile()) {
        fetchEnclosureAttributesFromFile();
    } else {
        fetchEnclosureAttributesFromWeb();
    }
}

void NVLFetchEnclosureAttributesOperation::fetchEnclosureAttributesFromFile()
{
    if (isCancelled()) {
        finishWithError(nvl::Error::cancelled());
        return;
    }
    const QFileInfo file(m_enclosureURL.toLocalFile());
    // A folder fails this test as well and is reported as ENOENT, like a missing file.
    if (!file.isFile()) {
        finishWithError(nvl::Error::posix(ENOENT, file.filePath()));
        return;
    }
    QString type = preferredMIMETypeForEnclosureURL();
    if (type.isEmpty()) {
        const QMimeType contentType = QMimeDatabase().mimeTypeForFile(file);
        type = contentType.isDefault() ? QStringLiteral("application/octet-stream") : contentType.name();
    }
    m_attributes.insert(QStringLiteral("url"), m_enclosureURL);
    m_attributes.insert(QStringLiteral("length"), file.size());
    m_attributes.insert(QStringLiteral("type"), type);
    if (m_includePodcastAttributes) {
        fetchPodcastAttributes();
    } else {
        finishWithError(std::nullopt);
    }
}

void NVLFetchEnclosureAttributesOperation::fetchEnclosureAttributesFromWeb()
{
    if (isCancelled()) {
        finishWithError(nvl::Error::cancelled());
        return;
    }
    nvl::HTTPRequest request(m_enclosureURL);
    // The head tells length and type; the body is never downloaded.
    request.responseHandler = [](const nvl::HTTPResponse&) { return false; };
    QByteArray unused;
    auto response = m_session->dataForRequest(request, unused);
    if (!response) {
        finishWithError(isCancelled() ? nvl::Error::cancelled() : response.error());
        return;
    }
    if (nvl::HTTPStatus::isError(response->statusCode)) {
        finishWithError(nvl::HTTPStatus::error(NVLFetchEnclosureAttributesErrorDomain,
                                               NVLFetchEnclosureAttributesError::HTTPStatus, response->statusCode));
        return;
    }
    QString type = preferredMIMETypeForEnclosureURL();
    // The server's type is just the fallback. If it is empty too, "type" stays out of the map.
    if (type.isEmpty()) {
        type = response->mimeType();
    }
    if (!type.isEmpty()) {
        m_attributes.insert(QStringLiteral("type"), type);
    }
    // Negative means the server gave no length. It becomes 0, so a reader of the result can't tell
    // an unknown length from an empty file.
    qint64 length = response->expectedContentLength();
    if (length < 0) {
        qCInfo(lcRetrieval).noquote()
            << QStringLiteral("Couldn't get length from headers = %1").arg(headerFieldsText(*response));
        length = 0;
    }
    m_attributes.insert(QStringLiteral("url"), response->url);
    m_attributes.insert(QStringLiteral("length"), length);
    if (m_includePodcastAttributes) {
        fetchPodcastAttributes();
    } else {
        finishWithError(std::nullopt);
    }
}

void NVLFetchEnclosureAttributesOperation::fetchPodcastAttributes()
{
    if (isCancelled()) {
        finishWithError(nvl::Error::cancelled());
        return;
    }
    const QString type = m_attributes.value(QStringLiteral("type")).toString();
    // Not a failure: a file of another type ends here with its address, length and type.
    if (!nvl::MediaMetadataReader::isAudiovisualMIMEType(type)) {
        qCInfo(lcRetrieval) << "Not fetching podcast attributes because it is not a supported type.";
        finishWithError(std::nullopt);
        return;
    }
    // Pictures are not read from movies. Without m_fetchChapters the picture switch has no effect
    // on the result, since addChapters() is then skipped.
    const bool withPictures = m_includeChapterImages && !nvl::MediaMetadataReader::isMovieMIMEType(type);
    nvl::MediaReadOptions options;
    options.preciseDuration = m_fetchPreciseDuration;
    options.readChapters = m_fetchChapters;
    options.readChapterPictures = withPictures;
    options.networkTimeout = m_session->configuration().stallTimeout;
    // The reader is given a pointer to the atomic flag, so cancel() on another thread can stop
    // this blocking call.
    options.cancelled = &m_mediaCancelled;
    auto metadata = nvl::MediaMetadataReader::read(m_enclosureURL, options);
    // An error here replaces the result: the address, length and type already found are not handed
    // out.
    if (!metadata) {
        if (metadata.error().isCancellation()) {
            finishWithError(nvl::Error::cancelled());
        } else if (metadata.error().code() == nvl::MediaMetadataReader::OpenFailed) {
            finishWithError(probeError(NVLFetchEnclosureAttributesError::CannotOpenMedia, "Cannot open the media file.")
                                .setUnderlyingError(metadata.error()));
        } else {
            finishWithError(
                probeError(NVLFetchEnclosureAttributesError::MetadataFailed, "Could not load enclosure file metadata.")
                    .setUnderlyingError(metadata.error()));
        }
        return;
    }
    if (m_fetchChapters) {
        addChapters(*metadata, withPictures);
    }
    if (!metadata->title.isEmpty()) {
        m_attributes.insert(QStringLiteral("trackName"), metadata->title);
    }
    if (!metadata->artist.isEmpty()) {
        m_attributes.insert(QStringLiteral("artistName"), metadata->artist);
    }
    m_attributes.insert(QStringLiteral("duration"), metadata->duration);
    finishWithError(std::nullopt);
}

// Chapters with a title; pictures other than the cover when pictures are wanted.
void NVLFetchEnclosureAttributesOperation::addChapters(const nvl::MediaMetadata& metadata, bool withPictures)
{
    // Stays empty when there is no cover or no pictures are wanted. A chapter picture with the
    // cover's digest is left out: with cover A and chapter pictures A, B and none, only the second
    // chapter gets "imageData".
    QByteArray coverDigest;
    if (withPictures && !metadata.artwork.isEmpty()) {
        coverDigest = nvl::Digest::sha1(metadata.artwork.data).value_or(QByteArray());
    }
    QVariantList chapters;
    for (const nvl::MediaChapter& mark : metadata.chapters) {
        if (mark.title.isEmpty()) {
            continue;
        }
        QVariantMap chapter{{QStringLiteral("startTime"), mark.startTime}, {QStringLiteral("title"), mark.title}};
        // A link that doesn't parse strictly is dropped, but its chapter stays.
        if (const QUrl link(mark.link, QUrl::StrictMode); !mark.link.isEmpty() && link.isValid()) {
            chapter.insert(QStringLiteral("link"), link);
        }
        if (withPictures && !mark.picture.isEmpty() &&
            nvl::Digest::sha1(mark.picture.data).value_or(QByteArray()) != coverDigest) {
            chapter.insert(QStringLiteral("imageData"), mark.picture.data);
            chapter.insert(QStringLiteral("imageType"), mark.picture.type);
        }
        chapters.append(chapter);
    }
    if (!chapters.isEmpty()) {
        m_attributes.insert(QStringLiteral("chapters"), chapters);
    }
}

void NVLFetchEnclosureAttributesOperation::finishWithError(std::optional<nvl::Error> error)
{
    // A cancel that arrives after the last step still wins over a success.
    if (!error && isCancelled()) {
        error = nvl::Error::cancelled();
    }
    CompletionBlock block;
    {
        std::lock_guard lock(m_mutex);
        // Taking the block out makes it run at most once, also when the operation's own completion
        // block calls here again. It is called after the lock is released, so it may set a new
        // block without deadlock.
        block = std::exchange(m_completionBlock, {});
    }
    if (!block) {
        return;
    }
    nvl::Result<QVariantMap> result =
        error ? nvl::Result<QVariantMap>(nvl::Unexpected(*error)) : nvl::Result<QVariantMap>(m_attributes);
    if (m_completionQueue) {
        // Waiting keeps the captured references to the local block and result valid.
        m_completionQueue->addOperationWithBlockAndWaitUntilFinished([&block, &result] { block(result); });
    } else {
        // Queued behind this probe on a serial queue, the block would wait for the probe that waits for it.
        block(result);
    }
}
