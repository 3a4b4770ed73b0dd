/*
 * Turns a saved feed into a property list file and such a file back into a new feed. Export works
 * on a copy in a temporary background context, takes its snapshot, strips bookmark data and writes
 * the result atomically. Import checks the root of the file, renews the identifiers in the nested
 * snapshot, strips bookmark data again and only then inserts a feed and restores it from the
 * result. Both directions return failures as errors, and neither saves a context here.
 */
#include "model/feed/NVLFeedDocument.h"

#include "model/NVLLibraryObject.h"
#include "model/NVLSecurityScopedBookmark.h"
#include "model/feed/NVLFeed.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUuid>

namespace {

const QString IdentifierKey = QStringLiteral("identifier");

QString translated(const char* text)
{
    return QCoreApplication::translate("NVLFeedDocument", text);
}

// The path in the error is empty when the URL is not a local file, because toLocalFile() gives an
// empty string for those.
nvl::Error documentError(int code, const QString& description, const QUrl& url)
{
    return nvl::Error(nvl::ErrorDomain::Cocoa, code, description)
        .setUserInfoValue(nvl::ErrorKey::FilePath, url.toLocalFile());
}

// Bookmark data names a file or folder chosen on one computer. With no computer to resolve it
// for, data of ours fails as chosen elsewhere, anything else as malformed.
bool isBookmarkData(const QByteArray& data)
{
    // The cheap size test comes first, so large binary values such as pictures are not handed to
    // the bookmark resolver.
    if (data.isEmpty() || data.size() > NVLSecurityScopedBookmark::MaximumDataSize) {
        return false;
    }
    const auto resolved = NVLSecurityScopedBookmark::URLByResolvingBookmarkData(data, QString());
    // Only this one error marks the data as a bookmark. Data that fails in another way is some
    // other binary value and stays in the document.
    return !resolved && resolved.error().domain() == NVLSecurityScopedBookmark::ErrorDomain &&
           resolved.error().code() == NVLSecurityScopedBookmark::OtherComputerError;
}

// A document carries no file references: they name this computer's paths and mean nothing to a
// library that takes the document in.
void removeBookmarkData(QVariant& value)
{
    if (value.metaType().id() == QMetaType::QVariantMap) {
        // toMap() returns a copy, so the edited map has to be stored back into value below; the
        // list branch does the same.
        QVariantMap map = value.toMap();
        for (auto entry = map.begin(); entry != map.end();) {
            if (entry->metaType().id() == QMetaType::QByteArray && isBookmarkData(entry->toByteArray())) {
                // erase() already returns the next entry, so the loop must not advance again here
                // or it would skip one.
                entry = map.erase(entry);
                continue;
            }
            removeBookmarkData(*entry);
            ++entry;
        }
        value = map;
    } else if (value.metaType().id() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& element : list) {
            removeBookmarkData(element);
        }
        value = list;
    }
}

// Gives every object of an imported snapshot a new identifier and points the references between
// them at the new ones; a reference to anything else is dropped. Restoring then finds none of the
// library's objects by identifier, so it can only insert.
class IdentifierRenewal final {
public:
    explicit IdentifierRenewal(const nvl::ManagedObjectModel& model) : m_model(model) {}

    // Two passes are needed because a reference can point to an object that comes later in the
    // tree. The first pass gives out identifiers and records old to new; the second can then look
    // up every recorded target, wherever it stands.
    QVariantMap renewed(const QVariantMap& snapshot)
    {
        QVariantMap result = renewIdentifiers(snapshot);
        return relinkReferences(result);
    }

private:
    const nvl::EntityDescription* entityOf(const QVariantMap& snapshot) const
    {
        return m_model.entityNamed(snapshot.value(NVLLibraryObject::SnapshotEntityNameKey).toString());
    }

