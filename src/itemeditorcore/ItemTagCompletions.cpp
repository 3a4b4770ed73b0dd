/*
 * Filters and sorts the weblog's tags into completions for the text being typed, and trims
 * proposed tokens, dropping blank ones. Nothing is kept between calls.
 */
#include "itemeditorcore/ItemTagCompletions.h"

#include <algorithm>

namespace ItemTagCompletions {

QStringList completions(const QString& substring, const QStringList& tokens, const QStringList& weblogTags)
{
    QStringList offered;
    for (const QString& tag : weblogTags) {
        // Empty text is a prefix of every tag, so it offers all tags that are not tokens yet.
        if (!tag.startsWith(substring, Qt::CaseInsensitive) || tokens.contains(tag)) {
            continue;
        }
        // The typed letters keep their case: "qt" with the tag "QtCore" gives "qtCore". Tags
        // differing only within the typed part become equal, hence the check below.
        const QString completion = substring + tag.mid(substring.size());
        if (!offered.contains(completion)) {
            offered.append(completion);
        }
    }
    std::stable_sort(offered.begin(), offered.end(), [](const QString& left, const QString& right) {
        return left.compare(right, Qt::CaseInsensitive) < 0;
    });
    return offered;
}

std::optional<QString> cleanedToken(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QStringList cleanedTokens(const QStringList& texts)
{
    QStringList cleaned;
    for (const QString& text : texts) {
        if (const std::optional<QString> token = cleanedToken(text)) {
            cleaned.append(*token);
        }
    }
    return cleaned;
}

} // namespace ItemTagCompletions
