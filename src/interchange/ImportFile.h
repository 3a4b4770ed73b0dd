#pragma once

#include <QString>
#include <QStringList>

class QUrl;

// The import file the share tool leaves for the application: a property list (a dictionary) named
// "<UUID>.nvlimport" in the library folder's "Imports", each one item for a feed.
namespace nvl::interchange::ImportFile {

inline const QString FolderName = QStringLiteral("Imports");
inline const QString Extension = QStringLiteral("nvlimport");
// A larger file is no import of the share tool's.
constexpr qint64 MaximumSize = 16 * 1024 * 1024;

// The dictionary's keys: the feed the item goes to, the new item's identifier (a UUID) and its
// title, link and description.
inline const QString FeedIdentifierKey = QStringLiteral("feedIdentifier");
inline const QString ItemIdentifierKey = QStringLiteral("itemIdentifier");
inline const QString TitleKey = QStringLiteral("title");
inline const QString LinkKey = QStringLiteral("link");
inline const QString DescriptionTextKey = QStringLiteral("descriptionText");

inline QStringList keys()
{
    return {FeedIdentifierKey, ItemIdentifierKey, TitleKey, LinkKey, DescriptionTextKey};
}

// The link of a shared page as an item may keep it: an absolute address, not one that runs a
// script or names data or a local file; invalid otherwise. Sharlet offers only such a link, and the
// application takes no other from an import file (any program of the user can write one).
QUrl acceptedLink(const QString& text);

} // namespace nvl::interchange::ImportFile