    QVariantMap renewIdentifiers(QVariantMap snapshot)
    {
        const nvl::EntityDescription* entity = entityOf(snapshot);
        if (!entity) {
            // Restoring leaves out a snapshot of an unknown entity, with all it holds.
            return snapshot;
        }
        const QString newIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QVariant stored = snapshot.value(IdentifierKey);
        // An object without a usable identifier still gets a new one, but nothing is recorded, as
        // no reference could name it. If two objects carry the same old identifier, the one
        // visited last is the target of the references.
        if (stored.metaType().id() == QMetaType::QString && !stored.toString().isEmpty()) {
            m_newIdentifiers.insert(stored.toString(), newIdentifier);
        }
        snapshot.insert(IdentifierKey, newIdentifier);
        forEachOwnedSnapshot(*entity, snapshot, [this](QVariantMap& owned) { owned = renewIdentifiers(owned); });
        return snapshot;
    }

    QVariantMap relinkReferences(QVariantMap snapshot)
    {
        const nvl::EntityDescription* entity = entityOf(snapshot);
        // The first pass recorded nothing from inside such a snapshot, so references from
        // elsewhere to objects in it are dropped.
        if (!entity) {
            return snapshot;
        }
        for (const nvl::RelationshipDescription* relationship : entity->relationships()) {
            const auto entry = snapshot.find(relationship->name());
            // Owned relationships hold whole nested snapshots, not identifiers; the recursion at
            // the end of this method handles them.
            if (entry == snapshot.end() || NVLLibraryObject::isOwned(*relationship)) {
                continue;
            }
            if (!relationship->isToMany()) {
                const QString target = m_newIdentifiers.value(entry->toString());
                // The type test matters because toString() also converts numbers and other values.
                // With "A" recorded as "N1", a reference "A" becomes "N1", while an unrecorded "Z"
                // loses its entry.
                if (target.isEmpty() || entry->metaType().id() != QMetaType::QString) {
                    snapshot.erase(entry);
                } else {
                    *entry = target;
                }
                continue;
            }
            QVariantList targets;
            for (const QVariant& identifier : entry->toList()) {
                // Unknown targets are left out and the order of the rest is kept: with "A" and "B"
                // recorded as "N1" and "N2", the list A, Z, B becomes N1, N2. The entry stays even
                // when its list ends up empty.
                if (const QString target = m_newIdentifiers.value(identifier.toString()); !target.isEmpty()) {
                    targets.append(target);
                }
            }
            *entry = targets;
        }
        forEachOwnedSnapshot(*entity, snapshot, [this](QVariantMap& owned) { owned = relinkReferences(owned); });
        return snapshot;
    }

    // Calls function on each snapshot nested directly under this one, a map for a to-one
    // relationship and a list of maps for a to-many one. The function gets a copy, since a
    // QVariant hands out its content by value, and the changed copy is stored back. Values of
    // other types are left as they are. Deeper levels are reached because both passes call this
    // again from within function.
    template <class Function>
    static void forEachOwnedSnapshot(const nvl::EntityDescription& entity, QVariantMap& snapshot, Function function)
    {
        for (const nvl::RelationshipDescription* relationship : entity.relationships()) {
            const auto entry = snapshot.find(relationship->name());
            if (entry == snapshot.end() || !NVLLibraryObject::isOwned(*relationship)) {
                continue;
            }
            if (entry->metaType().id() == QMetaType::QVariantMap) {
                QVariantMap owned = entry->toMap();
                function(owned);
                *entry = owned;
            } else if (entry->metaType().id() == QMetaType::QVariantList) {
                QVariantList members = entry->toList();
                for (QVariant& member : members) {
                    if (member.metaType().id() == QMetaType::QVariantMap) {
                        QVariantMap owned = member.toMap();
                        function(owned);
                        member = owned;
                    }
                }
                *entry = members;
            }
        }
    }

    // Held by reference, so the model must outlive this object.
    const nvl::ManagedObjectModel& m_model;
    // Identifier in the document → the identifier its object gets here.
    QHash<QString, QString> m_newIdentifiers;
};

