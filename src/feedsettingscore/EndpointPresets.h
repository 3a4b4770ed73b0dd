#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace nvl::feedsettings {

// The well-known endpoints the ping service and WebSub hub panes offer on their add button's menu,
// from the property lists "PingServices" (key "pingServices": name, url, method) and "WebSubHubs"
// (key "hubs": name, url), sorted by name. A missing or unreadable list gives none.
struct EndpointPreset {
    QString name;
    // As the list has it; a string that is no URL gives a row without URL.
    QString urlString;
    QString method;
};
enum class EndpointKind { PingService, WebSubHub };
QList<EndpointPreset> endpointPresets(EndpointKind kind);
// The same from a property list file and key (for other lists and for tests).
QList<EndpointPreset> endpointPresetsFromFile(const QString& path, const QString& key);
// A preset is offered while no listed endpoint has its address (compared as absolute strings).
bool isPresetAvailable(const EndpointPreset& preset, const QList<QUrl>& listed);
// Endpoints are reached over http or https only; a typed "file:" or "gopher:" address is refused
// with the reason. An empty address is accepted (the row stays without one).
std::optional<QString> refusalOfEndpointAddress(const QString& typed);

} // namespace nvl::feedsettings
