/*
 * Drives the unique-ID editor without a user: the answer to an alert is scripted beforehand, the
 * editor is asked, and the event loop is turned so that the answer arrives. Each test then
 * compares the alerts shown, whether the callback ran, and the item's ID. The setting that turns
 * the warning off lives in the standard user defaults, which outlast a test, so it is removed both
 * before and after each row.
 */
#include "../../TestEditorServices.h"
#include "../enclosure/EnclosureItemFixture.h"

#include "itemeditorcore/ItemUniqueIDRules.h"
#include "itemeditorcore/UniqueIDEditor.h"

#include <QLoggingCategory>
#include <QTest>

// The unique-ID row's editor over an item in a window's child context: the warning before the ID
// may be edited and the default its box sets, the question before a new ID replaces one, and the
// end of an edit as one undo step.
class TestUniqueIDEditor final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void makeEditable_data();
    void makeEditable();
    void generate_data();
    void generate();
    void editIsOneStep();

private:
    // Built from the constant in the rules, so that the test has no spelling of its own to keep in
    // step.
    static QString suppressKey() { return QString::fromUtf16(ItemUniqueIDRules::SuppressEditWarningKey); }

    EnclosureItemFixture m_fixture;
    // Shared by all rows, which is why init() has to clear the alerts shown and the scripted
    // answers.
    TestEditorServices m_services;
};

void TestUniqueIDEditor::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_fixture.library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestUniqueIDEditor::init()
{
    // A value left over from a run that ended early would silence the warning in rows that expect
    // it.
    nvl::UserDefaults::standardUserDefaults().remove(suppressKey());
    m_services.interaction().alertsShown.clear();
    m_services.interaction().alertAnswers.clear();
    QVERIFY(m_fixture.makeFeed(false));
    m_fixture.item->setGuid(QStringLiteral("tides-at-dawn"));
}

void TestUniqueIDEditor::cleanup()
{
    m_fixture.reset();
    nvl::UserDefaults::standardUserDefaults().remove(suppressKey());
}

void TestUniqueIDEditor::makeEditable_data()
{
    QTest::addColumn<bool>("published");
    QTest::addColumn<bool>("suppressedBefore");
    // The scripted answer: 0 makes the ID editable, 1 cancels, and -1 is no button. Where no
    // warning is expected the answer goes unused, so -1 can stand beside an editable result.
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("suppressedAfter");
    QTest::newRow("never published") << false << false << -1 << false << false << true << false;
    QTest::newRow("published, made editable") << true << false << 0 << false << true << true << false;
    QTest::newRow("published, made editable, ticked") << true << false << 0 << true << true << true << true;
    QTest::newRow("published, cancelled, ticked") << true << false << 1 << true << true << false << false;
    QTest::newRow("published, dismissed") << true << false << -1 << false << true << false << false;
    // The box was ticked earlier, so no alert appears, the callback still runs and the setting
    // stays on.
    QTest::newRow("published, warning turned off") << true << true << -1 << false << false << true << true;
}

