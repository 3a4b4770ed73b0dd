#include "model/feed/FeedElementURLs.h"

#include <QLoggingCategory>

#include <initializer_list>

Q_LOGGING_CATEGORY(lcFeedElementURLs, "nivolo.model.feedelementurls")

namespace FeedElementURLs {

namespace {

// Without the white space around it and the tabs and line breaks within it, as a browser takes a
// URL: feeds wrap long addresses.
QString cleanedText(const QString& text)
{
    QString cleaned = text.trimmed();
    cleaned.removeIf([](QChar character) { return character == u'\t' || character == u'\n' || character == u'\r'; });
    return cleaned;
}

bool hasSchemeOf(const QUrl& url, std::initializer_list<QLatin1StringView> schemes)
{
    const QString scheme = url.scheme();
    for (const QLatin1StringView candidate : schemes) {
        if (scheme.compare(candidate, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QUrl refusingSchemes(const QUrl& url, std::initializer_list<QLatin1StringView> schemes, const char* what)
{
    if (!hasSchemeOf(url, schemes)) {
        return url;
    }
    qCInfo(lcFeedElementURLs).noquote()
        << QStringLiteral("Ignoring a %1 with a %2: URL").arg(QLatin1StringView(what), url.scheme());
    return {};
}

} // namespace

QUrl urlWithString(const QString& text)
{
    const QString cleaned = cleanedText(text);
    if (cleaned.isEmpty()) {
        return {};
    }
    if (const QUrl url(cleaned, QUrl::StrictMode); url.isValid()) {
        return url;
    }
    // Tolerant parsing percent-encodes what a valid URL may not hold as it stands.
    const QUrl url(cleaned, QUrl::TolerantMode);
    if (!url.isValid()) {
        qCInfo(lcFeedElementURLs).noquote()
            << QStringLiteral("Ignoring text that is no URL: %1 (%2)").arg(cleaned, url.errorString());
        return {};
    }
    return url;
}

QUrl linkWithString(const QString& text)
{
    using namespace Qt::StringLiterals;
    return refusingSchemes(urlWithString(text), {"javascript"_L1, "vbscript"_L1, "data"_L1}, "link");
}

QUrl enclosureURLWithString(const QString& text)
{
    using namespace Qt::StringLiterals;
    return refusingSchemes(urlWithString(text), {"file"_L1, "javascript"_L1, "vbscript"_L1}, "enclosure");
}

} // namespace FeedElementURLs
