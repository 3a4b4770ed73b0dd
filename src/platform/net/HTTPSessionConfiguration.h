#pragma once

#include <QByteArray>

#include <chrono>
#include <memory>

namespace nvl {

class HTTPConnectionCache;

// The settings of one session. Proxies come from the environment (http_proxy, https_proxy,
// no_proxy); nothing is cached and no cookie is kept.
struct HTTPSessionConfiguration {
    // How long establishing a connection (name look-up, TCP, TLS) may take.
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(60)};
    // How long a connected transfer may go without moving a byte either way.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
    // How long one request may take in all, connecting included. 0: no limit.
    std::chrono::milliseconds overallTimeout{0};
    // The least number of bytes a second a transfer must move on average over each `minimumRateWindow`,
    // so that a server that trickles a byte now and then cannot keep it going. 0: no minimum.
    qint64 minimumRate = 0;
    std::chrono::milliseconds minimumRateWindow{std::chrono::seconds(60)};
    // How many redirections one request follows (http and https only).
    int maximumRedirects = 10;
    // The largest answer body accepted; a larger one fails with DataLengthExceedsMaximum. 0: none.
    qint64 maximumBodySize = 0;
    // Off only where a server's settings say so.
    bool verifyTLSCertificates = true;
    QByteArray userAgent = QByteArrayLiteral("Nivolo");
    // Where connections stay open between requests; none: each request opens its own.
    std::shared_ptr<HTTPConnectionCache> connectionCache;
};

} // namespace nvl
