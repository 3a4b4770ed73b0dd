// The download and reload sheets against the loopback HTTP server of scripts/with-test-servers.sh
// (NIVOLO_TEST_HTTP_URL serving NIVOLO_TEST_HTTP_ROOT under /files/): a feed, a page that links one,
// an Apple Podcasts page resolved through a lookup the server answers, a missing page, and reloads
// that succeed and fail. What the library then holds is written out and read by python3-feedparser.

#include "../../TestServers.h"
#include "../../app/ApplicationLauncher.h"
#include "../../model/FeedparserPython.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/newfeed/NVLDownloadFeedPanel.h"
#include "feedsettings/newfeed/NVLReloadFeedPanel.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

using LibraryWindowCommands::Command;

namespace {

// Builds a small RSS document. The title and items go in without escaping, so they must be free of
// markup characters. Each item's name serves as its title, its guid and part of its description,
// so names within one feed should differ. The atom self link is written only when an address is
// given.
QByteArray feedXML(const QString& title, const QStringList& items, const QString& selfURL = {})
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                                 "xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>%1</title>"
                                 "<link>https://example.com/harbour/</link><description>Notes from %1.</description>")
                      .arg(title);
    if (!selfURL.isEmpty()) {
        xml += QStringLiteral("<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"%1\"/>").arg(selfURL);
    }
    for (const QString& item : items) {
        xml += QStringLiteral("<item><title>%1</title><guid isPermaLink=\"false\">%1</guid>"
                              "<description>About %1.</description></item>")
                   .arg(item);
    }
    xml += QStringLiteral("</channel></rss>\n");
    return xml.toUtf8();
}

// Alerts are windows of their own, so they are looked for among the top-level widgets and told
// apart by object name. Hidden ones are passed over and nullptr is returned when none is up, which
// lets the tests poll this until the alert appears.
QMessageBox* visibleAlert(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == name && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

} // namespace

// All slots share one launched application and one library. QtTest runs them in the order of
// declaration, and reloads() works on the "Harbour Notes" feed that the first download test leaves
// behind. m_window belongs to the running application, so the pointer holds only while m_delegate
// does.
class DownloadFeedSheetTest final : public QObject {
    Q_OBJECT

private:
    ApplicationLauncher m_launcher{20000};
    std::unique_ptr<NVLAppDelegate> m_delegate;
    NVLLibraryController* m_window = nullptr;
    QString m_server;
    QDir m_root;
    QString m_python;
    QTemporaryDir m_output;

