#include "text/DataDetector.h"

#include "text/LinkDetection.h"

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

// Web, "mailto:" and e-mail addresses by the rules the preview's links use, with the secure
// file-transfer, feed and file schemes besides; then what only this detector finds: "tel:"
// addresses, bare host names under common top-level domains and telephone numbers.
const std::array<Pattern, 6>& patterns()
{
    using namespace LinkDetection;
    static const auto anchored = [](const QString& pattern, QRegularExpression::PatternOptions options) {
        return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QLatin1Char(')'), options);
    };
    const QRegularExpression::PatternOptions caseAside = QRegularExpression::CaseInsensitiveOption;
    static const std::array<Pattern, 6> table = {{
        {Kind::Link,
         anchored(AddressRules::schemeOrWWWAddress(AddressRules::WebSchemes + QStringLiteral("|ftps|sftp|feed|file")),
                  AddressRules::options())},
        {Kind::Link, anchored(AddressRules::mailtoAddress(), AddressRules::options())},
        {Kind::PhoneNumber, anchored(QStringLiteral("tel:\\+?[0-9][0-9 ()./-]{5,}[0-9]"), caseAside)},
        {Kind::EmailAddress, anchored(AddressRules::emailAddress(), AddressRules::options())},
        {Kind::Link,
         anchored(QStringLiteral("(?:%1\\.)+(?:%2)\\b%3").arg(Label, CommonTopLevelDomains, Rest), caseAside)},
        {Kind::PhoneNumber, anchored(QStringLiteral("\\+?\\(?[0-9][0-9 ()./-]{5,}[0-9]"), caseAside)},
    }};
    return table;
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
        qsizetype length = LinkDetection::AddressRules::trimmedLength(text.first(match.capturedLength()));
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
