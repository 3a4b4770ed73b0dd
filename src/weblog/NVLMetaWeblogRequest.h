#pragma once

#include "weblog/NVLXMLRPCRequest.h"

// The request of both weblog clients, with the factories that set its leading parameters.
class NVLMetaWeblogRequest final : public NVLXMLRPCRequest {
public:
    // The Blogger application key sent first with "blogger." calls.
    static QString bloggerApplicationKey();

    // blog ID, user name, password (secure).
    static std::shared_ptr<NVLMetaWeblogRequest>
    metaWeblogRequestWithBlogID(const QString& blogID, const QString& userName, const QString& password);
    // post ID, user name, password (secure).
    static std::shared_ptr<NVLMetaWeblogRequest>
    metaWeblogRequestWithPostID(const QString& postID, const QString& userName, const QString& password);
    // application key, post ID, user name, password (secure).
    static std::shared_ptr<NVLMetaWeblogRequest>
    bloggerRequestWithPostID(const QString& postID, const QString& userName, const QString& password);
    // "0", user name, password (secure), the post ID as int; a post request.
    static std::shared_ptr<NVLMetaWeblogRequest> wordPressRequestWithPostID(qint64 postID, const QString& userName,
                                                                            const QString& password);

    bool isWeblogPostRequest() const { return m_weblogPostRequest; }
    void setWeblogPostRequest(bool postRequest) { m_weblogPostRequest = postRequest; }
    // The post or blog the request addresses.
    QString identifier() const;

private:
    void addLogin(const QString& userName, const QString& password);

    bool m_weblogPostRequest = false;
};

using NVLMetaWeblogRequestPtr = std::shared_ptr<NVLMetaWeblogRequest>;
