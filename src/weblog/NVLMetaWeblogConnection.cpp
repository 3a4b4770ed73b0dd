/*
 * Speaks the MetaWeblog API, with single calls from the WordPress and Blogger ones, over XML-RPC.
 * Each call builds a request, appends its remaining parameters and hands it to sendRequest with a
 * lambda that logs the answer and passes it to the step that handles it. XML-RPC parameters are
 * positional, so the order of the addValue calls is part of the protocol. postStruct turns an
 * entry into the struct that is sent, and fillEntryFromPost reads a received struct back into an
 * entry.
 */
#include "weblog/NVLMetaWeblogConnection.h"

#include "weblog/NVLXMLRPCArrayValue.h"
#include "weblog/WeblogPostValues.h"
#include "weblog/XMLRPCText.h"

#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"

#include "platform/store/ManagedObjectContext.h"

#include <QDebug>

void NVLMetaWeblogConnection::logAnswer(const QString& step, const NVLXMLRPCResponse& response) const
{
    // The answer is turned into text only when logging is on, which spares the work for long lists
    // of posts.
    if (isLoggingEnabled()) {
        QString value;
        // The temporary QDebug is destroyed at the end of this statement, so the text is complete
        // before it is logged.
        QDebug(&value) << response.paramsObjectValue();
        systemLog(QStringLiteral("%1: %2").arg(step, value));
    }
}

// Success here means only that the request was handed over; the answer is dealt with later, in the
// lambda. The same holds for the other calls below.
nvl::Result<void> NVLMetaWeblogConnection::getCategories()
{
    auto request = blogRequest(QStringLiteral("metaWeblog.getCategories"), NVLWeblogRequestType::GetCategories);
    systemLog(QStringLiteral("getCategories:"));
    sendRequest(request, [this](const NVLXMLRPCResponse& response) {
        logAnswer(QStringLiteral("getCategoriesFromResponse"), response);
        // The struct member that holds a name differs by method: "categoryName" here, "name" for
        // wp.getTags.
        namesStep(response, QStringLiteral("categoryName"), false);
    });
    return nvl::ok();
}

nvl::Result<void> NVLMetaWeblogConnection::getTags()
{
    // Checked before a request is built, so a weblog without tag support gets the error back and
    // nothing is sent.
    if (auto available = checkCanGetTags(); !available) {
        return available;
    }
    auto request = blogRequest(QStringLiteral("wp.getTags"), NVLWeblogRequestType::GetTags);
    systemLog(QStringLiteral("getTags:"));
    sendRequest(request, [this](const NVLXMLRPCResponse& response) {
        logAnswer(QStringLiteral("getTagsFromResponse"), response);
        namesStep(response, QStringLiteral("name"), true);
    });
    return nvl::ok();
}

nvl::Result<void> NVLMetaWeblogConnection::getRecentPosts()
{
    auto request = blogRequest(QStringLiteral("metaWeblog.getRecentPosts"), NVLWeblogRequestType::GetRecentPosts);
    systemLog(QStringLiteral("getRecentPosts:"));
    // The last parameter of metaWeblog.getRecentPosts is the number of posts wanted, here at most
    // 10.
    request->addValue(NVLXMLRPCValue::valueWithIntegerValue(10));
    sendRequest(request, [this](const NVLXMLRPCResponse& response) {
        logAnswer(QStringLiteral("getRecentPostsFromResponse"), response);
        recentPostsStep(response);
    });
    return nvl::ok();
}

nvl::Result<void> NVLMetaWeblogConnection::getPostWithID(const QString& postID)
{
    // The methods for one post take the post's ID where the others take the blog's, hence the
    // different request.
    auto request = prepareRequest(NVLMetaWeblogRequest::metaWeblogRequestWithPostID(postID, userName(), m_password),
                                  QStringLiteral("metaWeblog.getPost"), NVLWeblogRequestType::GetPost);
    systemLog(QStringLiteral("getPostWithID: %1 error:").arg(postID));
    sendRequest(request, [this](const NVLXMLRPCResponse& response) {
        logAnswer(QStringLiteral("getPostFromResponse"), response);
        const QVariantMap post = response.paramsObjectValue().toMap();
        // The ID is taken from the answer, not from the argument. An answer that is not a struct
        // gives an empty map.
        postStep(postIDOfPost(post), post);
    });
    return nvl::ok();
}

nvl::Result<void> NVLMetaWeblogConnection::newPost(NVLWeblogEntry* entry)
{
    auto request = blogRequest(QStringLiteral("metaWeblog.newPost"), NVLWeblogRequestType::NewPost);
    systemLog(QStringLiteral("newPost: %1 error:").arg(entry->title()));
    // A new post has no ID to put in the request, so the entry itself is kept until the answer
    // names one.
    m_entryForNewPost = entry;
    request->addValue(postStruct(entry, true));
    // The last parameter is the publish flag: true puts the post online instead of leaving it a
    // draft.
    request->addValue(NVLXMLRPCValue::valueWithBoolValue(true));
    sendRequest(request, [this](const NVLXMLRPCResponse& response) {
        logAnswer(QStringLiteral("getNewPostFromWeblogUsingResponse"), response);
        // metaWeblog.newPost answers with only the new post's ID, so the post is fetched to learn
        // what the server stored.
        fetchBack(response.paramsObjectValue().toString(), false);
    });
    return nvl::ok();
}

