#pragma once

// The compiled translations built into the application. English is the only language: its file
// holds the plural forms of the texts with a count ("1 item has errors.", "5 items have errors.").
class QLocale;

namespace AppTranslations {
// Loads them into the running application, once, with Qt's own for the user's locale (its
// dialogs' buttons and texts); false when ours are missing.
bool install();
// Qt's own translations for the locale, in place of those loaded before; false when the system has
// none for it.
bool installQtTranslations(const QLocale& locale);
} // namespace AppTranslations
