/*
 * Converts between weblog entries and the values exchanged in XML-RPC posts. Enclosures are
 * written as a struct, and read from such a struct or else from a custom field. The small helpers
 * settle how null, empty and missing texts are treated.
 */
#include "weblog/WeblogPostValues.h"

#include "weblog/XMLRPCText.h"

#include "model/weblog/NVLWeblogEntry.h"
#include "text/StringExtensions.h"

namespace WeblogPostValues {

std::shared_ptr<NVLXMLRPCStructValue> enclosureStruct(const NVLWeblogEntry* entry)
{
    // Callers must test for null before wrapping the result, because valueWithContainer makes a
    // Struct value even around null.
    if (entry->enclosureURL().isEmpty()) {
        return nullptr;
    }
    auto enclosure = NVLXMLRPCStructValue::create();
    enclosure->setValueForMemberName(
        NVLXMLRPCValue::valueWithStringValue(entry->enclosureURL().toString(QUrl::FullyEncoded)),
        QStringLiteral("url"));
    enclosure->setValueForMemberName(NVLXMLRPCValue::valueWithStringValue(entry->enclosureType()),
                                     QStringLiteral("type"));
    enclosure->setValueForMemberName(NVLXMLRPCValue::valueWithIntegerValue(entry->enclosureLength()),
                                     QStringLiteral("length"));
    return enclosure;
}

void readEnclosure(NVLWeblogEntry* entry, const QVariantMap& post)
{
    const QVariantMap enclosure = post.value(QStringLiteral("enclosure")).toMap();
    // Members with absent values are already gone from the map, so a struct lacking one of the
    // three parts falls through to the custom fields.
    if (enclosure.size() >= 3) {
        entry->setEnclosureURL(QUrl(enclosure.value(QStringLiteral("url")).toString()));
        entry->setEnclosureType(enclosure.value(QStringLiteral("type")).toString());
        // Going through a string accepts the length both as a number and as text.
        entry->setEnclosureLength(XMLRPCText::leadingInteger(enclosure.value(QStringLiteral("length")).toString()));
        return;
    }
    QString fieldValue;
    bool found = false;
    for (const QVariant& field : post.value(QStringLiteral("custom_fields")).toList()) {
        const QVariantMap record = field.toMap();
        if (record.value(QStringLiteral("key")).toString() == QLatin1StringView("enclosure")) {
            // There is no break, so the last enclosure field wins.
            fieldValue = record.value(QStringLiteral("value")).toString();
            found = true;
        }
    }
    if (!found) {
        return;
    }
    const QStringList lines = StringExtensions::componentsSeparatedByLineSeparators(fieldValue);
    // The field holds URL, length and type on separate lines, for example a URL, 1024 and
    // audio/mpeg. With fewer than three lines the entry stays unchanged.
    if (lines.size() > 2) {
        entry->setEnclosureURL(QUrl(lines.at(0)));
        entry->setEnclosureLength(XMLRPCText::leadingInteger(lines.at(1)));
        entry->setEnclosureType(lines.at(2));
    }
}

QStringList tagsFromKeywords(const QString& keywords)
{
    QStringList tags;
    // The separator is a comma plus a space: "news, , qt" gives news and qt, but "a,b" stays one
    // tag.
    for (const QString& piece : keywords.split(QStringLiteral(", "))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            tags.append(trimmed);
        }
    }
    return tags;
}

NVLXMLRPCValuePtr stringValue(const QString& text)
{
    // Null would become an absent object, so it is sent as an empty but present string.
    return NVLXMLRPCValue::valueWithStringValue(text.isNull() ? QStringLiteral("") : text);
}

QString text(const QVariantMap& post, const QString& key)
{
    const QVariant value = post.value(key);
    return value.isValid() ? value.toString() : QString();
}

QUrl url(const QVariantMap& post, const QString& key)
{
    const QString value = text(post, key);
    return value.isEmpty() ? QUrl() : QUrl(value);
}

} // namespace WeblogPostValues