    // Writes a file below the server's root, creating its folders. An existing file is replaced,
    // which is how reloads() publishes a newer feed at the same address. A failed check in here
    // returns from this helper only: the test is marked as failed, but the caller goes on.
    void serve(const QString& path, const QByteArray& contents)
    {
        QVERIFY(m_root.mkpath(QFileInfo(m_root.filePath(path)).path()));
        QFile file(m_root.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is flushed and closed as the function returns, so a request made afterwards
        // reads the complete contents.
        file.write(contents);
    }

    // Takes the same relative path as serve(): "feeds/harbour.xml" names the file below the root
    // and the address ending in /files/feeds/harbour.xml.
    QString fileURL(const QString& path) const { return m_server + QStringLiteral("/files/") + path; }

    // Opens the download sheet, types the address, downloads; the sheet once it has settled.
    NVLDownloadFeedPanel* download(const QString& address, const QUrl& lookupEndpoint = {})
    {
        // Emptied before the sheet opens, so that an address left there cannot influence the test.
        QApplication::clipboard()->clear();
        m_window->action(Command::DownloadFeed)->trigger();
        NVLDownloadFeedPanel* panel = m_window->downloadFeedPanel();
        // The sheet may need the event loop before it is on screen, and the clicks and keys below
        // need it visible. The callers check for the nullptr returned when it never appears.
        if (!panel || !QTest::qWaitFor([panel] { return panel->isVisible(); })) {
            return nullptr;
        }
        // Has to be set before the click that starts the download. Only the Apple Podcasts test
        // passes an endpoint; the others hand over an empty URL.
        panel->setLookupEndpoint(lookupEndpoint);
        panel->urlField()->clear();
        QTest::keyClicks(panel->urlField(), address);
        QTest::mouseClick(panel->downloadButton(), Qt::LeftButton);
        // Nothing here waits for the outcome. The callers poll for it themselves: the sheet
        // closing on success, the alert on failure.
        return panel;
    }

    // Saves the feed with the library's own writer and has Python's feedparser read the file, so
    // the result is judged by an independent parser. If the feed cannot be written the object is
    // empty, and the callers' comparisons of title or items then fail.
    QJsonObject feedparserView(NVLFeed* feed, const QString& name)
    {
        const QString path = m_output.filePath(name + QStringLiteral(".xml"));
        if (!NVLFeedXMLWriter::writeToURL(*feed, QUrl::fromLocalFile(path))) {
            return {};
        }
        return FeedparserPython::viewOfDocument(
            m_python, QStringLiteral(NIVOLO_SOURCE_DIR "/tests/feedsettings/newfeed/feedparser_view.py"), path);
    }

    // Finds a feed by its channel title, skipping feeds that have no channel; the first match
    // wins, so each test uses a title of its own.
    NVLFeed* downloaded(const QString& title) const
    {
        for (NVLFeed* feed : m_window->library()->rootFolder()->allFeeds()) {
            if (feed->channel() && feed->channel()->title() == title) {
                return feed;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = qEnvironmentVariable("NIVOLO_TEST_HTTP_URL");
        m_root.setPath(qEnvironmentVariable("NIVOLO_TEST_HTTP_ROOT"));
        if (m_server.isEmpty() || m_root.path().isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER(
                "The HTTP test server is not running (scripts/with-test-servers.sh --only http)");
        }
        // Looked up before the launch, so a machine without feedparser fails at once with a clear
        // message instead of in each comparison.
        m_python = FeedparserPython::interpreter();
        QVERIFY2(!m_python.isEmpty(), "python3 with feedparser (python3-feedparser) is not installed");
        m_delegate = m_launcher.launch();
        QVERIFY(m_delegate);
        m_window = m_delegate->libraryController();
        // The first-run sheet of the empty library steps aside: the download comes from the menu.
        if (auto* firstRun = m_window->findChild<QDialog*>(QStringLiteral("newFeedSheet"))) {
            firstRun->done(1005);
        }
    }

    void cleanupTestCase()
    {
        // QtTest calls this even after initTestCase() was skipped or has failed, when there may be
        // no application to quit.
        if (m_delegate) {
            QVERIFY(m_launcher.quit(*m_delegate));
        }
    }

    // A feed's address, and a page whose head links one: each lands in the library with the file
    // name of its source, and feedparser reads what the library then writes.
    void downloadsAFeedAndAPageLinkingOne_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("serverFilename");
        // Without a page the feed's own address is typed. The "page" row types the address of an
        // HTML page instead and has to arrive at the feed by way of its link.
        QTest::newRow("feed") << QString() << QStringLiteral("Harbour Notes") << QStringLiteral("harbour.xml");
        QTest::newRow("page") << QStringLiteral("site/index.html") << QStringLiteral("Ferry Updates")
                              << QStringLiteral("ferry.rss");
    }

    void downloadsAFeedAndAPageLinkingOne()
    {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, serverFilename);
        const QString feedPath = QStringLiteral("feeds/") + serverFilename;
        serve(feedPath, feedXML(title, {QStringLiteral("Tide tables"), QStringLiteral("Open day")}));
        QString address = fileURL(feedPath);
        if (!page.isEmpty()) {
            // The href has a path but no host, so it must be resolved against the page's address
            // before the feed can be fetched.
            serve(page, QStringLiteral("<html><head><title>Ferry</title><link rel=\"alternate\" "
                                       "type=\"application/rss+xml\" href=\"/files/%1\"></head><body></body></html>")
                            .arg(feedPath)
                            .toUtf8());
            address = fileURL(page) + QStringLiteral("?type=text/html");
        }
        // Counted relative to the library's present contents, because the feeds of earlier rows
        // are still in it.
        const qsizetype before = m_window->library()->rootFolder()->allFeeds().size();
        NVLDownloadFeedPanel* panel = download(address);
        QVERIFY(panel);
        // The sheet disappearing is the sign of success: after a failure it stays open, as
        // missingPageKeepsTheSheet() shows, and this wait would run out.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->downloadFeedPanel(), 20000);
        QCOMPARE(m_window->library()->rootFolder()->allFeeds().size(), before + 1);
        NVLFeed* feed = downloaded(title);
        QVERIFY(feed);
        QCOMPARE(m_window->selectedFeed(), feed);
        QCOMPARE(feed->publishingSettings()->serverFilename(), serverFilename);
        // In the "page" row too the source is the feed the link leads to, not the page that was
        // typed; a later reload depends on that.
        QCOMPARE(feed->settings()->sourceURL(), QUrl(fileURL(feedPath)));
        const QJsonObject view = feedparserView(feed, serverFilename);
        // bozo is feedparser's flag for a document that is not well-formed. A missing value also
        // reads as false here, so the title and items below are what prove that the document was
        // read at all.
        QVERIFY(!view.value(QStringLiteral("bozo")).toBool());
        QCOMPARE(view.value(QStringLiteral("title")).toString(), title);
        QCOMPARE(view.value(QStringLiteral("items")).toArray(),
                 (QJsonArray{QStringLiteral("Tide tables"), QStringLiteral("Open day")}));
    }

    // An Apple Podcasts page is looked up first; the directory's feed address becomes the source,
    // whatever the document calls itself.
    void applePodcastsPageIsLookedUp()
    {
        const QString feedPath = QStringLiteral("podcasts/harbour-hour.xml");
        // The self link deliberately names another address than the one the file is served from,
        // so the check at the end can tell which of the two became the source.
        serve(feedPath, feedXML(QStringLiteral("The Harbour Hour"), {QStringLiteral("Episode 1")},
                                QStringLiteral("https://elsewhere.example/other.xml")));
        // The endpoint passed below ends in /directory and the answer is stored as
        // directory/lookup, so the sheet has to add "lookup" to the endpoint. The one result's
        // feedUrl leads back to the feed served above.
        serve(QStringLiteral("directory/lookup"),
              QStringLiteral("{\"resultCount\":1,\"results\":[{\"feedUrl\":\"%1\"}]}").arg(fileURL(feedPath)).toUtf8());
        NVLDownloadFeedPanel* panel =
            download(QStringLiteral("https://podcasts.apple.com/us/podcast/the-harbour-hour/id123456789"),
                     QUrl(fileURL(QStringLiteral("directory"))));
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->downloadFeedPanel(), 20000);
        NVLFeed* feed = downloaded(QStringLiteral("The Harbour Hour"));
        QVERIFY(feed);
        QCOMPARE(feed->settings()->sourceURL(), QUrl(fileURL(feedPath)));
    }

