/*
 * Talks to a weblog through WordPress's own XML-RPC methods. Each call builds a request, sends it
 * with a block for the answer and returns at once; the returned result tells only whether the
 * request could be made, and the outcome follows later. The blocks pass the answer to shared steps
 * such as postStep and fetchBack. New and edited posts are fetched again afterwards, so the entry
 * ends up with what the server stored. contentStruct writes an entry in WordPress's member names
 * and fillEntryFromPost reads it back, so a change to one usually needs the other.
 */
#include "weblog/NVLWordPressConnection.h"

#include "weblog/NVLXMLRPCArrayValue.h"
#include "weblog/WeblogLogging.h"
#include "weblog/WeblogPostValues.h"
#include "weblog/XMLRPCText.h"

#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"

#include <QCoreApplication>

// Common start of the requests that address a single post: get, edit and delete. With an invalid
// ID nothing is built or sent, and the callers hand the error back to whoever asked.
nvl::Result<NVLMetaWeblogRequestPtr> NVLWordPressConnection::postRequest(const QString& postID,
                                                                         const QString& methodName, quint64 requestType)
{
    // "12abc" must never address post 12.
    if (!XMLRPCText::isPostID(postID)) {
        return nvl::Unexpected(
            nvl::Error(NVLWeblogConnectionErrorDomain, NVLWeblogConnectionError::InvalidPostID,
                       QCoreApplication::translate("Localizable", "The post ID “%1” is not a number.").arg(postID)));
    }
    return prepareRequest(
        NVLMetaWeblogRequest::wordPressRequestWithPostID(XMLRPCText::leadingInteger(postID), userName(), m_password),
        methodName, requestType);
}

nvl::Result<void> NVLWordPressConnection::getTerms(const QString& taxonomy, quint64 requestType)
{
    auto request = blogRequest(QStringLiteral("wp.getTerms"), requestType);
    request->addValue(NVLXMLRPCValue::valueWithStringValue(taxonomy));
    // The request type, not the taxonomy, decides how the names are handled, so the two arguments
    // must agree: "post_tag" sent with GetCategories would have its names treated as categories.
    const bool tags = requestType == NVLWeblogRequestType::GetTags;
    sendRequest(request, [this, tags](const NVLXMLRPCResponse& response) {
        systemLog(tags ? QStringLiteral("getTagsFromResponse:") : QStringLiteral("getCategoriesFromResponse:"));
        namesStep(response, QStringLiteral("name"), tags);
    });
    return nvl::ok();
}

nvl::Result<void> NVLWordPressConnection::getCategories()
{
    systemLog(QStringLiteral("getCategories:"));
    return getTerms(QStringLiteral("category"), NVLWeblogRequestType::GetCategories);
}

nvl::Result<void> NVLWordPressConnection::getTags()
{
    // Checked before anything is logged or sent; the caller gets the reason as the result.
    if (auto available = checkCanGetTags(); !available) {
        return available;
    }
    systemLog(QStringLiteral("getTags:"));
    return getTerms(QStringLiteral("post_tag"), NVLWeblogRequestType::GetTags);
}

nvl::Result<void> NVLWordPressConnection::getRecentPosts()
{
    auto request = blogRequest(QStringLiteral("wp.getPosts"), NVLWeblogRequestType::GetRecentPosts);
    systemLog(QStringLiteral("getRecentPosts:"));
    // The filter asks for published entries of type "post", so drafts and pages stay out, and for
    // ten at most. A weblog with 25 posts answers with 10, and the other 15 are not touched by
    // this call.
    auto filter = NVLXMLRPCStructValue::create();
    filter->setValueForMemberName(NVLXMLRPCValue::valueWithStringValue(QStringLiteral("publish")),
                                  QStringLiteral("post_status"));
    filter->setValueForMemberName(NVLXMLRPCValue::valueWithStringValue(QStringLiteral("post")),
                                  QStringLiteral("post_type"));
    filter->setValueForMemberName(NVLXMLRPCValue::valueWithIntegerValue(10), QStringLiteral("number"));
    request->addValue(NVLXMLRPCValue::valueWithContainer(filter));
    sendRequest(request, [this](const NVLXMLRPCResponse& response) {
        systemLog(QStringLiteral("getRecentPostsFromResponse:"));
        recentPostsStep(response);
    });
    return nvl::ok();
}

