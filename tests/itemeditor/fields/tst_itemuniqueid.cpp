#include "../../ScreenshotFile.h"
#include "ItemRowWindowTest.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "itemeditor/NVLItemUniqueIDViewController.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditorcore/ItemUniqueIDRules.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

// The unique-ID row in a real item window: read-only until Make Editable, the warning with its
// check box, the generate question, the duplicate message in the error popover and its generate
// button, the permalink check box; each edit one undo step.
class TestItemUniqueID final : public QObject, protected ItemRowWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void makeEditableWithoutWarning();
    void warningAndItsCheckBox();
    void generateAsksWhenThereIsAnID();
    void duplicateShowsTheFeedsMessage();

private:
    WidgetTestServices m_alerts;
    bool openWindow(const std::function<void(NVLFeedItem*)>& prepare = {});
    NVLItemUniqueIDViewController* row() const { return m_window->findChild<NVLItemUniqueIDViewController*>(); }
    // The row's warning or question over the window; none when none shows.
    QMessageBox* alert() const;
    // Answers the row's alert with the button of that title, the check box set as given.
    bool answer(const QString& button, bool tick = false);
};

void TestItemUniqueID::initTestCase()
{
    setUpTestCase();
    // The row's questions show as the application shows them, so that they are answered with clicks.
    m_paneInteraction = &m_alerts;
}

QMessageBox* TestItemUniqueID::alert() const
{
    for (const char* name : {"uniqueIDEditWarningAlert", "generateUniqueIDAlert"}) {
        if (auto* box = m_window->findChild<QMessageBox*>(QLatin1String(name)); box && !box->isHidden()) {
            return box;
        }
    }
    return nullptr;
}

void TestItemUniqueID::init()
{
    setUpLibrary();
    nvl::UserDefaults::standardUserDefaults().remove(QString::fromUtf16(ItemUniqueIDRules::SuppressEditWarningKey));
}

void TestItemUniqueID::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget)) {
            widget->deleteLater();
        }
    }
    closeItemWindow();
    tearDownLibrary();
}

bool TestItemUniqueID::openWindow(const std::function<void(NVLFeedItem*)>& prepare)
{
    m_feed->itemViewSettings()->setGuid(true);
    return openItemWindow([prepare](NVLFeedItem* item) {
               item->setGuid(QStringLiteral("tides-at-dawn"));
               if (prepare) {
                   prepare(item);
               }
           }) &&
           row() && row()->isVisible();
}

bool TestItemUniqueID::answer(const QString& button, bool tick)
{
    QMessageBox* box = alert();
    if (!box || !QTest::qWaitForWindowExposed(box)) {
        return false;
    }
    if (tick && box->checkBox()) {
        box->checkBox()->setChecked(true);
    }
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == button) {
            candidate->click();
            QCoreApplication::processEvents();
            return true;
        }
    }
    return false;
}

void TestItemUniqueID::makeEditableWithoutWarning()
{
    QVERIFY(openWindow());
    QVERIFY(row()->guidField()->isReadOnly());
    QCOMPARE(row()->guidField()->text(), u"tides-at-dawn"_qs);
    QCOMPARE(row()->toggleEditableAction()->text(), u"Make Editable…"_qs);
    // Never published, in a feed never reloaded: no warning.
    row()->toggleEditableAction()->trigger();
    QVERIFY(!alert());
    QVERIFY(!row()->guidField()->isReadOnly());
    QVERIFY(row()->guidField()->hasFocus());
    Q_EMIT row()->actionButton()->menu()->aboutToShow();
    QCOMPARE(row()->toggleEditableAction()->text(), u"End Editing"_qs);

    // The command again ends the edit: the typed ID is one undo step, and the field is read-only.
    QTest::keyClicks(row()->guidField(), QStringLiteral("tides-2"));
    row()->toggleEditableAction()->trigger();
    QVERIFY(row()->guidField()->isReadOnly());
    QCOMPARE(m_window->item()->guid(), u"tides-2"_qs);
    Q_EMIT row()->actionButton()->menu()->aboutToShow();
    QCOMPARE(row()->toggleEditableAction()->text(), u"Make Editable…"_qs);
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QCOMPARE(m_window->item()->guid(), u"tides-at-dawn"_qs);
    QCOMPARE(row()->guidField()->text(), u"tides-at-dawn"_qs);

    // The permalink check box is one step.
    QTest::mouseClick(row()->permaLinkCheckBox(), Qt::LeftButton);
    QVERIFY(m_window->item()->guidIsPermaLink());
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QVERIFY(!m_window->item()->guidIsPermaLink());
    QVERIFY(!row()->permaLinkCheckBox()->isChecked());
}

