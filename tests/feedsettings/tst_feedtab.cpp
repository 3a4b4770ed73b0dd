// The Feed tab on real widgets, offscreen: re-targeting keeps every pane and row, each edit is one
// undo step in the feed it was made for, error rows follow validation, the custom language sheet,
// the cloud and additional-info sections shown and removed through their commands, the categories
// and stylesheets tables (keys, undo, the store's changes), the podcast families, image command
// forwarding and the items pane's item limit.
#include "../WidgetTestServices.h"
#include "../model/LibraryTestFixture.h"
#include "FeedTabWindow.h"

#include "feedsettings/content/NVLCustomFeedLanguageWindowController.h"
#include "feedsettings/content/NVLFeedChannelDetailPanes.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/content/NVLFeedListPanes.h"
#include "feedsettings/content/NVLFeedOverviewViewController.h"
#include "feedsettings/content/NVLFeedSkipHoursDaysViewController.h"
#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionInfoViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/settings/NVLFeedItemsSettingsViewController.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "platform/foundation/UserDefaults.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLResizingTextField.h"
#include "widgets/NVLTableView.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

using namespace nvl;
using nvl::feedsettings::FeedSectionCommand;

namespace {

// Answers the alert of that name now showing with the button of that title; its message.
QString answerAlert(const QString& name, const QString& button)
{
    // The search goes over all of the application's widgets, since a message box need not be a
    // child of the tab under test. Being visible is part of the match. If nothing matches, the
    // result is an empty string, so a caller that compares the message fails, while one that
    // ignores it has to check the effect of the answer instead.
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == name && box->isVisible()) {
            const QString text = box->text();
            // The text is copied and the name cleared before the click. A box that outlives its
            // answer can then not be matched again when the same alert is opened a second time, as
            // several tests do with Cancel and then Remove.
            box->setObjectName(QString());
            for (QAbstractButton* candidate : box->buttons()) {
                // Button texts may carry a mnemonic ampersand, so it is taken out before
                // comparing: "&Remove" matches "Remove".
                if (candidate->text().remove(QLatin1Char('&')) == button) {
                    candidate->click();
                    return text;
                }
            }
            // The box was there but has no such button. It stays open and has lost its name, so a
            // second call for it finds nothing.
            return {};
        }
    }
    return {};
}