    // A missing page keeps the sheet, with the address, for another try.
    void missingPageKeepsTheSheet()
    {
        const qsizetype before = m_window->library()->rootFolder()->allFeeds().size();
        const QString address = m_server + QStringLiteral("/status/404");
        NVLDownloadFeedPanel* panel = download(address);
        QVERIFY(panel);
        QMessageBox* alert = nullptr;
        // The assignment is part of the polled expression: it runs again on each try, and the last
        // result stays in alert for the checks that follow.
        QTRY_VERIFY_WITH_TIMEOUT((alert = visibleAlert(QStringLiteral("downloadFailedAlert"))) != nullptr, 20000);
        QCOMPARE(alert->text(), QStringLiteral("The feed could not be imported."));
        QVERIFY(!alert->informativeText().isEmpty());
        alert->accept();
        QVERIFY(panel->isVisible());
        // A sheet that still counted as downloading could not be used for another try, so being
        // visible is not enough.
        QVERIFY(!panel->isDownloading());
        QCOMPARE(panel->urlField()->text(), address);
        panel->cancel();
        QTRY_VERIFY(!m_window->downloadFeedPanel());
        // The failed attempt must not leave an empty or partial feed in the library.
        QCOMPARE(m_window->library()->rootFolder()->allFeeds().size(), before);
    }

