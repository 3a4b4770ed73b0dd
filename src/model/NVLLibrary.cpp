/*
 * Creates the library's root folder and keeps its cloud state. Change tokens are stored as binary
 * archives in data attributes: the setters write an archive, and decodeValueForKey turns it back
 * into a token or a zone dictionary. Switching cloud storage on stores the setting, prepares the
 * feeds, then announces the change through the main-thread context. For cloud records, it guards
 * the first-upload flag on the way in and adds record totals on the way out.
 */
#include "model/NVLLibrary.h"

#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDataStream>
#include <QIODevice>

QString NVLLibrary::defaultIdentifier() const
{
    return QStringLiteral("Library");
}

void NVLLibrary::awakeFromInsert()
{
    NVLLibraryAccessors::awakeFromInsert();
    // The folder is linked only when the insertion gives an object, so a failed insertion leaves
    // the library without a root folder.
    if (auto* root = managedObjectContext()->insertNewObject<NVLRootFolder>(NVLRootFolder::entityName())) {
        setRootFolder(root);
    }
}

namespace {

// "NVCT" and "NVZT" archives: a tag, a version, then the token bytes or the zone entries.
constexpr quint32 TokenArchiveTag = 0x4E564354;
constexpr quint32 ZoneTokensArchiveTag = 0x4E565A54;
constexpr quint8 ArchiveVersion = 1;

const QString PrivateTokenDataKey = QStringLiteral("privateDatabaseServerChangeTokenData");
const QString SharedTokenDataKey = QStringLiteral("sharedDatabaseServerChangeTokenData");
const QString NotificationsTokenDataKey = QStringLiteral("cloudNotificationsServerChangeTokenData");
const QString ZoneTokensDataKey = QStringLiteral("changeTokensByRecordZoneData");
const QString FirstCloudStoreCompletedKey = QStringLiteral("firstCloudStoreCompleted");

// The type must match exactly. An invalid variant or one of another type gives no token, which the
// setters treat as a request to clear.
std::optional<nvl::cloud::ServerChangeToken> tokenFromVariant(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<nvl::cloud::ServerChangeToken>()) {
        return value.value<nvl::cloud::ServerChangeToken>();
    }
    return std::nullopt;
}

qint64 countOfEntity(nvl::ManagedObjectContext* context, const QString& entityName)
{
    nvl::FetchRequest request(entityName);
    // Each entity is counted under its own name, so an object of a derived entity must not be
    // counted again under its parent.
    request.setIncludesSubentities(false);
    auto count = context->count(request);
    if (!count) {
        qCWarning(lcLibraryObject, "Cannot count %s: %s", qPrintable(entityName),
                  qPrintable(count.error().debugDescription()));
        // A failed count adds nothing to the total, which then comes out too low but is still
        // written.
        return 0;
    }
    return *count;
}

} // namespace

QByteArray NVLLibrary::archivedToken(const nvl::cloud::ServerChangeToken& token)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    // The stream version is pinned on both the writing and the reading side, so the byte layout
    // does not change with the Qt release in use.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << TokenArchiveTag << ArchiveVersion << token.data;
    return data;
}

std::optional<nvl::cloud::ServerChangeToken> NVLLibrary::unarchivedToken(const QByteArray& data)
{
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 tag = 0;
    quint8 version = 0;
    nvl::cloud::ServerChangeToken token;
    stream >> tag >> version >> token.data;
    // Reading past the end sets the stream status, so empty or truncated data fails here without a
    // separate length check. Bytes left over after the token are refused as well.
    if (stream.status() != QDataStream::Ok || tag != TokenArchiveTag || version != ArchiveVersion || !stream.atEnd()) {
        return std::nullopt;
    }
    return token;
}

QByteArray NVLLibrary::archivedTokensByZone(const ChangeTokensByRecordZone& tokens)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    // The count is written ahead of the entries so that the reader knows how many to expect. The
    // hash has no fixed order, so equal dictionaries may give different bytes.
    stream << ZoneTokensArchiveTag << ArchiveVersion << quint32(tokens.size());
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        stream << it.key().zoneName << it.key().ownerName << it.value().data;
    }
    return data;
}

