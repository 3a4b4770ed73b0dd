#include "model/feed/URLExtensions.h"

#include "model/feed/FeedElementURLs.h"
#include "text/StringExtensions.h"

#include <QRegularExpression>

namespace URLExtensions {

namespace {

const QString RedirectForm = QStringLiteral("/redirect.");
const QString SecondHostRedirectForm = QStringLiteral("/pts/redirect.");

QString schemePrefix(const QString& scheme)
{
    return scheme + QStringLiteral("://");
}

// The text without its leading "scheme://"; text that does not start with it is left whole, so a
// URL shorter than its scheme prefix never loses characters it does not have.
QString withoutSchemePrefix(const QString& text, const QString& scheme)
{
    const QString prefix = schemePrefix(scheme);
    if (scheme.isEmpty() || !text.startsWith(prefix, Qt::CaseInsensitive)) {
        return text;
    }
    return text.mid(prefix.size());
}

// Whether the text begins with a URL scheme of its own, such as a media URL put behind a redirect
// prefix with its scheme.
bool beginsWithScheme(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(text).hasMatch();
}

} // namespace

QString pathExtension(const QString& path)
{
    QString component = path;
    while (component.size() > 1 && component.endsWith(u'/')) {
        component.chop(1);
    }
    component = component.mid(component.lastIndexOf(u'/') + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    return dot <= 0 ? QString() : component.mid(dot + 1);
}

QString pathExtension(const QUrl& url)
{
    return pathExtension(url.path());
}

bool isPodTracURL(const QUrl& url)
{
    const QString host = url.host();
    return host == PodTracRedirectHost || host == PodTracSecondHost;
}

QUrl URLWithPodTracRedirect(const QUrl& url)
{
    if (url.isEmpty() || isPodTracURL(url)) {
        return url;
    }
    // The media URL follows the form as it stands, query included: the service hands the request
    // on to it, so its query stays a query rather than becoming part of the path.
    const QString rest = withoutSchemePrefix(FeedElementURLs::absoluteString(url), url.scheme());
    return FeedElementURLs::urlWithString(schemePrefix(url.scheme()) + PodTracRedirectHost + RedirectForm +
                                          pathExtension(url) + u'/' + rest);
}

QUrl URLWithoutPodTracRedirect(const QUrl& url)
{
    const QString host = url.host();
    QString form;
    if (host == PodTracSecondHost) {
        form = SecondHostRedirectForm;
    } else if (host == PodTracRedirectHost) {
        form = RedirectForm;
    } else {
        return url;
    }
    // The extension segment is taken as written up to the slash, or the "?" of the older query
    // form, rather than recomputed from the last path component, which differs when the media URL
    // carried a query or another extension.
    const QString text = FeedElementURLs::absoluteString(url);
    const QString head = schemePrefix(url.scheme()) + host + form;
    if (!text.startsWith(head)) {
        return url;
    }
    qsizetype separator = head.size();
    while (separator < text.size() && text.at(separator) != u'/' && text.at(separator) != u'?') {
        ++separator;
    }
    if (separator + 1 >= text.size()) {
        return url;
    }
    // The media URL with its own scheme ("/https://host/..." or "?http://host/..."), else without.
    const QString rest = text.mid(separator + 1);
    return FeedElementURLs::urlWithString(beginsWithScheme(rest) ? rest : schemePrefix(url.scheme()) + rest);
}

QUrl URLWithRedirectURL(const QUrl& url, const QUrl& redirectURL, bool includeScheme)
{
    const QString text = FeedElementURLs::absoluteString(url);
    const QString prefix = FeedElementURLs::absoluteString(redirectURL);
    if (url.isEmpty() || prefix.isEmpty() || StringExtensions::startsWith(text, prefix)) {
        return url;
    }
    const QString media = includeScheme ? text : withoutSchemePrefix(text, url.scheme());
    return FeedElementURLs::urlWithString(prefix + media);
}

QUrl URLWithoutRedirectURL(const QUrl& url, const QUrl& redirectURL)
{
    const QString text = FeedElementURLs::absoluteString(url);
    const QString prefix = FeedElementURLs::absoluteString(redirectURL);
    if (prefix.isEmpty() || !text.startsWith(prefix)) {
        return url;
    }
    QString rest = text.mid(prefix.size());
    if (rest.isEmpty()) {
        return url;
    }
    // A remainder is only a media URL with a scheme when a whole "scheme://" begins it; a host
    // name that merely starts with the letters of a scheme ("httpbin.org") still needs one.
    if (!beginsWithScheme(rest)) {
        rest = schemePrefix(redirectURL.scheme()) + rest;
    }
    return FeedElementURLs::urlWithString(rest);
}

} // namespace URLExtensions
