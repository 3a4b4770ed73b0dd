/*
 * Converts between a separated string and its list of tokens, with both directions asking the
 * virtual separatorString(), so a subclass only has to change the separator.
 */
#include "text/NVLArrayToStringTransformer.h"

namespace {

// Blanks and tabs only: a line break inside a token is the user's.
QString trimmedBlanksAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isBlank = [](QChar character) { return character == u' ' || character == u'\t'; };
    while (start < end && isBlank(text.at(start))) {
        ++start;
    }
    while (end > start && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

QMetaType NVLArrayToStringTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QString NVLArrayToStringTransformer::separatorString() const
{
    return QStringLiteral(",");
}

QVariant NVLArrayToStringTransformer::transformedValue(const QVariant& value) const
{
    QStringList tokens;
    if (!value.isValid() || value.isNull()) {
        return tokens;
    }
    // Tokens that are empty after trimming are dropped: "a, ,b" gives "a" and "b", and the reverse
    // then writes "a,b".
    const QStringList parts = value.toString().split(separatorString());
    for (const QString& part : parts) {
        const QString token = trimmedBlanksAndTabs(part);
        if (!token.isEmpty()) {
            tokens.append(token);
        }
    }
    return tokens;
}

QVariant NVLArrayToStringTransformer::reverseTransformedValue(const QVariant& value) const
{
    // No value stays no value, whereas an empty list is joined to an empty string.
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    return value.toStringList().join(separatorString());
}
