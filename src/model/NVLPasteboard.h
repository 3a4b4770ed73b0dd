#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
} // namespace nvl

// Library objects on a drag pasteboard: each carries the URI of its object ID under its own type,
// so that a drop within the application finds the stored object again.
namespace NVLPasteboard {

// The two spellings differ in letter case; both are kept as they are.
inline const QString FolderType = QStringLiteral("com.corvantine.Nivolo.folder");
inline const QString FeedType = QStringLiteral("com.corvantine.nivolo.feed");
inline const QString ItemType = QStringLiteral("com.corvantine.nivolo.item");

// What an object writes for its type: the absolute string of its object-ID URI.
QString propertyListForObject(const nvl::ManagedObject& object);
// Puts the object's property list on the pasteboard under type.
void writeObject(QMimeData& mimeData, const QString& type, const nvl::ManagedObject& object);
// The types of `types` the pasteboard holds.
QStringList availableTypes(const QMimeData& mimeData, const QStringList& types);
// The existing object the property list names in context, when it is of entityName (or a
// sub-entity); null for a malformed URI, another store, a deleted or missing object.
nvl::ManagedObject* objectForPropertyList(const QString& propertyList, nvl::ManagedObjectContext* context,
                                          const QString& entityName);
// The same for the pasteboard's data of type.
nvl::ManagedObject* readObject(const QMimeData& mimeData, const QString& type, nvl::ManagedObjectContext* context,
                               const QString& entityName);

} // namespace NVLPasteboard
