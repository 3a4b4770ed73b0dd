#pragma once

#include <QList>
#include <QVariantMap>

// The languages the feed and item editors offer for a feed's language field.
class NVLFeedLanguage final {
public:
    NVLFeedLanguage() = delete;

    // Records with the keys "code" (the language code) and "name" (the name shown), sorted by name.
    // Built on first use and shared for the rest of the process.
    static const QList<QVariantMap>& allLanguages();

    // The list as built from the bundled "LanguageCodes" list plus the system's other two-letter
    // language codes; allLanguages() caches it.
    static QList<QVariantMap> makeLanguageList();
};
