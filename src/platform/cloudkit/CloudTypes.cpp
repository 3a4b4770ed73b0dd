#include "platform/cloudkit/CloudTypes.h"

#include "platform/store/StoreValue.h"

#include <QDataStream>
#include <QIODevice>
#include <QTimeZone>

namespace nvl::cloud {

namespace {

constexpr quint32 SystemFieldsMagic = 0x4e435346; // "NCSF"
constexpr quint32 RecordIDMagic = 0x4e435249;     // "NCRI"
constexpr quint32 FieldsMagic = 0x4e43464c;       // "NCFL"

enum class ValueTag : quint8 { String = 1, Integer, Double, Bool, Date, Data, Reference, Asset, List };

void writeRecordID(QDataStream& stream, const RecordID& id)
{
    stream << id.recordName << id.zoneID.zoneName << id.zoneID.ownerName;
}

RecordID readRecordID(QDataStream& stream)
{
    RecordID id;
    stream >> id.recordName >> id.zoneID.zoneName >> id.zoneID.ownerName;
    return id;
}

void writeReference(QDataStream& stream, const Reference& reference)
{
    writeRecordID(stream, reference.recordID);
    stream << static_cast<quint8>(reference.action);
}

Reference readReference(QDataStream& stream)
{
    Reference reference;
    reference.recordID = readRecordID(stream);
    quint8 action = 0;
    stream >> action;
    reference.action = action == 1 ? Reference::Action::DeleteSelf : Reference::Action::None;
    return reference;
}

void writeOptionalReference(QDataStream& stream, const std::optional<Reference>& reference)
{
    stream << reference.has_value();
    if (reference) {
        writeReference(stream, *reference);
    }
}

std::optional<Reference> readOptionalReference(QDataStream& stream)
{
    bool present = false;
    stream >> present;
    if (!present) {
        return std::nullopt;
    }
    return readReference(stream);
}

bool writeValue(QDataStream& stream, const QVariant& value)
{
    const auto type = value.metaType();
    if (type == QMetaType::fromType<QString>()) {
        stream << quint8(ValueTag::String) << value.toString();
    } else if (type == QMetaType::fromType<bool>()) {
        stream << quint8(ValueTag::Bool) << value.toBool();
    } else if (type == QMetaType::fromType<double>() || type == QMetaType::fromType<float>()) {
        stream << quint8(ValueTag::Double) << value.toDouble();
    } else if (type == QMetaType::fromType<QDateTime>()) {
        stream << quint8(ValueTag::Date) << value.toDateTime().toMSecsSinceEpoch();
    } else if (type == QMetaType::fromType<QByteArray>()) {
        stream << quint8(ValueTag::Data) << value.toByteArray();
    } else if (type == QMetaType::fromType<Reference>()) {
        stream << quint8(ValueTag::Reference);
        writeReference(stream, value.value<Reference>());
    } else if (type == QMetaType::fromType<Asset>()) {
        stream << quint8(ValueTag::Asset) << value.value<Asset>().fileURL;
    } else if (type == QMetaType::fromType<QVariantList>() || type == QMetaType::fromType<QStringList>()) {
        const auto list = value.toList();
        stream << quint8(ValueTag::List) << quint32(list.size());
        for (const auto& element : list) {
            if (!writeValue(stream, element)) {
                return false;
            }
        }
    } else if (type == QMetaType::fromType<int>() || type == QMetaType::fromType<qlonglong>() ||
               type == QMetaType::fromType<uint>() || type == QMetaType::fromType<qulonglong>() ||
               type == QMetaType::fromType<long>() || type == QMetaType::fromType<short>()) {
        stream << quint8(ValueTag::Integer) << value.toLongLong();
    } else {
        return false;
    }
    return true;
}

bool readValue(QDataStream& stream, QVariant& value, int depth)
{
    quint8 tag = 0;
    stream >> tag;
    switch (static_cast<ValueTag>(tag)) {
    case ValueTag::String: {
        QString text;
        stream >> text;
        value = text;
        return true;
    }
    case ValueTag::Integer: {
        qint64 number = 0;
        stream >> number;
        value = QVariant::fromValue(number);
        return true;
    }
    case ValueTag::Double: {
        double number = 0;
        stream >> number;
        value = number;
        return true;
    }
    case ValueTag::Bool: {
        bool flag = false;
        stream >> flag;
        value = flag;
        return true;
    }
    case ValueTag::Date: {
        qint64 milliseconds = 0;
        stream >> milliseconds;
        value = QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
        return true;
    }
    case ValueTag::Data: {
        QByteArray data;
        stream >> data;
        value = data;
        return true;
    }
    case ValueTag::Reference:
        value = QVariant::fromValue(readReference(stream));
        return true;
    case ValueTag::Asset: {
        Asset asset;
        stream >> asset.fileURL;
        value = QVariant::fromValue(asset);
        return true;
    }
    case ValueTag::List: {
        if (depth > 0) {
            return false; // lists hold no lists
        }
        quint32 count = 0;
        stream >> count;
        QVariantList list;
        for (quint32 index = 0; index < count && stream.status() == QDataStream::Ok; ++index) {
            QVariant element;
            if (!readValue(stream, element, depth + 1)) {
                return false;
            }
            list.append(element);
        }
        value = list;
        return true;
    }
    }
    return false;
}

void collectReferences(const QVariant& value, QList<Reference>& references)
{
    if (value.metaType() == QMetaType::fromType<Reference>()) {
        references.append(value.value<Reference>());
    } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const auto& element : value.toList()) {
            collectReferences(element, references);
        }
    }
}

} // namespace