void TestItemUniqueID::warningAndItsCheckBox()
{
    const QDateTime reload(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QVERIFY(openWindow([reload](NVLFeedItem* item) {
        item->feed()->settings()->setDateLastReloaded(reload);
        item->setPubDate(reload.addDays(-2));
    }));
    row()->toggleEditableAction()->trigger();
    QVERIFY(alert());
    QCOMPARE(alert()->text(), u"Are you sure you want to edit the Unique ID?"_qs);
    QCOMPARE(alert()->windowModality(), Qt::WindowModal);
    saveScreenshot(*alert(), QStringLiteral("unique-id-warning-sheet"));
    // Cancel with the box ticked changes nothing and records nothing.
    QVERIFY(answer(u"Cancel"_qs, true));
    QVERIFY(row()->guidField()->isReadOnly());
    QVERIFY(!nvl::UserDefaults::standardUserDefaults().boolForKey(
        QString::fromUtf16(ItemUniqueIDRules::SuppressEditWarningKey)));
    // The next attempt warns again; Make Editable with the box ticked turns the warning off.
    row()->toggleEditableAction()->trigger();
    QVERIFY(answer(u"Make Editable"_qs, true));
    QVERIFY(!row()->guidField()->isReadOnly());
    QVERIFY(nvl::UserDefaults::standardUserDefaults().boolForKey(
        QString::fromUtf16(ItemUniqueIDRules::SuppressEditWarningKey)));
    row()->toggleEditableAction()->trigger();
    QVERIFY(row()->guidField()->isReadOnly());
    row()->toggleEditableAction()->trigger();
    QVERIFY(!row()->guidField()->isReadOnly());
}

void TestItemUniqueID::generateAsksWhenThereIsAnID()
{
    QVERIFY(openWindow());
    row()->generateAction()->trigger();
    QVERIFY(alert());
    QVERIFY(answer(u"Cancel"_qs));
    QCOMPARE(m_window->item()->guid(), u"tides-at-dawn"_qs);
    row()->generateAction()->trigger();
    QVERIFY(answer(u"Generate"_qs));
    const QString generated = m_window->item()->guid();
    QCOMPARE(generated.size(), 36);
    QCOMPARE(row()->guidField()->text(), generated);
    QVERIFY(!m_window->item()->guidIsPermaLink());

    // An empty ID is replaced without asking.
    m_window->item()->setGuid(QString());
    QVERIFY(row()->guidField()->text().isEmpty());
    QVERIFY(!alert());
    row()->generateAction()->trigger();
    QVERIFY(!alert());
    QCOMPARE(m_window->item()->guid().size(), 36);
}

void TestItemUniqueID::duplicateShowsTheFeedsMessage()
{
    NVLFeedItem* other = m_feed->addNewItemAsDraft(false);
    other->setTitle(QStringLiteral("Harbour"));
    other->setGuid(QStringLiteral("tides-at-dawn"));
    QVERIFY(openWindow([](NVLFeedItem* item) { item->feed()->validate(); }));
    m_window->item()->feed()->validate();
    QCoreApplication::processEvents();
    QVERIFY(m_window->item()->feed()->hasDuplicateGuid(u"tides-at-dawn"_qs));
    QVERIFY(row()->guidErrorButton()->isVisible());
    QCOMPARE(row()->errorMessage(), u"Unique ID must be unique in the feed."_qs);
    row()->showError();
    NVLItemEditorErrorPopoverController* popover = row()->errorPopoverController();
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    m_window->resize(1280, 800);
    saveScreenshot(*popover, QStringLiteral("unique-id-error-popover"));
    // The popover's button generates (asking first, as the item has an ID); the error goes.
    auto* generate = popover->findChild<QPushButton*>(QStringLiteral("generateUniqueIDButton"));
    QVERIFY(generate);
    generate->click();
    QVERIFY(answer(u"Generate"_qs));
    QVERIFY(!m_window->item()->feed()->hasDuplicateGuid(m_window->item()->guid()));
    QVERIFY(row()->guidErrorButton()->isHidden());
}

QTEST_MAIN(TestItemUniqueID)
#include "tst_itemuniqueid.moc"
