// Pictures of the remote folder browser, its new-folder panel, the bucket chooser and the login
// prompt for a reviewer, into the screenshot folder (build/<preset>/screenshots), offscreen, Fusion
// style, 1280×800. The browser shows a listing made from a folder the test writes.
#include "../ScreenshotFile.h"
#include "../connections/ConnectionTestFixture.h"

#include "connections/NVLFileListEntry.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"
#include "feedsettings/servers/NVLChooseS3BucketController.h"
#include "feedsettings/servers/NVLServerBrowserController.h"
#include "feedsettings/servers/NVLServerNewFolderPanelController.h"
#include "feedsettingscore/S3BucketsModel.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// The entries a server would list for the folder on disk.
QList<QVariantMap> entriesOf(const QString& folder)
{
    // Built by hand from the disk, so no server has to answer. The filter includes hidden entries,
    // so the .htaccess written below is listed too.
    QList<QVariantMap> entries;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // The date is fixed instead of read from the disk, so the picture shows the same dates on
        // every run.
        QVariantMap entry{
            {NVLFileListEntry::FileName, info.fileName()},
            {NVLFileListEntry::DateModified, QDateTime(QDate(2026, 11, 3), QTime(9, 41), QTimeZone::utc())}};
        // The link test has to come first: isDir() follows links, so "current", a link to a
        // folder, would otherwise be listed as a plain directory.
        if (info.isSymLink()) {
            entry.insert(NVLFileListEntry::FileType, NVLFileType::SymbolicLink);
            // symLinkTarget() gives an absolute path; the last section keeps just the name, so
            // ".../public_html/media" becomes "media".
            entry.insert(NVLFileListEntry::LinkDestination, info.symLinkTarget().section(u'/', -1));
        } else if (info.isDir()) {
            entry.insert(NVLFileListEntry::FileType, NVLFileType::Directory);
        } else {
            entry.insert(NVLFileListEntry::FileType, NVLFileType::Regular);
            // Sizes go in for regular files alone; folders and links are listed without the key.
            entry.insert(NVLFileListEntry::FileSize, info.size());
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace

// Builds each dialog with made-up data, checks a few things that the picture depends on, and hands
// the dialog to save(), which paints it over a grab of the shared main window. The window and the
// fixture are set up once in initTestCase() and serve all three tests. Each test closes or hides
// its dialogs before it returns, and as they are local objects they are gone before
// cleanupTestCase() deletes the window they were given as parent.
class TestServerBrowserScreenshots final : public QObject {
    Q_OBJECT

    ConnectionTestFixture m_fixture;
    // Parent of the dialogs and backdrop of the pictures; it exists from initTestCase() to
    // cleanupTestCase().
    std::unique_ptr<QWidget> m_window;

    // The dialog over the window, the window dimmed a little.
    void save(QWidget* dialog, const QString& name)
    {
        // Lets pending layout and paint events run, so that both grabs show the final state.
        QCoreApplication::processEvents();
        QImage picture = m_window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&picture);
        // The dimming has to be painted before the dialog, or the dialog would be darkened as
        // well.
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
        const QImage image = dialog->grab().toImage();
        // Centred across and 60 pixels from the top: a dialog 600 wide over the 1280 wide window
        // starts at x = 340.
        const QPoint origin((picture.width() - image.width()) / 2, 60);
        painter.drawImage(origin, image);
        painter.setPen(QColor(0, 0, 0, 70));
        // The frame lies just outside the dialog's image. drawRect() paints its right and bottom
        // edges one pixel beyond the rectangle's width and height, so an image on columns 340 to
        // 939 gets its lines at 339 and 940.
        painter.drawRect(QRect(origin, image.size()).adjusted(-1, -1, 0, 0));
        // The painting has to be finished before the picture is copied into a pixmap.
        painter.end();
        // saveScreenshot() is given a widget, so the composed picture is wrapped in a label of
        // exactly its size.
        QLabel composed;
        composed.setPixmap(QPixmap::fromImage(picture));
        composed.resize(picture.size());
        saveScreenshot(composed, name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Style and font are fixed before the first widget is made, so the pictures don't follow
        // the desktop's settings.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        NVLValueTransformers::registerValueTransformers({QStringLiteral("displayName"), QStringLiteral("fileSize"),
                                                         QStringLiteral("dateModified"), QStringLiteral("name"),
                                                         QStringLiteral("dateCreated")});
        // A failure here ends initTestCase(), and Qt Test then runs none of the picture tests.
        QVERIFY(m_fixture.setUp());
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(QStringLiteral("Nivolo"));
        auto* layout = new QVBoxLayout(m_window.get());
        layout->addWidget(new QLabel(QStringLiteral("Harbour Notes — Settings"), m_window.get()));
        layout->addStretch();
        m_window->resize(1280, 800);
        m_window->show();
    }

    void cleanupTestCase()
    {
        // The window goes first, while what the fixture holds is still there.
        m_window.reset();
        m_fixture.tearDown();
    }

    void browser()
    {
        const QString site = m_fixture.directory.filePath(QStringLiteral("disk/home/harbour/public_html"));
        for (const QString& folder : {QStringLiteral("media"), QStringLiteral("Épisodes 2025"),
                                      QStringLiteral("images"), QStringLiteral("archive")}) {
            // mkpath() also makes the missing parents, so the first round creates the site folder
            // that the files below are written to.
            QVERIFY(QDir().mkpath(site + u'/' + folder));
        }
        for (const auto& [name, size] :
             {std::pair{QStringLiteral("index.html"), 5120}, std::pair{QStringLiteral("feed.xml"), 48213},
              std::pair{QStringLiteral("Episode 2.mp3"), 23456789},
              std::pair{QStringLiteral("Episode 10.mp3"), 31234567}, std::pair{QStringLiteral(".htaccess"), 120}}) {
            // The bytes are really written, about 54 MB for the two episodes, because entriesOf()
            // takes the size from the disk.
            QVERIFY(writeTestFile(site + u'/' + name, QByteArray(size, 'x')));
        }
        // The target comes first and the link's own path second: "current" points to "media".
        QVERIFY(QFile::link(site + QStringLiteral("/media"), site + QStringLiteral("/current")));

        NVLServer* server = m_fixture.newServer();
        server->setProtocol(NVLServer::FTPProtocol);
        server->ftpSettings()->setAddress(QStringLiteral("ftp.example.org"));
        server->setUserName(QStringLiteral("harbour"));
        server->setPath(QStringLiteral("public_html"));
        NVLServerBrowserController browser(m_window.get());
        browser.setCanCreateFolders(true);
        NVLServerBrowserViewController* view = browser.browserViewController();
        // Protocol, path and display name are read from the server here, so its setters have to
        // run before this line.
        view->state().setServer({server->protocol(), server->path(), server->rootPathDisplayName()});
        // Set by hand, since the listing is handed over directly below.
        view->state().hasConnection = true;
        view->state().rebuildParentFoldersForPath(QStringLiteral("public_html"));
        // The relative path "public_html" on the server and the absolute folder given here name
        // the same place, seen from /home/harbour.
        view->showListing(entriesOf(site), QStringLiteral("/home/harbour/public_html"),
                          QStringLiteral("/home/harbour"));
        browser.open();
        // open() returns without waiting for an answer, so the test turns the event loop until the
        // dialog is up.
        QTRY_VERIFY(browser.isVisible());
        // The folder holds ten entries: four folders, five files and the link. Nine rows are
        // expected, so one entry has to be left out of the table, and the status line must count
        // the same way.
        QCOMPARE(view->filesTable()->model()->rowCount(), 9);
        QCOMPARE(view->statusMessage(), QStringLiteral("9 items"));
        view->filesTable()->selectRow(0);
        save(&browser, QStringLiteral("server-browser"));

        // Declared after the browser, its parent, so it is destroyed before it; the other way
        // round the parent would try to delete an object on the stack.
        NVLServerNewFolderPanelController panel(&browser);
        panel.nameField()->setText(QStringLiteral("Season 3"));
        // The size is settled before the panel is grabbed, as its width also centres it over the
        // browser.
        panel.adjustSize();
        panel.show();
        QCoreApplication::processEvents();
        QImage withPanel = browser.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        {
            // The inner scope ends the painter before withPanel is turned into a pixmap.
            QPainter painter(&withPanel);
            painter.fillRect(withPanel.rect(), QColor(0, 0, 0, 30));
            painter.drawImage(QPoint((withPanel.width() - panel.width()) / 2, 40), panel.grab().toImage());
        }
        panel.hide();
        // save() takes one widget, so browser and panel are flattened into a label first; save()
        // then puts that over the main window.
        QLabel composed;
        composed.setPixmap(QPixmap::fromImage(withPanel));
        composed.adjustSize();
        save(&composed, QStringLiteral("server-browser-new-folder"));
        // Closed last, because the second picture needs the browser as well.
        browser.done(0);
    }

    void bucketChooser()
    {
        NVLChooseS3BucketController chooser(m_window.get());
        // No server is given; the buckets come from showBuckets() below.
        chooser.showSheetForServer(nullptr, m_window.get(), {});
        const auto created = [](int day) { return QDateTime(QDate(2025, 3, day), QTime(10, 0), QTimeZone::utc()); };
        QList<QVariantMap> buckets;
        // Listed out of order on purpose for the check below: "harbour-notes-10" is handed over
        // before "harbour-notes-2".
        for (const auto& [name, day] :
             {std::pair{QStringLiteral("harbour-notes-10"), 4}, std::pair{QStringLiteral("harbour-notes-2"), 2},
              std::pair{QStringLiteral("Harbour-Archive"), 1}, std::pair{QStringLiteral("media.harbour.example"), 9}}) {
            buckets.append({{QStringLiteral("name"), name}, {QStringLiteral("dateCreated"), created(day)}});
        }
        chooser.showBuckets(buckets);
        const int two = chooser.bucketsModel()->rowOfBucketNamed(QStringLiteral("harbour-notes-2"));
        // Numbers in names have to sort by value. Compared character by character, "10" would come
        // before "2", because '1' is less than '2'.
        QVERIFY(two < chooser.bucketsModel()->rowOfBucketNamed(QStringLiteral("harbour-notes-10")));
        // The row is looked up by name, since the table's order is not the order of the list
        // above.
        chooser.bucketsTable()->selectRow(two);
        save(&chooser, QStringLiteral("s3-bucket-chooser"));
        chooser.done(0);
    }

    void loginPrompt()
    {
        NVLAuthenticationPrompt prompt(m_window.get());
        nvl::HTTPAuthenticationChallenge challenge;
        // Basic authentication over plain http does not encrypt the password; this is the
        // combination for which the warning label is expected.
        challenge.protocol = QStringLiteral("http");
        challenge.host = QStringLiteral("feeds.example.org");
        challenge.port = 80;
        challenge.scheme = QStringLiteral("Basic");
        challenge.realm = QStringLiteral("Members");
        // Just the user name is proposed, so the picture shows that field filled in.
        challenge.proposedCredential.user = QStringLiteral("harbour");
        prompt.prepare(QStringLiteral("Enter the user name and password to access this file:"), challenge);
        prompt.adjustSize();
        prompt.show();
        // A child widget counts as visible once its window is shown, so this check has to follow
        // show().
        QVERIFY(prompt.warningLabel()->isVisible());
        QCOMPARE(prompt.userNameField()->text(), QStringLiteral("harbour"));
        save(&prompt, QStringLiteral("login-prompt"));
        prompt.hide();
    }
};

QTEST_MAIN(TestServerBrowserScreenshots)
#include "tst_serverbrowserscreenshots.moc"
