// The Feed tab on real widgets, offscreen: re-targeting keeps every pane and row, each edit is one
// undo step in the feed it was made for, error rows follow validation, the custom language sheet,
// and the cloud and additional-info sections shown and removed through their commands.
#include "../model/LibraryTestFixture.h"

#include "feedsettings/content/NVLCustomFeedLanguageWindowController.h"
#include "feedsettings/content/NVLFeedChannelDetailPanes.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/content/NVLFeedOverviewViewController.h"
#include "feedsettings/content/NVLFeedSkipHoursDaysViewController.h"
#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLResizingTextField.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace nvl;
using nvl::feedsettings::FeedSectionCommand;

namespace {

// Answers the alert of that name now showing with the button of that title; its message.
QString answerAlert(const QString& name, const QString& button)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == name && box->isVisible()) {
            const QString text = box->text();
            box->setObjectName(QString());
            for (QAbstractButton* candidate : box->buttons()) {
                if (candidate->text().remove(QLatin1Char('&')) == button) {
                    candidate->click();
                    return text;
                }
            }
            return {};
        }
    }
    return {};
}

// A menu item's title as the person reads it.
QString title(const QAction* action)
{
    return action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

class FeedTabTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    NVLFeed* m_first = nullptr;
    NVLFeed* m_second = nullptr;

    NVLFeed* newFeed(const QString& title, const QString& language)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(title);
        feed->channel()->setLink(QUrl(QStringLiteral("https://example.com/") + title.toLower()));
        feed->channel()->setDescriptionText(title + QStringLiteral(" description"));
        feed->channel()->setLanguage(language);
        return feed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
    }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_first = newFeed(QStringLiteral("First"), QStringLiteral("en"));
        m_second = newFeed(QStringLiteral("Second"), QStringLiteral("x-custom"));
        m_second->channel()->viewSettings()->setShowAdditionalInfo(true);
        m_second->channel()->setManagingEditor(QStringLiteral("ed@example.com (Ed)"));
        m_context->processPendingChanges();
        QVERIFY(m_context->save());
        m_context->setUndoManager(m_undoManager.get());
    }

    void cleanup()
    {
        m_context->setUndoManager(nullptr);
        closeStore();
    }

    void retargetingKeepsPanesAndShowsTheNewFeed()
    {
        NVLFeedController tab(nullptr);
        tab.resize(900, 700);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        const QList<NVLFeedSectionViewController*> sections = tab.sections();
        NVLFeedOverviewViewController* overview = tab.overviewPane();
        const QList<NVLFeedSectionErrorViewController*> rows = overview->errorControllers();
        QCOMPARE(overview->titleField()->text(), QStringLiteral("First"));
        QCOMPARE(overview->linkField()->text(), QStringLiteral("https://example.com/first"));
        QCOMPARE(overview->descriptionField()->toPlainText(), QStringLiteral("First description"));
        QCOMPARE(overview->languagePopUp()->currentData().toString(), QStringLiteral("en"));
        QVERIFY(tab.additionalFeedInfoSectionView()->view()->isHidden());
        QVERIFY(tab.cloudSectionView()->view()->isHidden());

        tab.setSelectedFeed(m_second);
        QCOMPARE(tab.sections(), sections);
        QCOMPARE(tab.overviewPane(), overview);
        QCOMPARE(overview->errorControllers(), rows);
        QCOMPARE(overview->titleField()->text(), QStringLiteral("Second"));
        QCOMPARE(overview->descriptionField()->toPlainText(), QStringLiteral("Second description"));
        // A code the list does not hold shows as it is.
        QCOMPARE(overview->languagePopUp()->currentText(), QStringLiteral("x-custom"));
        QVERIFY(!tab.additionalFeedInfoSectionView()->view()->isHidden());
        QCOMPARE(tab.additionalInfoPane()->managingEditorField()->text(), QStringLiteral("ed@example.com (Ed)"));

        tab.setSelectedFeed(nullptr);
        QVERIFY(tab.scrollArea()->isHidden());
        for (QAction* action : tab.editorMenu()->actions()) {
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
        }
    }

    void eachEditIsOneUndoStepInItsFeed()
    {
        NVLFeedController tab(nullptr);
        tab.resize(900, 700);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        NVLFeedOverviewViewController* overview = tab.overviewPane();
        type(overview->titleField(), QStringLiteral("Renamed"));
        QCOMPARE(m_first->channel()->title(), QStringLiteral("Renamed"));
        m_undoManager->undo();
        QCOMPARE(m_first->channel()->title(), QStringLiteral("First"));
        QCOMPARE(overview->titleField()->text(), QStringLiteral("First"));

        // The description is one edit from focus in to focus out.
        overview->descriptionField()->setFocus();
        overview->descriptionField()->selectAll();
        QTest::keyClicks(overview->descriptionField(), QStringLiteral("New words"));
        overview->titleField()->setFocus();
        QCOMPARE(m_first->channel()->descriptionText(), QStringLiteral("New words"));
        m_undoManager->undo();
        QCOMPARE(m_first->channel()->descriptionText(), QStringLiteral("First description"));
        QCOMPARE(overview->descriptionField()->toPlainText(), QStringLiteral("First description"));

        // Typed and not committed when the selection moves: it goes to the feed it was typed for.
        overview->descriptionField()->setFocus();
        overview->descriptionField()->selectAll();
        QTest::keyClicks(overview->descriptionField(), QStringLiteral("Pending"));
        tab.setSelectedFeed(m_second);
        QCOMPARE(m_first->channel()->descriptionText(), QStringLiteral("Pending"));
        QCOMPARE(m_second->channel()->descriptionText(), QStringLiteral("Second description"));
        QCOMPARE(overview->descriptionField()->toPlainText(), QStringLiteral("Second description"));

        // The language pop-up writes the code of the chosen item.
        const int german = overview->languagePopUp()->findData(QStringLiteral("de"));
        QVERIFY(german > 0);
        overview->languagePopUp()->setCurrentIndex(german);
        Q_EMIT overview->languagePopUp()->activated(german);
        QCOMPARE(m_second->channel()->language(), QStringLiteral("de"));
        m_undoManager->undo();
        QCOMPARE(m_second->channel()->language(), QStringLiteral("x-custom"));
        QCOMPARE(overview->languagePopUp()->currentText(), QStringLiteral("x-custom"));
    }

    void errorRowsFollowValidation()
    {
        NVLFeedController tab(nullptr);
        tab.resize(900, 700);
        tab.setSelectedFeed(m_first);
        tab.show();
        NVLFeedOverviewViewController* overview = tab.overviewPane();
        const QList<NVLFeedSectionErrorViewController*> rows = overview->errorControllers();
        QCOMPARE(rows.size(), 3);
        for (NVLFeedSectionErrorViewController* row : rows) {
            QVERIFY(row->isHidden());
        }
        m_first->channel()->setErrors({{QStringLiteral("link"), QStringLiteral("Enter the address of the site.")}});
        QVERIFY(rows.at(0)->isHidden());
        QVERIFY(!rows.at(1)->isHidden());
        QVERIFY(rows.at(2)->isHidden());
        QCOMPARE(rows.at(1)->message(), QStringLiteral("Enter the address of the site."));
        auto* layout = tab.overviewSectionView()->view()->stackView();
        QVERIFY(layout->indexOf(overview) < layout->indexOf(rows.at(1)));
        // Another feed's messages are not shown.
        tab.setSelectedFeed(m_second);
        QVERIFY(rows.at(1)->isHidden());
        // The cloud pane's rows stand under the cloud's own errors.
        QStringList cloudRows;
        for (NVLFeedSectionErrorViewController* row : tab.cloudPane()->errorControllers()) {
            cloudRows.append(row->errorKeyPath());
        }
        QCOMPARE(cloudRows,
                 (QStringList{QStringLiteral("channel.cloud.errors.domain"),
                              QStringLiteral("channel.cloud.errors.port"), QStringLiteral("channel.cloud.errors.path"),
                              QStringLiteral("channel.cloud.errors.registerProcedure"),
                              QStringLiteral("channel.cloud.errors.protocol")}));
    }

    void customLanguageSheet()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        NVLFeedController* tab = new NVLFeedController(nullptr, &window);
        layout->addWidget(tab);
        window.resize(900, 700);
        tab->setSelectedFeed(m_first);
        window.show();
        NVLFeedOverviewViewController* overview = tab->overviewPane();
        overview->enterOtherLanguage();
        NVLCustomFeedLanguageWindowController* sheet = overview->customLanguageWindow();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->codeField()->text(), QStringLiteral("en"));
        sheet->codeField()->setText(QStringLiteral("x"));
        QVERIFY(!sheet->enterButton()->isEnabled());
        sheet->codeField()->setText(QStringLiteral("tlh"));
        QVERIFY(sheet->enterButton()->isEnabled());
        // Cancel changes nothing.
        sheet->reject();
        QCOMPARE(m_first->channel()->language(), QStringLiteral("en"));

        overview->enterOtherLanguage();
        QCOMPARE(overview->customLanguageWindow(), sheet);
        QCOMPARE(sheet->codeField()->text(), QStringLiteral("en"));
        sheet->codeField()->setText(QStringLiteral("tlh-Latn"));
        sheet->enterButton()->click();
        QCOMPARE(m_first->channel()->language(), QStringLiteral("tlh-Latn"));
        QCOMPARE(overview->languagePopUp()->currentText(), QStringLiteral("tlh-Latn"));
    }

    void cloudSectionAddedAndRemoved()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        NVLFeedController* tab = new NVLFeedController(nullptr, &window);
        layout->addWidget(tab);
        window.resize(900, 700);
        tab->setSelectedFeed(m_first);
        window.show();
        QAction* toggle = tab->action(FeedSectionCommand::ToggleFeedCloud);
        tab->validateCommands();
        QCOMPARE(title(toggle), QStringLiteral("Show Feed Cloud"));
        toggle->trigger();
        NVLFeedCloud* cloud = m_first->channel()->cloud();
        QVERIFY(cloud);
        QVERIFY(!tab->cloudSectionView()->view()->isHidden());
        QCOMPARE(title(toggle), QStringLiteral("Remove Feed Cloud…"));
        QVERIFY(!tab->action(FeedSectionCommand::AddFeedCloud)->isEnabled());
        type(tab->cloudPane()->domainField(), QStringLiteral("rpc.example.com"));
        QCOMPARE(cloud->domain(), QStringLiteral("rpc.example.com"));

        // Cancel keeps the cloud; Remove deletes it, as one undo step.
        toggle->trigger();
        QCOMPARE(answerAlert(QStringLiteral("removeFeedCloudAlert"), QStringLiteral("Cancel")),
                 QStringLiteral("Are you sure you want to remove the feed cloud?"));
        QCOMPARE(m_first->channel()->cloud(), cloud);
        toggle->trigger();
        answerAlert(QStringLiteral("removeFeedCloudAlert"), QStringLiteral("Remove"));
        QVERIFY(!m_first->channel()->cloud());
        QVERIFY(tab->cloudSectionView()->view()->isHidden());
        m_undoManager->undo();
        QVERIFY(m_first->channel()->cloud());
        QCOMPARE(m_first->channel()->cloud()->domain(), QStringLiteral("rpc.example.com"));
        QVERIFY(!tab->cloudSectionView()->view()->isHidden());
    }

    void skipHoursAndDaysToggles()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        NVLFeedController* tab = new NVLFeedController(nullptr, &window);
        layout->addWidget(tab);
        window.resize(900, 700);
        m_second->channel()->setSkipDays(QStringLiteral("Saturday"));
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
        tab->setSelectedFeed(m_first);
        window.show();
        QAction* toggle = tab->action(FeedSectionCommand::ToggleSkipHoursDays);
        QVERIFY(tab->skipSectionView()->view()->isHidden());
        toggle->trigger();
        QVERIFY(!tab->skipSectionView()->view()->isHidden());
        NVLFeedSkipHoursDaysViewController* pane = tab->skipHoursDaysPane();
        const QList<QToolButton*> days = pane->dayButtons();
        QCOMPARE(days.size(), 7);
        QCOMPARE(pane->hourButtons().size(), 24);
        QCOMPARE(days.first()->toolTip(), QLocale().standaloneDayName(7, QLocale::LongFormat));
        QCOMPARE(days.first()->accessibleName(), days.first()->toolTip());

        days.at(5)->click();
        days.at(1)->click();
        pane->hourButtons().at(23)->click();
        pane->hourButtons().at(0)->click();
        QCOMPARE(m_first->channel()->skipDays(), QStringLiteral("Monday,Friday"));
        QCOMPARE(m_first->channel()->skipHours(), QStringLiteral("0,23"));
        // One toggle, one undo step.
        m_undoManager->undo();
        QCOMPARE(m_first->channel()->skipHours(), QStringLiteral("23"));
        QVERIFY(!pane->hourButtons().at(0)->isChecked());
        QVERIFY(pane->hourButtons().at(23)->isChecked());

        // Another feed: the same buttons show its lists.
        tab->setSelectedFeed(m_second);
        QCOMPARE(tab->skipHoursDaysPane()->dayButtons(), days);
        QVERIFY(days.at(6)->isChecked());
        QVERIFY(!days.at(1)->isChecked());

        // Removing asks while a list holds something, and clears both.
        tab->setSelectedFeed(m_first);
        tab->validateCommands();
        QCOMPARE(title(toggle), QStringLiteral("Remove Skip Hours & Days…"));
        toggle->trigger();
        QCOMPARE(answerAlert(QStringLiteral("removeSkipHoursDaysAlert"), QStringLiteral("Remove")),
                 QStringLiteral("Are you sure you want to remove all skip hours and days?"));
        QVERIFY(!m_first->channel()->viewSettings()->showSkipHoursDays());
        QVERIFY(m_first->channel()->skipDays().isEmpty());
        QVERIFY(m_first->channel()->skipHours().isEmpty());
        m_undoManager->undo();
        QCOMPARE(m_first->channel()->skipDays(), QStringLiteral("Monday,Friday"));
        QVERIFY(!tab->skipSectionView()->view()->isHidden());
    }

    void additionalInfoHiddenOrRemoved()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        NVLFeedController* tab = new NVLFeedController(nullptr, &window);
        layout->addWidget(tab);
        window.resize(900, 700);
        tab->setSelectedFeed(m_first);
        window.show();
        QAction* toggle = tab->action(FeedSectionCommand::ToggleFeedAdditionalInfo);
        toggle->trigger();
        QVERIFY(m_first->channel()->viewSettings()->showAdditionalInfo());
        QVERIFY(!tab->additionalFeedInfoSectionView()->view()->isHidden());
        QCOMPARE(title(toggle), QStringLiteral("Hide Additional Info"));
        // Empty: hidden at once, without a question.
        toggle->trigger();
        QVERIFY(!m_first->channel()->viewSettings()->showAdditionalInfo());

        // With values: asked first; Remove clears them, and undo brings them back.
        tab->setSelectedFeed(m_second);
        tab->validateCommands();
        QCOMPARE(title(toggle), QStringLiteral("Remove Additional Info…"));
        toggle->trigger();
        QCOMPARE(answerAlert(QStringLiteral("removeAdditionalInfoAlert"), QStringLiteral("Remove")),
                 QStringLiteral("Are you sure you want to remove the additional info?"));
        QVERIFY(!m_second->channel()->viewSettings()->showAdditionalInfo());
        QVERIFY(m_second->channel()->managingEditor().isEmpty());
        m_undoManager->undo();
        QVERIFY(m_second->channel()->viewSettings()->showAdditionalInfo());
        QCOMPARE(m_second->channel()->managingEditor(), QStringLiteral("ed@example.com (Ed)"));
    }
};

QTEST_MAIN(FeedTabTest)
#include "tst_feedtab.moc"
