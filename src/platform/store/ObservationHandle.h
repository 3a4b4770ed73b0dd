#pragma once

#include <memory>

namespace nvl {

// Keeps an observation alive; the observation ends when the handle is destroyed or reset.
class ObservationHandle final {
public:
    ObservationHandle() = default;
    explicit ObservationHandle(std::shared_ptr<void> token) : m_token(std::move(token)) {}
    ObservationHandle(ObservationHandle&&) noexcept = default;
    ObservationHandle& operator=(ObservationHandle&&) noexcept = default;
    ObservationHandle(const ObservationHandle&) = delete;
    ObservationHandle& operator=(const ObservationHandle&) = delete;
    ~ObservationHandle() = default;

    bool isActive() const { return m_token != nullptr; }
    void reset() { m_token.reset(); }

private:
    // Its deleter unregisters the observation.
    std::shared_ptr<void> m_token;
};

} // namespace nvl
