#pragma once

#include <functional>

namespace nvl {

// Keeps a registration (a notification observer, a defaults observation) alive; destroying the
// token or calling remove() ends it. Move-only, so ownership of the registration is always clear.
class [[nodiscard]] ObserverToken final {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> remover);
    ~ObserverToken();

    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Ends the registration now; later calls do nothing.
    void remove();
    bool isActive() const { return static_cast<bool>(m_remover); }

private:
    std::function<void()> m_remover;
};

} // namespace nvl
