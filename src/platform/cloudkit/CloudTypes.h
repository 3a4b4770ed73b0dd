#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>

namespace nvl::cloud {

// The owner name that stands for the signed-in user.
inline const QString CurrentUserDefaultName = QStringLiteral("__defaultOwner__");

// A record zone: its name and the user who owns it.
struct RecordZoneID {
    QString zoneName;
    QString ownerName = CurrentUserDefaultName;

    bool isValid() const { return !zoneName.isEmpty(); }
    bool operator==(const RecordZoneID&) const = default;
};
size_t qHash(const RecordZoneID& zone, size_t seed = 0);

// A record's identity: its name inside a zone.
struct RecordID {
    QString recordName;
    RecordZoneID zoneID;

    bool isValid() const { return !recordName.isEmpty() && zoneID.isValid(); }
    bool operator==(const RecordID&) const = default;
    // A compact byte form that round-trips name, zone and owner.
    QByteArray archived() const;
    static std::optional<RecordID> fromArchive(const QByteArray& data);
};
size_t qHash(const RecordID& id, size_t seed = 0);

// A field value pointing at another record of the same zone. With DeleteSelf the record holding
// the reference is deleted when its target is.
struct Reference {
    enum class Action { None = 0, DeleteSelf = 1 };
    RecordID recordID;
    Action action = Action::None;

    bool operator==(const Reference&) const = default;
};

// A field value whose content is a local file.
struct Asset {
    QString fileURL;

    bool operator==(const Asset&) const = default;
};

// One record: type, identity, the server's system fields and typed fields. Field values are
// null-free QVariants holding QString, qint64, double, bool, QDateTime, QByteArray, Reference,
// Asset or a QVariantList of those. Setting a field marks it changed until the record is saved.
class Record final {
public:
    Record() = default;
    Record(QString recordType, RecordID recordID);

    const QString& recordType() const { return m_recordType; }
    const RecordID& recordID() const { return m_recordID; }
    const QString& recordChangeTag() const { return m_changeTag; }
    const QDateTime& creationDate() const { return m_creationDate; }
    const QDateTime& modificationDate() const { return m_modificationDate; }
    const std::optional<Reference>& parent() const { return m_parent; }
    const std::optional<Reference>& share() const { return m_share; }
    void setParent(std::optional<Reference> parent);
    void setShare(std::optional<Reference> share) { m_share = std::move(share); }

    QVariant value(const QString& key) const { return m_fields.value(key); }
    bool contains(const QString& key) const { return m_fields.contains(key); }
    // A nil value (StoreValue::isNil: invalid, or a null text, null data or invalid date) removes
    // the field; both count as a change.
    void setValue(const QString& key, const QVariant& value);
    QStringList allKeys() const { return m_fields.keys(); }
    const QMap<QString, QVariant>& fields() const { return m_fields; }
    const QSet<QString>& changedKeys() const { return m_changedKeys; }
    void clearChangedKeys() { m_changedKeys.clear(); }

    // The system fields only (identity, type, change tag, dates), for caching beside a local
    // object; a record rebuilt from them carries no fields.
    QByteArray encodedSystemFields() const;
    static std::optional<Record> fromSystemFields(const QByteArray& data);

    // For backends: the server's view after a save.
    void setSystemFields(QString changeTag, QDateTime created, QDateTime modified);
    // Field values and references, as a backend stores them.
    QByteArray encodedFields() const;
    struct StoredFields {
        QMap<QString, QVariant> fields;
        std::optional<Reference> parent;
    };
    [[nodiscard]] static Result<StoredFields> decodeFields(const QByteArray& data);
    void setFieldsFromServer(StoredFields stored);
    // Every reference the record holds (fields, lists and its parent).
    QList<Reference> references() const;

    bool operator==(const Record& other) const;

private:
    QString m_recordType;
    RecordID m_recordID;
    QString m_changeTag;
    QDateTime m_creationDate;
    QDateTime m_modificationDate;
    std::optional<Reference> m_parent;
    std::optional<Reference> m_share;
    QMap<QString, QVariant> m_fields;
    QSet<QString> m_changedKeys;
};

// A position in a zone's change sequence; empty means "from the beginning".
struct ServerChangeToken {
    QByteArray data;
    bool isNull() const { return data.isEmpty(); }
    bool operator==(const ServerChangeToken&) const = default;
};

// The record database's error codes, with the values the platform uses.
namespace ErrorCode {
constexpr int InternalError = 1;
constexpr int PartialFailure = 2;
constexpr int NetworkUnavailable = 3;
constexpr int NetworkFailure = 4;
constexpr int ServiceUnavailable = 6;
constexpr int RequestRateLimited = 7;
constexpr int NotAuthenticated = 9;
constexpr int PermissionFailure = 10;
constexpr int UnknownItem = 11;
constexpr int InvalidArguments = 12;
constexpr int ServerRecordChanged = 14;
constexpr int ServerRejectedRequest = 15;
constexpr int AssetFileNotFound = 16;
constexpr int OperationCancelled = 20;
constexpr int ChangeTokenExpired = 21;
constexpr int BatchRequestFailed = 22;
constexpr int ZoneBusy = 23;
constexpr int QuotaExceeded = 25;
constexpr int ZoneNotFound = 26;
constexpr int LimitExceeded = 27;
constexpr int UserDeletedZone = 28;
constexpr int ReferenceViolation = 31;
constexpr int ServerResponseLost = 34;
} // namespace ErrorCode

inline const QString ErrorDomainName = QStringLiteral("CKErrorDomain");

// User-info keys of the layer's errors.
namespace ErrorInfoKey {
// On a partial failure: QVariantMap from partialErrorKey() of each failed item to its Error.
inline const QString PartialErrorsByItemID = QStringLiteral("CKPartialErrorsByItemIDKey");
inline const QString ServerRecord = QStringLiteral("ServerRecord");
inline const QString ClientRecord = QStringLiteral("ClientRecord");
inline const QString AncestorRecord = QStringLiteral("AncestorRecord");
// Seconds, as a double.
inline const QString RetryAfter = QStringLiteral("CKRetryAfter");
} // namespace ErrorInfoKey

Error cloudError(int code, const QString& description);
// The key of an item in a partial failure's map.
QString partialErrorKey(const RecordID& id);
// The per-item errors of a partial failure, by record ID; empty for any other error.
QHash<RecordID, Error> partialErrors(const Error& error);
Error partialFailure(const QHash<RecordID, Error>& errors);
// The server's record carried by a server-record-changed error.
std::optional<Record> serverRecord(const Error& error);
// Seconds to wait before retrying, when the error says so.
std::optional<double> retryAfterSeconds(const Error& error);

} // namespace nvl::cloud

Q_DECLARE_METATYPE(nvl::cloud::Reference)
Q_DECLARE_METATYPE(nvl::cloud::Asset)
Q_DECLARE_METATYPE(nvl::cloud::Record)
Q_DECLARE_METATYPE(nvl::cloud::RecordID)
Q_DECLARE_METATYPE(nvl::cloud::RecordZoneID)
Q_DECLARE_METATYPE(nvl::cloud::ServerChangeToken)