    // A reload brings the feed up to date from its source; one that fails closes the sheet after
    // its alert and leaves the stored source address as it was.
    void reloads()
    {
        // Present only if the "feed" row of the first download test has run and passed; run alone,
        // this slot stops at the next line.
        NVLFeed* feed = downloaded(QStringLiteral("Harbour Notes"));
        QVERIFY(feed);
        const QUrl source = feed->settings()->sourceURL();
        // Overwrites the file at the feed's source address with the two known items and a third
        // one.
        serve(QStringLiteral("feeds/harbour.xml"),
              feedXML(QStringLiteral("Harbour Notes"),
                      {QStringLiteral("Tide tables"), QStringLiteral("Open day"), QStringLiteral("Storm warning")}));
        // The reload command works on the selected feed, and the download tests have since
        // selected others. The address shown in the sheet below confirms the choice.
        m_window->sidebarDidChangeSelectedFeed(feed);
        m_window->action(Command::ReloadFeed)->trigger();
        // This one panel is used for all three reloads, so its visibility is what tells an open
        // sheet from a closed one.
        NVLReloadFeedPanel* panel = m_window->reloadFeedPanel();
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->urlField()->text(), source.toString());
        // Starts at a value that is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so
        // the waits below cannot be satisfied before the sheet has finished.
        int code = -1;
        const auto connection = connect(panel, &QDialog::finished, this, [&code](int result) { code = result; });
        QTest::keyClick(panel->urlField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(code, 1, 20000);
        // Three items and not five: the two already known are matched with the new document's and
        // only "Storm warning" is added.
        QCOMPARE(feed->items().size(), qsizetype(3));
        QJsonObject view = feedparserView(feed, QStringLiteral("reloaded"));
        QCOMPARE(view.value(QStringLiteral("items")).toArray().size(), 3);

        // Reset so that the result of the first reload cannot be taken for that of the second.
        code = -1;
        m_window->action(Command::ReloadFeed)->trigger();
        QTRY_VERIFY(panel->isVisible());
        panel->urlField()->clear();
        QTest::keyClicks(panel->urlField(), m_server + QStringLiteral("/status/500"));
        QTest::keyClick(panel->urlField(), Qt::Key_Return);
        QMessageBox* alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((alert = visibleAlert(QStringLiteral("reloadFailedAlert"))) != nullptr, 20000);
        QCOMPARE(alert->text(), QStringLiteral("The feed could not be reloaded."));
        alert->accept();
        // Unlike the download sheet, this one closes once its alert is dismissed, and reports a
        // rejection.
        QTRY_COMPARE(code, 0);
        QVERIFY(!panel->isVisible());
        // The address typed for the failed try must not replace the stored one, or later reloads
        // would go to the wrong place.
        QCOMPARE(feed->settings()->sourceURL(), source);
        QCOMPARE(feed->items().size(), qsizetype(3));
        // From here on the sheet's closing no longer writes to code; the hand-over to a file is
        // judged by the items alone.
        disconnect(connection);

        // The sheet's file button hands over to a reload from a file the person chooses.
        const QString path = m_output.filePath(QStringLiteral("harbour-local.xml"));
        QFile local(path);
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(feedXML(QStringLiteral("Harbour Notes"),
                            {QStringLiteral("Tide tables"), QStringLiteral("Open day"), QStringLiteral("Storm warning"),
                             QStringLiteral("Harbour closed")}));
        // Closed explicitly, because the QFile lives to the end of the function and buffered
        // contents might not yet be on disk when the reload reads the file.
        local.close();
        m_window->action(Command::ReloadFeed)->trigger();
        QTRY_VERIFY(panel->isVisible());
        QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("reloadFromFileButton")), Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        // The dialog is looked up anew on each try, since it may not exist yet right after the
        // click.
        QTRY_VERIFY((dialog = m_window->findChild<QFileDialog*>(QStringLiteral("reloadFeedFromFileDialog"))) &&
                    dialog->isVisible());
        // The choice as Qt's own dialog reports it (its file list fills in the background).
        Q_EMIT dialog->fileSelected(path);
        dialog->close();
        // The reload goes on after the dialog is closed, so the fourth item is waited for rather
        // than compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(feed->items().size(), qsizetype(4), 20000);
        view = feedparserView(feed, QStringLiteral("reloaded-from-file"));
        QCOMPARE(view.value(QStringLiteral("items")).toArray().size(), 4);
    }
};

// Written out instead of using a QTEST_MAIN macro because the environment must be prepared before
// the QApplication exists: the platform plugin is chosen in its constructor, and the home folder
// has to be the temporary one from the start. home is declared first and so is removed last, after
// the test and the application are gone.
int main(int argc, char* argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    usePrivateFolders(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    DownloadFeedSheetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloadfeedsheet.moc"
