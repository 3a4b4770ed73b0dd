#pragma once

#include "weblog/NVLWeblogConnection.h"

// The client of WordPress weblogs: the "wp." interface, with categories and tags as taxonomy terms
// and post dates in GMT. Post IDs travel as integers; one that is not a decimal number is refused
// before anything is sent.
class NVLWordPressConnection final : public NVLWeblogConnection {
public:
    NVLWordPressConnection(NVLWeblog* weblog, Environment environment)
        : NVLWeblogConnection(weblog, std::move(environment))
    {
    }

    [[nodiscard]] nvl::Result<void> getCategories() override;
    [[nodiscard]] nvl::Result<void> getTags() override;
    [[nodiscard]] nvl::Result<void> getRecentPosts() override;
    [[nodiscard]] nvl::Result<void> getPostWithID(const QString& postID) override;
    [[nodiscard]] nvl::Result<void> newPost(NVLWeblogEntry* entry) override;
    [[nodiscard]] nvl::Result<void> updatePost(NVLWeblogEntry* entry) override;
    [[nodiscard]] nvl::Result<void> deletePostWithID(const QString& postID) override;

protected:
    QString clientName() const override { return QStringLiteral("WordPress"); }
    QString postIDOfPost(const QVariantMap& post) const override;
    void fillEntryFromPost(NVLWeblogEntry* entry, const QVariantMap& post, bool singlePost) const override;
    void didFailHTTPCheck(const NVLMetaWeblogRequestPtr& request, const QByteArray& body) override;

private:
    [[nodiscard]] nvl::Result<NVLMetaWeblogRequestPtr> postRequest(const QString& postID, const QString& methodName,
                                                                   quint64 requestType);
    nvl::Result<void> getTerms(const QString& taxonomy, quint64 requestType);
    NVLXMLRPCValuePtr contentStruct(const NVLWeblogEntry* entry) const;
};