void TestUniqueIDEditor::makeEditable()
{
    QFETCH(bool, published);
    QFETCH(bool, suppressedBefore);
    QFETCH(int, button);
    QFETCH(bool, ticked);
    QFETCH(bool, warned);
    QFETCH(bool, editable);
    QFETCH(bool, suppressedAfter);
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    if (suppressedBefore) {
        defaults.setValue(suppressKey(), true);
    }
    if (published) {
        m_fixture.item->setDateLastPublished(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    }
    ScriptedUserInteraction& interaction = m_services.interaction();
    // Scripted before the editor asks, and keyed by the alert's name: a different name would leave
    // this answer unused.
    interaction.alertAnswers.insert(u"uniqueIDEditWarningAlert"_qs, {button, ticked});
    UniqueIDEditor editor(m_fixture.item, m_services.services());
    bool madeEditable = false;
    editor.askToMakeEditable(nullptr, [&madeEditable] { madeEditable = true; });
    // The answer comes on a later turn of the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(interaction.alertsShown.size(), warned ? 1 : 0);
    if (warned) {
        const UserInteraction::Alert& alert = interaction.alertsShown.first();
        QCOMPARE(alert.message, u"Are you sure you want to edit the Unique ID?"_qs);
        QCOMPARE(alert.checkBoxName, u"suppressUniqueIDEditWarning"_qs);
        QCOMPARE(alert.buttons.size(), 2);
    }
    QCOMPARE(madeEditable, editable);
    // The tick is recorded only together with button 0. In the "cancelled, ticked" row the default
    // must still be off.
    QCOMPARE(defaults.boolForKey(suppressKey()), suppressedAfter);
    // Asking for permission must not touch the ID, whatever the answer.
    QCOMPARE(m_fixture.item->guid(), u"tides-at-dawn"_qs);
}

void TestUniqueIDEditor::generate_data()
{
    QTest::addColumn<QString>("guid");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("generate") << u"tides-at-dawn"_qs << 0 << true << true;
    QTest::newRow("cancel") << u"tides-at-dawn"_qs << 1 << true << false;
    QTest::newRow("dismissed") << u"tides-at-dawn"_qs << -1 << true << false;
    // Nothing to lose: no question.
    QTest::newRow("empty") << QString() << -1 << false << true;
}

// Replacing an ID needs button 0, except where the ID is empty: then no alert appears and the new
// ID is set although the scripted answer is -1.
void TestUniqueIDEditor::generate()
{
    QFETCH(QString, guid);
    QFETCH(int, button);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);
    m_fixture.item->setGuid(guid);
    ScriptedUserInteraction& interaction = m_services.interaction();
    interaction.alertAnswers.insert(u"generateUniqueIDAlert"_qs, {button, false});
    UniqueIDEditor editor(m_fixture.item, m_services.services());
    // Counted and not just flagged, so that a callback run twice for one request fails the test.
    int generated = 0;
    editor.askToGenerate(nullptr, [&generated] { ++generated; });
    QCoreApplication::processEvents();
    QCOMPARE(interaction.alertsShown.size(), asked ? 1 : 0);
    QCOMPARE(generated, replaced ? 1 : 0);
    if (replaced) {
        // The new ID's text is not known beforehand, so its length is checked instead. It must not
        // be marked as a permalink either.
        QCOMPARE(m_fixture.item->guid().size(), 36);
        QVERIFY(!m_fixture.item->guidIsPermaLink());
    } else {
        QCOMPARE(m_fixture.item->guid(), guid);
    }
}

void TestUniqueIDEditor::editIsOneStep()
{
    // init() has set the ID on the item. That change is processed and then cleared away, so the
    // edit below is the only step to undo.
    m_fixture.child->processPendingChanges();
    m_fixture.undo->removeAllActions();
    UniqueIDEditor editor(m_fixture.item, m_services.services());
    // The new text comes first, then the one that the edit started from.
    editor.setUniqueID(u"tides-2"_qs, u"tides-at-dawn"_qs);
    QCOMPARE(m_fixture.item->guid(), u"tides-2"_qs);
    QCOMPARE(m_fixture.undo->undoActionName(), u"Unique ID"_qs);
    m_fixture.undo->undo();
    QCOMPARE(m_fixture.item->guid(), u"tides-at-dawn"_qs);
    QVERIFY(!m_fixture.undo->canUndo());
    // An end of editing that kept the text is a step too.
    editor.setUniqueID(u"tides-at-dawn"_qs, u"tides-at-dawn"_qs);
    QVERIFY(m_fixture.undo->canUndo());
    // Asked after both edits, so neither the changed nor the kept text may leave an error behind.
    QVERIFY(!editor.hasError());
    QVERIFY(editor.errorMessage().isEmpty());
}

QTEST_MAIN(TestUniqueIDEditor)
#include "tst_uniqueideditor.moc"
