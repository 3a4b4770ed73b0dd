#pragma once

#include "platform/foundation/OperationGroup.h"
#include "platform/net/HTTPSessionConfiguration.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace nvl {
class HTTPSession;
class OperationQueue;
} // namespace nvl

// Loads the pictures a rich description names and keeps them for as long as its editor lives, so
// that an import of the same description (or a re-render) finds them at once. Each address is
// asked for once while it loads and never again once its bytes are in.
//
// Descriptions come from outside feeds, so every source is read in a safe form: http and https
// through the HTTP layer without credentials, under a size cap and with connect and stall
// time-outs; a file only when it is a regular file under the cap, read on a worker; a data address
// decoded under the cap; any other scheme is never fetched. A refused or failed picture is simply
// not delivered, so its attachment keeps its placeholder.
class RichTextImageLoader final : public QObject {
    Q_OBJECT

public:
    struct Image {
        QByteArray data;
        // The MIME type the server named, or the one the bytes show.
        QString mimeType;
    };
    struct Limits {
        qint64 maximumImageSize = 20 * 1024 * 1024;
        std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
        std::chrono::milliseconds stallTimeout{std::chrono::seconds(30)};
    };

    // queue: the window's, for the transfers and file reads.
    explicit RichTextImageLoader(nvl::OperationQueue& queue, QObject* parent = nullptr);
    ~RichTextImageLoader() override;

    void setLimits(const Limits& limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }

    // The cached picture of an absolute address.
    std::optional<Image> cachedImage(const QUrl& url) const;
    // Starts loading an address that is neither cached nor loading nor failed before; answers
    // whether it started.
    // A data address is decoded at once and delivered on a later turn of the main loop.
    bool load(const QUrl& url);
    bool isLoading(const QUrl& url) const { return m_loading.contains(url.toString(QUrl::FullyEncoded)); }
    // How many loads have been started (for tests and diagnostics).
    int loadsStarted() const { return m_loadsStarted; }
    // Ends every transfer in flight; nothing more is delivered.
    void cancelAll();

    // The bytes of a data address ("data:image/png;base64,..."), none when it is malformed or over
    // the cap.
    static std::optional<Image> decodeDataURL(const QUrl& url, qint64 maximumSize);

Q_SIGNALS:
    // On the main thread, once the bytes of an address are cached.
    void imageLoaded(const QUrl& url);
    // The loads in flight ended (tests wait for it).
    void idle();

private:
    struct Fetch;

    void deliver(const QString& key, const std::optional<Image>& image);
    void startHTTP(const QUrl& url, const QString& key);
    void startFile(const QUrl& url, const QString& key);

    Limits m_limits;
    nvl::OperationGroup m_work;
    QHash<QString, Image> m_cache;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    QList<std::shared_ptr<Fetch>> m_fetches;
    int m_loadsStarted = 0;
};
