#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

namespace nvl::feedsettings {

// Whether the custom language sheet may enter a code: two characters at least.
bool canEnterLanguageCode(const QString& code);

// The language list with each record's "name" in the display locale's language (the user's locale
// when none is given), where ICU knows the code; sorted by that name as the locale sorts.
QList<QVariantMap> localizedLanguages(const QList<QVariantMap>& languages, const QString& displayLocale = {});

// The row of the record whose "code" is the code (case and "_" against "-" not minding); -1 for an
// empty code or one the list does not hold.
int indexOfLanguageCode(const QList<QVariantMap>& languages, const QString& code);

} // namespace nvl::feedsettings
