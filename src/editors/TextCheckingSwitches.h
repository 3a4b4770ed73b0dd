#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QList>
#include <QObject>
#include <QString>

#include <vector>

namespace nvl {
class UserDefaults;
}

// A description editor's text-checking and substitution switches: what its Spelling and Substitutions
// commands turn on and off. Each switch follows its user default both ways once bound: a changed default
// reaches every open editor, and a switch the user flips in one editor is written into the defaults.
// Spelling goes to the spelling module; grammar, data detection, automatic correction and text
// replacement have no service on Linux: their switches are kept, stored and shown, and do nothing.
class TextCheckingSwitches final : public QObject {
    Q_OBJECT

public:
    enum class Switch {
        ContinuousSpellChecking,
        GrammarChecking,
        AutomaticSpellingCorrection,
        SmartInsertDelete,
        AutomaticDashSubstitution,
        AutomaticDataDetection,
        AutomaticTextReplacement,
    };
    Q_ENUM(Switch)

    // Every switch with the user default it follows.
    static const QList<std::pair<Switch, QString>>& defaultsKeys();

    explicit TextCheckingSwitches(QObject* parent = nullptr);
    ~TextCheckingSwitches() override;

    bool isOn(Switch which) const;
    // What the editor's commands call; a switch the editor keeps off stays off.
    void setOn(Switch which, bool on);
    // The source editor never substitutes dashes, whatever was set.
    void keepOff(Switch which);

    // Sets every switch from its default, then follows the defaults and writes the user's flips back.
    void bindToDefaults(nvl::UserDefaults& defaults);

Q_SIGNALS:
    void switchChanged(TextCheckingSwitches::Switch which, bool on);

private:
    void setStored(Switch which, bool on, bool fromDefaults);

    QList<Switch> m_on;
    QList<Switch> m_keptOff;
    nvl::UserDefaults* m_defaults = nullptr;
    std::vector<nvl::ObserverToken> m_observations;
};