size_t qHash(const RecordZoneID& zone, size_t seed)
{
    return qHashMulti(seed, zone.zoneName, zone.ownerName);
}

size_t qHash(const RecordID& id, size_t seed)
{
    return qHashMulti(seed, id.recordName, id.zoneID);
}

QByteArray RecordID::archived() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << RecordIDMagic;
    writeRecordID(stream, *this);
    return data;
}

std::optional<RecordID> RecordID::fromArchive(const QByteArray& data)
{
    QDataStream stream(data);
    quint32 magic = 0;
    stream >> magic;
    if (magic != RecordIDMagic) {
        return std::nullopt;
    }
    auto id = readRecordID(stream);
    if (stream.status() != QDataStream::Ok || !id.isValid()) {
        return std::nullopt;
    }
    return id;
}

Record::Record(QString recordType, RecordID recordID)
    : m_recordType(std::move(recordType)), m_recordID(std::move(recordID))
{
}

void Record::setParent(std::optional<Reference> parent)
{
    if (parent) {
        parent->action = Reference::Action::None; // a parent never cascades
    }
    m_parent = std::move(parent);
}

void Record::setValue(const QString& key, const QVariant& value)
{
    if (!StoreValue::isNil(value)) {
        m_fields.insert(key, value);
    } else {
        m_fields.remove(key);
    }
    m_changedKeys.insert(key);
}

QByteArray Record::encodedSystemFields() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << SystemFieldsMagic << m_recordType;
    writeRecordID(stream, m_recordID);
    stream << m_changeTag << m_creationDate.toMSecsSinceEpoch() << m_modificationDate.toMSecsSinceEpoch();
    writeOptionalReference(stream, m_share);
    return data;
}

std::optional<Record> Record::fromSystemFields(const QByteArray& data)
{
    QDataStream stream(data);
    quint32 magic = 0;
    stream >> magic;
    if (magic != SystemFieldsMagic) {
        return std::nullopt;
    }
    Record record;
    qint64 created = 0;
    qint64 modified = 0;
    stream >> record.m_recordType;
    record.m_recordID = readRecordID(stream);
    stream >> record.m_changeTag >> created >> modified;
    record.m_share = readOptionalReference(stream);
    if (stream.status() != QDataStream::Ok || !record.m_recordID.isValid()) {
        return std::nullopt;
    }
    record.m_creationDate = QDateTime::fromMSecsSinceEpoch(created, QTimeZone::utc());
    record.m_modificationDate = QDateTime::fromMSecsSinceEpoch(modified, QTimeZone::utc());
    return record;
}

