#pragma once

// The compiled translations built into the application. English is the only language: its file
// holds the plural forms of the texts with a count ("1 item has errors.", "5 items have errors.").
namespace AppTranslations {
// Loads them into the running application, once; false when the file is missing.
bool install();
} // namespace AppTranslations
