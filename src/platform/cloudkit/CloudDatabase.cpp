#include "platform/cloudkit/CloudDatabase.h"

namespace nvl::cloud {

std::optional<Error> ModifyResult::partialError() const
{
    if (errors.isEmpty()) {
        return std::nullopt;
    }
    return partialFailure(errors);
}

} // namespace nvl::cloud
