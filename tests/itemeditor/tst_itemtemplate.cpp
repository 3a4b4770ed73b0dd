#include "ItemWindowTestBase.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "itemeditor/NVLItemEditTemplateController.h"
#include "itemeditor/NVLItemTemplateRows.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastItemDefaultValues.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/store/PersistentStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>

// The item template sheet over a stored library: its sections, Save and Cancel, a failing save, a
// Markdown default description and a new item taking the defaults.
class TestItemTemplate final : public QObject, protected ItemWindowTestBase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpTestCase(); }
    void init() { setUpLibrary(); }
    void cleanup()
    {
        m_sheet.reset();
        tearDownLibrary();
    }

    void sectionsFollowTheFeedsExtensions();
    void cancelLeavesTheTemplateAsItWas();
    void saveWithoutChangesEndsWithOneWithoutASave();
    void failingSaveKeepsTheSheetOpen();
    void markdownDefaultDescriptionIsStoredAsHTML();
    void newItemTakesTheDefaults();

private:
    NVLItemEditTemplateController* openSheet();
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        Q_EMIT field->editingFinished();
    }

    std::unique_ptr<NVLItemEditTemplateController> m_sheet;
    int m_saves = 0;
    int m_result = -1;
};

NVLItemEditTemplateController* TestItemTemplate::openSheet()
{
    m_saves = 0;
    m_result = -1;
    m_sheet = std::make_unique<NVLItemEditTemplateController>(m_feed, [this] {
        ++m_saves;
        return m_context->save();
    });
    m_sheet->showSheetOnWindow(nullptr, [this](int result) { m_result = result; });
    if (!QTest::qWaitForWindowExposed(m_sheet.get())) {
        return nullptr;
    }
    return m_sheet.get();
}

void TestItemTemplate::sectionsFollowTheFeedsExtensions()
{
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
    m_sheet.reset();

    NVLFeedSettings* settings = m_feed->settings();
    settings->setUseDublinCoreExtension(true);
    settings->setUsePodcastsExtension(true);
    settings->setUseMediaExtension(true);
    settings->setUseSparkleExtension(true);
    settings->setUsePodcastIndexExtension(true);
    QVERIFY(m_context->save());
    sheet = openSheet();
    QVERIFY(sheet);
    QCOMPARE(titles(sheet), (QStringList{QStringLiteral("Standard RSS"), QStringLiteral("Dublin Core"),
                                         QStringLiteral("Apple Podcasts"), QStringLiteral("Media RSS"),
                                         QStringLiteral("Sparkle"), QStringLiteral("Podcast Index")}));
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
    title->checkBox()->click();
    type(sheet->field(QStringLiteral("Author:"))->valueField(), QStringLiteral("Harbour Master"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCOMPARE(m_result, 0);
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

void TestItemTemplate::saveWithoutChangesEndsWithOneWithoutASave()
{
    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    sheet->saveChanges();
    QCOMPARE(m_result, 1);
    QCOMPARE(m_saves, 0);
    QVERIFY(!sheet->isVisible());
}

void TestItemTemplate::failingSaveKeepsTheSheetOpen()
{
    // The same library, opened read-only.
    const QString path = m_store->path();
    const nvl::ManagedObjectID feedID = m_feed->objectID();
    const std::shared_ptr<const nvl::ManagedObjectModel> model = m_store->model();
    m_context.reset();
    m_store.reset();
    nvl::PersistentStore::Options options;
    options.readOnly = true;
    auto readOnly = nvl::PersistentStore::open(path, model, options);
    QVERIFY(readOnly);
    m_store = *readOnly;
    m_context = LibraryTestFixture::newMainContext(m_store);
    m_feed = static_cast<NVLFeed*>(m_context->existingObjectWithID(feedID).value());

    NVLItemEditTemplateController* sheet = openSheet();
    QVERIFY(sheet);
    type(sheet->field(QStringLiteral("Author:"))->valueField(), QStringLiteral("Harriet"));
    sheet->saveChanges();
    QCOMPARE(m_saves, 1);
    QCOMPARE(m_result, -1);
    QVERIFY(sheet->isVisible());
    QVERIFY(sheet->errorLabel()->isVisible());
    QVERIFY(!sheet->errorLabel()->text().isEmpty());
    QCOMPARE(sheet->field(QStringLiteral("Author:"))->valueField()->text(), QStringLiteral("Harriet"));
}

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
    QProcess cmark;
    cmark.start(QStringLiteral("cmark"), {});
    cmark.write(markdown.toUtf8());
    cmark.closeWriteChannel();
    QVERIFY(cmark.waitForFinished());
    QCOMPARE(m_feed->itemDefaultValues()->descriptionText().trimmed(),
             QString::fromUtf8(cmark.readAllStandardOutput()).trimmed());
}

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
    QCOMPARE(m_saves, 1);
    QCOMPARE(m_feed->itemDefaultValues()->podcastAttributes()->author(), QStringLiteral("Harbour Master"));
    NVLFeedItem* item = m_feed->addNewItemAsDraft(true);
    QCOMPARE(item->title(), QStringLiteral("New tide"));
    QVERIFY(item->podcastAttributes());
    QCOMPARE(item->podcastAttributes()->author(), QStringLiteral("Harbour Master"));
}

QTEST_MAIN(TestItemTemplate)
#include "tst_itemtemplate.moc"
