/*
 * Keeps a set of on/off switches in step with the user defaults. Commands come in through setOn
 * and changed defaults through the observers, and both end in setStored, which updates m_on,
 * writes back where needed and emits switchChanged. m_keptOff overrides m_on, so a switch counts
 * as on only when it is in the first list and not in the second.
 */
#include "editors/TextCheckingSwitches.h"

#include "platform/foundation/UserDefaults.h"

#include <QPointer>

const QList<std::pair<TextCheckingSwitches::Switch, QString>>& TextCheckingSwitches::defaultsKeys()
{
    static const QList<std::pair<Switch, QString>> keys{
        {Switch::ContinuousSpellChecking, QStringLiteral("NVLContinuousSpellCheckingEnabled")},
        {Switch::GrammarChecking, QStringLiteral("NVLGrammarCheckingEnabled")},
        {Switch::AutomaticSpellingCorrection, QStringLiteral("NVLAutomaticSpellingCorrectionEnabled")},
        {Switch::SmartInsertDelete, QStringLiteral("NVLSmartInsertDeleteEnabled")},
        {Switch::AutomaticDashSubstitution, QStringLiteral("NVLAutomaticDashSubstitutionEnabled")},
        {Switch::AutomaticDataDetection, QStringLiteral("NVLAutomaticDataDetectionEnabled")},
        {Switch::AutomaticTextReplacement, QStringLiteral("NVLAutomaticTextReplacementEnabled")},
    };
    return keys;
}

TextCheckingSwitches::TextCheckingSwitches(QObject* parent) : QObject(parent)
{
}

TextCheckingSwitches::~TextCheckingSwitches() = default;

bool TextCheckingSwitches::isOn(Switch which) const
{
    return !m_keptOff.contains(which) && m_on.contains(which);
}

void TextCheckingSwitches::setOn(Switch which, bool on)
{
    setStored(which, on, false);
}

void TextCheckingSwitches::keepOff(Switch which)
{
    // m_on is left alone, so the signal depends on whether the switch was on until now.
    const bool was = isOn(which);
    if (!m_keptOff.contains(which)) {
        m_keptOff.append(which);
    }
    if (was) {
        Q_EMIT switchChanged(which, false);
    }
}

void TextCheckingSwitches::setStored(Switch which, bool on, bool fromDefaults)
{
    const bool was = isOn(which);
    if (on && !m_on.contains(which)) {
        m_on.append(which);
    } else if (!on) {
        m_on.removeAll(which);
    }
    // A value that came from the defaults is not written back, and neither is a flip of a switch
    // this editor keeps off, so other editors are not affected by it.
    if (!fromDefaults && m_defaults && !m_keptOff.contains(which)) {
        for (const auto& [key, name] : defaultsKeys()) {
            if (key == which && m_defaults->boolForKey(name) != on) {
                m_defaults->setValue(name, on);
            }
        }
    }
    // Compares the effective state, so a kept-off switch or a repeated value emits nothing.
    if (isOn(which) != was) {
        Q_EMIT switchChanged(which, isOn(which));
    }
}

void TextCheckingSwitches::bindToDefaults(nvl::UserDefaults& defaults)
{
    // Only the address is kept: the defaults must outlive their use here.
    m_defaults = &defaults;
    m_observations.clear();
    for (const auto& [which, key] : defaultsKeys()) {
        setStored(which, defaults.boolForKey(key), true);
        // Defaults may change on another thread; the switch follows on its own.
        QPointer<TextCheckingSwitches> self(this);
        // A plain copy, because C++17 lambdas cannot capture a structured binding.
        const Switch changed = which;
        m_observations.push_back(defaults.observe(key, [self, changed](const QVariant& value) {
            if (!self) {
                return;
            }
            // Runs at once on the switches' own thread and is queued from another, hence the
            // second check of self.
            QMetaObject::invokeMethod(
                self.data(),
                [self, changed, on = value.toBool()] {
                    if (self) {
                        self->setStored(changed, on, true);
                    }
                },
                Qt::AutoConnection);
        }));
    }
}
