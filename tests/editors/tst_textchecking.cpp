#include "TestEditorServices.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/TextCheckingSwitches.h"
#include "platform/foundation/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Switch = TextCheckingSwitches::Switch;

// The editors' text-checking switches and the user defaults, both ways.
class TestTextChecking final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

    QTemporaryDir m_directory;

private Q_SLOTS:
    // Two editors bound to one defaults file: each starts from the defaults, a flip in one editor is written
    // into the defaults and reaches the other, a changed default reaches both; dash substitution stays off in
    // source text whatever the defaults say, and the source editor's keeping it off writes nothing.
    void switchesFollowTheDefaultsBothWays()
    {
        nvl::UserDefaults defaults(m_directory.filePath(QStringLiteral("defaults.ini")));
        QVariantMap registered;
        for (const auto& [which, key] : TextCheckingSwitches::defaultsKeys()) {
            registered.insert(key, which != Switch::GrammarChecking);
        }
        defaults.registerDefaults(registered);

        NVLEditorHTMLTextView first(m_services.services());
        NVLEditorHTMLTextView second(m_services.services());
        first.textChecking()->bindToDefaults(defaults);
        second.textChecking()->bindToDefaults(defaults);
        for (const auto& [which, key] : TextCheckingSwitches::defaultsKeys()) {
            const bool expected = which != Switch::GrammarChecking && which != Switch::AutomaticDashSubstitution;
            QCOMPARE(first.textChecking()->isOn(which), expected);
        }
        QVERIFY(!defaults.hasStoredValue(QStringLiteral("NVLAutomaticDashSubstitutionEnabled")));

        first.textChecking()->setOn(Switch::ContinuousSpellChecking, false);
        QCOMPARE(defaults.value(QStringLiteral("NVLContinuousSpellCheckingEnabled")).toBool(), false);
        QTRY_VERIFY(!second.textChecking()->isOn(Switch::ContinuousSpellChecking));

        defaults.setValue(QStringLiteral("NVLGrammarCheckingEnabled"), true);
        QTRY_VERIFY(first.textChecking()->isOn(Switch::GrammarChecking));
        QTRY_VERIFY(second.textChecking()->isOn(Switch::GrammarChecking));

        first.textChecking()->setOn(Switch::AutomaticDashSubstitution, true);
        QVERIFY(!first.textChecking()->isOn(Switch::AutomaticDashSubstitution));
        QVERIFY(!defaults.hasStoredValue(QStringLiteral("NVLAutomaticDashSubstitutionEnabled")));
    }

    // A switch flipped by the defaults is announced once, so a menu that shows it can follow.
    void changesAreAnnounced()
    {
        nvl::UserDefaults defaults(m_directory.filePath(QStringLiteral("announced.ini")));
        TextCheckingSwitches switches;
        switches.bindToDefaults(defaults);
        QSignalSpy changed(&switches, &TextCheckingSwitches::switchChanged);
        defaults.setValue(QStringLiteral("NVLAutomaticTextReplacementEnabled"), true);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<Switch>(), Switch::AutomaticTextReplacement);
        QCOMPARE(changed.at(0).at(1).toBool(), true);
        switches.setOn(Switch::AutomaticTextReplacement, true);
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(TestTextChecking)
#include "tst_textchecking.moc"