// On the background context's queue: the copy's export snapshot, as a document at url.
nvl::Result<void> writeCopy(nvl::ManagedObjectContext& context, const nvl::ManagedObjectID& feedID, const QUrl& url)
{
    auto stored = context.existingObjectWithID(feedID);
    if (!stored) {
        return nvl::Unexpected(stored.error());
    }
    // The cast also gives null for an object that is not a feed, which is reported like a missing
    // one.
    const auto* feed = dynamic_cast<const NVLFeed*>(*stored);
    if (!feed) {
        return nvl::Unexpected(
            documentError(nvl::CocoaError::FileWriteUnknown, translated("The feed was not found."), url));
    }
    auto copy = feed->copy();
    if (!copy) {
        return nvl::Unexpected(copy.error());
    }
    QVariant snapshot = (*copy)->snapshotForExport(true);
    // Must run before serialization, so that no recognized bookmark reaches the file.
    removeBookmarkData(snapshot);
    auto data = nvl::PropertyListSerialization::dataWithPropertyList(snapshot, nvl::PropertyListFormat::Binary);
    if (!data) {
        return nvl::Unexpected(data.error());
    }
    return nvl::FileUtilities::writeFileAtomically(url.toLocalFile(), *data);
}

} // namespace

nvl::Result<void> NVLFeedDocument::write(const NVLFeed& feed, const QUrl& url)
{
    const nvl::ManagedObjectContext* context = feed.managedObjectContext();
    std::shared_ptr<nvl::PersistentStore> store = context ? context->persistentStore() : nullptr;
    if (!url.isLocalFile() || !store) {
        return nvl::Unexpected(documentError(nvl::CocoaError::FileWriteUnknown,
                                             translated("The feed document could not be written."), url));
    }
    std::unique_ptr<nvl::ManagedObjectContext> background = nvl::ManagedObjectContext::newBackgroundContext(store);
    nvl::Result<void> result = nvl::ok();
    // Taken before the switch to the other queue: the block uses the identifier and looks the feed
    // up in its own context, without touching the caller's object there.
    const nvl::ManagedObjectID feedID = feed.objectID();
    // The call waits for the block, which is why capturing local variables by reference works and
    // result is set when it returns.
    background->performAndWait([&] {
        result = writeCopy(*background, feedID, url);
        // Runs after a failed export too, so the copy is discarded on each path.
        background->rollback();
    });
    return result;
}

nvl::Result<QVariantMap> NVLFeedDocument::importSnapshot(const QUrl& url, const nvl::ManagedObjectContext& context)
{
    auto propertyList =
        nvl::PropertyListSerialization::propertyListWithContentsOfFile(url.toLocalFile(), nullptr, MaximumSize);
    if (!propertyList) {
        return nvl::Unexpected(propertyList.error());
    }
    const QVariantMap snapshot = propertyList->toMap();
    // toMap() gives an empty map for a root of another type such as a list, so the type is tested
    // as well as the entity name.
    if (propertyList->metaType().id() != QMetaType::QVariantMap ||
        snapshot.value(NVLLibraryObject::SnapshotEntityNameKey).toString() != NVLFeed::entityName()) {
        return nvl::Unexpected(documentError(
            nvl::CocoaError::FileReadCorruptFile,
            translated("The file “%1” is not a feed document.").arg(QFileInfo(url.toLocalFile()).fileName()), url));
    }
    QVariant portable = IdentifierRenewal(*context.model()).renewed(snapshot);
    removeBookmarkData(portable);
    return portable.toMap();
}

nvl::Result<NVLFeed*> NVLFeedDocument::read(const QUrl& url, nvl::ManagedObjectContext* context)
{
    if (!context) {
        return nvl::Unexpected(
            documentError(nvl::CocoaError::FileReadUnknown, translated("The feed document could not be read."), url));
    }
    // Read and checked before anything is inserted, so a file that is refused leaves the context
    // untouched.
    auto snapshot = importSnapshot(url, *context);
    if (!snapshot) {
        return nvl::Unexpected(snapshot.error());
    }
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    if (!feed) {
        return nvl::Unexpected(
            documentError(nvl::CocoaError::FileReadUnknown, translated("The feed document could not be read."), url));
    }
    feed->restoreFromAutosaveSnapshot(*snapshot);
    return feed;
}
