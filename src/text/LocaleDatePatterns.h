#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace nvl {

// The date written as the locale writes the fields of the skeleton, in ICU's skeleton letters
// ("dMMMM": "7 December", "7. Dezember", "December 7"; "yMMMd": "7 Dec 2026", "7. Dez. 2026"), by
// ICU's pattern generator: the order, punctuation and case the locale gives them.
QString localeDateString(const QDate& date, const QString& skeleton, const QLocale& locale = QLocale());

} // namespace nvl