std::optional<ChangeTokensByRecordZone> NVLLibrary::unarchivedTokensByZone(const QByteArray& data)
{
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 tag = 0;
    quint8 version = 0;
    quint32 count = 0;
    // The count is checked before the loop trusts it: 40 bytes of data allow at most 40 / 12 = 3
    // entries. The size includes the 9 header bytes, so the limit is loose, and each entry still
    // checks the stream status.
    stream >> tag >> version >> count;
    // Each entry takes at least its three length fields.
    if (stream.status() != QDataStream::Ok || tag != ZoneTokensArchiveTag || version != ArchiveVersion ||
        count > quint32(data.size() / 12)) {
        return std::nullopt;
    }
    ChangeTokensByRecordZone tokens;
    for (quint32 index = 0; index < count; ++index) {
        nvl::cloud::RecordZoneID zone;
        nvl::cloud::ServerChangeToken token;
        stream >> zone.zoneName >> zone.ownerName >> token.data;
        // One bad entry rejects the whole archive; no partly read dictionary is returned.
        if (stream.status() != QDataStream::Ok || !zone.isValid()) {
            return std::nullopt;
        }
        tokens.insert(zone, token);
    }
    if (!stream.atEnd()) {
        return std::nullopt;
    }
    return tokens;
}

// Empty data means no token and gives an invalid variant silently. Data that does not decode gives
// the same result, but with a warning. Keys not handled here go to the base class.
QVariant NVLLibrary::decodeValueForKey(const QString& key) const
{
    const auto decodeToken = [&](const QString& dataKey, const char* failure) -> QVariant {
        const auto data = value(dataKey).toByteArray();
        if (data.isEmpty()) {
            return {};
        }
        if (auto token = unarchivedToken(data)) {
            return QVariant::fromValue(*token);
        }
        qCWarning(lcLibraryObject, failure, "the data is not a change token archive");
        return {};
    };
    if (key == QLatin1String("privateDatabaseServerChangeToken")) {
        return decodeToken(PrivateTokenDataKey, "Couldn't unarchive private database server change token: %s");
    }
    if (key == QLatin1String("sharedDatabaseServerChangeToken")) {
        return decodeToken(SharedTokenDataKey, "Couldn't decode sharedDatabaseServerChangeToken: %s");
    }
    if (key == QLatin1String("cloudNotificationsServerChangeToken")) {
        return decodeToken(NotificationsTokenDataKey, "Couldn't decode cloudNotificationsServerChangeToken: %s");
    }
    if (key == QLatin1String("changeTokensByRecordZone")) {
        const auto data = value(ZoneTokensDataKey).toByteArray();
        if (data.isEmpty()) {
            return {};
        }
        if (auto tokens = unarchivedTokensByZone(data)) {
            return QVariant::fromValue(*tokens);
        }
        qCWarning(lcLibraryObject, "Couldn't unarchive changeTokensByRecordZone: %s",
                  "the data is not a zone token archive");
        return {};
    }
    return NVLLibraryAccessors::decodeValueForKey(key);
}

// A value that holds no token stores an invalid variant, which empties the data attribute instead
// of archiving an empty token.
void NVLLibrary::setTokenData(const QString& dataKey, const QVariant& value)
{
    const auto token = tokenFromVariant(value);
    // The decoded value follows from the data, which the store drops and decodes again.
    (void)setValue(dataKey, token ? QVariant(archivedToken(*token)) : QVariant());
}

void NVLLibrary::setPrivateDatabaseServerChangeToken(const QVariant& value)
{
    setTokenData(PrivateTokenDataKey, value);
}

void NVLLibrary::setSharedDatabaseServerChangeToken(const QVariant& value)
{
    setTokenData(SharedTokenDataKey, value);
}

void NVLLibrary::setCloudNotificationsServerChangeToken(const QVariant& value)
{
    setTokenData(NotificationsTokenDataKey, value);
}

void NVLLibrary::setChangeTokensByRecordZone(const QVariant& value)
{
    // A value of another type becomes an empty dictionary and so clears the data, just as an
    // explicitly empty one does.
    const auto tokens = value.metaType() == QMetaType::fromType<ChangeTokensByRecordZone>()
                            ? value.value<ChangeTokensByRecordZone>()
                            : ChangeTokensByRecordZone();
    (void)setValue(ZoneTokensDataKey, tokens.isEmpty() ? QVariant() : QVariant(archivedTokensByZone(tokens)));
}

void NVLLibrary::setServerChangeToken(const std::optional<nvl::cloud::ServerChangeToken>& token,
                                      const nvl::cloud::RecordZoneID& zoneID)
{
    // With nothing stored, the variant converts to an empty dictionary, so the first zone needs no
    // special case. The whole dictionary is then written back; removing its last zone clears the
    // data.
    auto tokens = changeTokensByRecordZone().value<ChangeTokensByRecordZone>();
    if (token) {
        tokens.insert(zoneID, *token);
    } else {
        tokens.remove(zoneID);
    }
    setChangeTokensByRecordZone(QVariant::fromValue(tokens));
}