void Record::setSystemFields(QString changeTag, QDateTime created, QDateTime modified)
{
    m_changeTag = std::move(changeTag);
    m_creationDate = std::move(created);
    m_modificationDate = std::move(modified);
}

QByteArray Record::encodedFields() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << FieldsMagic << quint32(m_fields.size());
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        stream << it.key();
        if (!writeValue(stream, it.value())) {
            stream << quint8(ValueTag::String) << QString(); // unsupported values travel as empty text
        }
    }
    writeOptionalReference(stream, m_parent);
    return data;
}

Result<Record::StoredFields> Record::decodeFields(const QByteArray& data)
{
    QDataStream stream(data);
    quint32 magic = 0;
    quint32 count = 0;
    stream >> magic >> count;
    if (magic != FieldsMagic) {
        return Unexpected(cloudError(ErrorCode::InternalError, QStringLiteral("Stored record fields are unreadable.")));
    }
    QMap<QString, QVariant> fields;
    for (quint32 index = 0; index < count && stream.status() == QDataStream::Ok; ++index) {
        QString key;
        QVariant value;
        stream >> key;
        if (!readValue(stream, value, 0)) {
            return Unexpected(
                cloudError(ErrorCode::InternalError, QStringLiteral("Stored record fields are unreadable.")));
        }
        // Earlier versions sent an absent text or data as a null value of its type: no field.
        if (!StoreValue::isNil(value)) {
            fields.insert(key, value);
        }
    }
    auto parent = readOptionalReference(stream);
    if (stream.status() != QDataStream::Ok) {
        return Unexpected(cloudError(ErrorCode::InternalError, QStringLiteral("Stored record fields are unreadable.")));
    }
    return StoredFields{std::move(fields), std::move(parent)};
}

void Record::setFieldsFromServer(StoredFields stored)
{
    m_parent = std::move(stored.parent);
    m_fields = std::move(stored.fields);
    m_changedKeys.clear();
}

QList<Reference> Record::references() const
{
    QList<Reference> references;
    for (const auto& value : m_fields) {
        collectReferences(value, references);
    }
    if (m_parent) {
        references.append(*m_parent);
    }
    return references;
}

bool Record::operator==(const Record& other) const
{
    return m_recordType == other.m_recordType && m_recordID == other.m_recordID && m_changeTag == other.m_changeTag &&
           m_parent == other.m_parent && m_share == other.m_share && m_fields == other.m_fields;
}

Error cloudError(int code, const QString& description)
{
    return Error(ErrorDomainName, code, description);
}

QString partialErrorKey(const RecordID& id)
{
    return id.zoneID.ownerName + QLatin1Char('\n') + id.zoneID.zoneName + QLatin1Char('\n') + id.recordName;
}

QHash<RecordID, Error> partialErrors(const Error& error)
{
    QHash<RecordID, Error> errors;
    if (!error.is(ErrorDomainName, ErrorCode::PartialFailure)) {
        return errors;
    }
    const auto map = error.userInfo().value(ErrorInfoKey::PartialErrorsByItemID).toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const auto parts = it.key().split(QLatin1Char('\n'));
        if (parts.size() == 3) {
            errors.insert(RecordID{parts[2], RecordZoneID{parts[1], parts[0]}}, it.value().value<Error>());
        }
    }
    return errors;
}

Error partialFailure(const QHash<RecordID, Error>& errors)
{
    QVariantMap map;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        map.insert(partialErrorKey(it.key()), QVariant::fromValue(it.value()));
    }
    auto error = cloudError(ErrorCode::PartialFailure, QStringLiteral("Some items failed."));
    error.setUserInfoValue(ErrorInfoKey::PartialErrorsByItemID, map);
    return error;
}

std::optional<Record> serverRecord(const Error& error)
{
    const auto value = error.userInfo().value(ErrorInfoKey::ServerRecord);
    if (value.metaType() != QMetaType::fromType<Record>()) {
        return std::nullopt;
    }
    return value.value<Record>();
}

std::optional<double> retryAfterSeconds(const Error& error)
{
    const auto value = error.userInfo().value(ErrorInfoKey::RetryAfter);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toDouble();
}

} // namespace nvl::cloud
