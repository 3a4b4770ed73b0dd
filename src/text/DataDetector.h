#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace nvl {

// Finds links, e-mail addresses and telephone numbers in running text with a few regular
// expressions of ours (Linux has no system data detector): web and file-transfer addresses with
// a scheme, "www." addresses and bare host names under common top-level domains, "mailto:" and
// "tel:" addresses, e-mail addresses and telephone numbers of seven to fifteen digits. Addresses
// with a scheme, "www.", "mailto:" and e-mail addresses follow the rules of LinkDetection (which
// finds the preview's links), as does the sentence punctuation that never belongs to a link.
namespace DataDetector {

enum class Kind {
    Link,
    EmailAddress,
    PhoneNumber,
};

struct Match {
    Kind kind = Kind::Link;
    qsizetype length = 0;
};

// The longest match that starts at the first character of `text`; none when nothing starts there.
std::optional<Match> matchAtStart(QStringView text);
// `text` is one link, address or number from its first character to its last.
bool matchesWholeText(QStringView text);

} // namespace DataDetector

} // namespace nvl
