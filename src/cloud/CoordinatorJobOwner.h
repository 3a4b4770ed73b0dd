#pragma once

#include "cloud/CoordinatorPartOwner.h"
#include "cloud/NVLCloudOperation.h"

#include <functional>
#include <memory>

class NVLLibrary;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

namespace nvl::cloud {

// What the parts of the cloud coordinator that make jobs of their own ask beside: the library,
// the databases, a context of its own for each job, the job's setup and queueing, and the error
// policy.
class CoordinatorJobOwner : public virtual CoordinatorPartOwner {
public:
    virtual NVLLibrary* library() const = 0;
    virtual CloudDatabases databases() = 0;
    virtual std::unique_ptr<ManagedObjectContext> newContext() const = 0;
    virtual void prepareOperation(NVLCloudOperation& operation) const = 0;
    virtual void addCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation) = 0;
    // Runs `retry` when the error allows it, after the wait it asks for.
    virtual void handleError(const Error& error, std::function<void()> retry) = 0;
};

} // namespace nvl::cloud
