/*
 * Builds the list of languages from a bundled property list and fills it up with the two-letter
 * codes Qt knows. Bundled entries are read first and their codes remembered, so they win over Qt's
 * names. The result is sorted by name, and allLanguages() keeps one copy of it.
 */
#include "model/feed/NVLFeedLanguage.h"

#include "platform/plist/PropertyListSerialization.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <mutex>

Q_LOGGING_CATEGORY(feedLanguageLog, "nivolo.model.feedlanguage")

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void registerLanguageResources()
{
    Q_INIT_RESOURCE(NivoloLanguageCodes);
}

namespace {

constexpr qint64 MaximumResourceSize = 1024 * 1024;

QVariantMap record(const QString& code, const QString& name)
{
    return {{QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
}

} // namespace

QList<QVariantMap> NVLFeedLanguage::makeLanguageList()
{
    static std::once_flag resourcesRegistered;
    // makeLanguageList() can be called directly and repeatedly, so the registration is guarded
    // here and not left to the cache.
    std::call_once(resourcesRegistered, registerLanguageResources);

    QList<QVariantMap> languages;
    QSet<QString> listedCodes;

    const auto plist = nvl::PropertyListSerialization::propertyListWithContentsOfFile(
        QStringLiteral(":/LanguageCodes.plist"), nullptr, MaximumResourceSize);
    if (plist) {
        const QVariantMap all = plist->toMap().value(QStringLiteral("All")).toMap();
        for (auto entry = all.cbegin(); entry != all.cend(); ++entry) {
            // The named byte array keeps the text alive while translate() reads the raw pointer
            // into it. The English name serves as the translation key.
            const QByteArray englishName = entry.value().toString().toUtf8();
            languages.append(
                record(entry.key(), QCoreApplication::translate("LanguageCodes", englishName.constData())));
            listedCodes.insert(entry.key());
        }
    } else {
        // An unreadable list is not fatal: the languages from Qt below still fill the result.
        qCWarning(feedLanguageLog) << "Could not read the language list:" << plist.error().debugDescription();
    }

    for (int value = QLocale::AnyLanguage + 1; value <= QLocale::LastLanguage; ++value) {
        const auto language = static_cast<QLocale::Language>(value);
        const QString code = QLocale::languageToCode(language, QLocale::ISO639Part1);
        // Languages without a two-letter code are left out, as are codes already listed.
        if (code.size() != 2 || listedCodes.contains(code)) {
            continue;
        }
        // Qt names languages in English, the application's only language so far.
        const QString name = QLocale::languageToString(language);
        if (!name.isEmpty()) {
            languages.append(record(code, name));
            listedCodes.insert(code);
        }
    }

    // Names compare by character code, not by locale rules, so capitals sort before small letters.
    std::stable_sort(languages.begin(), languages.end(), [](const QVariantMap& left, const QVariantMap& right) {
        return left.value(QStringLiteral("name")).toString() < right.value(QStringLiteral("name")).toString();
    });
    return languages;
}

const QList<QVariantMap>& NVLFeedLanguage::allLanguages()
{
    // Initialised once, even with several threads calling, and the reference stays valid
    // afterwards.
    static const QList<QVariantMap> languages = makeLanguageList();
    return languages;
}