nvl::Result<void> NVLWordPressConnection::getPostWithID(const QString& postID)
{
    systemLog(QStringLiteral("getPostWithID: %1 error:").arg(postID));
    auto request = postRequest(postID, QStringLiteral("wp.getPost"), NVLWeblogRequestType::GetPost);
    if (!request) {
        return nvl::Unexpected(request.error());
    }
    // The block holds its own copy of the request pointer, because the local result is gone by the
    // time the answer arrives. The identifier is taken from the request, which ties the answer to
    // the post that was asked for.
    sendRequest(*request, [this, request = *request](const NVLXMLRPCResponse& response) {
        systemLog(QStringLiteral("getPostFromResponse:"));
        postStep(request->identifier(), response.paramsObjectValue().toMap());
    });
    return nvl::ok();
}

nvl::Result<void> NVLWordPressConnection::newPost(NVLWeblogEntry* entry)
{
    auto request = blogRequest(QStringLiteral("wp.newPost"), NVLWeblogRequestType::NewPost);
    systemLog(QStringLiteral("newPost: %1 error:").arg(entry->title()));
    // The new post has no ID yet by which its entry could be found, so the pointer is kept until
    // the answer comes. The entry has to live that long, and a second newPost before then would
    // replace it.
    m_entryForNewPost = entry;
    request->addValue(contentStruct(entry));
    sendRequest(request, [this](const NVLXMLRPCResponse& response) {
        systemLog(QStringLiteral("getNewPostFromWeblogUsingResponse:"));
        // The answer to wp.newPost is just the ID of the new post. Link, GUID and the rest come
        // with the fetch that starts here; false marks the post as new, where updatePost passes
        // true.
        fetchBack(response.paramsObjectValue().toString(), false);
    });
    return nvl::ok();
}

nvl::Result<void> NVLWordPressConnection::updatePost(NVLWeblogEntry* entry)
{
    systemLog(QStringLiteral("updatePost: %1 error:").arg(entry->title()));
    auto request = postRequest(entry->postID(), QStringLiteral("wp.editPost"), NVLWeblogRequestType::EditPost);
    if (!request) {
        return nvl::Unexpected(request.error());
    }
    (*request)->addValue(contentStruct(entry));
    // The answer to an edit does not contain the post, so its value is ignored and the post is
    // fetched by the identifier the request was sent with.
    sendRequest(*request, [this, request = *request](const NVLXMLRPCResponse&) {
        systemLog(QStringLiteral("getUpdatedPostFromWeblogUsingResponse:"));
        fetchBack(request->identifier(), true);
    });
    return nvl::ok();
}

nvl::Result<void> NVLWordPressConnection::deletePostWithID(const QString& postID)
{
    systemLog(QStringLiteral("deletePost: %1 error:").arg(postID));
    auto request = postRequest(postID, QStringLiteral("wp.deletePost"), NVLWeblogRequestType::DeletePost);
    if (!request) {
        return nvl::Unexpected(request.error());
    }
    // The answer does not name the deleted post, so the ID has to come from the request.
    sendRequest(*request, [this, request = *request](const NVLXMLRPCResponse&) {
        systemLog(QStringLiteral("processDeletePostResponse:"));
        deleteStep(request->identifier());
    });
    return nvl::ok();
}

void NVLWordPressConnection::didFailHTTPCheck(const NVLMetaWeblogRequestPtr& request, const QByteArray& body)
{
    // The body is logged for a failed wp.getPost only; with other request types this method does
    // nothing.
    if (request->requestType() == NVLWeblogRequestType::GetPost) {
        qCWarning(lcWeblog).noquote() << QStringLiteral("Error response data: %1").arg(QString::fromUtf8(body));
    }
}

