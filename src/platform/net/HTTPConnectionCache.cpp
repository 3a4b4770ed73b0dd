/*
 * Sets up one libcurl share handle through which easy handles can use the same connections, DNS
 * results and TLS sessions. libcurl calls back for locking, and each kind of shared data has its
 * own mutex.
 */
#include "platform/net/HTTPConnectionCache.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace nvl {

struct HTTPConnectionCache::Private {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The access kind is ignored, so a reader takes the mutex exclusively too.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context)
    {
        static_cast<Private*>(context)->locks.at(size_t(data)).lock();
    }

    static void unlock(CURL*, curl_lock_data data, void* context)
    {
        static_cast<Private*>(context)->locks.at(size_t(data)).unlock();
    }
};

HTTPConnectionCache::HTTPConnectionCache() : d(std::make_unique<Private>())
{
    d->share = curl_share_init();
    if (d->share) {
        curl_share_setopt(d->share, CURLSHOPT_LOCKFUNC, Private::lock);
        curl_share_setopt(d->share, CURLSHOPT_UNLOCKFUNC, Private::unlock);
        curl_share_setopt(d->share, CURLSHOPT_USERDATA, d.get());
        curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

HTTPConnectionCache::~HTTPConnectionCache()
{
    // Runs before d is destroyed, since the cleanup still takes the mutexes. Easy handles using
    // the share must be gone by then.
    if (d->share) {
        curl_share_cleanup(d->share);
    }
}

void* HTTPConnectionCache::handle() const
{
    return d->share;
}

} // namespace nvl
