#include "platform/cloudkit/CloudDatabase.h"

namespace nvl::cloud {

std::optional<Error> ModifyResult::partialError() const
{
    if (errors.isEmpty()) {
        return std::nullopt;
    }
    return partialFailure(errors);
}

namespace {

Error noShares()
{
    return cloudError(ErrorCode::PermissionFailure, QStringLiteral("This database does not share zones."));
}

} // namespace

Result<void> CloudDatabase::shareZone(const RecordZoneID&, const QString&, bool)
{
    return Unexpected(noShares());
}

Result<void> CloudDatabase::acceptShare(const RecordZoneID&)
{
    return Unexpected(noShares());
}

Result<void> CloudDatabase::removeShare(const RecordZoneID&)
{
    return Unexpected(noShares());
}

Result<QList<SharedZone>> CloudDatabase::acceptedShares()
{
    return Unexpected(noShares());
}

Result<QList<ShareParticipant>> CloudDatabase::shareParticipants(const RecordZoneID&)
{
    return Unexpected(noShares());
}

} // namespace nvl::cloud
