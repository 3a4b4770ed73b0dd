#pragma once

#include <QStringList>

#include <optional>

// What the WordPress tags field decides, without a widget.
namespace ItemTagCompletions {

// The completions for the text typed as the next token: each of the weblog's tags that starts with
// it (case aside) and is not a token already (exact comparison), as the text typed followed by
// the rest of the tag, without duplicates, sorted case aside. No weblog tags, no completions.
QStringList completions(const QString& substring, const QStringList& tokens, const QStringList& weblogTags);
// A proposed token trimmed of white space and line breaks; none when nothing is left.
std::optional<QString> cleanedToken(const QString& text);
QStringList cleanedTokens(const QStringList& texts);

} // namespace ItemTagCompletions
