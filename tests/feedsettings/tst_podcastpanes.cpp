// The Podcast Index and Spotify panes on real widgets, offscreen: the country names and completions
// in German against CLDR's as python3-babel has them, the country tokens stored as ISO codes, the
// episode limit's coupling while editing, the funding and text-entry tables (their models under
// QAbstractItemModelTester, their height, keys, undo and error cells), the GUID's digits, and the
// content sheet showing the groups with their extensions.
#include "../model/LibraryTestFixture.h"
#include "FeedTabWindow.h"

#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/podcast/NVLPodcastIndexPanes.h"
#include "feedsettings/podcast/NVLSpotifyAttributesViewController.h"
#include "feedsettingscore/NewPodcastFeedRules.h"
#include "feedsettingscore/ObjectListTableModel.h"
#include "feedsettingscore/SpotifyCountries.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "text/LocaleNames.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"
#include "widgets/NVLTableView.h"
#include "widgets/NVLTokenField.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QStringListModel>
#include <QTest>
#include <QToolButton>

using namespace nvl;

namespace {

const QString German = QStringLiteral("de_DE");

// CLDR's names for the codes, and the codes whose names begin with each prefix.
QJsonObject cldrTerritories(const QStringList& codes, const QStringList& prefixes)
{
    QProcess process;
    process.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(NIVOLO_SOURCE_DIR "/tests/feedsettings/oracles/cldr_territories.py"), German} +
            prefixes);
    process.write(codes.join(QLatin1Char('\n')).toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

QStringList sortedCodesFor(const feedsettings::SpotifyCountries& countries, const QStringList& names)
{
    QStringList codes;
    for (const QString& name : names) {
        codes.append(countries.codeForEditingString(name).value_or(QStringLiteral("?")));
    }
    codes.sort();
    return codes;
}

} // namespace

class PodcastPanesTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    NVLFeed* m_first = nullptr;
    NVLFeed* m_second = nullptr;

    NVLFeed* newPodcast(const QString& title)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(title);
        feed->settings()->setUsePodcastsExtension(true);
        feed->settings()->setUsePodcastIndexExtension(true);
        feed->settings()->setUseSpotifyExtension(true);
        feed->updateForFeedExtensions();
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
        m_first = newPodcast(QStringLiteral("First"));
        m_second = newPodcast(QStringLiteral("Second"));
        m_context->processPendingChanges();
        QVERIFY(m_context->save());
        m_context->setUndoManager(m_undoManager.get());
    }

    void cleanup()
    {
        m_context->setUndoManager(nullptr);
        closeStore();
    }

    // Every German name ICU gives is CLDR's, and the completions of a few prefixes (case and accents
    // ignored) are the countries CLDR's names begin with, less those already present.
    void germanCountryNamesAndCompletionsAreCLDRs()
    {
        const feedsettings::SpotifyCountries countries(German);
        const QStringList codes = text::isoCountryCodes();
        QVERIFY(codes.contains(QStringLiteral("DE")) && codes.contains(QStringLiteral("US")));
        const QStringList prefixes{QStringLiteral("ver"), QStringLiteral("OSTERR"), QStringLiteral("ö"),
                                   QStringLiteral("Sü"),  QStringLiteral("ka"),     QStringLiteral("zz")};
        const QJsonObject cldr = cldrTerritories(codes, prefixes);
        QVERIFY2(!cldr.isEmpty(), "python3-babel did not answer");
        const QJsonObject names = cldr.value(QStringLiteral("names")).toObject();
        QVERIFY(names.size() > 200);
        int compared = 0;
        for (const QString& code : codes) {
            if (!names.contains(code)) {
                continue;
            }
            QCOMPARE(countries.displayString(code), names.value(code).toString());
            ++compared;
        }
        QVERIFY(compared > 200);
        QCOMPARE(countries.displayString(QStringLiteral("GB")), QStringLiteral("Vereinigtes Königreich"));

        const QJsonObject completions = cldr.value(QStringLiteral("completions")).toObject();
        for (const QString& prefix : prefixes) {
            QStringList expected;
            for (const QJsonValue& code : completions.value(prefix).toArray()) {
                expected.append(code.toString());
            }
            QCOMPARE(sortedCodesFor(countries, countries.completions(prefix, {})), expected);
        }
        QVERIFY(
            sortedCodesFor(countries, countries.completions(QStringLiteral("ver"), {})).contains(QStringLiteral("US")));
        // Countries present are not offered again; nothing matches no name.
        const QStringList withoutPresent =
            sortedCodesFor(countries, countries.completions(QStringLiteral("ver"), {QStringLiteral("US")}));
        QVERIFY(!withoutPresent.contains(QStringLiteral("US")));
        QVERIFY(withoutPresent.contains(QStringLiteral("GB")));
        QVERIFY(countries.completions(QStringLiteral("zz"), {}).isEmpty());
        // Only the exact name stands for a code.
        QCOMPARE(countries.codeForEditingString(QStringLiteral("Österreich")), std::optional(QStringLiteral("AT")));
        QCOMPARE(countries.codeForEditingString(QStringLiteral("österreich")), std::nullopt);
        QCOMPARE(countries.codeForEditingString(QStringLiteral("Atlantis")), std::nullopt);
    }

    // The stored codes show as tokens with their German names; removing one stores the other alone;
    // a picked completion adds its code; text that names no country is dropped with a note.
    void countryTokensStoreCodes()
    {
        m_first->spotifyAttributes()->setCountryOfOrigin(QStringLiteral("US GB"));
        NVLFeedSpotifyAttributesViewController pane;
        pane.setDisplayLocale(German);
        pane.setFeed(m_first);
        pane.resize(700, 200);
        pane.show();
        NVLTokenField* field = pane.countriesField();
        QCOMPARE(field->tokens(), (QStringList{QStringLiteral("US"), QStringLiteral("GB")}));
        QCOMPARE(field->tokenViews().size(), 2);
        QCOMPARE(field->tokenViews().at(0)->accessibleName(), QStringLiteral("Vereinigte Staaten"));
        QCOMPARE(field->tokenViews().at(1)->accessibleName(), QStringLiteral("Vereinigtes Königreich"));

        field->tokenViews().at(0)->findChild<QToolButton*>(QStringLiteral("removeTokenButton"))->click();
        QCOMPARE(m_first->spotifyAttributes()->countryOfOrigin(), QStringLiteral("GB"));
        QVERIFY(m_undoManager->canUndo());
        m_undoManager->undo();
        QCOMPARE(m_first->spotifyAttributes()->countryOfOrigin(), QStringLiteral("US GB"));
        QCOMPARE(field->tokens().size(), 2);

        // Typing offers completions without the countries present, ignoring case and accents.
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), QStringLiteral("ver"));
        const QStringList offered = qobject_cast<QStringListModel*>(field->completer()->model())->stringList();
        QVERIFY(offered.contains(QStringLiteral("Vereinigte Arabische Emirate")));
        QVERIFY(!offered.contains(QStringLiteral("Vereinigte Staaten")));
        QVERIFY(!offered.contains(QStringLiteral("Vereinigtes Königreich")));
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), QStringLiteral("Österreich"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        QCOMPARE(m_first->spotifyAttributes()->countryOfOrigin(), QStringLiteral("US GB AT"));

        QTest::keyClicks(field->lineEdit(), QStringLiteral("Atlantis"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        QCOMPARE(m_first->spotifyAttributes()->countryOfOrigin(), QStringLiteral("US GB AT"));
        QVERIFY(field->lineEdit()->text().isEmpty());
        auto* note = pane.findChild<QLabel*>(QStringLiteral("countryNote"));
        QVERIFY(note->isVisible());
        QVERIFY(note->text().contains(QStringLiteral("Atlantis")));
        // Backspace in the empty line removes the last token.
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(m_first->spotifyAttributes()->countryOfOrigin(), QStringLiteral("US GB"));

        // Another feed shows its own countries.
        pane.setFeed(m_second);
        QVERIFY(field->tokens().isEmpty());
        QVERIFY(field->tokenViews().isEmpty());
    }

    // The limit switch and the count are written as they change, with the model's coupling.
    void episodeLimitCouplesWhileEditing()
    {
        NVLFeedSpotifyAttributesViewController pane;
        pane.setFeed(m_first);
        pane.show();
        NVLSpotifyChannelAttributes* spotify = m_first->spotifyAttributes();
        QCOMPARE(spotify->recentCount(), qint64(0));
        pane.limitSwitch()->click();
        QVERIFY(spotify->limitRecentEpisodes());
        QCOMPARE(spotify->recentCount(), qint64(1));
        QCOMPARE(pane.recentCountField()->value(), 1);
        // One undo step for the switch and the count it set.
        m_undoManager->undo();
        QVERIFY(!spotify->limitRecentEpisodes());
        QCOMPARE(spotify->recentCount(), qint64(0));
        QVERIFY(!pane.limitSwitch()->isChecked());

        pane.limitSwitch()->click();
        pane.recentCountField()->setFocus();
        pane.recentCountField()->selectAll();
        QTest::keyClicks(pane.recentCountField(), QStringLiteral("12"));
        QCOMPARE(spotify->recentCount(), qint64(12));
        QVERIFY(spotify->limitRecentEpisodes());
        pane.recentCountField()->selectAll();
        QTest::keyClicks(pane.recentCountField(), QStringLiteral("0"));
        QCOMPARE(spotify->recentCount(), qint64(0));
        QVERIFY(!spotify->limitRecentEpisodes());
        QVERIFY(!pane.limitSwitch()->isChecked());
    }

    // Both tables under the model tester: an empty table is one row high; adding grows it by one
    // row, selects the row and edits its first column; Delete removes the selection; undo and a
    // change made elsewhere show at once; another feed shows its own entries.
    void fundingAndTextEntryTables_data()
    {
        QTest::addColumn<bool>("funding");
        QTest::newRow("funding") << true;
        QTest::newRow("text entries") << false;
    }

    void fundingAndTextEntryTables()
    {
        QFETCH(bool, funding);
        QWidget window;
        NVLPodcastIndexTableViewController* pane = nullptr;
        if (funding) {
            pane = new NVLFeedPodcastIndexFundingViewController(&window);
        } else {
            pane = new NVLFeedPodcastTextEntryViewController(&window);
        }
        QAbstractItemModelTester tester(pane->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        pane->setFeed(m_first);
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto count = [this, funding] {
            return funding ? m_first->podcastIndexFunding().size() : m_first->podcastIndexTextEntries().size();
        };
        NVLTableView* table = pane->tableView();
        const int rowHeight = table->verticalHeader()->defaultSectionSize();
        const int empty = pane->tableViewHeight();
        QCOMPARE(table->height(), empty);
        QCOMPARE(pane->model()->rowCount(), 0);

        pane->addButton()->click();
        QCOMPARE(count(), qsizetype(1));
        QCOMPARE(pane->model()->rowCount(), 1);
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(table->currentIndex(), pane->model()->index(0, 0));
        // The editor of the first column has the keyboard focus.
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QCOMPARE(QApplication::focusWidget()->parentWidget(), table->viewport());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Tip Jar"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const QString firstKey = funding ? QStringLiteral("name") : QStringLiteral("purpose");
        // The delegate commits on the next turn of the event loop.
        QTRY_COMPARE(pane->model()->objectAt(0)->value(firstKey).toString(), QStringLiteral("Tip Jar"));
        pane->addButton()->click();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(count(), qsizetype(2));
        const int two = pane->tableViewHeight();
        QCOMPARE(table->height(), two);
        QVERIFY(two > empty);

        // Two selected rows and Delete: both go, from the feed and from the store.
        table->setFocus();
        table->selectAll();
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(count(), qsizetype(0));
        QCOMPARE(table->height(), empty);
        QVERIFY(!pane->canRemove());
        // Undo brings them back into the table at once.
        m_undoManager->undo();
        QCOMPARE(count(), qsizetype(2));
        QCOMPARE(pane->model()->rowCount(), 2);
        QCOMPARE(table->height(), two);
        QCOMPARE(two - rowHeight, pane->tableViewHeight() - rowHeight);

        // A change made elsewhere shows too; another feed shows its own (empty) list.
        if (funding) {
            auto* entry = m_context->insertNewObject<NVLPodcastIndexFunding>(NVLPodcastIndexFunding::entityName());
            entry->setUrl(QUrl(QStringLiteral("https://example.com/support")));
            m_first->addPodcastIndexFundingObject(entry);
        } else {
            auto* entry =
                m_context->insertNewObject<NVLPodcastIndexFeedTextEntry>(NVLPodcastIndexFeedTextEntry::entityName());
            entry->setPurpose(QStringLiteral("verify"));
            m_first->addPodcastIndexTextEntriesObject(entry);
        }
        QCOMPARE(pane->model()->rowCount(), 3);
        pane->setFeed(m_second);
        QCOMPARE(pane->model()->rowCount(), 0);
        QCOMPARE(table->height(), empty);
        pane->setFeed(m_first);
        QCOMPARE(pane->model()->rowCount(), 3);
    }

    // An entry's validation message shows as its cell's error button, whose popover shows it.
    void errorCellsShowTheEntrysMessage()
    {
        auto* named = m_context->insertNewObject<NVLPodcastIndexFunding>(NVLPodcastIndexFunding::entityName());
        named->setName(QStringLiteral("Patrons"));
        named->setUrl(QUrl(QStringLiteral("https://example.com/patrons")));
        m_first->addPodcastIndexFundingObject(named);
        auto* nameless = m_context->insertNewObject<NVLPodcastIndexFunding>(NVLPodcastIndexFunding::entityName());
        nameless->setUrl(QUrl(QStringLiteral("https://example.com/tip")));
        m_first->addPodcastIndexFundingObject(nameless);
        auto* text =
            m_context->insertNewObject<NVLPodcastIndexFeedTextEntry>(NVLPodcastIndexFeedTextEntry::entityName());
        text->setPurpose(QStringLiteral("note"));
        text->setTxt(QString(NVLPodcastIndexTextEntry::MaximumTextLength + 1, QLatin1Char('x')));
        m_first->addPodcastIndexTextEntriesObject(text);

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* fundingPane = new NVLFeedPodcastIndexFundingViewController;
        auto* textPane = new NVLFeedPodcastTextEntryViewController;
        layout->addWidget(fundingPane);
        layout->addWidget(textPane);
        fundingPane->setFeed(m_first);
        textPane->setFeed(m_first);
        window.resize(700, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QModelIndex namelessName = fundingPane->model()->index(1, 0);
        QVERIFY(fundingPane->errorButtonRect(namelessName).isEmpty());
        // Validation of the feed marks the cells at once.
        QVERIFY(!m_first->validate());
        QVERIFY(!fundingPane->errorButtonRect(namelessName).isEmpty());
        QVERIFY(fundingPane->errorButtonRect(fundingPane->model()->index(0, 0)).isEmpty());
        QVERIFY(fundingPane->errorButtonRect(fundingPane->model()->index(1, 1)).isEmpty());
        const QModelIndex longText = textPane->model()->index(0, 1);
        QVERIFY(!textPane->errorButtonRect(longText).isEmpty());
        QVERIFY(textPane->errorButtonRect(textPane->model()->index(0, 0)).isEmpty());

        // A click on the button opens the shared popover with the entry's message.
        const QRect button = fundingPane->errorButtonRect(namelessName);
        QTest::mouseClick(fundingPane->tableView()->viewport(), Qt::LeftButton, {}, button.center());
        NVLItemEditorErrorPopoverController* popover = fundingPane->errorPopoverController();
        QTRY_VERIFY(popover->isVisible());
        QCOMPARE(popover->title(), nameless->errors().value(QStringLiteral("name")).toString());
        QVERIFY(!popover->title().isEmpty());
        // The click opened no editor.
        const QList<QLineEdit*> editors = fundingPane->tableView()->viewport()->findChildren<QLineEdit*>();
        QVERIFY(std::none_of(editors.cbegin(), editors.cend(), [](QLineEdit* editor) { return editor->isVisible(); }));
        popover->hide();
        QTest::mouseClick(textPane->tableView()->viewport(), Qt::LeftButton, {},
                          textPane->errorButtonRect(longText).center());
        QTRY_VERIFY(textPane->errorPopoverController()->isVisible());
        QCOMPARE(textPane->errorPopoverController()->title(), text->errors().value(QStringLiteral("txt")).toString());

        // Mended and validated again, the button goes.
        nameless->setName(QStringLiteral("Tips"));
        m_first->validate();
        QVERIFY(fundingPane->errorButtonRect(namelessName).isEmpty());
    }

    // The GUID shows equally wide digits, with the fixed-pitch font when the font's are not.
    void guidDigitsAreEquallyWide()
    {
        NVLFeedPodcastIndexAttributesViewController pane;
        pane.setFeed(m_first);
        QVERIFY(NewPodcastFeedRules::hasEqualWidthDigits(pane.guidField()->font()));
        m_first->podcastIndexAttributes()->setGuid(QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
        QCOMPARE(pane.guidField()->text(), QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
        pane.lockedSwitch()->click();
        QVERIFY(m_first->podcastIndexAttributes()->locked());
        // A font whose digits differ in width is replaced.
        QFont proportional(QStringLiteral("DejaVu Serif"));
        const QFont equal = NewPodcastFeedRules::fontWithEqualWidthDigits(proportional);
        QVERIFY(NewPodcastFeedRules::hasEqualWidthDigits(equal));
    }

    // The GUID field's placeholder is the GUID the feed gets from its published address, and follows
    // that address; nothing while the feed has none.
    void guidPlaceholderFollowsTheFeedsAddress()
    {
        NVLFeedPodcastIndexAttributesViewController pane;
        pane.setFeed(m_first);
        pane.show();
        QCOMPARE(pane.guidField()->placeholderText(), QString());
        NVLServer* server = m_first->publishingSettings()->server();
        QVERIFY(server);
        server->setWebAddress(QUrl(QStringLiteral("https://mp3s.nashownotes.com/")));
        m_first->publishingSettings()->setServerFilename(QStringLiteral("pc20rss.xml"));
        m_context->processPendingChanges();
        QTRY_COMPARE(pane.guidField()->placeholderText(), QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
        QCOMPARE(pane.guidField()->text(), QString());
        m_first->publishingSettings()->setServerFilename(QStringLiteral("other.xml"));
        m_context->processPendingChanges();
        QTRY_VERIFY(pane.guidField()->placeholderText() != QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
        pane.setFeed(m_second);
        QCOMPARE(pane.guidField()->placeholderText(), QString());
    }

    // The content sheet shows the groups while the feed uses their extensions; the funding and
    // text-entry sections only when the channel asks for them.
    void contentSheetShowsTheGroups()
    {
        auto* standard = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        standard->channel()->setTitle(QStringLiteral("Plain"));
        QWidget window;
        NVLFeedController* tab = showFeedTab(window, m_first);
        QVERIFY(tab->podcastIndexSectionHeader()->isVisibleTo(tab));
        QVERIFY(tab->spotifySectionHeader()->isVisibleTo(tab));
        QVERIFY(tab->podcastIndexAttributesSectionView()->view()->isVisibleTo(tab));
        QVERIFY(tab->spotifySectionView()->view()->isVisibleTo(tab));
        QVERIFY(!tab->podcastIndexFundingSectionView()->view()->isVisibleTo(tab));
        QVERIFY(!tab->podcastIndexTextEntriesSectionView()->view()->isVisibleTo(tab));
        tab->showPodcastIndexFunding();
        QVERIFY(m_first->channel()->viewSettings()->showPodcastIndexFunding());
        QVERIFY(tab->podcastIndexFundingSectionView()->view()->isVisibleTo(tab));
        QCOMPARE(tab->podcastIndexFundingPane()->feed(), m_first);
        tab->setSelectedFeed(standard);
        QVERIFY(!tab->podcastIndexSectionHeader()->isVisibleTo(tab));
        QVERIFY(!tab->spotifySectionHeader()->isVisibleTo(tab));
        QVERIFY(!tab->podcastIndexFundingSectionView()->view()->isVisibleTo(tab));
        QVERIFY(!tab->spotifySectionView()->view()->isVisibleTo(tab));
        tab->setSelectedFeed(m_first);
        QVERIFY(tab->podcastIndexFundingSectionView()->view()->isVisibleTo(tab));
        m_first->settings()->setUseSpotifyExtension(false);
        QVERIFY(!tab->spotifySectionHeader()->isVisibleTo(tab));
    }
};

QTEST_MAIN(PodcastPanesTest)
#include "tst_podcastpanes.moc"
