#pragma once

#include <QString>

#include <functional>

namespace nvl::cloud {

// What every part of the cloud coordinator asks of it: a turn on the main thread, while the
// coordinator lives, and a line in its log at a debug level.
class CoordinatorPartOwner {
public:
    virtual ~CoordinatorPartOwner() = default;
    virtual void onMain(std::function<void()> block) const = 0;
    virtual void log(int level, const QString& line) const = 0;
};

} // namespace nvl::cloud
