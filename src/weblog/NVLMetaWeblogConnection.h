#pragma once

#include "weblog/NVLWeblogConnection.h"

// The client of weblogs that speak the MetaWeblog interface: "metaWeblog." calls, posts deleted
// through "blogger.deletePost", tags through "wp.getTags" where the weblog has them.
class NVLMetaWeblogConnection final : public NVLWeblogConnection {
public:
    NVLMetaWeblogConnection(NVLWeblog* weblog, Environment environment)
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
    QString clientName() const override { return QStringLiteral("MetaWeblog"); }
    QString postIDOfPost(const QVariantMap& post) const override;
    void fillEntryFromPost(NVLWeblogEntry* entry, const QVariantMap& post, bool singlePost) const override;

private:
    // The post struct of the entry; the date only for a new post.
    NVLXMLRPCValuePtr postStruct(const NVLWeblogEntry* entry, bool newPost) const;
    void logAnswer(const QString& step, const NVLXMLRPCResponse& response) const;
};
