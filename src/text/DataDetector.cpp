#include "text/DataDetector.h"

#include <QRegularExpression>

#include <array>

namespace nvl::DataDetector {

namespace {

// A host name of labels; the last label is the top-level domain.
const QString Label = QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?");
// The rest of an address after its host: port, path, query and fragment, without spaces or the
// characters that end an address in text.
const QString Rest = QStringLiteral("(?::\\d{1,5})?(?:[/?#][^\\s<>\"]*)?");
const QString CommonTopLevelDomains =
    QStringLiteral("com|org|net|edu|gov|mil|int|info|biz|io|app|dev|fm|tv|me|co|uk|de|fr|nl|ch|at|it|es|se|no|dk|"
                   "fi|be|pl|cz|jp|cn|au|ca|us|eu|ru|br|in|nz|ie|pt");

struct Pattern {
    Kind kind;
    QRegularExpression expression;
};

const std::array<Pattern, 6>& patterns()
{
    static const auto anchored = [](const QString& pattern) {
        return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QLatin1Char(')'),
                                  QRegularExpression::CaseInsensitiveOption);
    };
    static const std::array<Pattern, 6> table = {{
        {Kind::Link, anchored(QStringLiteral("(?:https?|ftps?|sftp|feed|file)://[^\\s<>\"]+"))},
        {Kind::Link,
         anchored(QStringLiteral("mailto:[A-Za-z0-9._%+-]+@(?:%1\\.)+[A-Za-z]{2,}(?:\\?[^\\s<>\"]*)?").arg(Label))},
        {Kind::PhoneNumber, anchored(QStringLiteral("tel:\\+?[0-9][0-9 ()./-]{5,}[0-9]"))},
        {Kind::EmailAddress, anchored(QStringLiteral("[A-Za-z0-9._%+-]+@(?:%1\\.)+[A-Za-z]{2,}").arg(Label))},
        {Kind::Link, anchored(QStringLiteral("www\\.(?:%1\\.)+[A-Za-z]{2,}%2|(?:%1\\.)+(?:%3)\\b%2")
                                  .arg(Label, Rest, CommonTopLevelDomains))},
        {Kind::PhoneNumber, anchored(QStringLiteral("\\+?\\(?[0-9][0-9 ()./-]{5,}[0-9]"))},
    }};
    return table;
}

// Sentence punctuation after an address ends the sentence, not the address; a closing bracket
// belongs to the address only when it opened one.
qsizetype trimmedLength(QStringView text, qsizetype length)
{
    static const QString trailing = QStringLiteral(".,;:!?'\"");
    while (length > 0) {
        const QChar last = text[length - 1];
        if (trailing.contains(last)) {
            --length;
            continue;
        }
        if (last == QLatin1Char(')') &&
            text.first(length).count(QLatin1Char('(')) < text.first(length).count(QLatin1Char(')'))) {
            --length;
            continue;
        }
        break;
    }
    return length;
}

qsizetype digitCount(QStringView text)
{
    qsizetype digits = 0;
    for (const QChar character : text) {
        digits += character.isDigit() ? 1 : 0;
    }
    return digits;
}

} // namespace

std::optional<Match> matchAtStart(QStringView text)
{
    std::optional<Match> best;
    for (const Pattern& pattern : patterns()) {
        const QRegularExpressionMatch match = pattern.expression.match(text);
        if (!match.hasMatch()) {
            continue;
        }
        qsizetype length = trimmedLength(text, match.capturedLength());
        if (pattern.kind == Kind::PhoneNumber) {
            const qsizetype digits = digitCount(text.first(length));
            if (digits < 7 || digits > 15) {
                continue;
            }
        }
        if (length > 0 && (!best || length > best->length)) {
            best = Match{pattern.kind, length};
        }
    }
    return best;
}

bool matchesWholeText(QStringView text)
{
    const std::optional<Match> match = matchAtStart(text);
    return match && match->length == text.size();
}

} // namespace nvl::DataDetector
