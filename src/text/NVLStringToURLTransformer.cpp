/*
 * Converts between URLs and the text a user edits. The forward direction removes percent-encoding
 * for reading; the reverse goes through urlFromString(), which cleans the text, tries it as typed,
 * then encoded, and finally with a scheme put in front.
 */
#include "text/NVLStringToURLTransformer.h"

#include "text/CharacterSet.h"
#include "text/StringExtensions.h"

QMetaType NVLStringToURLTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant NVLStringToURLTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const QUrl url = value.metaType().id() == QMetaType::QUrl ? value.toUrl() : QUrl(value.toString());
    return QUrl::fromPercentEncoding(url.toEncoded());
}

QVariant NVLStringToURLTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    // Blank text and unusable text both come back as an invalid QUrl, so one test covers them.
    const QUrl url = urlFromString(value.toString());
    if (!url.isValid()) {
        return {};
    }
    return url;
}

QUrl NVLStringToURLTransformer::urlFromString(const QString& typed)
{
    // Line breaks inside the text go as well as those at the ends, which joins a URL pasted over
    // two lines.
    const QString text = StringExtensions::stringByRemovingCharactersInSet(
        StringExtensions::stringByTrimmingWhitespace(typed), nvl::CharacterSet::newlines());
    if (text.isEmpty()) {
        return {};
    }

    // Strict parsing refuses characters such as a bare space. Encoding is tried only after that
    // refusal, so text that already parses keeps its own escapes.
    QUrl components(text, QUrl::StrictMode);
    if (!components.isValid()) {
        components = QUrl(StringExtensions::stringByPercentEncodingURLString(text), QUrl::StrictMode);
    }
    if (components.isValid() && !components.scheme().isEmpty()) {
        // Feed-reader schemes stand for plain HTTP; only the lower-case forms are known. QUrl folds the
        // scheme to lower case, so the typed one is compared.
        const QString typedScheme = text.left(components.scheme().size());
        if (typedScheme == QStringLiteral("feed") || typedScheme == QStringLiteral("itpc")) {
            components.setScheme(QStringLiteral("http"));
        }
        return components;
    }

    const QString withScheme = StringExtensions::containsEmailAddress(text) ? QStringLiteral("mailto:") + text
                                                                            : QStringLiteral("http://") + text;
    const QUrl url(withScheme, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

bool NVLStringToURLTransformer::stringHasProtocol(const QString& text)
{
    return text.contains(QStringLiteral("://")) || text.contains(QStringLiteral("mailto:"));
}
