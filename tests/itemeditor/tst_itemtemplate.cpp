/*
 * Drives the sheet that edits a feed's defaults for new items, and compares what its rows show
 * with two copies of the feed: the sheet's own, reached through sheet->feed(), and the library's
 * m_feed in m_context. Edits go into the sheet's copy in its own context and reach m_feed only
 * when saveChanges() succeeds; cancelling drops them. The library is prepared first, and
 * openSheet() then builds and shows the sheet with a save callback and a completion handler. These
 * two record what happened in m_saves and m_result, which the tests read afterwards. In the other
 * direction, a saved change in m_context can also alter a sheet that is already open.
 */
#include "ItemWindowTestBase.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorRichTextView.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "itemeditor/NVLItemEditTemplateController.h"
#include "itemeditor/NVLItemTemplateCustomFields.h"
#include "itemeditor/NVLItemTemplateRows.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastItemDefaultValues.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemDefaultValues.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWordPressItemDefaultValues.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PersistentStore.h"
#include "widgets/NVLTokenField.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>

// The item template sheet over a stored library: its sections, Save and Cancel, a failing save, a
// Markdown default description and a new item taking the defaults.
class TestItemTemplate final : public QObject, protected ItemWindowTestBase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpTestCase(); }
    void init() { setUpLibrary(); }
    void cleanup()
    {
        // The sheet goes first: it was built on m_feed, and its save callback uses m_context, both
        // of which tearDownLibrary() takes away.
        m_sheet.reset();
        tearDownLibrary();
    }

    void sectionsFollowTheFeedsExtensions();
    void cancelLeavesTheTemplateAsItWas();
    void saveWithoutChangesEndsWithOneWithoutASave();
    void failingSaveKeepsTheSheetOpen();
    void markdownDefaultDescriptionIsStoredAsHTML();
    void richTextDefaultDescriptionIsStoredAsExportedHTML();
    void wordPressSectionWhilePostingToWordPress();
    void appcastRowsFollowTheGeneration();
    void appcastDefaultsWithoutUndo();
    void wheelOverAPopUpScrollsTheSheet();
    void newItemTakesTheDefaults();

private:
    NVLItemEditTemplateController* openSheet();
    // Replaces a field's text as a user would. The signal is sent by hand because QLineEdit emits
    // editingFinished only on Return or when it loses the focus, and typing alone causes neither.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        // With everything selected, the first key typed overwrites the old text instead of adding
        // to it.
        field->selectAll();
        QTest::keyClicks(field, text);
        Q_EMIT field->editingFinished();
    }

    // Owns the sheet; the plain pointers that the tests hold come from here and end with it.
    std::unique_ptr<NVLItemEditTemplateController> m_sheet;
    // Counts calls of the save callback, failed ones included.
    int m_saves = 0;
    // Stays -1 until the sheet ends, then holds 0 after cancelling or 1 after saving, so -1 after
    // saveChanges() means that the sheet is still open.
    int m_result = -1;
};

// Resets both records, then shows a new sheet and returns a pointer that m_sheet still owns. Null
// means that the window never appeared; the callers check for it themselves, because QVERIFY can't
// be used in a function that returns a value.
NVLItemEditTemplateController* TestItemTemplate::openSheet()
{
    m_saves = 0;
    m_result = -1;
    m_sheet = std::make_unique<NVLItemEditTemplateController>(
        m_feed,
        [this] {
            // Counted before saving, so that an attempt that fails is counted too.
            ++m_saves;
            return m_context->save();
        },
        editorServices());
    // Shown without a parent window. The call returns at once, and the handler stores the result
    // when the sheet ends later.
    m_sheet->showSheetOnWindow(nullptr, [this](int result) { m_result = result; });
    if (!QTest::qWaitForWindowExposed(m_sheet.get())) {
        return nullptr;
    }
    return m_sheet.get();
}