nvl::Result<void> NVLMetaWeblogConnection::updatePost(NVLWeblogEntry* entry)
{
    auto request =
        prepareRequest(NVLMetaWeblogRequest::metaWeblogRequestWithPostID(entry->postID(), userName(), m_password),
                       QStringLiteral("metaWeblog.editPost"), NVLWeblogRequestType::EditPost);
    systemLog(QStringLiteral("updatePost: %1 error:").arg(entry->title()));
    // With false the struct carries no date, so an edit does not send a publication date.
    request->addValue(postStruct(entry, false));
    request->addValue(NVLXMLRPCValue::valueWithBoolValue(true));
    sendRequest(request, [this, request](const NVLXMLRPCResponse& response) {
        logAnswer(QStringLiteral("getUpdatedPostFromWeblogUsingResponse"), response);
        // metaWeblog.editPost answers with a boolean and no ID, so the lambda keeps the request to
        // know which post to fetch.
        fetchBack(request->identifier(), true);
    });
    return nvl::ok();
}

nvl::Result<void> NVLMetaWeblogConnection::deletePostWithID(const QString& postID)
{
    // blogger.deletePost belongs to the older Blogger API, whose parameters begin with an
    // application key, so it needs its own kind of request.
    auto request = prepareRequest(NVLMetaWeblogRequest::bloggerRequestWithPostID(postID, userName(), m_password),
                                  QStringLiteral("blogger.deletePost"), NVLWeblogRequestType::DeletePost);
    systemLog(QStringLiteral("deletePost: %1 error:").arg(postID));
    request->addValue(NVLXMLRPCValue::valueWithBoolValue(true));
    sendRequest(request, [this, request](const NVLXMLRPCResponse& response) {
        logAnswer(QStringLiteral("processDeletePostResponse"), response);
        // The answer does not name the deleted post, so its ID comes from the captured request.
        deleteStep(request->identifier());
    });
    return nvl::ok();
}

NVLXMLRPCValuePtr NVLMetaWeblogConnection::postStruct(const NVLWeblogEntry* entry, bool newPost) const
{
    auto post = NVLXMLRPCStructValue::create();
    post->setValueForMemberName(WeblogPostValues::stringValue(entry->title()), QStringLiteral("title"));
    post->setValueForMemberName(WeblogPostValues::stringValue(entry->descriptionText()), QStringLiteral("description"));
    if (newPost) {
        // WordPress gets the date under the GMT member name; other software, or a connection
        // without a weblog, uses "dateCreated".
        const bool wordPress = weblog() && weblog()->software() == NVLWeblog::WordPressSoftware;
        post->setValueForMemberName(NVLXMLRPCValue::valueWithISO8601DateValue(entry->publicationDate()),
                                    wordPress ? QStringLiteral("date_created_gmt") : QStringLiteral("dateCreated"));
    }
    if (auto enclosure = WeblogPostValues::enclosureStruct(entry)) {
        post->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(enclosure), QStringLiteral("enclosure"));
    }
    // An empty list is left out of the struct altogether, not sent as an empty array; tags below
    // are treated the same way.
    if (const QStringList categories = entry->categories(); !categories.isEmpty()) {
        post->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(NVLXMLRPCArrayValue::arrayOfStrings(categories)),
                                    QStringLiteral("categories"));
    }
    // Tags travel as one string: "news" and "qt" become "news, qt". fillEntryFromPost splits the
    // same member again with tagsFromKeywords.
    if (const QStringList tags = entry->tags(); !tags.isEmpty()) {
        post->setValueForMemberName(NVLXMLRPCValue::valueWithStringValue(tags.join(QStringLiteral(", "))),
                                    QStringLiteral("mt_keywords"));
    }
    return NVLXMLRPCValue::valueWithContainer(post);
}

QString NVLMetaWeblogConnection::postIDOfPost(const QVariantMap& post) const
{
    return WeblogPostValues::text(post, QStringLiteral("postid"));
}

void NVLMetaWeblogConnection::fillEntryFromPost(NVLWeblogEntry* entry, const QVariantMap& post, bool) const
{
    using namespace WeblogPostValues;
    entry->setTitle(text(post, QStringLiteral("title")));
    // A post without a link leaves the entry's present link as it is, unlike the title and
    // description, which are set in any case.
    if (const QUrl link = url(post, QStringLiteral("link")); !link.isEmpty()) {
        entry->setLink(link);
    }
    const bool wordPress = weblog() && weblog()->software() == NVLWeblog::WordPressSoftware;
    if (wordPress) {
        // The slash is added only when missing, so a site ending in "/blog" and post 12 give a
        // GUID ending in "/blog/?p=12". The entry must already have its post ID, because the GUID
        // is built from it.
        QString site = weblog()->siteURL().toString();
        if (!site.endsWith(QLatin1Char('/'))) {
            site += QLatin1Char('/');
        }
        // Other software supplies the GUID as "permaLink"; when that is empty the entry keeps the
        // one it has.
        entry->setItemGUID(QStringLiteral("%1?p=%2").arg(site, entry->postID()));
    } else if (const QString permaLink = text(post, QStringLiteral("permaLink")); !permaLink.isEmpty()) {
        entry->setItemGUID(permaLink);
    }
    entry->setDescriptionText(text(post, QStringLiteral("description")));
    // "dateCreated" is in the weblog's own zone, which the answer does not name; the GMT form, where the
    // server sends it (WordPress, Movable Type), is exact.
    const QDateTime gmt = XMLRPCText::asGMT(post.value(QStringLiteral("date_created_gmt")).toDateTime());
    // A missing member converts to an invalid date, which is what selects "dateCreated"; if that
    // is missing too, the date set is invalid.
    entry->setPublicationDate(gmt.isValid() ? gmt : post.value(QStringLiteral("dateCreated")).toDateTime());
    // The list is replaced as a whole, so a post without this member clears the entry's
    // categories.
    entry->setCategories(post.value(QStringLiteral("categories")).toStringList());
    entry->setTags(tagsFromKeywords(text(post, QStringLiteral("mt_keywords"))));
    readEnclosure(entry, post);
}
