/*
 * Runs a stored callback at most once, on remove(), destruction or move assignment, by emptying
 * the member before calling it.
 */
#include "platform/foundation/ObserverToken.h"

#include <utility>

namespace nvl {

ObserverToken::ObserverToken(std::function<void()> remover) : m_remover(std::move(remover))
{
}

ObserverToken::~ObserverToken()
{
    remove();
}

// Moving a std::function leaves its source unspecified; the exchange empties it, so the source's
// destructor runs nothing.
ObserverToken::ObserverToken(ObserverToken&& other) noexcept : m_remover(std::exchange(other.m_remover, nullptr))
{
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        remove();
        m_remover = std::exchange(other.m_remover, nullptr);
    }
    return *this;
}

void ObserverToken::remove()
{
    if (auto remover = std::exchange(m_remover, nullptr))
        remover();
}

} // namespace nvl
