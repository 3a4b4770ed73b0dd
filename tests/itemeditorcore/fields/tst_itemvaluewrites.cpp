/*
 * Runs single-value writes on an item from the fixture and compares the shown value before the
 * write, after it, after undo and after redo. A second group makes its edits in a separate
 * context, as a sheet does, and checks that the original feed changes only when the edits are
 * kept. The library is set up once, while the feed is made anew in each test and dropped in
 * cleanup(). The undo manager is emptied after the setup of the write tests, so that what it holds
 * later comes from the write under test.
 */
#include "../enclosure/EnclosureItemFixture.h"

#include "itemeditorcore/ItemCategoryNames.h"
#include "itemeditorcore/ItemTemplateValues.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/weblog/NVLWordPressItemAttributes.h"

#include "platform/store/ManagedObjectContext.h"
#include "useroperations/ValueOperations.h"

#include <QLoggingCategory>
#include <QString>
#include <QTest>

// The one-value rows' writes over an item in a window's child context: each is one undo step with
// the row's name that undo takes back whole; without the row's attributes nothing is written.
class TestItemValueWrites final : public QObject {
    Q_OBJECT

public:
    // Picks both the call that eachWriteIsOneNamedStep() makes and the value that shown() reads
    // back, so a new entry needs a case in both switches.
    enum class Write {
        Category,
        Captioned,
        Tags,
        Duration,
        Summary,
        SummaryForAutosave,
        RichTextDescription,
        PrivateKeyFile,
        Draft,
        UniqueIDRow,
        TitleFromFile
    };

private Q_SLOTS:
    void initTestCase();
    // QTest calls this after every data row, not just after each function, so no row sees the feed
    // of the one before.
    void cleanup() { m_fixture.reset(); }
    void eachWriteIsOneNamedStep_data();
    void eachWriteIsOneNamedStep();
    void descriptionIsOneStep_data();
    void descriptionIsOneStep();
    void sheetEditsStayInTheSheet_data();
    void sheetEditsStayInTheSheet();

private:
    // What the row shows of the item: the value the write changes.
    static QVariant shown(Write write, NVLFeedItem* item, NVLCategory* category)
    {
        // An invalid QVariant stands for an item or feed that lacks the attributes object. That
        // keeps "nothing to write to" apart from a stored false, zero or empty text.
        switch (write) {
        case Write::Category:
            return item->categories().contains(category);
        case Write::Captioned:
            return item->podcastAttributes() ? QVariant(item->podcastAttributes()->isCloseCaptioned()) : QVariant();
        case Write::Tags:
            // Read without a null check: the tags row runs on a feed made without an extension, so
            // these attributes have to exist on a plain feed as well.
            return item->wordPressAttributes()->tagList();
        case Write::Duration:
            return item->podcastAttributes() ? QVariant(item->podcastAttributes()->duration()) : QVariant();
        case Write::Summary:
        // Both summary writes are read from the same attribute; the rows tell them apart only by
        // the undo step.
        case Write::SummaryForAutosave:
            return item->podcastAttributes() ? QVariant(item->podcastAttributes()->summary()) : QVariant();
        case Write::RichTextDescription:
            return item->descriptionText();
        case Write::PrivateKeyFile: {
            const NVLSparkleFeedSettings* appcast = item->feed()->settings()->sparkleSettings();
            return appcast ? QVariant(appcast->privateDSAKeyFile()) : QVariant();
        }
        case Write::Draft:
            return item->isDraft();
        case Write::UniqueIDRow:
            return item->feed() && item->feed()->itemViewSettings() ? QVariant(item->feed()->itemViewSettings()->guid())
                                                                    : QVariant();
        case Write::TitleFromFile:
            return item->title();
        }
        return {};
    }

    // The step the context records of a plain change, named by nothing.
    static QString unnamedStep() { return QStringLiteral("(a step without a name)"); }

    // Shared by all test functions. It holds the library, the contexts, the undo manager and the
    // current item.
    EnclosureItemFixture m_fixture;
};

// QTest stores column values by metatype. The enum and the optional are declared here at file
// scope, ahead of the data functions that use them as columns.
Q_DECLARE_METATYPE(TestItemValueWrites::Write)
Q_DECLARE_METATYPE(std::optional<QString>)