// A menu item's title as the person reads it.
QString title(const QAction* action)
{
    // Qt writes a literal ampersand in an action's text as two, so "Skip Hours && Days" becomes
    // "Skip Hours & Days". A single mnemonic ampersand is left in the result.
    return action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// An image pane as the Editor menu's image commands reach it.
class RecordingImagePane final : public CommandTarget {
public:
    // Identifiers in the order they arrived. The tests compare the list or its length to learn
    // which of two panes was given a command.
    QStringList performed;
    std::optional<bool> validateCommand(const CommandID& command) const override
    {
        // An empty optional means that this target does not know the command, which is different
        // from false, a known command that is disabled. Only the identifier is compared, so the
        // number in the CommandID plays no part.
        return command.identifier == QStringLiteral("copyFeedImageURL") ? std::optional<bool>(true) : std::nullopt;
    }
    void performCommand(const CommandID& command) override { performed.append(command.identifier); }
};

// Keeps the order of the channel's list, so comparing the result checks the positions of the
// categories as well as their names.
QStringList categoryNames(const NVLFeedChannelAttributes* channel)
{
    QStringList names;
    for (const NVLCategory* category : channel->categories()) {
        names.append(category->name());
    }
    return names;
}

// Edits a field with key events as a person would. Selecting all first makes the typed text
// replace the old one, and Return makes the line edit report the edit as finished, which setText()
// would not do.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

// Each test slot runs between init() and cleanup(), which open and close the store around it, so
// tests share no feeds. The context, the undo manager and the store come from the privately
// inherited fixture. Tests build their own tab or pane, drive it through widgets and actions, and
// then check both the model and what the widgets show.
class FeedTabTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    // Set up once in initTestCase() and then used by init() to open the store for each test.
    LibraryTestFixture m_fixture;
    // Set again by init() before each test, so the pointers are good only within one test
    // function. The first feed is plain, while the second starts with a language code outside the
    // list and with additional info.
    NVLFeed* m_first = nullptr;
    NVLFeed* m_second = nullptr;

    // Expects a title that can also stand in a URL, because the link is made from it: "First"
    // gives a link ending in "/first". The channel is used straight after the insert, so a new
    // feed has to come with one.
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
    // Runs once before the first test. The value transformers are registered here so that they
    // exist before a test builds a tab.
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
    }

    void init()
    {
        // If the store does not open, QVERIFY records the failure and leaves init(), and Qt Test
        // then skips the test function rather than running it without feeds.
        QVERIFY(openStore(m_fixture));
        m_first = newFeed(QStringLiteral("First"), QStringLiteral("en"));
        m_second = newFeed(QStringLiteral("Second"), QStringLiteral("x-custom"));
        // The flag and the managing editor go together: the section is shown for this feed from
        // the start, and it holds a value, so hiding it has to ask first.
        m_second->channel()->viewSettings()->setShowAdditionalInfo(true);
        m_second->channel()->setManagingEditor(QStringLiteral("ed@example.com (Ed)"));
        // The feeds are processed and saved while the context has no undo manager. Their creation
        // is therefore not an undo step, and an undo() in a test cannot take away the feeds
        // themselves.
        m_context->processPendingChanges();
        QVERIFY(m_context->save());
        m_context->setUndoManager(m_undoManager.get());
    }

    void cleanup()
    {
        // The undo manager is detached before the store closes, so closing cannot register
        // anything with it.
        m_context->setUndoManager(nullptr);
        closeStore();
    }

    // Compares pointers taken before the switch with those after it, because equal-looking panes
    // that had been rebuilt would still lose focus, selection and outside references.
    void retargetingKeepsPanesAndShowsTheNewFeed()
    {
        NVLFeedController tab(nullptr, widgetTestServices());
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
        // isHidden() reports the widget's own hidden state, whatever its parents do. The first
        // feed has neither the additional-info flag nor a cloud, so both sections start hidden.
        QVERIFY(tab.additionalFeedInfoSectionView()->view()->isHidden());
        QVERIFY(tab.cloudSectionView()->view()->isHidden());

        tab.setSelectedFeed(m_second);
        // Comparing the lists compares the controller pointers and their order, so a section that
        // was recreated or moved fails here.
        QCOMPARE(tab.sections(), sections);
        QCOMPARE(tab.overviewPane(), overview);
        QCOMPARE(overview->errorControllers(), rows);
        QCOMPARE(overview->titleField()->text(), QStringLiteral("Second"));
        QCOMPARE(overview->descriptionField()->toPlainText(), QStringLiteral("Second description"));
        // A code the list does not hold shows as it is.
        QCOMPARE(overview->languagePopUp()->currentText(), QStringLiteral("x-custom"));
        QVERIFY(!tab.additionalFeedInfoSectionView()->view()->isHidden());
        QCOMPARE(tab.additionalInfoPane()->managingEditorField()->text(), QStringLiteral("ed@example.com (Ed)"));

        // Without a feed the content is hidden and the menu stays but is disabled. Separators are
        // let through, since their enabled state means nothing, and the object name is printed to
        // tell which action failed.
        tab.setSelectedFeed(nullptr);
        QVERIFY(tab.scrollArea()->isHidden());
        for (QAction* action : tab.editorMenu()->actions()) {
            QVERIFY2(action->isSeparator() || !action->isEnabled(), qPrintable(action->objectName()));
        }
    }

    void eachEditIsOneUndoStepInItsFeed()
    {
        NVLFeedController tab(nullptr, widgetTestServices());
        tab.resize(900, 700);
        tab.setSelectedFeed(m_first);
        tab.show();
        // The edits below depend on focus moving between fields, so the window has to be on screen
        // before the first one.
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        NVLFeedOverviewViewController* overview = tab.overviewPane();
        type(overview->titleField(), QStringLiteral("Renamed"));
        QCOMPARE(m_first->channel()->title(), QStringLiteral("Renamed"));
        // A single undo has to restore the whole old title, and the field has to follow the model
        // back without the feed being selected again.
        m_undoManager->undo();
        QCOMPARE(m_first->channel()->title(), QStringLiteral("First"));
        QCOMPARE(overview->titleField()->text(), QStringLiteral("First"));

        // The description is one edit from focus in to focus out.
        overview->descriptionField()->setFocus();
        overview->descriptionField()->selectAll();
        QTest::keyClicks(overview->descriptionField(), QStringLiteral("New words"));
        // Moving the focus is what commits the text here. The nine characters of "New words" must
        // arrive as one change, so that the single undo below returns the complete old description
        // and not the text less one letter.
        overview->titleField()->setFocus();
        QCOMPARE(m_first->channel()->descriptionText(), QStringLiteral("New words"));
        m_undoManager->undo();
        QCOMPARE(m_first->channel()->descriptionText(), QStringLiteral("First description"));
        QCOMPARE(overview->descriptionField()->toPlainText(), QStringLiteral("First description"));

        // Typed and not committed when the selection moves: it goes to the feed it was typed for.
        overview->descriptionField()->setFocus();
        overview->descriptionField()->selectAll();
        QTest::keyClicks(overview->descriptionField(), QStringLiteral("Pending"));
        // No focus change comes before this call, so setSelectedFeed() itself has to write the
        // pending text to the old feed before the panes point at the new one. In the other order
        // "Pending" would land in the second feed.
        tab.setSelectedFeed(m_second);
        QCOMPARE(m_first->channel()->descriptionText(), QStringLiteral("Pending"));
        QCOMPARE(m_second->channel()->descriptionText(), QStringLiteral("Second description"));
        QCOMPARE(overview->descriptionField()->toPlainText(), QStringLiteral("Second description"));

        // The language pop-up writes the code of the chosen item.
        const int german = overview->languagePopUp()->findData(QStringLiteral("de"));
        // findData() returns -1 when the code is missing. Asking for more than 0 also rules out
        // the first entry.
        QVERIFY(german > 0);
        overview->languagePopUp()->setCurrentIndex(german);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
        // user, so the test emits it by hand as a real choice would.
        Q_EMIT overview->languagePopUp()->activated(german);
        QCOMPARE(m_second->channel()->language(), QStringLiteral("de"));
        m_undoManager->undo();
        QCOMPARE(m_second->channel()->language(), QStringLiteral("x-custom"));
        // The undo has to bring back a code that has no entry in the list, so the pop-up must be
        // able to show it as text again.
        QCOMPARE(overview->languagePopUp()->currentText(), QStringLiteral("x-custom"));
    }

    void errorRowsFollowValidation()
    {
        NVLFeedController tab(nullptr, widgetTestServices());
        tab.resize(900, 700);
        tab.setSelectedFeed(m_first);
        tab.show();
        NVLFeedOverviewViewController* overview = tab.overviewPane();
        const QList<NVLFeedSectionErrorViewController*> rows = overview->errorControllers();
        // Three rows exist from the start and are only shown or hidden. The one at index 1 belongs
        // to "link", as the checks below show.
        QCOMPARE(rows.size(), 3);
        for (NVLFeedSectionErrorViewController* row : rows) {
            QVERIFY(row->isHidden());
        }
        // The errors are set directly as a map from key to message, so no validation has to run.
        // The row must react to this change alone, as nothing else refreshes the tab before the
        // next check.
        m_first->channel()->setErrors({{QStringLiteral("link"), QStringLiteral("Enter the address of the site.")}});
        QVERIFY(rows.at(0)->isHidden());
        QVERIFY(!rows.at(1)->isHidden());
        QVERIFY(rows.at(2)->isHidden());
        QCOMPARE(rows.at(1)->message(), QStringLiteral("Enter the address of the site."));
        auto* layout = tab.overviewSectionView()->view()->stackView();
        // indexOf() gives the place in the layout, so this checks that the message comes after the
        // pane it speaks about.
        QVERIFY(layout->indexOf(overview) < layout->indexOf(rows.at(1)));
        // Another feed's messages are not shown.
        tab.setSelectedFeed(m_second);
        // The second feed has no errors, so the same row object has to hide again once it reads
        // from the new feed.
        QVERIFY(rows.at(1)->isHidden());
        // The cloud pane's rows stand under the cloud's own errors.
        QStringList cloudRows;
        // The key paths are gathered in row order and compared as a list, so a missing, extra or
        // swapped row fails. They go through channel.cloud.errors, which means that the messages
        // are kept on the cloud and not on the channel.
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
        NVLFeedController* tab = showFeedTab(window, m_first);
        NVLFeedOverviewViewController* overview = tab->overviewPane();
        // The call returns while the sheet is still open. The steps that follow depend on this, as
        // a sheet that blocked here would stop the test.
        overview->enterOtherLanguage();
        NVLCustomFeedLanguageWindowController* sheet = overview->customLanguageWindow();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        // The sheet starts with the feed's present code, so entering it unchanged would keep the
        // language.
        QCOMPARE(sheet->codeField()->text(), QStringLiteral("en"));
        sheet->codeField()->setText(QStringLiteral("x"));
        // The button follows the text as it changes: a single letter is not accepted as a code,
        // while the three letters of "tlh" are.
        QVERIFY(!sheet->enterButton()->isEnabled());
        sheet->codeField()->setText(QStringLiteral("tlh"));
        QVERIFY(sheet->enterButton()->isEnabled());
        // Cancel changes nothing.
        sheet->reject();
        QCOMPARE(m_first->channel()->language(), QStringLiteral("en"));

        overview->enterOtherLanguage();
        // The sheet object is kept and opened again, so its field has to be filled anew each time.
        // After the cancelled "tlh" it must show "en", the feed's code, and not the text left
        // behind.
        QCOMPARE(overview->customLanguageWindow(), sheet);
        QCOMPARE(sheet->codeField()->text(), QStringLiteral("en"));
        sheet->codeField()->setText(QStringLiteral("tlh-Latn"));
        // Enter writes the code to the feed, and the pop-up shows it as plain text, in the same
        // way as the second feed's unlisted code.
        sheet->enterButton()->click();
        QCOMPARE(m_first->channel()->language(), QStringLiteral("tlh-Latn"));
        QCOMPARE(overview->languagePopUp()->currentText(), QStringLiteral("tlh-Latn"));
    }

    void cloudSectionAddedAndRemoved()
    {
        QWidget window;
        NVLFeedController* tab = showFeedTab(window, m_first);
        QAction* toggle = tab->action(FeedSectionCommand::ToggleFeedCloud);
        // Brings the titles and the enabled states of the actions up to date with the selected
        // feed before one is read.
        tab->validateCommands();
        QCOMPARE(title(toggle), QStringLiteral("Show Feed Cloud"));
        // With no cloud the toggle creates one at once and shows its section. With a cloud the
        // same action turns into removal and asks first, as the ellipsis in its new title tells.
        toggle->trigger();
        NVLFeedCloud* cloud = m_first->channel()->cloud();
        QVERIFY(cloud);
        QVERIFY(!tab->cloudSectionView()->view()->isHidden());
        QCOMPARE(title(toggle), QStringLiteral("Remove Feed Cloud…"));
        // A channel holds one cloud, so the separate add command is disabled while there is one.
        QVERIFY(!tab->action(FeedSectionCommand::AddFeedCloud)->isEnabled());
        type(tab->cloudPane()->domainField(), QStringLiteral("rpc.example.com"));
        QCOMPARE(cloud->domain(), QStringLiteral("rpc.example.com"));

        // Cancel keeps the cloud; Remove deletes it, as one undo step.
        toggle->trigger();
        // The alert is answered after trigger() has returned, so it must be shown without
        // blocking. The question is compared here once; the second round below ignores it and
        // checks the effect instead.
        QCOMPARE(answerAlert(QStringLiteral("removeFeedCloudAlert"), QStringLiteral("Cancel")),
                 QStringLiteral("Are you sure you want to remove the feed cloud?"));
        QCOMPARE(m_first->channel()->cloud(), cloud);
        toggle->trigger();
        answerAlert(QStringLiteral("removeFeedCloudAlert"), QStringLiteral("Remove"));
        // Removal takes the cloud off the channel, and the section hides by following the model.
        QVERIFY(!m_first->channel()->cloud());
        QVERIFY(tab->cloudSectionView()->view()->isHidden());
        // One undo has to bring back the cloud together with the domain typed earlier. The cloud
        // is fetched from the channel again and not compared with the old pointer, so the check
        // does not depend on the same object returning.
        m_undoManager->undo();
        QVERIFY(m_first->channel()->cloud());
        QCOMPARE(m_first->channel()->cloud()->domain(), QStringLiteral("rpc.example.com"));
        QVERIFY(!tab->cloudSectionView()->view()->isHidden());
    }

    void skipHoursAndDaysToggles()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        NVLFeedController* tab = new NVLFeedController(nullptr, widgetTestServices(), &window);
        layout->addWidget(tab);
        window.resize(900, 700);
        m_second->channel()->setSkipDays(QStringLiteral("Saturday"));
        // The change to the second feed is processed before the undo stack is emptied, so that it
        // is cleared as well and the undo steps below belong to the clicks alone.
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
        tab->setSelectedFeed(m_first);
        window.show();
        QAction* toggle = tab->action(FeedSectionCommand::ToggleSkipHoursDays);
        // The section starts hidden, and the first trigger shows it without a question, as the
        // first feed has no skip hours or days to lose.
        QVERIFY(tab->skipSectionView()->view()->isHidden());
        toggle->trigger();
        QVERIFY(!tab->skipSectionView()->view()->isHidden());
        NVLFeedSkipHoursDaysViewController* pane = tab->skipHoursDaysPane();
        const QList<QToolButton*> days = pane->dayButtons();
        QCOMPARE(days.size(), 7);
        QCOMPARE(pane->hourButtons().size(), 24);
        // QLocale numbers the days from Monday as 1 to Sunday as 7, so the first button is Sunday.
        // The others follow: index 1 is Monday, 5 is Friday and 6 is Saturday. The hour buttons
        // have the hour itself as index, from 0 to 23.
        QCOMPARE(days.first()->toolTip(), QLocale().standaloneDayName(7, QLocale::LongFormat));
        QCOMPARE(days.first()->accessibleName(), days.first()->toolTip());

        // The clicks are out of order on purpose: Friday before Monday and 23 before 0. The stored
        // lists must still read "Monday,Friday" and "0,23", so the pane writes them in the order
        // of the week and the day, not of the clicks.
        days.at(5)->click();
        days.at(1)->click();
        pane->hourButtons().at(23)->click();
        pane->hourButtons().at(0)->click();
        QCOMPARE(m_first->channel()->skipDays(), QStringLiteral("Monday,Friday"));
        QCOMPARE(m_first->channel()->skipHours(), QStringLiteral("0,23"));
        // One toggle, one undo step.
        m_undoManager->undo();
        // Hour 0 was clicked last, so one undo takes only that away. Hour 23 and both days stay,
        // and the buttons must follow the restored list.
        QCOMPARE(m_first->channel()->skipHours(), QStringLiteral("23"));
        QVERIFY(!pane->hourButtons().at(0)->isChecked());
        QVERIFY(pane->hourButtons().at(23)->isChecked());

        // Another feed: the same buttons show its lists.
        tab->setSelectedFeed(m_second);
        QCOMPARE(tab->skipHoursDaysPane()->dayButtons(), days);
        // The second feed holds only Saturday, which is index 6. Monday was checked for the first
        // feed, and leaving it checked here would show the wrong feed's data.
        QVERIFY(days.at(6)->isChecked());
        QVERIFY(!days.at(1)->isChecked());

        // Removing asks while a list holds something, and clears both.
        tab->setSelectedFeed(m_first);
        tab->validateCommands();
        QCOMPARE(title(toggle), QStringLiteral("Remove Skip Hours & Days…"));
        toggle->trigger();
        QCOMPARE(answerAlert(QStringLiteral("removeSkipHoursDaysAlert"), QStringLiteral("Remove")),
                 QStringLiteral("Are you sure you want to remove all skip hours and days?"));
        // Removing switches off the flag that shows the section as well as emptying both lists.
        QVERIFY(!m_first->channel()->viewSettings()->showSkipHoursDays());
        QVERIFY(m_first->channel()->skipDays().isEmpty());
        QVERIFY(m_first->channel()->skipHours().isEmpty());
        // The flag and both lists have to return in one step. If they were separate steps, this
        // single undo could leave the section hidden while the days were back.
        m_undoManager->undo();
        QCOMPARE(m_first->channel()->skipDays(), QStringLiteral("Monday,Friday"));
        QVERIFY(!tab->skipSectionView()->view()->isHidden());
    }

    void additionalInfoHiddenOrRemoved()
    {
        QWidget window;
        NVLFeedController* tab = showFeedTab(window, m_first);
        QAction* toggle = tab->action(FeedSectionCommand::ToggleFeedAdditionalInfo);
        // The first trigger only sets the flag that shows the section. The title then offers to
        // hide it, without an ellipsis, because the section holds no values to ask about.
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
        // The second feed's managing editor is enough to turn "Hide" into "Remove" with an
        // ellipsis. The title thus depends on the values and not just on the flag.
        QCOMPARE(title(toggle), QStringLiteral("Remove Additional Info…"));
        toggle->trigger();
        QCOMPARE(answerAlert(QStringLiteral("removeAdditionalInfoAlert"), QStringLiteral("Remove")),
                 QStringLiteral("Are you sure you want to remove the additional info?"));
        QVERIFY(!m_second->channel()->viewSettings()->showAdditionalInfo());
        QVERIFY(m_second->channel()->managingEditor().isEmpty());
        // The flag and the cleared value come back together, so the removal must be one undo step.
        m_undoManager->undo();
        QVERIFY(m_second->channel()->viewSettings()->showAdditionalInfo());
        QCOMPARE(m_second->channel()->managingEditor(), QStringLiteral("ed@example.com (Ed)"));
    }

    void categoriesTableAddsRemovesAndUndoes()
    {
        QWidget window;
        NVLFeedController* tab = showFeedTab(window, m_first, QSize(900, 900));
        // The cell editors below are found through QApplication::focusWidget(), which needs a
        // window that is shown and can take the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction* toggle = tab->action(FeedSectionCommand::ToggleFeedCategories);
        QVERIFY(tab->feedCategoriesSectionView()->view()->isHidden());
        toggle->trigger();
        QVERIFY(!tab->feedCategoriesSectionView()->view()->isHidden());
        NVLFeedCategoriesViewController* pane = tab->categoriesPane();
        NVLTableView* table = pane->tableView();
        // Checks the model's indexes and its insert, remove and move signals through all the
        // changes below, and reports a breach as a test failure. It stays in place until the end
        // of the function.
        QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The parts of the expected table height. They are read from the table itself, as the
        // sizes depend on the style and the font, and the frame counts twice, for the top and the
        // bottom edge.
        const int header = table->horizontalHeader()->sizeHint().height();
        const int row = table->verticalHeader()->defaultSectionSize();
        const int frame = 2 * table->frameWidth();
        // Empty: room for one empty row.
        QCOMPARE(table->height(), header + 2 + row + table->frameWidth() + frame);
        QVERIFY(!pane->removeButton()->isEnabled());

        // Adding selects the new row alone and edits its first column.
        for (const QString& name : {QStringLiteral("Harbours"), QStringLiteral("Tides"), QStringLiteral("Boats")}) {
            // One click adds the category at the end, selects it and opens its editor. The
            // selection must be replaced each time, or Delete would also reach rows added before.
            pane->addButton()->click();
            QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
            QCOMPARE(table->selectionModel()->selectedRows().first().row(), table->model()->rowCount() - 1);
            QLineEdit* editor = nullptr;
            // The editor may open on a later turn of the event loop, so this retries and keeps the
            // pointer it finds. The ancestor check makes sure that the focused line edit belongs
            // to this table and is not another field in the tab.
            QTRY_VERIFY((editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) &&
                        table->viewport()->isAncestorOf(editor));
            QCOMPARE(table->currentIndex().row(), table->model()->rowCount() - 1);
            QTest::keyClicks(editor, name);
            QTest::keyClick(editor, Qt::Key_Return);
            // The delegate commits on the next turn of the event loop.
            QTRY_COMPARE(categoryNames(m_first->channel()).last(), name);
        }
        QCOMPARE(categoryNames(m_first->channel()),
                 (QStringList{QStringLiteral("Harbours"), QStringLiteral("Tides"), QStringLiteral("Boats")}));
        // Three rows now, so the height has three times the row size and no allowance for an empty
        // table.
        QCOMPARE(table->height(), header + 2 + 3 * row + frame);
        QVERIFY(pane->removeButton()->isEnabled());
        tab->validateCommands();
        QCOMPARE(title(toggle), QStringLiteral("Remove All Feed Categories…"));

        // Delete removes the selected rows (not adjacent), as one undo step that brings them back.
        table->selectionModel()->clearSelection();
        QVERIFY(!pane->removeButton()->isEnabled());
        // Select without Clear adds to the selection, so rows 0 and 2 are selected together. Rows
        // extends each to the full row, which is what selectedRows() counts.
        table->selectionModel()->select(table->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->select(table->model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->setFocus();
        // Taking row 0 away first would move "Boats" from 2 to 1, so removal by stale row numbers
        // would hit the wrong category. "Tides" being the one left shows that the right two went.
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(categoryNames(m_first->channel()), QStringList{QStringLiteral("Tides")});
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(table->height(), header + 2 + row + frame);
        // Both categories have to return to their old places around "Tides" and not at the end,
        // and the model must show them there as well.
        m_undoManager->undo();
        QCOMPARE(categoryNames(m_first->channel()),
                 (QStringList{QStringLiteral("Harbours"), QStringLiteral("Tides"), QStringLiteral("Boats")}));
        QCOMPARE(table->model()->index(2, 0).data().toString(), QStringLiteral("Boats"));
        // With nothing selected the key goes on to the table.
        table->selectionModel()->clearSelection();
        QTest::keyClick(table, Qt::Key_Backspace);
        // The key must not fall back to the current row: clearing the selection leaves all three
        // categories alone.
        QCOMPARE(m_first->channel()->categories().size(), 3);

        // A cell typed in and not committed when the selection moves goes to the feed it was typed for.
        const QModelIndex domain = table->model()->index(1, 1);
        table->setCurrentIndex(domain);
        table->edit(domain);
        // The editor is expected at once here, without a retry, because the test calls edit()
        // itself.
        auto* cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(cell);
        // No Return follows, so the text exists only in the open editor when the feed changes.
        QTest::keyClicks(cell, QStringLiteral("https://example.com/tides"));

        // Another feed: the same pane and table show its (empty) list; back again, the rows return.
        tab->setSelectedFeed(m_second);
        // The editor's text has to be written before the model turns to the other feed. Afterwards
        // row 1 no longer stands for "Tides", and the second feed has no rows at all.
        QCOMPARE(m_first->channel()->categories().at(1)->domain(), QStringLiteral("https://example.com/tides"));
        QVERIFY(m_second->channel()->categories().isEmpty());
        // A selection left over from the first feed would point at rows that the second does not
        // have.
        QVERIFY(!table->selectionModel()->hasSelection());
        QCOMPARE(tab->categoriesPane(), pane);
        QCOMPARE(pane->tableView(), table);
        QCOMPARE(table->model()->rowCount(), 0);
        tab->setSelectedFeed(m_first);
        QCOMPARE(table->model()->rowCount(), 3);

        // Removing the section asks while it holds categories; Remove deletes them all, one undo step.
        toggle->trigger();
        QCOMPARE(answerAlert(QStringLiteral("removeFeedCategoriesAlert"), QStringLiteral("Cancel")),
                 QStringLiteral("Are you sure you want to remove all feed categories?"));
        QCOMPARE(m_first->channel()->categories().size(), 3);
        toggle->trigger();
        answerAlert(QStringLiteral("removeFeedCategoriesAlert"), QStringLiteral("Remove"));
        QVERIFY(m_first->channel()->categories().isEmpty());
        QVERIFY(!m_first->channel()->viewSettings()->showCategories());
        QVERIFY(tab->feedCategoriesSectionView()->view()->isHidden());
        // The deleted categories and the flag that shows the section are one step, so a single
        // undo brings back both.
        m_undoManager->undo();
        QCOMPARE(m_first->channel()->categories().size(), 3);
        QVERIFY(!tab->feedCategoriesSectionView()->view()->isHidden());
    }

    void categoriesNoteFollowsThePodcastsExtension()
    {
        NVLFeedController tab(nullptr, widgetTestServices());
        tab.resize(900, 700);
        m_first->channel()->viewSettings()->setShowCategories(true);
        // The flag marks the note as dismissed for this feed, and it is set before the tab sees
        // the feed. The note therefore has to stay hidden even when the extension is switched on
        // further down.
        m_first->channel()->viewSettings()->setHideCategoriesWarningForPodcasts(true);
        tab.setSelectedFeed(m_first);
        tab.show();
        NVLFeedSectionInfoViewController* note = tab.categoriesPane()->infoViewController();
        QVERIFY(note->isHidden());
        m_first->settings()->setUsePodcastsExtension(true);
        QVERIFY(note->isHidden());
        // Showing the categories again shows the note again; dismissing it records that for the feed.
        m_first->channel()->viewSettings()->setShowCategories(false);
        tab.showFeedCategories();
        QVERIFY(!note->isHidden());
        // The section leaves 20 below its content while the note shows and 0 when it is gone, so
        // the inset has to change along with the note's visibility.
        QCOMPARE(tab.feedCategoriesSectionView()->bottomInset(), 20);
        note->hideInfo();
        QVERIFY(note->isHidden());
        QVERIFY(m_first->channel()->viewSettings()->hideCategoriesWarningForPodcasts());
        QCOMPARE(tab.feedCategoriesSectionView()->bottomInset(), 0);
    }

    void tableModelsFollowUndoAndOtherContexts()
    {
        NVLFeedController tab(nullptr, widgetTestServices());
        m_first->channel()->viewSettings()->setShowStylesheets(true);
        tab.setSelectedFeed(m_first);
        tab.show();
        // The models are fetched once and used to the end, so they have to follow undo, redo and
        // merges themselves and not be replaced.
        QAbstractItemModel* categories = tab.categoriesPane()->tableView()->model();
        QAbstractItemModel* stylesheets = tab.stylesheetsPane()->tableView()->model();
        QAbstractItemModelTester categoriesTester(categories, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester sheetsTester(stylesheets, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<int> resets;
        for (QAbstractItemModel* model : {categories, stylesheets}) {
            // Counts full resets of either model, and none is expected. A reset would drop the
            // selection and any open editor, so changes must be reported as inserts, removals and
            // moves.
            connect(model, &QAbstractItemModel::modelReset, this, [&resets] { resets.append(1); });
        }
        for (const QString& href : {QStringLiteral("a.xsl"), QStringLiteral("b.css")}) {
            // Each stylesheet is added in its own undoable() call and so is a step of its own. One
            // undo then removes just the second.
            undoable([&] {
                auto* sheet = m_context->insertNewObject<NVLFeedXMLStylesheet>(NVLFeedXMLStylesheet::entityName());
                sheet->setHref(href);
                m_first->addStylesheetsObject(sheet);
            });
        }
        QCOMPARE(stylesheets->rowCount(), 2);
        QCOMPARE(stylesheets->index(1, 0).data().toString(), QStringLiteral("b.css"));
        // Editing a cell is one undo step.
        QVERIFY(stylesheets->setData(stylesheets->index(0, 1), QStringLiteral("text/xsl")));
        QCOMPARE(m_first->stylesheets().first()->type(), QStringLiteral("text/xsl"));
        m_undoManager->undo();
        QVERIFY(m_first->stylesheets().first()->type().isEmpty());
        // The first undo took back the type, and this one takes back the adding of "b.css", which
        // leaves one row. The redo puts it back.
        m_undoManager->undo();
        QCOMPARE(stylesheets->rowCount(), 1);
        m_undoManager->redo();
        QCOMPARE(stylesheets->rowCount(), 2);
        // The other context reads from the store, so it sees both stylesheets only after this
        // save.
        m_context->processPendingChanges();
        QVERIFY(m_context->save());

        // A background context reorders the stylesheets and adds a category; the main context merges.
        std::unique_ptr<nvl::ManagedObjectContext> background =
            nvl::ManagedObjectContext::newBackgroundContext(m_store);
        // Managed objects belong to their own context. The feed is passed on by its ID and looked
        // up again over there.
        const nvl::ManagedObjectID feedID = m_first->objectID();
        nvl::SaveNotification saved;
        background->performAndWait([&] {
            auto* other = static_cast<NVLFeed*>(*background->existingObjectWithID(feedID));
            // The list is a copy, so reversing it changes nothing until it is set back. The order
            // goes from a.xsl, b.css to b.css, a.xsl.
            QList<NVLFeedXMLStylesheet*> sheets = other->stylesheets();
            std::reverse(sheets.begin(), sheets.end());
            other->setStylesheets(sheets);
            auto* category = background->insertNewObject<NVLCategory>(NVLCategory::entityName());
            category->setName(QStringLiteral("From elsewhere"));
            category->setDomain(QStringLiteral("https://example.com/tax"));
            other->channel()->addCategoriesObject(category);
            // The direct connection copies the notification while save() is still running. A
            // queued one could arrive after performAndWait() has returned, and the merge below
            // would then be given an empty notification.
            connect(
                background.get(), &nvl::ManagedObjectContext::didSave, background.get(),
                [&saved](const nvl::SaveNotification& notification) { saved = notification; }, Qt::DirectConnection);
            QVERIFY(background->save());
        });
        m_context->mergeChangesFromContextDidSave(saved);
        // The model may take up the merged changes on a later turn of the event loop, so the first
        // check of each table retries, and the one after it can compare at once.
        QTRY_COMPARE(categories->rowCount(), 1);
        QCOMPARE(categories->index(0, 1).data().toString(), QStringLiteral("https://example.com/tax"));
        QTRY_COMPARE(stylesheets->index(0, 0).data().toString(), QStringLiteral("b.css"));
        QCOMPARE(stylesheets->index(1, 0).data().toString(), QStringLiteral("a.xsl"));
        // The inserts, the undo, the redo and the merged new order all have to arrive without a
        // reset.
        QCOMPARE(resets.size(), 0);
    }

    void podcastFamiliesSetFlagsAndDeleteObjects()
    {
        NVLFeedController tab(nullptr, widgetTestServices());
        m_first->settings()->setUsePodcastsExtension(true);
        m_first->settings()->setUsePodcastIndexExtension(true);
        // Called after both extension flags are set, since it acts on them. The test uses
        // podcastAttributes() below without checking it for null, so the feed must have that
        // object by then.
        m_first->updateForFeedExtensions();
        tab.setSelectedFeed(m_first);
        tab.show();
        QAction* legacy = tab.action(FeedSectionCommand::TogglePodcastLegacy);
        // The Apple Podcasts group and its legacy toggle show with the extension.
        QVERIFY(legacy->isVisible());
        QVERIFY(!tab.podcastSectionHeader()->isHidden());
        legacy->trigger();
        QVERIFY(m_first->channel()->viewSettings()->showPodcastsLegacy());
        // One value in the legacy group is enough to change the toggle from hiding to removing,
        // with a question first.
        m_first->podcastAttributes()->setSubtitle(QStringLiteral("Old subtitle"));
        tab.validateCommands();
        QCOMPARE(title(legacy), QStringLiteral("Remove Podcast Legacy Info…"));
        legacy->trigger();
        QCOMPARE(answerAlert(QStringLiteral("removePodcastLegacyAlert"), QStringLiteral("Remove")),
                 QStringLiteral("Are you sure you want to remove legacy Apple Podcasts values?"));
        // The legacy group has no object of its own to delete: its values on the podcast
        // attributes are emptied and the flag is switched off.
        QVERIFY(m_first->podcastAttributes()->subtitle().isEmpty());
        QVERIFY(!m_first->channel()->viewSettings()->showPodcastsLegacy());

        QAction* funding = tab.action(FeedSectionCommand::TogglePodcastIndexFunding);
        funding->trigger();
        // Triggering the command only showed the section. The entry is added by hand so that there
        // is something to remove and the title has to change.
        auto* entry = m_context->insertNewObject<NVLPodcastIndexFunding>(NVLPodcastIndexFunding::entityName());
        m_first->addPodcastIndexFundingObject(entry);
        tab.validateCommands();
        QCOMPARE(title(funding), QStringLiteral("Remove Podcast Funding…"));
        // The text entries' title reads their own list.
        QCOMPARE(title(tab.action(FeedSectionCommand::TogglePodcastIndexTextEntries)),
                 QStringLiteral("Show Podcast Text Entries"));
        funding->trigger();
        answerAlert(QStringLiteral("removePodcastIndexFundingAlert"), QStringLiteral("Remove"));
        QVERIFY(m_first->podcastIndexFunding().isEmpty());
        // Removal deletes the entry itself from the context and does not just take it out of the
        // feed's list, which would leave an orphan behind.
        QVERIFY(entry->isDeleted());
        m_undoManager->undo();
        QCOMPARE(m_first->podcastIndexFunding().size(), 1);
    }

    void imageCommandsGoToTheCurrentImagePane()
    {
        NVLFeedController tab(nullptr, widgetTestServices());
        tab.setSelectedFeed(m_first);
        RecordingImagePane standard;
        RecordingImagePane podcast;
        // The recorders stand in for the two image panes, so the test sees where a command goes
        // without any real image. The first is for the feed's own image, the second for the
        // podcast's.
        tab.setImageCommandTargets(&standard, &podcast);
        const CommandID copy{QStringLiteral("copyFeedImageURL"), 0};
        // No image and no podcasts: nobody takes it; an image can be added.
        QCOMPARE(tab.validateCommand(copy), std::nullopt);
        QCOMPARE(tab.validateCommand({QStringLiteral("addFeedImage"), 0}), std::optional<bool>(true));
        // The extension alone makes the podcast pane the target, while the channel still has no
        // image of its own.
        m_first->settings()->setUsePodcastsExtension(true);
        QCOMPARE(tab.validateCommand(copy), std::optional<bool>(true));
        tab.performCommand(copy);
        QCOMPARE(podcast.performed, QStringList{QStringLiteral("copyFeedImageURL")});
        // With an RSS image both exist: the image pane takes precedence.
        auto* image = m_context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
        m_first->channel()->setImage(image);
        tab.performCommand(copy);
        // This copy went to the standard pane alone. The podcast pane still has just its first
        // command, which the count of 2 further down confirms.
        QCOMPARE(standard.performed, QStringList{QStringLiteral("copyFeedImageURL")});
        tab.validateCommands();
        QCOMPARE(title(tab.action(FeedSectionCommand::ToggleFeedImage)), QStringLiteral("Remove Feed Image…"));
        tab.action(FeedSectionCommand::ToggleFeedImage)->trigger();
        QCOMPARE(answerAlert(QStringLiteral("removeFeedImageAlert"), QStringLiteral("Remove")),
                 QStringLiteral("Are you sure you want to remove the feed image?"));
        QVERIFY(!m_first->channel()->image());
        QVERIFY(image->isDeleted());
        // With the image gone, the commands fall back to the podcast pane, and this is its second.
        tab.performCommand(copy);
        QCOMPARE(podcast.performed.size(), 2);
        // Without a feed nothing is taken or created.
        tab.setSelectedFeed(nullptr);
        QCOMPARE(tab.validateCommand(copy), std::nullopt);
        // False and not empty: the tab knows this command and refuses it while it has no feed,
        // whereas the copy command finds no target.
        QCOMPARE(tab.validateCommand({QStringLiteral("addFeedCloud"), 0}), std::optional<bool>(false));
    }

    void itemsPaneLimitsPublishedItems()
    {
        // 60 published items and 5 drafts, dated a day apart; the maximum is 50.
        const QDateTime start(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());
        // Indexes 0 to 59 are published and 60 to 64 are drafts. Item n is dated n days after the
        // start, so the drafts have the newest dates and would fill places in the limit if they
        // were counted by mistake.
        for (int index = 0; index < 65; ++index) {
            NVLFeedItem* item = m_first->addNewItemAsDraft(index >= 60);
            item->setTitle(QStringLiteral("Item %1").arg(index));
            item->setPubDate(start.addDays(index));
        }
        m_first->settings()->setMaxNumberOfItems(50);
        // The new items are processed before the pane is used, so that the undo further down takes
        // back the deletion and not their creation.
        m_context->processPendingChanges();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* pane = new NVLFeedItemsSettingsViewController(widgetTestServices().defaults, &window);
        layout->addWidget(pane);
        pane->setFeed(m_first);
        window.show();
        QCOMPARE(pane->publishedItemCount(), 60);
        QCOMPARE(pane->maxNumberOfItemsField()->value(), 50);
        // Cancel leaves the checkbox off and deletes nothing.
        pane->limitMaxNumberOfItemsCheckbox()->click();
        QCOMPARE(answerAlert(QStringLiteral("itemLimitAlert"), QStringLiteral("Cancel")),
                 QStringLiteral("Are you sure you want to limit the feed to including the 50 most recent items?"));
        QVERIFY(!pane->limitMaxNumberOfItemsCheckbox()->isChecked());
        QVERIFY(!m_first->settings()->limitNumberOfItems());
        QCOMPARE(m_first->items().size(), 65);
        // Continue deletes the ten oldest published items, never a draft, as one undo step.
        pane->limitMaxNumberOfItemsCheckbox()->click();
        answerAlert(QStringLiteral("itemLimitAlert"), QStringLiteral("Continue"));
        QVERIFY(pane->limitMaxNumberOfItemsCheckbox()->isChecked());
        // 60 published items less the 50 allowed makes 10 to delete, so 65 items become 55: 50
        // published and the 5 drafts.
        QCOMPARE(m_first->items().size(), 55);
        QCOMPARE(pane->publishedItemCount(), 50);
        for (const NVLFeedItem* item : m_first->items()) {
            // The ten oldest are items 0 to 9, so a published item that is left is dated at least
            // ten days after the start.
            QVERIFY2(item->isDraft() || item->pubDate() >= start.addDays(10), qPrintable(item->title()));
        }
        // The deleted items and the limit setting return in one step, and the checkbox has to
        // follow the setting.
        m_undoManager->undo();
        QCOMPARE(m_first->items().size(), 65);
        QVERIFY(!pane->limitMaxNumberOfItemsCheckbox()->isChecked());

        // Typing 0 or less changes nothing; a maximum typed while the limit is off deletes nothing.
        for (int typed : {0, -4, 20}) {
            pane->maxNumberOfItemsField()->setValue(typed);
            Q_EMIT pane->maxNumberOfItemsField()->editingFinished();
        }
        QCOMPARE(m_first->settings()->maxNumberOfItems(), 20);
        QCOMPARE(m_first->items().size(), 65);
        // The checkbox for storing enclosures shows only while the library is in Cloud Sync.
        QVERIFY(pane->storeEnclosuresCheckbox()->isHidden());
    }

    void storingEnclosuresAsksAndAppliesToOwnFeeds()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* pane = new NVLFeedItemsSettingsViewController(widgetTestServices().defaults, &window);
        layout->addWidget(pane);
        pane->setFeed(m_first);
        window.show();
        // One feed: Cancel keeps the box off, Store writes it for this feed only.
        pane->storeEnclosuresCheckbox()->setChecked(true);
        pane->changeStoreEnclosures();
        QCOMPARE(answerAlert(QStringLiteral("storeEnclosuresAlert"), QStringLiteral("Cancel")),
                 QStringLiteral("Are you sure you want to store unpublished enclosures in Cloud Sync?"));
        QVERIFY(!pane->storeEnclosuresCheckbox()->isChecked());
        QVERIFY(!m_first->settings()->storeUnpublishedEnclosures());
        // The box is off again after Cancel and is not checked here, yet the same question must
        // come up. Which alert appears thus depends on the feed's setting and not on the box.
        pane->changeStoreEnclosures();
        answerAlert(QStringLiteral("storeEnclosuresAlert"), QStringLiteral("Store"));
        QVERIFY(m_first->settings()->storeUnpublishedEnclosures());
        QVERIFY(!m_second->settings()->storeUnpublishedEnclosures());
        QVERIFY(pane->storeEnclosuresCheckbox()->isChecked());

        // Removing, applied to all feeds: every own feed and the default new feeds start with.
        m_second->settings()->setStoreUnpublishedEnclosures(true);
        pane->changeStoreEnclosures();
        // answerAlert() clicks at once, but here the box's own checkbox has to be checked before
        // the answer. The alert is therefore looked up by hand first and answered afterwards.
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(widget);
                candidate && candidate->objectName() == QStringLiteral("removeEnclosuresAlert")) {
                box = candidate;
            }
        }
        QVERIFY(box && box->checkBox());
        QCOMPARE(box->checkBox()->text(), QStringLiteral("Apply to all feeds"));
        box->checkBox()->setChecked(true);
        // The default is switched on so that the removal has something to take back. A missing
        // value reads as false, and the check below would then pass without proving anything.
        nvl::UserDefaults::standardUserDefaults().setValue(
            QStringLiteral("NVLFeedEnableStoreEnclosuresInCloudByDefault"), true);
        answerAlert(QStringLiteral("removeEnclosuresAlert"), QStringLiteral("Remove"));
        QVERIFY(!m_first->settings()->storeUnpublishedEnclosures());
        QVERIFY(!m_second->settings()->storeUnpublishedEnclosures());
        QVERIFY(!nvl::UserDefaults::standardUserDefaults()
                     .value(QStringLiteral("NVLFeedEnableStoreEnclosuresInCloudByDefault"))
                     .toBool());
        // The standard defaults are shared by the whole process and are not reset by cleanup(), so
        // the key is removed to keep it out of other tests.
        nvl::UserDefaults::standardUserDefaults().remove(
            QStringLiteral("NVLFeedEnableStoreEnclosuresInCloudByDefault"));
    }
};

// Creates the application object that widgets need and runs the private slots in the order they
// are declared. The moc file is included after it because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(FeedTabTest)
#include "tst_feedtab.moc"
