#pragma once

#include <QString>

#include <functional>

class QWebEngineProfile;

// The web engine as the previews use it: the private scheme, the one preview profile with its
// settings, request filter and scheme handler, and the sandbox check that comes before any engine
// object exists.
namespace PreviewWebEngine {

// Registers the private scheme large pages are served through; main() calls it before the
// application object exists (the engine takes schemes only then).
void registerSchemes();

// Why no engine object may be made in this process (running as root with the sandbox on: Chromium
// would end the process); empty when the previews may use the engine. Logged once, with the reason.
QString sandboxRefusal();

// The previews' profile, made on first use and kept for the process's life: HTTP cache on disk
// under the XDG cache folder, no persistent cookies, JavaScript, plugins, the PDF viewer, WebGL,
// screen capture, full screen, navigation on drop, DNS prefetch, local file access and the
// engine's own error page off; requests other than http, https, data, qrc and the private scheme
// are blocked. Never call it while sandboxRefusal() is not empty.
QWebEngineProfile* profile();

// Shows a page string too large for a data: address under the private scheme; answers its address.
QString servePage(const QByteArray& utf8);
// Drops a served page once the view that showed it moved on.
void forgetPage(const QString& address);

// Clears the profile's HTTP cache, its cookies and its visited links. Qt 6.4 reports no end of the
// cache's clearing, so done runs once the requests are made (from the event loop).
void emptyWebCache(std::function<void()> done);

} // namespace PreviewWebEngine
