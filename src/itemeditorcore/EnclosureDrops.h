#pragma once

#include <QColor>
#include <QList>
#include <QUrl>

#include <optional>

class QMimeData;

// What the enclosure editors' drop targets decide about a drag, without a widget.
namespace EnclosureDrops {

// The file URLs a drag carries (web addresses and text left out); empty when it carries none.
QList<QUrl> fileURLs(const QMimeData* data);
// The one file of a drag that carries exactly one URL and that URL is a file; nothing otherwise
// (two files, a web address or text).
std::optional<QUrl> singleFileURL(const QMimeData* data);
// Whether a file may become an enclosure's upload: one regular file (symbolic links resolved);
// folders, FIFOs, sockets, devices and missing files are refused.
bool canUploadEnclosureFile(const QUrl& fileURL);

// The highlight drawn over an enclosure row while a drag it takes is over it: a rounded border in
// the focus colour over a faint fill, white on a dark palette and black on a light one.
struct Highlight {
    static constexpr qreal borderWidth = 3.0;
    static constexpr qreal cornerRadius = 7.0;
    QColor border;
    QColor fill;
};
Highlight highlight(const QColor& focusColour, bool darkAppearance);
// Whether a window colour reads as a dark appearance.
bool isDarkAppearance(const QColor& windowColour);

} // namespace EnclosureDrops
