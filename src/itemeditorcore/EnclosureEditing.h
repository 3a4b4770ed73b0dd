#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// What the enclosure editors decide about a probe's result and their file dialog, without a
// widget.
namespace EnclosureEditing {

// The user default under which the enclosure file dialog remembers its folder.
inline const QString FileDialogIdentifier = QStringLiteral("NVLItemEnclosure");

// Whether a probe's error ends it without a word: the user or the editor cancelled it.
bool isCancellation(const nvl::Error& error);
// The title an item gets after a probe: the media's track name, but only while the title still is
// the upload's file name without extension (the title was never typed); nothing otherwise, and
// nothing without an upload or without a track name.
std::optional<QString> titleAfterProbe(const QString& title, const QUrl& uploadFileURL, const QString& trackName);
// The episode duration in whole seconds from a probe's attributes; 0 when absent.
qint64 durationFromAttributes(const QVariantMap& attributes);
// The folder the file dialog opens in: the remembered one while it still exists, else none (the
// dialog's own default).
QString startFolder(const QString& rememberedFolder);
// Copying the enclosure's address and downloading it need an address.
bool canCopyOrDownload(const QUrl& enclosureURL);

} // namespace EnclosureEditing