void TestItemTemplate::sectionsFollowTheFeedsExtensions()
{
    // Collects the titles of the visible sections in the order in which the sheet lists them, so
    // the comparisons check order as well as presence.
    const auto titles = [](const NVLItemEditTemplateController* sheet) {
        QStringList shown;
        for (const NVLItemTemplateHeaderViewController* header : sheet->visibleSections()) {
            shown.append(header->title());
        }
        return shown;
    };
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    QCOMPARE(titles(sheet), QStringList{QStringLiteral("Standard RSS")});
    // Closes the first sheet before the feed changes, so the second result comes from a sheet
    // built with all extensions on.
    m_sheet.reset();

    NVLFeedSettings* settings = m_feed->settings();
    settings->setUseDublinCoreExtension(true);
    settings->setUsePodcastsExtension(true);
    settings->setUseMediaExtension(true);
    settings->setUseSparkleExtension(true);
    settings->setUsePodcastIndexExtension(true);
    auto* weblog = m_context->insertNewObject<NVLWeblog>(NVLWeblog::entityName());
    weblog->setSoftware(NVLWeblog::WordPressSoftware);
    m_feed->publishingSettings()->setWeblog(weblog);
    m_feed->publishingSettings()->setPostToWeblog(true);
    // Has to follow the switches above, as it brings the feed in line with the extensions that are
    // on at that moment.
    m_feed->updateForFeedExtensions();
    QVERIFY(m_context->save());
    sheet = openSheet();
    QVERIFY(sheet);
    // The order is the sheet's own and not that of switching on: Podcast Index was enabled before
    // the weblog was set up, yet comes after WordPress.
    QCOMPARE(titles(sheet),
             (QStringList{QStringLiteral("Standard RSS"), QStringLiteral("Dublin Core"),
                          QStringLiteral("Apple Podcasts"), QStringLiteral("Media RSS"), QStringLiteral("Sparkle"),
                          QStringLiteral("WordPress"), QStringLiteral("Podcast Index")}));
    QVERIFY(sheet->field(QStringLiteral("Episode Author:"))->isVisible());
    QVERIFY(sheet->field(QStringLiteral("Phased Rollout Interval:"))->isVisible());
}

