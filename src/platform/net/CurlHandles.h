/*
 * Ties curl easy handles and string lists to unique_ptr; curl does not copy a list set as an
 * option, so it must outlive the handle's transfers.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

namespace nvl {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

} // namespace nvl
