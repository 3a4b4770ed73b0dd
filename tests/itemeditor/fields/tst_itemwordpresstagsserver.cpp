/*
 * Follows a tag from a running WordPress server to the completions a user sees. The test publishes
 * a post with a new tag, lets the start-up refresh read the server's tags into the local weblog,
 * and then types the beginning of the tag in the item's tags row and in the template sheet's
 * default tags. Without a server endpoint it is skipped.
 */
#include "../../TestEditorServices.h"
#include "../../TestServers.h"
#include "../../weblog/WeblogClientFixture.h"
#include "../../weblog/WordPressTestServer.h"
#include "../ItemWindowTestBase.h"

#include "itemeditor/NVLItemEditTemplateController.h"
#include "itemeditor/NVLItemTemplateCustomFields.h"
#include "itemeditor/NVLItemTemplateRows.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditor/NVLItemWordPressTagsViewController.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/weblog/NVLWordPressItemViewSettings.h"

#include <QTest>

// The tags a real WordPress holds (scripts/with-test-servers.sh --only wordpress), read by the
// weblog manager's start-up refresh, offered as completions by the item's tags row and by the
// template's default tags.
class TestItemWordPressTagsServer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (m_server.endpoint.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("WordPress is not running (scripts/with-test-servers.sh --only wordpress).");
        }
        // Registered before the test creates its window manager, so the preferences have their
        // default values when windows open.
        nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLItemWindowManager::defaultPreferences());
        QVERIFY(m_clients.setUp());
    }
    void cleanup()
    {
        // The window manager was given plain pointers to the library manager and clock of the
        // fixture, so it has to go before the fixture is torn down.
        m_windows.reset();
        m_clients.tearDown();
    }

    void weblogTagsAreCompletionsAfterTheStartUpRefresh();

private:
    WeblogClientFixture m_clients{std::chrono::milliseconds(2000), std::chrono::milliseconds(10000)};
    WordPressTestServer m_server;
    ScriptedUserInteraction m_interaction;
    TestEditorServices m_editorServices;
    // Declared last and therefore destroyed first, ahead of the services it was built from.
    std::unique_ptr<NVLItemWindowManager> m_windows;
};

void TestItemWordPressTagsServer::weblogTagsAreCompletionsAfterTheStartUpRefresh()
{
    // A tag of this run's own, so that tags other tests left on the server do not decide.
    const QString suffix = QString::number(QDateTime::currentMSecsSinceEpoch());
    // The milliseconds since the epoch follow the 13 letters of the name, so a tag left by an
    // earlier run has another name and cannot make this test pass.
    const QString tag = QStringLiteral("Harbourlights%1").arg(suffix);
    const WordPressTestServer::Answer made = m_server.publishTaggedPost(QStringLiteral("Lights"), {tag});
    // A fault code of 0 means the post was accepted; otherwise the server's answer is printed as
    // the failure message.
    QVERIFY2(made.faultCode == 0, made.body.constData());

    NVLFeed* feed = m_clients.feed;
    m_server.configure(m_clients.weblog, NVLWeblog::WordPressSoftware, NVLWeblog::WordPressProtocol, m_server.password);
    feed->publishingSettings()->setPostToWeblog(true);
    feed->itemViewSettings()->wordPressAttributes()->setTagNames(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    item->setTitle(QStringLiteral("Night crossing"));
    PublishingTestFixture& fixture = m_clients.publishing();
    QVERIFY(fixture.libraryManager->saveLibrary());
    // The tag must be missing locally at this point. Otherwise the check after the refresh would
    // pass without the refresh having done anything.
    QVERIFY(!m_clients.weblog->tagList().contains(tag));
    // The optional holds an error text, so an empty one means success. value_or gives the message
    // below something to print in either case.
    const std::optional<QString> refreshError = WordPressTestServer::refreshAtStartUp(fixture);
    QVERIFY2(!refreshError, qPrintable(refreshError.value_or(QString())));
    QVERIFY2(m_clients.weblog->tagList().contains(tag), qPrintable(m_clients.weblog->tagList().join(u',')));

    NVLItemWindowController::Services services;
    // Plain pointers without ownership: library manager and clock stay with the fixture and must
    // outlive the window manager.
    services.session.library = fixture.libraryManager.get();
    services.session.clock = fixture.clock.get();
    m_windows =
        std::make_unique<NVLItemWindowManager>(services, m_editorServices.services(*fixture.clock, m_interaction));
    m_windows->openWindowForItem(item);
    NVLItemWindowController* window = m_windows->windowControllerForItem(item, false);
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    auto* row = window->findChild<NVLItemWordPressTagsViewController*>();
    QVERIFY(row && row->isVisible());
    // Typed in lower case, the tag is offered with the typed part as typed.
    row->tokenField()->lineEdit()->setFocus();
    const QString expected = QStringLiteral("harbourlights") + suffix;
    // Expects "harbourl" as typed, followed by "ights" and the number. contains() is used because
    // the server may hold other tags with the same beginning.
    QVERIFY(typedCompletions(row->tokenField(), QStringLiteral("harbourl")).contains(expected));

    // The template's default tags complete from the same list.
    NVLItemEditTemplateController sheet(
        feed, [&fixture] { return fixture.libraryManager->saveLibrary(); },
        m_editorServices.services(*fixture.clock, m_interaction));
    // The sheet is a local object and is gone before cleanup() closes the item window it is shown
    // on.
    sheet.showSheetOnWindow(window, [](int) {});
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // Fields of the sheet are found by their label text, and the tags editor is a custom control
    // inside that field, so its type is checked with a cast.
    NVLItemTemplateFieldViewController* tagsRow = sheet.field(QStringLiteral("Tags:"));
    QVERIFY(tagsRow && tagsRow->isVisible());
    auto* tags = qobject_cast<NVLItemTemplateWordPressTagsViewController*>(tagsRow->customControl());
    QVERIFY(tags);
    tags->tokenField()->lineEdit()->setFocus();
    // "HARBOURL" has 8 letters, so sliced(8) leaves "ights" and the number of the real tag. The
    // expected completion is "HARBOURLights" with that number: matching ignores case, and the
    // typed part keeps its capitals.
    QVERIFY(typedCompletions(tags->tokenField(), QStringLiteral("HARBOURL"))
                .contains(QStringLiteral("HARBOURL") + tag.sliced(8)));
    sheet.cancelOperation();
}

QTEST_MAIN(TestItemWordPressTagsServer)
#include "tst_itemwordpresstagsserver.moc"
