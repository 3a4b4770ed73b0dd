#pragma once

#include "editorscore/NVLHTMLTag.h"

#include <QList>
#include <QString>

// The entries of the toolbar's Insert Link and Insert Image menus, built from the recent lists.
namespace InsertMenuEntries {

struct Entry {
    // What the entry shows; the address when the tag has nothing better.
    QString label;
    // The link's href or the image's src (the entry's tooltip).
    QString address;
    NVLHTMLTag tag;
    // Chosen with Shift held: the address form (a link without text, an image by its source);
    // none when the label is the address already.
    std::optional<NVLHTMLTag> addressFormTag;
};

// A link's label: its title, else its text, where a linked image ("<img ...") reads as
// "ALT [image]" (the source when it has no alternative text).
QString linkLabel(const NVLHTMLTag& tag);
QList<Entry> linkEntries(const QList<NVLHTMLTag>& recents);
QList<Entry> imageEntries(const QList<NVLHTMLTag>& recents);

} // namespace InsertMenuEntries
