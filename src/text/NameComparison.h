#pragma once

#include <QString>

class QCollator;

namespace NameComparison {

// Compares names as a file manager does: case-insensitively, with runs of digits by their value
// ("Episode 9" before "Episode 10", also where the collator's numeric mode does nothing, as under
// the C locale); the collator breaks ties.
int compareNames(const QString& left, const QString& right, const QCollator& collator);

} // namespace NameComparison
