#pragma once

#include <QtGlobal>

// The codes of the client operations that make requests.
namespace NVLWeblogRequestType {
constexpr quint64 GetCategories = 1;
constexpr quint64 GetPost = 2;
constexpr quint64 GetRecentPosts = 3;
constexpr quint64 NewPost = 4;
constexpr quint64 EditPost = 5;
constexpr quint64 DeletePost = 6;
constexpr quint64 GetTags = 7;
} // namespace NVLWeblogRequestType

// Base of every request: the code of the client operation that made it.
class NVLWeblogRequest {
public:
    virtual ~NVLWeblogRequest() = default;

    quint64 requestType() const { return m_requestType; }
    void setRequestType(quint64 requestType) { m_requestType = requestType; }

private:
    quint64 m_requestType = 0;
};
