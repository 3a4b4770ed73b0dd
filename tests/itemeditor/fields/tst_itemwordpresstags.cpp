/*
 * Types tags into the WordPress tags row of an item window and checks that token field, stored tag
 * list and undo stack agree. openWindow first gives the feed a WordPress weblog with three known
 * tags and turns on posting and the tags row, then opens the window. One test follows tokens
 * through typing, undo, redo and removal; the other looks at the completions drawn from the
 * weblog's tags and saves a picture of them.
 */
#include "ItemRowWindowTest.h"

#include "itemeditor/NVLItemWindowController.h"
#include "itemeditor/NVLItemWordPressTagsViewController.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWordPressItemAttributes.h"
#include "model/weblog/NVLWordPressItemViewSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLTokenField.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QPainter>

// The WordPress tags row in a real item window: completions from the weblog's tags, tokens
// cleaned, each change one undo step that moves the tokens back.
class TestItemWordPressTags final : public QObject, protected ItemRowWindowTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tokensAreUndoSteps();
    void completionsFromTheWeblog();

private:
    bool openWindow();
    // Searches the window on each call and gives null when the row is missing, which openWindow
    // checks for its callers.
    NVLItemWordPressTagsViewController* row() const
    {
        return m_window->findChild<NVLItemWordPressTagsViewController*>();
    }
};

void TestItemWordPressTags::initTestCase()
{
    setUpTestCase();
}

void TestItemWordPressTags::init()
{
    setUpLibrary();
}

void TestItemWordPressTags::cleanup()
{
    closeItemWindow();
    tearDownLibrary();
}

// False means that the window, the row, its visibility or the item's WordPress attributes are
// missing. The && chain keeps that order, so row() is used after it was found, and the tests can
// then use all four without checks of their own.
bool TestItemWordPressTags::openWindow()
{
    auto* weblog = m_context->insertNewObject<NVLWeblog>(NVLWeblog::entityName());
    weblog->setSoftware(NVLWeblog::WordPressSoftware);
    weblog->setTagList({u"Tides"_qs, u"Tidal Pools"_qs, u"Harbour"_qs});
    m_feed->publishingSettings()->setWeblog(weblog);
    m_feed->publishingSettings()->setPostToWeblog(true);
    m_feed->itemViewSettings()->wordPressAttributes()->setTagNames(true);
    // Comes after weblog, posting and tag setting are in place and before the window opens, so the
    // extensions are brought up to date with all three.
    m_feed->updateForFeedExtensions();
    return openItemWindow() && row() && row()->isVisible() && m_window->item()->wordPressAttributes();
}

void TestItemWordPressTags::tokensAreUndoSteps()
{
    QVERIFY(openWindow());
    // Taken from the context of the window's item, because that is where changes to its tags
    // register their undo steps.
    nvl::UndoManager* undo = m_window->item()->managedObjectContext()->undoManager();
    NVLTokenField* field = row()->tokenField();
    field->lineEdit()->setFocus();
    // The outer spaces are dropped and the inner one is kept: "  low tide " becomes the single tag
    // "low tide".
    QTest::keyClicks(field->lineEdit(), QStringLiteral("  low tide "));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QCOMPARE(m_window->item()->wordPressAttributes()->tagList(), QStringList{u"low tide"_qs});
    // Lets the current event end, so the next tag falls into an undo step of its own. In one
    // shared step, the first undo below would take back both tags.
    QCoreApplication::processEvents();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("harbour"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QCOMPARE(m_window->item()->wordPressAttributes()->tagList(), (QStringList{u"low tide"_qs, u"harbour"_qs}));
    // Blank text is no token and no step.
    QCoreApplication::processEvents();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("   "));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QCOMPARE(field->tokens().size(), 2);

    undo->undo();
    QCOMPARE(field->tokens(), QStringList{u"low tide"_qs});
    undo->undo();
    // Two undos empty the stack, which also shows that the blank text in between registered
    // nothing.
    QVERIFY(!undo->canUndo());
    QVERIFY(field->tokens().isEmpty());
    QVERIFY(m_window->item()->wordPressAttributes()->tagList().isEmpty());
    undo->redo();
    QCOMPARE(field->tokens(), QStringList{u"low tide"_qs});
    // Removing a token is a step too.
    field->removeTokenAt(0);
    QVERIFY(m_window->item()->wordPressAttributes()->tagList().isEmpty());
    undo->undo();
    QCOMPARE(field->tokens(), QStringList{u"low tide"_qs});
}

void TestItemWordPressTags::completionsFromTheWeblog()
{
    QVERIFY(openWindow());
    NVLTokenField* field = row()->tokenField();
    QCOMPARE(row()->weblogTags(), (QStringList{u"Tides"_qs, u"Tidal Pools"_qs, u"Harbour"_qs}));
    field->setTokens({u"Harbour"_qs});
    field->lineEdit()->setFocus();
    // The weblog has "Tides" before "Tidal Pools", but the completions come sorted. They keep the
    // typed letters as typed and add the rest of the tag: "ti" plus "dal Pools" gives "tidal
    // Pools".
    QCOMPARE(typedCompletions(field, QStringLiteral("ti")), (QStringList{u"tidal Pools"_qs, u"tides"_qs}));
    m_window->resize(1280, 800);
    QCoreApplication::processEvents();
    // The list is a window of its own: the picture shows it where it opens over the item window.
    field->completer()->complete();
    QAbstractItemView* popup = field->completer()->popup();
    // The pop-up has to be on screen before it can be grabbed with its contents.
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QImage picture = m_window->grab().toImage();
    QPainter painter(&picture);
    // Grabbing the item window does not include the pop-up, so it is painted in. The lower left
    // corner of the line edit, mapped to window coordinates, is where the list opens.
    painter.drawPixmap(field->lineEdit()->mapTo(m_window, QPoint(0, field->lineEdit()->height())), popup->grab());
    // Ends painting on the image before it is saved.
    painter.end();
    QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
    // mkpath(".") creates the folder itself with any missing parents, and succeeds if it is
    // already there.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(picture.save(folder.filePath(QStringLiteral("wordpress-tags-completion.png"))));
}

QTEST_MAIN(TestItemWordPressTags)
#include "tst_itemwordpresstags.moc"