void TestItemTemplate::cancelLeavesTheTemplateAsItWas()
{
    m_feed->itemViewSettings()->setTitle(true);
    m_feed->itemDefaultValues()->setAuthor(QStringLiteral("Harriet"));
    QVERIFY(m_context->save());
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    NVLItemTemplateFieldViewController* title = sheet->field(QStringLiteral("Title:"));
    QVERIFY(title->checkBox()->isChecked());
    // Unticks the box, so that both a view setting and a default value are pending when Escape is
    // pressed.
    title->checkBox()->click();
    type(sheet->field(QStringLiteral("Author:"))->valueField(), QStringLiteral("Harbour Master"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCOMPARE(m_result, 0);
    // Neither context may be left with changes: the sheet's must have dropped the edits, and the
    // library's must never have received them.
    QVERIFY(!sheet->managedObjectContext()->hasChanges());
    QVERIFY(!m_context->hasChanges());
    QVERIFY(m_feed->itemViewSettings()->title());
    QCOMPARE(m_feed->itemDefaultValues()->author(), QStringLiteral("Harriet"));
    QCOMPARE(m_saves, 0);
    // Opened again, the sheet shows the old state.
    sheet->showSheetOnWindow(nullptr, [this](int result) { m_result = result; });
    QVERIFY(sheet->field(QStringLiteral("Title:"))->checkBox()->isChecked());
    QCOMPARE(sheet->field(QStringLiteral("Author:"))->valueField()->text(), QStringLiteral("Harriet"));
}

// Saving with nothing changed still counts as success: the sheet closes with 1, but the callback
// isn't called.
void TestItemTemplate::saveWithoutChangesEndsWithOneWithoutASave()
{
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    sheet->saveChanges();
    QCOMPARE(m_result, 1);
    QCOMPARE(m_saves, 0);
    QVERIFY(!sheet->isVisible());
}

// A refused save must not end the sheet: it stays open with an error message and the typed text,
// and the completion handler isn't called.
void TestItemTemplate::failingSaveKeepsTheSheetOpen()
{
    // The same library, opened read-only.
    const QString path = m_store->path();
    // Path, object ID and model are copied out before the store is closed, since they are all that
    // is needed to find the same feed again.
    const nvl::ManagedObjectID feedID = m_feed->objectID();
    const std::shared_ptr<const nvl::ManagedObjectModel> model = m_store->model();
    // The context is released before the store it works on.
    m_context.reset();
    m_store.reset();
    nvl::PersistentStore::Options options;
    options.readOnly = true;
    auto readOnly = nvl::PersistentStore::open(path, model, options);
    QVERIFY(readOnly);
    m_store = *readOnly;
    m_context = LibraryTestFixture::newMainContext(m_store);
    // The old m_feed went with the old context, so the pointer has to be fetched anew from the
    // read-only one before a sheet is built on it.
    m_feed = static_cast<NVLFeed*>(m_context->existingObjectWithID(feedID).value());

    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    // A real change is needed here: without one, saveChanges() would end with 1 and never try to
    // save.
    type(sheet->field(QStringLiteral("Author:"))->valueField(), QStringLiteral("harriet@harbour.example (Harriet)"));
    sheet->saveChanges();
    QCOMPARE(m_saves, 1);
    QCOMPARE(m_result, -1);
    QVERIFY(sheet->isVisible());
    QVERIFY(sheet->errorLabel()->isVisible());
    QVERIFY(!sheet->errorLabel()->text().isEmpty());
    QCOMPARE(sheet->field(QStringLiteral("Author:"))->valueField()->text(),
             QStringLiteral("harriet@harbour.example (Harriet)"));
}

// In editing mode 2 the sheet has the plain source editor, and the text typed there as Markdown is
// stored as HTML. The first line, for example, is stored as an h1 heading reading Show notes.
void TestItemTemplate::markdownDefaultDescriptionIsStoredAsHTML()
{
    m_feed->settings()->setItemEditingMode(2);
    QVERIFY(m_context->save());
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    auto* editor = sheet->findChild<NVLEditorHTMLTextView*>();
    QVERIFY(editor);
    const QString markdown = QStringLiteral("# Show notes\n\nWith *emphasis* and a [link](https://example.com).\n");
    editor->setFocus();
    editor->insertPlainText(markdown);
    sheet->saveChanges();
    QCOMPARE(m_result, 1);
    // The cmark program supplies the expected HTML, so it has to be installed where the test runs;
    // if it can't be started, waitForFinished() returns false and the test fails.
    QProcess cmark;
    cmark.start(QStringLiteral("cmark"), {});
    cmark.write(markdown.toUtf8());
    // cmark reads its input to the end before it finishes, so the channel must be closed or the
    // wait below would run out.
    cmark.closeWriteChannel();
    QVERIFY(cmark.waitForFinished());
    // Both sides are trimmed, so a line break at the end of either makes no difference.
    QCOMPARE(m_feed->itemDefaultValues()->descriptionText().trimmed(),
             QString::fromUtf8(cmark.readAllStandardOutput()).trimmed());
}

void TestItemTemplate::richTextDefaultDescriptionIsStoredAsExportedHTML()
{
    m_feed->settings()->setItemEditingMode(2);
    m_feed->itemDefaultValues()->setDescriptionText(QStringLiteral("<p>Low <b>tide</b></p>"));
    QVERIFY(m_context->save());
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->findChild<NVLEditorHTMLTextView*>());
    QVERIFY(!sheet->findChild<NVLEditorRichTextView*>());
    sheet->cancelOperation();

    // The editing mode changed meanwhile: the sheet shown again has the rich editor.
    m_feed->settings()->setItemEditingMode(3);
    QVERIFY(m_context->save());
    // The same sheet object is shown again, and it must replace its editor: the source view is
    // expected to be gone and a rich one to hold the stored text.
    sheet->showSheetOnWindow(nullptr, [this](int result) { m_result = result; });
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QVERIFY(!sheet->findChild<NVLEditorHTMLTextView*>());
    auto* rich = sheet->findChild<NVLEditorRichTextView*>();
    QVERIFY(rich);
    QCOMPARE(rich->toPlainText(), QStringLiteral("Low tide"));
    const NVLHTMLTagStyle* paragraph = NVLHTMLTagStyleManager::sharedManager().defaultStyle();
    QVERIFY(paragraph);
    QCOMPARE(rich->document()->defaultFont(), paragraph->font());
    // Index 1 lies inside the first word, so this checks the style of the loaded paragraph and not
    // only the document's default font.
    QCOMPARE(HTMLTagStyle::styleAtIndex(*rich->document(), 1, NVLHTMLTagStyleManager::sharedManager()), paragraph);

    rich->setFocus();
    // Moves behind the existing text, so that typing extends it to Low tide at dawn.
    rich->moveCursor(QTextCursor::End);
    QTest::keyClicks(rich, QStringLiteral(" at dawn"));
    // Exported before saving, while the editor still holds the text; the stored default must equal
    // this string exactly.
    const QString exported = rich->HTMLString().value();
    QVERIFY(exported.contains(QStringLiteral("at dawn")));
    sheet->saveChanges();
    QCOMPARE(m_result, 1);
    QCOMPARE(m_feed->itemDefaultValues()->descriptionText(), exported);

    // Emptied, the default is none rather than an empty text.
    sheet->showSheetOnWindow(nullptr, [this](int result) { m_result = result; });
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // Looked up again, since showing the sheet anew may have replaced the editor and left the
    // earlier pointer dangling.
    rich = sheet->findChild<NVLEditorRichTextView*>();
    rich->setFocus();
    rich->selectAll();
    QTest::keyClick(rich, Qt::Key_Delete);
    sheet->saveChanges();
    QVERIFY(m_feed->itemDefaultValues()->descriptionText().isEmpty());
}

void TestItemTemplate::wordPressSectionWhilePostingToWordPress()
{
    // True only if the section is listed and its header is really visible; a section that is not
    // listed counts as hidden.
    const auto shows = [](const NVLItemEditTemplateController* sheet) {
        for (const NVLItemTemplateHeaderViewController* header : sheet->visibleSections()) {
            if (header->title() == QStringLiteral("WordPress")) {
                return header->isVisible();
            }
        }
        return false;
    };
    // Three things decide whether the section shows: a weblog is set, the feed posts to it, and
    // its software is WordPress. The test begins with posting off, switches it on, and finally
    // changes the software.
    auto* weblog = m_context->insertNewObject<NVLWeblog>(NVLWeblog::entityName());
    weblog->setSoftware(NVLWeblog::WordPressSoftware);
    weblog->setTagList({u"Tides"_qs, u"Tidal Pools"_qs, u"Harbour"_qs});
    m_feed->publishingSettings()->setWeblog(weblog);
    m_feed->itemDefaultValues()->wordPressAttributes()->setTagList({u"Harbour"_qs});
    QVERIFY(m_context->save());
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    // A weblog the feed does not post to shows no section.
    QVERIFY(!shows(sheet));
    // The row can be found while its section is hidden, so the same pointer serves to check that
    // it appears later.
    NVLItemTemplateFieldViewController* tagsRow = sheet->field(QStringLiteral("Tags:"));
    QVERIFY(tagsRow && !tagsRow->isVisible());

    // Posting is switched on in the library while the sheet is open: the section appears.
    m_feed->publishingSettings()->setPostToWeblog(true);
    QVERIFY(m_context->save());
    // The change is saved in the library's context and reaches the open sheet's copy through
    // events, hence the wait.
    QTRY_VERIFY(shows(sheet));
    QVERIFY(tagsRow->isVisible());

    auto* tags = qobject_cast<NVLItemTemplateWordPressTagsViewController*>(tagsRow->customControl());
    QVERIFY(tags);
    NVLTokenField* field = tags->tokenField();
    QCOMPARE(field->tokens(), QStringList{u"Harbour"_qs});
    // Completed from the weblog's tags like the item's row: the present token is not offered.
    field->lineEdit()->setFocus();
    // The completions keep the letters as typed and take the rest from the tag: ti turns Tidal
    // Pools into tidal Pools and Tides into tides.
    QCOMPARE(typedCompletions(field, QStringLiteral("ti")), (QStringList{u"tidal Pools"_qs, u"tides"_qs}));
    // Closes the list and clears the typed letters, so that the next token starts from an empty
    // field.
    field->completer()->popup()->hide();
    field->lineEdit()->clear();
    // The spaces around the text are dropped but the one inside stays: a space does not end a
    // token, and the result is the single tag high water.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("  high water "));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    // Written into the sheet's copy of the defaults at once, without an undo step.
    NVLWordPressItemDefaultValues* sheetTags = sheet->feed()->itemDefaultValues()->wordPressAttributes();
    QCOMPARE(sheetTags->tagList(), (QStringList{u"Harbour"_qs, u"high water"_qs}));
    QVERIFY(!sheet->managedObjectContext()->undoManager());
    sheet->saveChanges();
    QCOMPARE(m_result, 1);
    QCOMPARE(m_feed->itemDefaultValues()->wordPressAttributes()->tagList(),
             (QStringList{u"Harbour"_qs, u"high water"_qs}));

    // Another weblog software hides the section again.
    sheet->showSheetOnWindow(nullptr, [this](int result) { m_result = result; });
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    weblog->setSoftware(NVLWeblog::MovableTypeSoftware);
    QVERIFY(m_context->save());
    QTRY_VERIFY(!shows(sheet));
    QVERIFY(!sheet->field(QStringLiteral("Tags:"))->isVisible());
}

// Which rows show depends on the framework version. At 1 the five later rows are hidden; at 2 four
// of them appear; at 3 the last one joins them; at 0 the EdDSA row goes while the DSA row stays.
void TestItemTemplate::appcastRowsFollowTheGeneration()
{
    m_feed->settings()->setUseSparkleExtension(true);
    m_feed->updateForFeedExtensions();
    m_feed->settings()->sparkleSettings()->setFrameworkVersion(1);
    QVERIFY(m_context->save());
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    const QStringList laterRows{u"Minimum Autoupdate Version:"_qs, u"Ignore Skipped Updates Below Version:"_qs,
                                u"Informational Update:"_qs, u"Channel:"_qs, u"Version History:"_qs};
    // Asks for visibility relative to the sheet, which depends on whether the row or a parent
    // below the sheet is hidden, not on whether the sheet itself is on screen.
    const auto shown = [sheet](const QString& title) {
        NVLItemTemplateFieldViewController* row = sheet->field(title);
        return row && row->isVisibleTo(sheet);
    };
    for (const QString& title : laterRows) {
        QVERIFY2(!shown(title), qPrintable(title));
    }
    QVERIFY(shown(u"EdDSA Signature:"_qs));
    QVERIFY(shown(u"Phased Rollout Interval:"_qs));

    // Generation 2: all but the one of generation 3; the informational type below a version is
    // not offered.
    NVLSparkleFeedSettings* sparkle = sheet->feed()->settings()->sparkleSettings();
    sparkle->setFrameworkVersion(2);
    for (const QString& title : laterRows) {
        // Expects false for the one title named here and true for the other four.
        QCOMPARE(shown(title), title != u"Ignore Skipped Updates Below Version:"_qs);
    }
    auto* informational = qobject_cast<NVLItemTemplateSparkleInformationalUpdateViewController*>(
        sheet->field(u"Informational Update:"_qs)->customControl());
    QVERIFY(informational);
    QVERIFY(informational->offersType(2));
    QVERIFY(!informational->offersType(3));
    // Raised, the type appears without opening the sheet again.
    sparkle->setFrameworkVersion(3);
    QVERIFY(informational->offersType(3));
    QVERIFY(shown(u"Ignore Skipped Updates Below Version:"_qs));
    // Generation 0 makes no EdDSA signatures.
    sparkle->setFrameworkVersion(0);
    QVERIFY(!shown(u"EdDSA Signature:"_qs));
    QVERIFY(shown(u"DSA Signature:"_qs));
    sheet->cancelOperation();
    QCOMPARE(m_feed->settings()->sparkleSettings()->frameworkVersion(), 1);
}

void TestItemTemplate::appcastDefaultsWithoutUndo()
{
    m_feed->settings()->setUseSparkleExtension(true);
    m_feed->updateForFeedExtensions();
    m_feed->settings()->sparkleSettings()->setFrameworkVersion(3);
    // Stores a type that is not among the pop-up's three choices, to see that merely showing the
    // sheet does not overwrite it.
    m_feed->itemDefaultValues()->sparkleAttributes()->setInstallationType(QStringLiteral("interactive-package"));
    QVERIFY(m_context->save());
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    NVLSparkleItemDefaultValues* defaults = sheet->feed()->itemDefaultValues()->sparkleAttributes();

    // A stored type no choice stands for shows the first choice and stays.
    auto* installation = qobject_cast<QComboBox*>(sheet->field(u"Installation Type:"_qs)->customControl());
    QVERIFY(installation);
    QCOMPARE(installation->currentIndex(), 0);
    QCOMPARE(installation->count(), 3);
    QCOMPARE(installation->itemData(2).toString(), QStringLiteral("package"));
    QCOMPARE(defaults->installationType(), QStringLiteral("interactive-package"));

    auto* informational = qobject_cast<NVLItemTemplateSparkleInformationalUpdateViewController*>(
        sheet->field(u"Informational Update:"_qs)->customControl());
    QVERIFY(!informational->versionsField()->isVisible());
    informational->typePopUp()->setFocus();
    informational->typePopUp()->setCurrentIndex(2);
    // A combo box emits activated only when the user chooses an entry, so setCurrentIndex() alone
    // would not tell the row that anything was picked.
    Q_EMIT informational->typePopUp()->activated(2);
    QCOMPARE(defaults->informationalUpdate(), 2);
    QVERIFY(informational->versionsField()->isVisible());
    // Choosing a type moves the focus to the field that belongs to it, so the user can go on
    // typing; the same is checked for type 3 below.
    QCOMPARE(QApplication::focusWidget(), informational->versionsField()->lineEdit());
    QTest::keyClicks(informational->versionsField()->lineEdit(), QStringLiteral("1.2"));
    QTest::keyClick(informational->versionsField()->lineEdit(), Qt::Key_Return);
    // No Return follows, so 1.3 is still unfinished text and only 1.2 has been written to the
    // defaults.
    QTest::keyClicks(informational->versionsField()->lineEdit(), QStringLiteral("1.3"));
    QCOMPARE(defaults->informationalUpdateVersions(), QStringLiteral("1.2"));
    Q_EMIT informational->typePopUp()->activated(3);
    QVERIFY(!informational->versionsField()->isVisible());
    QVERIFY(informational->belowVersionField()->isVisible());
    QCOMPARE(QApplication::focusWidget(), informational->belowVersionField());
    type(informational->belowVersionField(), QStringLiteral("2.0"));

    auto* rollout = qobject_cast<NVLItemTemplateSparklePhasedRolloutIntervalViewController*>(
        sheet->field(u"Phased Rollout Interval:"_qs)->customControl());
    QVERIFY(rollout);
    // Setting the spin box is enough; the value is in the sheet's defaults straight away.
    rollout->intervalField()->setValue(86400);
    QCOMPARE(defaults->phasedRolloutInterval(), 86400);
    QVERIFY(!sheet->managedObjectContext()->undoManager());
    // Edits in the sheet must not become undo steps of the library either: it has no undo manager,
    // or one with nothing to undo.
    QVERIFY(m_context->undoManager() == nullptr || !m_context->undoManager()->canUndo());

    // The token still being typed goes in with the save.
    Q_EMIT informational->typePopUp()->activated(2);
    sheet->saveChanges();
    QCOMPARE(m_result, 1);
    NVLSparkleItemDefaultValues* stored = m_feed->itemDefaultValues()->sparkleAttributes();
    QCOMPARE(stored->informationalUpdate(), 2);
    // The versions and the below-version value are both kept, although only one of their fields is
    // visible at a time: going from type 2 to 3 and back loses neither.
    QCOMPARE(stored->informationalUpdateVersions(), QStringLiteral("1.2,1.3"));
    QCOMPARE(stored->informationalUpdateBelowVersion(), QStringLiteral("2.0"));
    QCOMPARE(stored->phasedRolloutInterval(), 86400);
}

void TestItemTemplate::wheelOverAPopUpScrollsTheSheet()
{
    m_feed->settings()->setUsePodcastsExtension(true);
    m_feed->updateForFeedExtensions();
    QVERIFY(m_context->save());
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    // Made low enough that the rows do not fit, since without a scroll range the wheel could not
    // move anything.
    sheet->resize(sheet->width(), 400);
    auto* advisory = qobject_cast<QComboBox*>(sheet->field(u"Episode Advisory:"_qs)->customControl());
    QVERIFY(advisory);
    auto* scroll = sheet->findChild<QScrollArea*>();
    // Brings the pop-up into view first; the position read afterwards is the one that the wheel
    // must move beyond.
    scroll->ensureWidgetVisible(advisory);
    QCoreApplication::processEvents();
    const int scrolled = scroll->verticalScrollBar()->value();
    // Sends one wheel step to the pop-up itself, where -120 is one notch downwards. QApplication
    // passes a wheel event on to the parent when the widget ignores it, and that is how the scroll
    // area gets to see it.
    const auto turn = [advisory](int delta) {
        const QPointF inside(advisory->rect().center());
        QWheelEvent wheel(inside, advisory->mapToGlobal(inside), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(advisory, &wheel);
    };
    // Turned over the unfocused pop-up, the wheel scrolls the sheet and leaves the advisory.
    turn(-120);
    QCOMPARE(advisory->currentIndex(), 0);
    QVERIFY(scroll->verticalScrollBar()->value() > scrolled);
    QVERIFY(sheet->feed()->itemDefaultValues()->podcastAttributes()->advisory().isEmpty());
    // With the focus the pop-up takes it.
    advisory->setFocus();
    QVERIFY(advisory->hasFocus());
    // The same step as before now moves the choice from entry 0 to entry 1, so only the focus
    // makes the difference.
    turn(-120);
    QCOMPARE(advisory->currentIndex(), 1);
}

// Follows a default through its whole way: typed in the sheet, saved to the feed, and copied into
// an item created afterwards, both for a standard field and for one of the podcast extension.
void TestItemTemplate::newItemTakesTheDefaults()
{
    m_feed->settings()->setUsePodcastsExtension(true);
    QVERIFY(m_context->save());
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    type(sheet->field(QStringLiteral("Episode Author:"))->valueField(), QStringLiteral("Harbour Master"));
    type(sheet->field(QStringLiteral("Title:"))->valueField(), QStringLiteral("New tide"));
    sheet->saveChanges();
    QCOMPARE(m_result, 1);
    // Both edits go out with a single save, not one for each field.
    QCOMPARE(m_saves, 1);
    QCOMPARE(m_feed->itemDefaultValues()->podcastAttributes()->author(), QStringLiteral("Harbour Master"));
    // Created from the library's feed after the sheet has ended, so the values can only come from
    // the saved defaults.
    NVLFeedItem* item = m_feed->addNewItemAsDraft(true);
    QCOMPARE(item->title(), QStringLiteral("New tide"));
    QVERIFY(item->podcastAttributes());
    QCOMPARE(item->podcastAttributes()->author(), QStringLiteral("Harbour Master"));
}

QTEST_MAIN(TestItemTemplate)
#include "tst_itemtemplate.moc"