void TestItemValueWrites::initTestCase()
{
    // Mutes only the info messages of this category; its warnings still print.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_fixture.library.setUp();
    // The message argument can be evaluated on success too, so error() is asked for only when
    // setUp failed.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestItemValueWrites::eachWriteIsOneNamedStep_data()
{
    QTest::addColumn<Write>("write");
    // The feed has the row's extension: podcasts, or appcasts for the key file.
    QTest::addColumn<bool>("withExtension");
    // What shown() must give after the write. An invalid value means that the write must leave
    // things as they were.
    QTest::addColumn<QVariant>("written");
    // An empty name means no undo step at all. A step that exists but has no name needs the marker
    // from unnamedStep() instead.
    QTest::addColumn<QString>("actionName");
    QTest::newRow("category added") << Write::Category << false << QVariant(true) << QStringLiteral("Categories");
    QTest::newRow("captioned") << Write::Captioned << true << QVariant(true) << QStringLiteral("Episode Captioned");
    QTest::newRow("captioned without podcast attributes") << Write::Captioned << false << QVariant() << QString();
    QTest::newRow("tags") << Write::Tags << false << QVariant(QStringList{u"low tide"_qs, u"harbour"_qs})
                          << QStringLiteral("WordPress Tags");
    QTest::newRow("duration") << Write::Duration << true << QVariant(qint64(3723))
                              << QStringLiteral("Episode Duration");
    QTest::newRow("duration without podcast attributes") << Write::Duration << false << QVariant() << QString();
    QTest::newRow("summary") << Write::Summary << true << QVariant(u"Low tide at dawn"_qs)
                             << QStringLiteral("Episode Summary");
    // Stored, with no step of its own.
    QTest::newRow("summary for an autosave")
        << Write::SummaryForAutosave << true << QVariant(u"Low tide at dawn"_qs) << QString();
    // The rich-text editor's own steps are in the undo manager already.
    QTest::newRow("rich text description")
        << Write::RichTextDescription << false << QVariant(u"<p>flood</p>"_qs) << QString();
    QTest::newRow("private key file") << Write::PrivateKeyFile << true
                                      << QVariant(QUrl::fromLocalFile(u"/keys/dsa-private.pem"_qs)) << unnamedStep();
    QTest::newRow("private key file without appcast settings")
        << Write::PrivateKeyFile << false << QVariant() << QString();
    // The item window's own commands ("toggled": the opposite of what was there).
    QTest::newRow("draft toggled") << Write::Draft << false << QVariant(u"toggled"_qs) << QStringLiteral("Draft");
    QTest::newRow("unique ID row toggled")
        << Write::UniqueIDRow << false << QVariant(u"toggled"_qs) << QStringLiteral("Unique ID");
    QTest::newRow("a dropped file names an untitled item")
        << Write::TitleFromFile << false << QVariant(u"Low Tide"_qs) << QStringLiteral("Title");
}

// Makes a feed that fits the row, performs the one write, then splits: rows without an action name
// must leave the undo manager empty, the others are taken through undo and redo.
void TestItemValueWrites::eachWriteIsOneNamedStep()
{
    QFETCH(Write, write);
    QFETCH(bool, withExtension);
    QFETCH(QVariant, written);
    QFETCH(QString, actionName);
    // For the key file, withExtension asks for appcasts and not podcasts. makeFeed() then gets
    // false, and the callback turns on the Sparkle extension before it updates the feed for its
    // extensions.
    const bool appcast = write == Write::PrivateKeyFile && withExtension;
    QVERIFY(m_fixture.makeFeed(withExtension && write != Write::PrivateKeyFile, [appcast](NVLFeed* feed) {
        if (appcast) {
            feed->settings()->setUseSparkleExtension(true);
            feed->updateForFeedExtensions();
        }
    }));
    NVLFeedItem* item = m_fixture.item;
    // Made for every row because shown() takes a category, although only the category row adds it
    // to the item.
    auto* category = m_fixture.child->insertNewObject<NVLCategory>(NVLCategory::entityName());
    category->setName(QStringLiteral("Tides"));
    // The file's name is to fill an empty title, so the title is cleared first. The change is
    // processed at once to keep this setup out of the write's own step.
    if (write == Write::TitleFromFile) {
        item->setTitle(QString());
        m_fixture.child->processPendingChanges();
    }
    // Setup must not count as a step, since the checks below expect the write's step to be the
    // only one, or none.
    m_fixture.undo->removeAllActions();
    // Taken after the setup and before the write, because this is the value that undo has to bring
    // back.
    const QVariant before = shown(write, item, category);
    // The row cannot know the starting value, so the expected one is worked out here: an item that
    // is not a draft gives before = false and written = true.
    if (written == QVariant(u"toggled"_qs)) {
        written = QVariant(!before.toBool());
    }

    switch (write) {
    case Write::Category:
        ItemValueWrites::toggleCategory(item, category);
        break;
    case Write::Captioned:
        ItemValueWrites::setCloseCaptioned(item, true);
        break;
    case Write::Tags:
        ItemValueWrites::setWordPressTags(item, written.toStringList());
        break;
    case Write::Duration:
        // The number repeats the row's value and has to change with it. The row without podcast
        // attributes has no written value to pass.
        ItemValueWrites::setEpisodeDuration(item, 3723);
        break;
    case Write::Summary:
        ItemValueWrites::setEpisodeSummary(item, written.toString());
        break;
    case Write::SummaryForAutosave:
        ItemValueWrites::setEpisodeSummaryForAutosave(item, written.toString());
        break;
    case Write::RichTextDescription:
        ItemValueWrites::setDescriptionFromRichText(item, written.toString());
        break;
    case Write::PrivateKeyFile:
        // This write reports whether it stored the file, so it must return true just where the row
        // expects a value: with appcast settings true, without them false.
        QCOMPARE(ItemValueWrites::setPrivateDSAKeyFile(item, QUrl::fromLocalFile(u"/keys/dsa-private.pem"_qs)),
                 written.isValid());
        break;
    case Write::Draft:
        ItemValueWrites::toggleDraft(item);
        break;
    case Write::UniqueIDRow:
        ItemValueWrites::toggleUniqueIDRow(item);
        break;
    case Write::TitleFromFile:
        // Folder and extension must both go: "/media/Low Tide.mp3" has to give the title "Low
        // Tide".
        ItemValueWrites::titleFromDroppedFile(item, QUrl::fromLocalFile(u"/media/Low Tide.mp3"_qs));
        break;
    }
    // Two kinds of row end here. The autosaved summary and the rich text must be stored although
    // undo stays empty; a write without its attributes must leave the value found before.
    if (actionName.isEmpty()) {
        QVERIFY(!m_fixture.undo->canUndo());
        QCOMPARE(shown(write, item, category), written.isValid() ? written : before);
        return;
    }
    QCOMPARE(shown(write, item, category), written);
    QVERIFY(m_fixture.undo->canUndo());
    // The marker is turned back into the empty name that the undo manager gives. The row could not
    // hold an empty name itself, as that would have taken the early return above.
    QCOMPARE(m_fixture.undo->undoActionName(), actionName == unnamedStep() ? QString() : actionName);
    m_fixture.undo->undo();
    QCOMPARE(shown(write, item, category), before);
    // With the manager empty after a single undo, the write is known to have made exactly one
    // step. A write split into two would still have something to undo here.
    QVERIFY(!m_fixture.undo->canUndo());
    m_fixture.undo->redo();
    QCOMPARE(shown(write, item, category), written);
    // Toggling again takes the category off, as a step of its own.
    if (write == Write::Category) {
        ItemValueWrites::toggleCategory(item, category);
        QCOMPARE(shown(write, item, category), QVariant(false));
        m_fixture.undo->undo();
        QCOMPARE(shown(write, item, category), written);
    }
}

void TestItemValueWrites::descriptionIsOneStep_data()
{
    // In both optional columns no value means "leave this text alone", while an empty string means
    // "clear it". The "emptied" row relies on that difference.
    QTest::addColumn<std::optional<QString>>("markdown");
    QTest::addColumn<std::optional<QString>>("html");
    QTest::addColumn<QString>("markdownAfter");
    QTest::addColumn<QString>("htmlAfter");
    // These two must match the texts that descriptionIsOneStep() sets before the write, because
    // the rows that write one text expect the other to be unchanged.
    const QString oldMarkdown = u"*ebb*"_qs;
    const QString oldHTML = u"<p><em>ebb</em></p>"_qs;
    QTest::newRow("both") << std::optional<QString>(u"**flood**"_qs)
                          << std::optional<QString>(u"<p><strong>flood</strong></p>"_qs) << u"**flood**"_qs
                          << u"<p><strong>flood</strong></p>"_qs;
    QTest::newRow("the HTML only") << std::optional<QString>() << std::optional<QString>(u"<p>flood</p>"_qs)
                                   << oldMarkdown << u"<p>flood</p>"_qs;
    QTest::newRow("the Markdown only") << std::optional<QString>(u"flood"_qs) << std::optional<QString>() << u"flood"_qs
                                       << oldHTML;
    // An emptied text is stored as none.
    QTest::newRow("emptied") << std::optional<QString>(QString()) << std::optional<QString>(QString()) << QString()
                             << QString();
}

void TestItemValueWrites::descriptionIsOneStep()
{
    QFETCH(std::optional<QString>, markdown);
    QFETCH(std::optional<QString>, html);
    QFETCH(QString, markdownAfter);
    QFETCH(QString, htmlAfter);
    QVERIFY(m_fixture.makeFeed(false));
    NVLFeedItem* item = m_fixture.item;
    item->setMarkdownDescriptionText(u"*ebb*"_qs);
    item->setDescriptionText(u"<p><em>ebb</em></p>"_qs);
    // The starting texts are processed before the manager is cleared, so that the undo further
    // down returns to them and not to an item without a description.
    m_fixture.child->processPendingChanges();
    m_fixture.undo->removeAllActions();

    ItemValueWrites::setDescription(item, markdown, html);
    QCOMPARE(item->markdownDescriptionText(), markdownAfter);
    QCOMPARE(item->descriptionText(), htmlAfter);
    // QString compares a null and an empty string as equal, so the comparisons above cannot tell
    // them apart. Being stored as none has to be asked for with isNull().
    if (htmlAfter.isEmpty()) {
        QVERIFY(item->descriptionText().isNull());
        QVERIFY(item->markdownDescriptionText().isNull());
    }
    QCOMPARE(m_fixture.undo->undoActionName(), u"Description"_qs);
    // One step takes both back.
    m_fixture.undo->undo();
    QCOMPARE(item->markdownDescriptionText(), u"*ebb*"_qs);
    QCOMPARE(item->descriptionText(), u"<p><em>ebb</em></p>"_qs);
    QVERIFY(!m_fixture.undo->canUndo());
}

// The category list and item template sheets edit a scratch copy of the feed: each edit writes
// there without an undo step, Done's keep brings it into the library's context, Cancel's rollback
// leaves that as it was.
void TestItemValueWrites::sheetEditsStayInTheSheet_data()
{
    // Names the branch that the test takes. The wording matters there: a text starting with
    // "template" sets a template value, and a last word "on" or "off" gives the flag.
    QTest::addColumn<QString>("edit");
    // The paths with "@" are answered by the test's own read(), while the others go to
    // ItemTemplateValues::value().
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QVariant>("after");
    // The feed starts with one category, so adding one gives 2 here and deleting it gives 0
    // further down.
    QTest::newRow("category added") << "add category"
                                    << "itemCategories.@count" << QVariant(2);
    QTest::newRow("category renamed") << "rename"
                                      << "itemCategories.@anyName" << QVariant(u"Neap"_qs);
    QTest::newRow("domain typed") << "domain"
                                  << "itemCategories.@anyDomain" << QVariant(u"http://example.org/tides"_qs);
    // An emptied domain is stored as none.
    QTest::newRow("domain emptied") << "empty domain"
                                    << "itemCategories.@anyDomain" << QVariant();
    QTest::newRow("category deleted") << "delete category"
                                      << "itemCategories.@count" << QVariant(0);
    QTest::newRow("template value") << "template value"
                                    << "itemDefaultValues.author" << QVariant(u"Harbour Master"_qs);
    QTest::newRow("template value one relationship down")
        << "template summary"
        << "itemDefaultValues.podcastAttributes.summary" << QVariant(u"Low tide at dawn"_qs);
    QTest::newRow("new items start with the category") << "default category on"
                                                       << "itemDefaultValues.categories.@count" << QVariant(1);
    QTest::newRow("new items start without the category") << "default category off"
                                                          << "itemDefaultValues.categories.@count" << QVariant(0);
}

void TestItemValueWrites::sheetEditsStayInTheSheet()
{
    QFETCH(QString, edit);
    QFETCH(QString, keyPath);
    QFETCH(QVariant, after);
    NVLFeed* feed = nullptr;
    // Keeps the made feed as the original that both sheets are compared with, and gives it one
    // category with a name and a domain to edit.
    QVERIFY(m_fixture.makeFeed(true, [&feed](NVLFeed* made) {
        feed = made;
        auto* saved = made->managedObjectContext()->insertNewObject<NVLCategory>(NVLCategory::entityName());
        saved->setName(u"Tides"_qs);
        saved->setDomain(u"http://example.org/"_qs);
        made->addItemCategoriesObject(saved);
        // Turning the category off only shows if it was on, so this row starts with a count of 1
        // and ends with 0. The text must stay equal to the row's name, or the category is never
        // added.
        if (QTest::currentDataTag() == QLatin1String("new items start without the category")) {
            made->itemDefaultValues()->addCategoriesObject(saved);
        }
    }));
    // What the row reads: a category's name or domain, a count, or a value at the key path.
    const auto read = [&keyPath](NVLFeed* of) -> QVariant {
        const QList<NVLCategory*> categories = of->itemCategories();
        if (keyPath.endsWith(u"@anyName"_qs)) {
            return categories.isEmpty() ? QVariant() : QVariant(categories.first()->name());
        }
        // A null domain is read as an invalid QVariant, which is what the "domain emptied" row
        // expects. A domain stored as an empty but non-null string would fail the comparison.
        if (keyPath.endsWith(u"@anyDomain"_qs)) {
            return categories.isEmpty() || categories.first()->domain().isNull()
                       ? QVariant()
                       : QVariant(categories.first()->domain());
        }
        if (keyPath == u"itemCategories.@count"_qs) {
            return int(categories.size());
        }
        if (keyPath == u"itemDefaultValues.categories.@count"_qs) {
            return int(of->itemDefaultValues()->categories().size());
        }
        return ItemTemplateValues::value(of, keyPath);
    };
    const QVariant before = read(feed);

    // Cancel comes first because it leaves the feed untouched, so the second pass again starts
    // from the value in before. The other way round, the Cancel pass would start from a feed
    // already edited.
    for (const bool keep : {false, true}) {
        nvl::ManagedObjectContext sheet(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        // The sheet's context sits directly on the main context and not on the window's child
        // context.
        sheet.setParentContext(m_fixture.main.get());
        // Looked up by ID to get the sheet's own instance of the feed. Edits have to go through
        // this copy and its categories; using feed would bypass the sheet.
        auto* copy = static_cast<NVLFeed*>(sheet.existingObjectWithID(feed->objectID()).value());
        NVLCategory* category = copy->itemCategories().first();
        if (edit == u"add category"_qs) {
            NVLCategory* added = ItemCategoryNames::addCategory(copy);
            // A new category starts without a name; naming it is a separate edit.
            QVERIFY(added && added->name().isEmpty());
        } else if (edit == u"rename"_qs) {
            ItemCategoryNames::setName(category, after.toString());
        } else if (edit == u"domain"_qs) {
            ItemCategoryNames::setDomain(category, after.toString());
        } else if (edit == u"empty domain"_qs) {
            ItemCategoryNames::setDomain(category, QString());
        } else if (edit == u"delete category"_qs) {
            ItemCategoryNames::deleteCategory(copy, category);
        } else if (edit.startsWith(u"template"_qs)) {
            // One path serves both ways: the value is written where read() then looks for it.
            ItemTemplateValues::setValue(copy, keyPath, after);
        } else {
            ItemTemplateValues::setDefaultCategory(copy, category, edit.endsWith(u"on"_qs));
            // Asked again for what it already holds: still one.
            ItemTemplateValues::setDefaultCategory(copy, category, edit.endsWith(u"on"_qs));
        }
        // While the sheet is open, its copy must already show the edit and the original must not.
        QCOMPARE(read(copy), after);
        QCOMPARE(read(feed), before);
        if (keep) {
            QVERIFY(ValueOperations::keepEdits(&sheet));
            QCOMPARE(read(feed), after);
        } else {
            sheet.rollback();
            QCOMPARE(read(feed), before);
        }
    }
    // Checked once after both passes: neither the cancelled nor the kept edits may reach the
    // window's undo manager.
    QVERIFY(!m_fixture.undo->canUndo());
}

QTEST_MAIN(TestItemValueWrites)
#include "tst_itemvaluewrites.moc"
