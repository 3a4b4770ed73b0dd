/*
 * Carries links and images between HTML tags and the plain fields of a sheet. linkFields and
 * imageFields read an existing tag, or start from defaults when there is none; canInsertLink and
 * canInsertImage test the fields; linkTag and imageTag build a new tag from them. Addresses are
 * parsed by urlFromText on the way in and written in encoded form on the way out. The functions
 * share no state, so the caller holds the fields between these steps.
 */
#include "editorscore/HTMLSheetFields.h"

namespace HTMLSheetFields {

namespace {
QString attributeOf(const NVLHTMLTag* tag, const QString& name)
{
    // Lets the field functions work without a tag: they get null strings, which end as empty
    // fields or as the defaults.
    return tag == nullptr ? QString() : tag->attribute(name);
}
} // namespace

QUrl urlFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    // Strict mode refuses malformed input instead of repairing it. "example.com" passes, because
    // without a scheme all of it is the path; "?q=1" has neither scheme nor path and gives a null
    // URL.
    if (!url.isValid() || (url.scheme().isEmpty() && url.path().isEmpty())) {
        return {};
    }
    return url;
}

Link linkFields(const NVLHTMLTag* existing, const QString& valueString, const QString& defaultTarget,
                const QString& defaultRel)
{
    Link fields;
    fields.url = urlFromText(attributeOf(existing, QStringLiteral("href")));
    // An empty but non-null value in the tag is kept; only a null value, or no tag at all, falls
    // back to the selected text.
    fields.text = existing != nullptr && !existing->value().isNull() ? existing->value() : valueString;
    fields.title = attributeOf(existing, QStringLiteral("title"));
    const QString target = attributeOf(existing, QStringLiteral("target"));
    fields.target = target.isEmpty() ? defaultTarget : target;
    // Taken from the target after the fallback, so a default of "_blank" ticks the box as well.
    fields.openLinkInNewWindow = fields.target == QLatin1String("_blank");
    const QString rel = attributeOf(existing, QStringLiteral("rel"));
    fields.rel = rel.isEmpty() ? defaultRel : rel;
    return fields;
}

bool canInsertLink(const Link& fields)
{
    return !fields.url.isEmpty();
}

NVLHTMLTag linkTag(const Link& fields, bool optionsVisible, bool useMarkdown)
{
    NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
    QVariantMap attributes;
    attributes.insert(QStringLiteral("href"), QString::fromUtf8(fields.url.toEncoded()));
    const auto setIfGiven = [&attributes](const QString& name, const QString& value) {
        // Tests for null and not for empty: a title, target or rel that is empty but set is still
        // written.
        if (!value.isNull()) {
            attributes.insert(name, value);
        }
    };
    if (optionsVisible || useMarkdown) {
        setIfGiven(QStringLiteral("title"), fields.title);
    }
    if (optionsVisible) {
        setIfGiven(QStringLiteral("target"), fields.target);
        setIfGiven(QStringLiteral("rel"), fields.rel);
    } else if (fields.openLinkInNewWindow) {
        // The box counts only here. With the options open the target field alone decides.
        attributes.insert(QStringLiteral("target"), QStringLiteral("_blank"));
    }
    tag.setAttributes(attributes);
    tag.setValue(fields.text);
    return tag;
}

bool showsNewWindowBox(bool optionsVisible, bool useMarkdown)
{
    return !optionsVisible && !useMarkdown;
}

qint64 leadingInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed.at(end) == QLatin1Char('+') || trimmed.at(end) == QLatin1Char('-'))) {
        ++end;
    }
    while (end < trimmed.size() && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 128) {
        ++end;
    }
    // Conversion fails for no digits, a lone sign or a number too large for 64 bits, and each of
    // these gives 0. A sign is kept, so "-5px" gives -5, which imageTag later leaves out.
    bool ok = false;
    const qint64 value = trimmed.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

ImageFloat floatFromStyle(const QString& style)
{
    ImageFloat result = ImageFloat::None;
    const QStringList declarations = style.split(QLatin1Char(';'));
    for (const QString& declaration : declarations) {
        const QStringList parts = declaration.split(QLatin1Char(':'));
        if (parts.size() < 2 || parts.first().trimmed() != QLatin1String("float")) {
            continue;
        }
        // Values other than left and right leave an earlier result standing: "float: left; float:
        // none" still gives Left.
        const QString value = parts.last().trimmed();
        if (value == QLatin1String("left")) {
            result = ImageFloat::Left;
        } else if (value == QLatin1String("right")) {
            result = ImageFloat::Right;
        }
    }
    return result;
}

Image imageFields(const NVLHTMLTag* existing)
{
    Image fields;
    fields.sourceURL = urlFromText(attributeOf(existing, QStringLiteral("src")));
    fields.altText = attributeOf(existing, QStringLiteral("alt"));
    fields.title = attributeOf(existing, QStringLiteral("title"));
    fields.width = leadingInteger(attributeOf(existing, QStringLiteral("width")));
    fields.height = leadingInteger(attributeOf(existing, QStringLiteral("height")));
    if (existing != nullptr && existing->attributes().contains(QStringLiteral("style"))) {
        fields.floatSegment = floatFromStyle(existing->attribute(QStringLiteral("style")));
    }
    return fields;
}

bool canInsertImage(const Image& fields)
{
    return !fields.sourceURL.isEmpty() && !fields.altText.isEmpty();
}

NVLHTMLTag imageTag(const Image& fields, bool optionsVisible, bool useMarkdown)
{
    NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("img"), true);
    QVariantMap attributes;
    QStringList order{QStringLiteral("src"), QStringLiteral("alt")};
    attributes.insert(QStringLiteral("src"), QString::fromUtf8(fields.sourceURL.toEncoded()));
    attributes.insert(QStringLiteral("alt"), fields.altText.isNull() ? QString(QLatin1String("")) : fields.altText);
    // Adds to the map and the order list together. The map sorts by name, so the list is what
    // carries the sequence in which the attributes were added.
    const auto append = [&attributes, &order](const QString& name, const QVariant& value) {
        attributes.insert(name, value);
        order.append(name);
    };
    if ((optionsVisible || useMarkdown) && !fields.title.isEmpty()) {
        append(QStringLiteral("title"), fields.title);
    }
    if (optionsVisible) {
        if (fields.width > 0) {
            append(QStringLiteral("width"), fields.width);
        }
        if (fields.height > 0) {
            append(QStringLiteral("height"), fields.height);
        }
        if (fields.floatSegment == ImageFloat::Left) {
            append(QStringLiteral("style"), QStringLiteral("float: left"));
        } else if (fields.floatSegment == ImageFloat::Right) {
            append(QStringLiteral("style"), QStringLiteral("float: right"));
        }
    }
    tag.setAttributes(attributes);
    tag.setAttributeOrder(order);
    return tag;
}

bool canFetchDimensions(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // An address without a scheme, which urlFromText lets through, is refused here.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace HTMLSheetFields