// Used for new posts and edits alike, so an edit also sends the full content and sets the status
// to "publish", even if the post was turned into a draft on the server.
NVLXMLRPCValuePtr NVLWordPressConnection::contentStruct(const NVLWeblogEntry* entry) const
{
    auto content = NVLXMLRPCStructValue::create();
    content->setValueForMemberName(NVLXMLRPCValue::valueWithStringValue(QStringLiteral("post")),
                                   QStringLiteral("post_type"));
    content->setValueForMemberName(NVLXMLRPCValue::valueWithStringValue(QStringLiteral("publish")),
                                   QStringLiteral("post_status"));
    content->setValueForMemberName(WeblogPostValues::stringValue(entry->title()), QStringLiteral("post_title"));
    content->setValueForMemberName(WeblogPostValues::stringValue(entry->descriptionText()),
                                   QStringLiteral("post_content"));
    // The member name promises GMT, and fillEntryFromPost reads the same member back as GMT.
    // Changing one side alone would shift the date on each round trip.
    content->setValueForMemberName(NVLXMLRPCValue::valueWithISO8601DateValue(entry->publicationDate()),
                                   QStringLiteral("post_date_gmt"));
    // Without an enclosure the member is left out rather than sent empty.
    if (auto enclosure = WeblogPostValues::enclosureStruct(entry)) {
        content->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(enclosure), QStringLiteral("enclosure"));
    }
    const QStringList categories = entry->categories();
    const QStringList tags = entry->tags();
    // Terms go by name, and empty lists are left out. An entry with the categories News and Tech
    // and no tags sends terms_names with "category" alone; with neither, terms_names is missing
    // altogether.
    if (!categories.isEmpty() || !tags.isEmpty()) {
        auto terms = NVLXMLRPCStructValue::create();
        if (!categories.isEmpty()) {
            terms->setValueForMemberName(
                NVLXMLRPCValue::valueWithContainer(NVLXMLRPCArrayValue::arrayOfStrings(categories)),
                QStringLiteral("category"));
        }
        if (!tags.isEmpty()) {
            terms->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(NVLXMLRPCArrayValue::arrayOfStrings(tags)),
                                         QStringLiteral("post_tag"));
        }
        content->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(terms), QStringLiteral("terms_names"));
    }
    return NVLXMLRPCValue::valueWithContainer(content);
}

QString NVLWordPressConnection::postIDOfPost(const QVariantMap& post) const
{
    // The wp methods name this member "post_id", unlike the "postid" of the MetaWeblog methods.
    return WeblogPostValues::text(post, QStringLiteral("post_id"));
}

void NVLWordPressConnection::fillEntryFromPost(NVLWeblogEntry* entry, const QVariantMap& post, bool singlePost) const
{
    using namespace WeblogPostValues;
    entry->setTitle(text(post, QStringLiteral("post_title")));
    // An answer without a link leaves the entry's present link in place, whereas title, GUID and
    // text are set whatever the answer holds.
    if (const QUrl link = url(post, QStringLiteral("link")); !link.isEmpty()) {
        entry->setLink(link);
    }
    entry->setItemGUID(text(post, QStringLiteral("guid")));
    entry->setDescriptionText(text(post, QStringLiteral("post_content")));
    // The date is taken from a post fetched by itself; the list of recent posts leaves the entry's
    // date as it was. XML-RPC dates carry no time zone, so the value has to be marked as GMT:
    // 12:00 read as local time at UTC+2 would become 10:00 GMT.
    if (singlePost) {
        entry->setPublicationDate(XMLRPCText::asGMT(post.value(QStringLiteral("post_date_gmt")).toDateTime()));
    }
    QStringList categories;
    QStringList tags;
    // WordPress sends the terms of all taxonomies in one list. A term "News" of taxonomy
    // "category" goes to the categories and "audio" of "post_tag" to the tags; terms of other
    // taxonomies are passed over.
    for (const QVariant& value : post.value(QStringLiteral("terms")).toList()) {
        const QVariantMap term = value.toMap();
        const QString taxonomy = term.value(QStringLiteral("taxonomy")).toString();
        if (taxonomy == QLatin1StringView("category")) {
            categories.append(term.value(QStringLiteral("name")).toString());
        } else if (taxonomy == QLatin1StringView("post_tag")) {
            tags.append(term.value(QStringLiteral("name")).toString());
        }
    }
    // Both lists replace what the entry had, so an answer without terms clears them.
    entry->setCategories(categories);
    entry->setTags(tags);
    readEnclosure(entry, post);
}
