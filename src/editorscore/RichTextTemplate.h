#pragma once

#include "platform/foundation/Error.h"

#include <QFont>
#include <QString>

namespace nvl {
class UserDefaults;
}

// The rich-text template ("RichTextTemplate" under resources/html/): a complete HTML document with
// the editor's fonts around a body fragment.
namespace RichTextTemplate {

inline const QString RichTextFontNameKey = QStringLiteral("NVLEditRichTextFontName");
inline const QString RichTextFontSizeKey = QStringLiteral("NVLEditRichTextFontSize");
inline const QString FixedFontNameKey = QStringLiteral("NVLEditFontName");
inline const QString FixedFontSizeKey = QStringLiteral("NVLEditFontSizeName");

// Registers the module's resources (a static library's are not registered on their own).
void initResources();

// The four font placeholders filled from the defaults, then the body (last, so that its text is never
// taken for a placeholder). A font the
// defaults do not name falls back to the system font (fixed-pitch for code) at the stored size.
[[nodiscard]] nvl::Result<QString> HTMLForBodyString(const QString& body, const nvl::UserDefaults& defaults);

// The rich-text font and the fixed-pitch font the defaults name.
QFont richTextFont(const nvl::UserDefaults& defaults);
QFont fixedFont(const nvl::UserDefaults& defaults);

} // namespace RichTextTemplate