std::optional<nvl::cloud::ServerChangeToken>
NVLLibrary::serverChangeTokenForRecordZoneID(const nvl::cloud::RecordZoneID& zoneID) const
{
    const auto tokens = changeTokensByRecordZone().value<ChangeTokensByRecordZone>();
    const auto it = tokens.constFind(zoneID);
    return it == tokens.constEnd() ? std::nullopt : std::optional(*it);
}

void NVLLibrary::setStoreInCloudDatabase(bool value)
{
    // Setting the current value again neither prepares the feeds nor posts a notification.
    if (value == storeInCloudDatabase()) {
        return;
    }
    NVLLibraryAccessors::setStoreInCloudDatabase(value);
    if (value) {
        prepareFeedsForCloudStore();
    }
    auto* context = managedObjectContext();
    auto* main = context ? context->mainThreadContext() : nullptr;
    if (!main) {
        return;
    }
    // Only the object ID is carried to the main context, which looks up its own instance; this one
    // belongs to its own context's queue. If the lookup fails, the notification is still posted,
    // with a null object.
    const auto libraryID = objectID();
    main->perform([main, libraryID] {
        auto found = main->existingObjectWithID(libraryID);
        const void* library = found ? static_cast<const void*>(*found) : nullptr;
        nvl::NotificationCenter::defaultCenter().post(StoreInCloudSettingDidChangeNotification, library);
    });
}

void NVLLibrary::prepareFeedsForCloudStore()
{
    auto* context = managedObjectContext();
    if (!context) {
        return;
    }
    // A failed fetch is logged and skipped, so the setting itself stays switched on.
    auto feeds = context->fetch(nvl::FetchRequest(NVLFeed::entityName()));
    if (!feeds) {
        qCWarning(lcLibraryObject, "Cannot fetch the feeds to prepare them for the cloud: %s",
                  qPrintable(feeds.error().debugDescription()));
        return;
    }
    for (auto* object : std::as_const(*feeds)) {
        if (auto* feed = dynamic_cast<NVLFeed*>(object)) {
            feed->updateStoredEnclosuresInCloud();
        }
    }
}

void NVLLibrary::updateFromCloudRecord(const NVLLibraryObjectCloudMapping& mapping, const nvl::cloud::Record& record)
{
    // Local state says the upload is complete while the record says it is not. The flag is
    // corrected in a copy, leaving the caller's record unchanged, and the other fields are applied
    // as they came. A record without the field passes through untouched.
    if (firstCloudStoreCompleted() && record.contains(FirstCloudStoreCompletedKey) &&
        !record.value(FirstCloudStoreCompletedKey).toBool()) {
        auto completed = record;
        completed.setValue(FirstCloudStoreCompletedKey, true);
        NVLLibraryAccessors::updateFromCloudRecord(mapping, completed);
        return;
    }
    NVLLibraryAccessors::updateFromCloudRecord(mapping, record);
}

void NVLLibrary::addTotalRecordCountToRecord(const NVLLibraryObjectCloudMapping& mapping,
                                             nvl::cloud::Record& record) const
{
    auto* context = managedObjectContext();
    qint64 privateCount = 0;
    qint64 sharedCount = 0;
    // These entities count as private. Each feed then adds its child records plus 1 for itself, to
    // one side or the other. With 1 library, 1 root folder, 3 folders and 1 device, the private
    // count is 6; a local feed with 10 child records raises it to 17.
    for (const auto* entityName : {"Library", "RootFolder", "Folder", "Device"}) {
        privateCount += countOfEntity(context, QString::fromLatin1(entityName));
    }
    auto feeds = context->fetch(nvl::FetchRequest(NVLFeed::entityName()));
    if (!feeds) {
        // The totals are written even then: the private count covers just the four entities above,
        // and the shared count is 0.
        qCWarning(lcLibraryObject, "Cannot fetch the feeds to count records: %s",
                  qPrintable(feeds.error().debugDescription()));
    } else {
        for (auto* object : std::as_const(*feeds)) {
            const auto* feed = dynamic_cast<const NVLFeed*>(object);
            if (!feed) {
                continue;
            }
            (feed->isLocalRecord() ? privateCount : sharedCount) += feed->childRecordCount(mapping) + 1;
        }
    }
    record.setValue(TotalPrivateRecordCountField, QVariant::fromValue(privateCount));
    record.setValue(TotalSharedRecordCountField, QVariant::fromValue(sharedCount));
}
