#pragma once

#include <QString>

namespace nvl {
class UserDefaults;
}

// When the what's-new window shows by itself and which of its two pages it shows: once per
// release whose version begins with the gate, the upgraders' page for a person who saw the earlier
// release's information. The flags are plain settings, false until written.
class WhatsNewGate final {
public:
    static inline const QString VersionUpdate40ShownKey = QStringLiteral("NVLVersionUpdate40Shown");
    static inline const QString VersionUpdate46ShownKey = QStringLiteral("NVLVersionUpdate46Shown");
    // The release whose information the window holds.
    static inline const QString ReleaseGate = QStringLiteral("4.6");

    enum class Variant { Everyone, Upgraders };
    enum class AtLaunch { Nothing, Suppress, Show };

    WhatsNewGate(QString shortVersion, nvl::UserDefaults& defaults);

    bool shouldShowVersionUpdateInfo() const;
    // Both flags set: shown.
    void suppressCurrentVersionUpdateInfo();
    // The page to load now (the choice is made once, when the window is first made).
    Variant variant() const;
    // What the launch does a few seconds after the load: a first run only marks the information
    // as seen.
    AtLaunch atLaunch(bool firstRun) const;

private:
    QString m_shortVersion;
    nvl::UserDefaults& m_defaults;
};
