/*
 * Turns a stored object into the text of its object-ID URI for a drag and, on a drop, turns that
 * text back into the object in a given context. writeObject and readObject deal with the MIME data
 * as UTF-8 and leave the conversion itself to the two property-list functions. Only the URI
 * travels, so a drop succeeds only while the context can still find the object.
 */
#include "model/NVLPasteboard.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"

#include <QMimeData>

namespace NVLPasteboard {

namespace {

// An object URI is short; anything much longer did not come from us.
constexpr qsizetype MaximumPropertyListSize = 4096;

} // namespace

QString propertyListForObject(const nvl::ManagedObject& object)
{
    return object.objectID().uriRepresentation();
}

void writeObject(QMimeData& mimeData, const QString& type, const nvl::ManagedObject& object)
{
    mimeData.setData(type, propertyListForObject(object).toUtf8());
}

QStringList availableTypes(const QMimeData& mimeData, const QStringList& types)
{
    QStringList available;
    for (const QString& type : types) {
        if (mimeData.hasFormat(type)) {
            available.append(type);
        }
    }
    return available;
}

nvl::ManagedObject* objectForPropertyList(const QString& propertyList, nvl::ManagedObjectContext* context,
                                          const QString& entityName)
{
    if (!context || propertyList.isEmpty() || propertyList.size() > MaximumPropertyListSize) {
        return nullptr;
    }
    const nvl::EntityDescription* entity = context->model()->entityNamed(entityName);
    auto objectID = context->managedObjectIDForURIRepresentation(propertyList.trimmed());
    // The kind is checked from the ID alone, before the object is looked up, so a feed dropped
    // where a folder is expected gives null.
    if (!entity || !objectID || !objectID->entity() || !objectID->entity()->isKindOfEntity(entity)) {
        return nullptr;
    }
    auto object = context->existingObjectWithID(*objectID);
    if (!object || (*object)->isDeleted() || !(*object)->isValid()) {
        return nullptr;
    }
    return *object;
}

nvl::ManagedObject* readObject(const QMimeData& mimeData, const QString& type, nvl::ManagedObjectContext* context,
                               const QString& entityName)
{
    if (!mimeData.hasFormat(type)) {
        return nullptr;
    }
    const QByteArray data = mimeData.data(type);
    // This limit counts UTF-8 bytes and stops oversized data before it is decoded; the later one
    // counts UTF-16 units.
    if (data.size() > MaximumPropertyListSize) {
        return nullptr;
    }
    return objectForPropertyList(QString::fromUtf8(data), context, entityName);
}

} // namespace NVLPasteboard
