/*
 * Builds XML-RPC requests whose first parameters carry an ID and the login, and reads the ID back
 * out of those parameters. The factories fix the order of the parameters and identifier() depends
 * on it, so a change to one calls for a change to the other.
 */
#include "weblog/NVLMetaWeblogRequest.h"

#include "platform/foundation/UserDefaults.h"

QString NVLMetaWeblogRequest::bloggerApplicationKey()
{
    const QString key =
        nvl::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("NVLBloggerApplicationKey"));
    // An empty default gives way to the built-in key, so a "blogger." request does not start with
    // an empty parameter.
    return key.isEmpty() ? QStringLiteral("7E1A0C5F93B2D48E") : key;
}

void NVLMetaWeblogRequest::addLogin(const QString& userName, const QString& password)
{
    addValue(NVLXMLRPCValue::valueWithStringValue(userName));
    NVLXMLRPCValuePtr secret = NVLXMLRPCValue::valueWithStringValue(password);
    // The mark sets the password apart from the plain values, so that the request text written to
    // the logs can mask it.
    secret->setSecureValue(true);
    addValue(secret);
}

NVLMetaWeblogRequestPtr NVLMetaWeblogRequest::metaWeblogRequestWithBlogID(const QString& blogID,
                                                                          const QString& userName,
                                                                          const QString& password)
{
    auto request = std::make_shared<NVLMetaWeblogRequest>();
    request->addValue(NVLXMLRPCValue::valueWithStringValue(blogID));
    request->addLogin(userName, password);
    return request;
}

NVLMetaWeblogRequestPtr NVLMetaWeblogRequest::metaWeblogRequestWithPostID(const QString& postID,
                                                                          const QString& userName,
                                                                          const QString& password)
{
    // The post ID takes the blog ID's place, so identifier() finds either one at index 0.
    return metaWeblogRequestWithBlogID(postID, userName, password);
}

NVLMetaWeblogRequestPtr NVLMetaWeblogRequest::bloggerRequestWithPostID(const QString& postID, const QString& userName,
                                                                       const QString& password)
{
    auto request = std::make_shared<NVLMetaWeblogRequest>();
    request->addValue(NVLXMLRPCValue::valueWithStringValue(bloggerApplicationKey()));
    request->addValue(NVLXMLRPCValue::valueWithStringValue(postID));
    request->addLogin(userName, password);
    return request;
}

NVLMetaWeblogRequestPtr NVLMetaWeblogRequest::wordPressRequestWithPostID(qint64 postID, const QString& userName,
                                                                         const QString& password)
{
    auto request = std::make_shared<NVLMetaWeblogRequest>();
    request->addValue(NVLXMLRPCValue::valueWithStringValue(QStringLiteral("0")));
    request->addLogin(userName, password);
    request->addValue(NVLXMLRPCValue::valueWithIntegerValue(postID));
    // The ID sits at index 3 here, behind "0", the user name and the password; without this mark
    // identifier() would return "0".
    request->setWeblogPostRequest(true);
    return request;
}

QString NVLMetaWeblogRequest::identifier() const
{
    const QList<NVLXMLRPCParamPtr>& all = params();
    // An index past the end, or a parameter without a value, gives an invalid QVariant, which
    // toString() turns into an empty string.
    auto objectAt = [&all](qsizetype index) {
        return index < all.size() && all.at(index)->value() ? all.at(index)->value()->objectValue() : QVariant();
    };
    if (m_weblogPostRequest) {
        return objectAt(3).toString();
    }
    // The key fills index 0 here, so the post ID is one further on: key, "42", user name, password
    // gives "42", while "7", user name, password falls through and gives "7".
    if (objectAt(0).toString() == bloggerApplicationKey()) {
        return all.size() >= 2 ? objectAt(1).toString() : QString();
    }
    return objectAt(0).toString();
}
