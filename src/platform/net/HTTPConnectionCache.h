#pragma once

#include <memory>

namespace nvl {

// Open connections kept between the requests of the sessions that share it, so that a run of
// requests to one server goes over one connection as long as the server keeps it open. Safe to
// use from several threads; a connection serves one request at a time.
class HTTPConnectionCache final {
public:
    HTTPConnectionCache();
    ~HTTPConnectionCache();
    HTTPConnectionCache(const HTTPConnectionCache&) = delete;
    HTTPConnectionCache& operator=(const HTTPConnectionCache&) = delete;

    // The libcurl share handle (a CURLSH*), for the session.
    void* handle() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace nvl
