/*
 * Decides from the version text and two saved flags whether the what's-new window opens and with
 * which page.
 */
#include "appcore/WhatsNewGate.h"

#include "platform/foundation/UserDefaults.h"

WhatsNewGate::WhatsNewGate(QString shortVersion, nvl::UserDefaults& defaults)
    : m_shortVersion(std::move(shortVersion)), m_defaults(defaults)
{
}

bool WhatsNewGate::shouldShowVersionUpdateInfo() const
{
    // A prefix test: "4.6.1" passes, "5.0" does not.
    return m_shortVersion.startsWith(ReleaseGate) && !m_defaults.boolForKey(VersionUpdate46ShownKey);
}

void WhatsNewGate::suppressCurrentVersionUpdateInfo()
{
    m_defaults.setValue(VersionUpdate40ShownKey, true);
    m_defaults.setValue(VersionUpdate46ShownKey, true);
    m_defaults.synchronize();
}

WhatsNewGate::Variant WhatsNewGate::variant() const
{
    // Suppressing sets both flags, so ask for the variant before it: afterwards a newcomer on 4.6
    // would count as an upgrader.
    const bool seenBefore =
        m_defaults.boolForKey(VersionUpdate40ShownKey) || m_defaults.boolForKey(VersionUpdate46ShownKey);
    return m_shortVersion.startsWith(ReleaseGate) && seenBefore ? Variant::Upgraders : Variant::Everyone;
}

WhatsNewGate::AtLaunch WhatsNewGate::atLaunch(bool firstRun) const
{
    if (firstRun) {
        return AtLaunch::Suppress;
    }
    return shouldShowVersionUpdateInfo() ? AtLaunch::Show : AtLaunch::Nothing;
}
