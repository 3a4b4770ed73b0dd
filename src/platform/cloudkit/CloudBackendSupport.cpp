#include "platform/cloudkit/CloudBackendSupport.h"

#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QTimeZone>

namespace nvl::cloud::backend {

QByteArray encodeToken(qint64 epoch, qint64 sequence)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << quint8(1) << epoch << sequence;
    return data;
}

std::optional<std::pair<qint64, qint64>> decodeToken(const QByteArray& data)
{
    QDataStream stream(data);
    quint8 version = 0;
    qint64 epoch = 0;
    qint64 sequence = 0;
    stream >> version >> epoch >> sequence;
    if (stream.status() != QDataStream::Ok || version != 1) {
        return std::nullopt;
    }
    return std::pair{epoch, sequence};
}

QDateTime fromMilliseconds(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
}

qint64 requestBytes(const ModifyRequest& request, QHash<RecordID, QByteArray>* encodings)
{
    qint64 bytes = 0;
    for (const auto& record : request.recordsToSave) {
        const QByteArray encoded = record.encodedFields();
        bytes += encoded.size();
        if (encodings) {
            encodings->insert(record.recordID(), encoded);
        }
        for (const auto& value : record.fields()) {
            if (value.metaType() == QMetaType::fromType<Asset>()) {
                bytes += QFileInfo(value.value<Asset>().fileURL).size();
            }
        }
    }
    for (const auto& id : request.recordIDsToDelete) {
        bytes += id.recordName.size() * 2;
    }
    return bytes;
}

Error zoneNotFound()
{
    return cloudError(ErrorCode::ZoneNotFound, QStringLiteral("The zone does not exist."));
}

} // namespace nvl::cloud::backend
