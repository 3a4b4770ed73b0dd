/*
 * Loads the endpoints on offer from property lists built into the program, and holds the two
 * address checks that go with them. endpointPresets() picks the list for a kind and leaves the
 * reading and sorting to endpointPresetsFromFile(). The address checks keep no state and read no
 * list themselves.
 */
#include "feedsettingscore/EndpointPresets.h"

#include "platform/plist/PropertyListSerialization.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void registerEndpointPresetResources()
{
    Q_INIT_RESOURCE(NivoloEndpointPresets);
}

namespace nvl::feedsettings {

namespace {

constexpr qint64 MaximumResourceSize = 256 * 1024;

} // namespace

QList<EndpointPreset> endpointPresetsFromFile(const QString& path, const QString& key)
{
    QList<EndpointPreset> presets;
    const auto plist =
        nvl::PropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, MaximumResourceSize);
    if (!plist) {
        return presets;
    }
    // A missing key, or a value that is no list, converts to an empty list, so the loop does not
    // run. An entry that is no dictionary becomes an empty map and is skipped below.
    for (const QVariant& entry : plist->toMap().value(key).toList()) {
        const QVariantMap map = entry.toMap();
        if (map.isEmpty()) {
            continue;
        }
        presets.append({map.value(QStringLiteral("name")).toString(), map.value(QStringLiteral("url")).toString(),
                        map.value(QStringLiteral("method")).toString()});
    }
    // The stable sort keeps presets of equal name in the order of the file.
    std::stable_sort(presets.begin(), presets.end(), [](const EndpointPreset& left, const EndpointPreset& right) {
        return left.name.localeAwareCompare(right.name) < 0;
    });
    return presets;
}

QList<EndpointPreset> endpointPresets(EndpointKind kind)
{
    // The resources must be registered before a ":/" path can be opened; call_once does this a
    // single time, even with several threads calling.
    static std::once_flag registered;
    std::call_once(registered, registerEndpointPresetResources);
    return kind == EndpointKind::PingService
               ? endpointPresetsFromFile(QStringLiteral(":/PingServices.plist"), QStringLiteral("pingServices"))
               : endpointPresetsFromFile(QStringLiteral(":/WebSubHubs.plist"), QStringLiteral("hubs"));
}

bool isPresetAvailable(const EndpointPreset& preset, const QList<QUrl>& listed)
{
    // The comparison is exact text: an address with a trailing slash does not match the same one
    // without it.
    return std::none_of(listed.cbegin(), listed.cend(),
                        [&](const QUrl& url) { return url.toString(QUrl::FullyEncoded) == preset.urlString; });
}

std::optional<QString> refusalOfEndpointAddress(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return QCoreApplication::translate("EndpointPresets",
                                           "Enter an address that begins with “http://” or “https://”.");
    }
    return std::nullopt;
}

} // namespace nvl::feedsettings
