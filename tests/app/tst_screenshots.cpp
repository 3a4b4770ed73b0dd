// Pictures of the library window, its sheets and the application's other windows, for a reviewer:
// build/<preset>/screenshots/<window-or-sheet>-<state>.png at 1280×800, offscreen, Fusion style,
// DejaVu fonts, with a fixture library of three folders, ten feeds and 2,000 items.

#include "../platform/media/MediaFixtures.h"
#include "ApplicationLauncher.h"
#include "TestEditorServices.h"
#include "app/CVNAboutWindow.h"
#include "app/CVNCrashReportWindow.h"
#include "app/NVLAppCommands.h"
#include "app/NVLAppDelegate.h"
#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLPublishLogController.h"
#include "appcore/LibraryToolbarItems.h"
#include "connections/NVLPublishLog.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/NVLFormatBarController.h"
#include "feedsettings/content/NVLCustomFeedLanguageWindowController.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/content/NVLFeedOverviewViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/publishing/NVLFeedPublishingPanes.h"
#include "feedsettings/publishing/NVLPublishSetupController.h"
#include "feedsettings/servers/NVLServerOptionsSheets.h"
#include "feedsettings/servers/NVLServerViewController.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "itemeditor/NVLItemEditTemplateController.h"
#include "itemeditor/NVLItemEditorFieldViewController.h"
#include "itemeditor/NVLItemEditorView.h"
#include "itemeditor/NVLItemFindBar.h"
#include "itemeditor/NVLItemManualEnclosureViewController.h"
#include "itemeditor/NVLItemPodcastEnclosureViewController.h"
#include "itemeditor/NVLItemSourceViewController.h"
#include "itemeditor/NVLItemTemplateRows.h"
#include "itemeditor/NVLItemUploadEnclosureViewController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "itemeditorcore/ItemWindowChrome.h"
#include "itemeditorcore/ItemWindowQuestions.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLDevice.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/Alert.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"
#include "widgets/NVLToolbar.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <optional>

using LibraryWindowCommands::Command;

namespace {

// Size given to the library and item windows right after they open. Sheets are centred against
// this width when they are painted onto a window picture, so a 560 pixel wide sheet starts at x =
// (1280 - 560) / 2 = 360. The widths also cap the file dialog, which is kept at least 160 pixels
// narrower than the window.
constexpr int Width = 1280;
constexpr int Height = 800;

// One row of the fixture table. The title does triple duty: it is the channel title, the name
// selectFeed() looks for, and the source of the slug in the feed's addresses. Renaming a feed here
// therefore means renaming it in the tests that select it.
struct FeedFixture {
    // Feeds with the same folder name share one folder, created when the name first turns up in
    // the table. The order of the rows therefore decides the order of the folders and of the feeds
    // inside them.
    QString folder;
    QString title;
    // Start of each item title; the item's number follows it, as in "Tide tables 200".
    QString subject;
    // Adds an enclosure and a duration to each item of the feed and the itunes namespace to its
    // root element; buildFixtureLibrary() also hands the flag to the feed's settings.
    bool podcast = false;
};

// Three folders, ten feeds, 200 items each.
const QList<FeedFixture> Feeds{
    {QStringLiteral("Harbour Town"), QStringLiteral("Harbour Notes"), QStringLiteral("Tide tables"), false},
    {QStringLiteral("Harbour Town"), QStringLiteral("Ferry Updates"), QStringLiteral("Timetable change"), false},
    {QStringLiteral("Harbour Town"), QStringLiteral("Lighthouse Society"), QStringLiteral("Open day"), false},
    {QStringLiteral("Harbour Town"), QStringLiteral("Fish Market Prices"), QStringLiteral("Morning prices"), false},
    {QStringLiteral("Podcasts"), QStringLiteral("The Harbour Hour"), QStringLiteral("Episode"), true},
    {QStringLiteral("Podcasts"), QStringLiteral("Knots and Sails"), QStringLiteral("Episode"), true},
    {QStringLiteral("Podcasts"), QStringLiteral("Night Shift Radio"), QStringLiteral("Show"), true},
    {QStringLiteral("Software"), QStringLiteral("Tidewatch Releases"), QStringLiteral("Tidewatch"), false},
    {QStringLiteral("Software"), QStringLiteral("Chart Plotter Updates"), QStringLiteral("Chart Plotter"), false},
    {QStringLiteral("Software"), QStringLiteral("Developer Notes"), QStringLiteral("Build notes"), false},
};
// Ten feeds of this size make the 2,000 items libraryWindowTabs() counts after its launch. The
// number is also the highest item number, since items are numbered downwards from it.
constexpr int ItemsPerFeed = 200;

// Builds the RSS text of one fixture feed as UTF-8, newest item first, for the XML reader to
// import. The feed index shifts the dates by whole days, so that the feeds do not share their
// dates: the feed at index 3 has its newest item on 4 December 2026 at 08:00, the one at index 0
// on 7 December. Text goes in unescaped, so a title or subject in the table must hold no markup
// characters.
QByteArray feedXML(const FeedFixture& fixture, int feedIndex)
{
    // Lower case with hyphens for spaces: "The Harbour Hour" becomes "the-harbour-hour".
    // buildFixtureLibrary() derives the feed's source address by the same steps, so the two have
    // to change together.
    const QString slug = fixture.title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    // The three values go into a single arg() call, which replaces %1, %2 and %3 in one pass. The
    // namespace declaration is an empty string for a feed that is no podcast, leaving a plain rss
    // element.
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"%1>\n<channel>\n"
                       "<title>%2</title>\n<link>https://example.org/%3/</link>\n"
                       "<description>News and notes from %2.</description>\n<language>en</language>\n")
            .arg(fixture.podcast ? QStringLiteral(" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"")
                                 : QString(),
                 fixture.title, slug);
    // Fixed dates: the pictures are the same on every run.
    const QDateTime newest(QDate(2026, 12, 7), QTime(8, 0), Qt::UTC);
    for (int index = 0; index < ItemsPerFeed; ++index) {
        // Each item is three days and half an hour older than the one before it. In the first
        // feed, index 0 gives 7 December 08:00 and index 1 gives 4 December 07:30, so both the
        // date and the time differ from row to row.
        const QDateTime date = newest.addDays(-index * 3 - feedIndex).addSecs(-index * 1800);
        // Counts down while the index counts up: index 0 is number 200, index 199 is number 1. The
        // newest item thus has the highest number, as in a feed that has grown over time.
        const int number = ItemsPerFeed - index;
        // Successive arg() calls each fill the lowest marker left: the subject takes %1, the
        // number takes each %2, and the last call fills %3 with the slug and %4 with the date. The
        // description's paragraph tags are written as entities, because they are HTML carried as
        // text inside the XML. GMT stands in quotes in the date format so that its letters are
        // copied and not read as format codes.
        xml += QStringLiteral("<item><title>%1 %2</title><link>https://example.org/%3/%2</link>"
                              "<guid>https://example.org/%3/%2</guid><pubDate>%4</pubDate>"
                              "<description>&lt;p&gt;Notes for %1 %2: what changed, who to ask, and where to "
                              "find the full text.&lt;/p&gt;</description>")
                   .arg(fixture.subject)
                   .arg(number)
                   .arg(slug, date.toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")));
        // The item's number drives the length and the duration, so the rows differ but come out
        // the same in each run. Item 185 gets 20000000 + 185 * 1024 = 20189440 bytes and 30 + 185
        // % 20 = 35 minutes with 185 % 60 = 5 seconds, padded to two digits: 35:05.
        if (fixture.podcast) {
            xml += QStringLiteral("<enclosure url=\"https://media.example.org/%1/%2.mp3\" length=\"%3\" "
                                  "type=\"audio/mpeg\"/><itunes:duration>%4:%5</itunes:duration>")
                       .arg(slug)
                       .arg(number)
                       .arg(20000000 + number * 1024)
                       .arg(30 + number % 20)
                       .arg(number % 60, 2, 10, QLatin1Char('0'));
        }
        // Closed here, after the optional enclosure, so that the enclosure and its duration are
        // children of the item.
        xml += QStringLiteral("</item>\n");
    }
    xml += QStringLiteral("</channel>\n</rss>\n");
    // Encoded as UTF-8 to match the encoding named in the XML declaration.
    return xml.toUtf8();
}

// A dark palette of the kind desktops ship, for the Fusion style.
QPalette darkPalette()
{
    // The roles are first set without naming a colour group, which sets them for active, inactive
    // and disabled widgets alike. The greyed text for disabled widgets therefore has to come last,
    // or these calls would overwrite it.
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xee, 0xee, 0xec);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    // Grey 0x80 has lightness 128. That is dimmer than the normal text but still above the limit
    // of 100 that libraryWindowDarkPalette() uses to count light pixels, so a disabled toolbar
    // button passes that check too.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    }
    return palette;
}

// Tells whether a picture seems to be one single colour, which is what a window that painted
// nothing looks like. It compares the pixel at the top left with a grid of every fifth pixel in
// both directions, about 41,000 of the million in a 1280 by 800 picture, and stops at the first
// difference. A mark small enough to fall between the grid points is not noticed.
bool isFlat(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// A sheet as it shows on its window: dropped from below the toolbar, centred, with a shadow, the
// window behind it dimmed a little.
QImage sheetOnWindow(const QImage& window, const QImage& sheet, int top)
{
    // A picture of its own with an alpha-capable format: the caller's window picture stays
    // unchanged and can serve as the background for several sheets in turn.
    QImage picture = window.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&picture);
    // Black at 40 of 255 darkens the window by about 16 percent. The sheet is drawn later and so
    // keeps its full brightness. Calling the function again on its own result, as for an alert
    // over the setup sheet, dims the first sheet as well.
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    const QPoint origin((picture.width() - sheet.width()) / 2, top);
    // The shadow is eight faint rectangles laid over each other, from the largest to the smallest.
    // Step 8 reaches 8 pixels to the sides, 4 above and 16 below, step 1 just 1, 0 and 2. Near the
    // sheet more layers overlap, so the shadow is darkest there and fades outwards, further down
    // than up.
    for (int step = 8; step > 0; --step) {
        painter.fillRect(QRect(origin, sheet.size()).adjusted(-step, -step / 2, step, step * 2), QColor(0, 0, 0, 6));
    }
    painter.drawImage(origin, sheet);
    painter.setPen(QColor(0, 0, 0, 70));
    // A drawn rectangle covers one pixel more than its width and height. Moving the top left
    // corner out by one and leaving the other alone puts the line just outside the sheet on all
    // four sides, without covering its edge pixels.
    painter.drawRect(QRect(origin, sheet.size()).adjusted(-1, -1, 0, 0));
    return picture;
}

} // namespace

// Drives the real application windows through their states and writes a picture of each. Most
// tests take the same path: launch() starts the application on the stored library, selectFeed() or
// openFirstItemOfFeed() brings up the content, grabWindow() renders the window, sheetOnWindow()
// adds a dialog, save() checks and writes the result, and quit() ends the run. Qt Test runs the
// slots in the order they are declared, and firstRun() must stay the first: it needs an empty
// library and then fills it for the launches that follow. Changes made for a picture are mostly
// undone before the application quits, because later tests open the same library.
class ScreenshotsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the test functions, also when just some of them are asked
    // for. The folder is emptied first, so a picture that is no longer produced cannot linger from
    // an earlier run; the pictures of tests left out of a run are gone as well.
    void initTestCase()
    {
        m_folder.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        m_folder.removeRecursively();
        QVERIFY(m_folder.mkpath(QStringLiteral(".")));
    }

    // A first launch opens the empty window.
    void firstRun()
    {
        // The library has to be empty here, which holds because main() gives each process a new
        // private home. The picture is taken before the fixture is built, since the same window
        // shows the feeds afterwards.
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        QVERIFY(window->library()->rootFolder()->orderedChildren().isEmpty());
        QCOMPARE(window->currentViewMode(), int(NVLLibraryController::ItemsViewMode));
        save(grabWindow(window), QStringLiteral("library-window-first-run"));
        // Built inside the running application and saved there, so the later tests read the feeds
        // from the stored library instead of importing them again.
        buildFixtureLibrary(*delegate);
        QVERIFY(quit(*delegate));
    }

    void libraryWindowTabs()
    {
        // Counting the items after a new launch shows that what firstRun() saved was read back in
        // full: 10 feeds of 200 items.
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        QCOMPARE(totalItems(window->library()), qsizetype(Feeds.size() * ItemsPerFeed));
        selectFeed(window, QStringLiteral("Harbour Notes"));
        const QList<std::pair<Command, QString>> views{{Command::ShowFeedView, QStringLiteral("feed")},
                                                       {Command::ShowItemsView, QStringLiteral("items")},
                                                       {Command::ShowSettingsView, QStringLiteral("settings")}};
        for (const auto& [command, name] : views) {
            // The views are switched through the window's own actions, as its menu and toolbar
            // would do it, so the state of those controls belongs to the picture.
            window->action(command)->trigger();
            save(grabWindow(window), QStringLiteral("library-window-") + name);
        }
        // A podcast feed without its artwork and categories: the view buttons carry the badge.
        selectFeed(window, QStringLiteral("The Harbour Hour"));
        window->action(Command::ShowItemsView)->trigger();
        save(grabWindow(window), QStringLiteral("library-window-items-with-errors"));
        QVERIFY(quit(*delegate));
    }

    // The window in a dark palette: the toolbar's pictures are drawn in the palette's light text
    // colour, so they stand out from the dark toolbar.
    void libraryWindowDarkPalette()
    {
        // The palette is changed before the launch, so the window is built with the dark colours
        // from the start. The guard puts the old palette back on each way out, including the early
        // return of a failed check, and as it is declared before the delegate it runs after the
        // application object has gone.
        const QPalette original = QApplication::palette();
        QApplication::setPalette(darkPalette());
        const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        selectFeed(window, QStringLiteral("Harbour Notes"));
        const QList<std::pair<Command, QString>> views{{Command::ShowItemsView, QStringLiteral("items")},
                                                       {Command::ShowFeedView, QStringLiteral("feed")}};
        for (const auto& [command, name] : views) {
            window->action(command)->trigger();
            save(grabWindow(window), QStringLiteral("library-window-%1-dark").arg(name));
        }
        namespace Items = LibraryToolbarItems;
        for (const QString& item : {Items::Compose, Items::Publish, Items::ToggleSidebar}) {
            // Looks at the buttons one by one, for a missing or dark icon would not show in the
            // check save() makes on the whole window. A button passes with more than 10 light
            // pixels; the item's name is the message if it does not.
            QWidget* button = window->toolbar()->itemWidget(item);
            QVERIFY2(button, qPrintable(item));
            const QImage picture = button->grab().toImage();
            int light = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    // Well above the toolbar's own lightness (about 45), disabled grey included.
                    light += picture.pixelColor(x, y).lightness() > 100 ? 1 : 0;
                }
            }
            QVERIFY2(light > 10, qPrintable(item));
        }
        QVERIFY(quit(*delegate));
    }

    void libraryWindowSheets()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        selectFeed(window, QStringLiteral("Harbour Notes"));
        window->action(Command::ShowItemsView)->trigger();
        // Grabbed once before a sheet opens and used behind each of them. A dialog is a window of
        // its own and is not part of its parent's grab, which is why the two pictures are put
        // together by hand.
        const QImage behind = grabWindow(window);
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the first
        // row below the toolbar: a toolbar at y = 24 with a height of 40 has its bottom at 63, and
        // the sheet starts at 64.
        const int top = window->toolbar()->geometry().bottom() + 1;
        const QList<std::tuple<Command, QString, QString>> sheets{
            {Command::ReorderItems, QStringLiteral("reorderItemsSheet"), QStringLiteral("reorder-items-sheet")},
            {Command::ShowWebPageLinksPanel, QStringLiteral("webPageLinksSheet"),
             QStringLiteral("web-page-links-sheet")}};
        // Each command must be enabled first, as triggering a disabled action does nothing and the
        // sheet would then be missing. The sheet is looked up by its object name below the window,
        // waited for, painted and rejected before the next one is opened.
        for (const auto& [command, objectName, fileName] : sheets) {
            QVERIFY(window->action(command)->isEnabled());
            window->action(command)->trigger();
            auto* sheet = window->findChild<QDialog*>(objectName);
            QVERIFY2(sheet, qPrintable(fileName));
            QVERIFY(QTest::qWaitFor([sheet] { return sheet->isVisible(); }));
            QCoreApplication::processEvents();
            save(sheetOnWindow(behind, sheet->grab().toImage(), top), fileName);
            sheet->reject();
        }

        window->toolbar()->runCustomizationPalette();
        auto* customize = window->findChild<QDialog*>(QStringLiteral("customizeToolbarSheet"));
        QVERIFY(customize);
        QVERIFY(QTest::qWaitFor([customize] { return customize->isVisible(); }));
        // The size hint with a floor of 560 by 380, so that the palette's contents have room
        // whatever the hint is. The events are handled next, to lay the dialog out at the new size
        // before it is grabbed.
        customize->resize(customize->sizeHint().expandedTo(QSize(560, 380)));
        QCoreApplication::processEvents();
        save(sheetOnWindow(behind, customize->grab().toImage(), top), QStringLiteral("customize-toolbar-sheet"));
        customize->reject();

        window->action(Command::SaveDocumentAs)->trigger();
        // The file dialog is found by its type and by being visible, not by a name. The wait runs
        // the event loop between its attempts, so a dialog that opens a little after the command
        // is still caught.
        QFileDialog* panel = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            for (QFileDialog* dialog : window->findChildren<QFileDialog*>()) {
                if (dialog->isVisible()) {
                    panel = dialog;
                }
            }
            return panel != nullptr;
        }));
        // Points the dialog at the folder main() has filled with three folders and three files, so
        // the list does not depend on the machine. The size is held to at most 1280 - 160 = 1120
        // by 460, to fit on the window picture.
        panel->setDirectory(m_documents);
        panel->resize(qMin(panel->width(), Width - 160), qMin(panel->height(), 460));
        QCoreApplication::processEvents();
        // Qt's file dialog reads a folder in the background; the short wait lets its entries
        // arrive before the grab.
        QTest::qWait(50);
        save(sheetOnWindow(behind, panel->grab().toImage(), top), QStringLiteral("export-format-sheet"));
        // Rejected, so the command ends without a file being written.
        panel->reject();
        QVERIFY(quit(*delegate));
    }

    // The Settings tab for a standard feed, an appcast and each protocol of the feed's server, the
    // protocol option sheets, and the publish setup sheet (also with its first problem).
    void settingsTabAndSheets()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        selectFeed(window, QStringLiteral("Harbour Notes"));
        window->action(Command::ShowSettingsView)->trigger();
        // The server belongs to the selected feed and is used in the rest of the test: the tab
        // shows it, the option sheets edit parts of it, and the publish setup needs its user name
        // to be filled in.
        NVLServer* server = window->selectedFeed()->publishingSettings()->server();
        server->ftpSettings()->setAddress(QStringLiteral("ftp.harbour-notes.example"));
        server->setUserName(QStringLiteral("harbour"));
        server->setPath(QStringLiteral("public_html"));
        server->setWebAddress(QUrl(QStringLiteral("https://harbour-notes.example/")));
        save(grabWindow(window), QStringLiteral("settings-tab-standard"));
        auto* tab = window->findChild<NVLSettingsController*>();
        QVERIFY(tab);
        {
            // The publishing options of a feed published on schedule by another computer.
            auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
                NVLLibrary::entityName(), window->selectedFeed()->managedObjectContext(), QStringLiteral("Library")));
            QVERIFY(library);
            // A second device stands in for the other computer. The library's own scheduling
            // device is remembered first; after the picture the library is pointed back to it
            // before the extra device is deleted, so that the library never refers to a deleted
            // object.
            auto* studio = library->managedObjectContext()->insertNewObject<NVLDevice>(NVLDevice::entityName());
            studio->setName(QStringLiteral("Studio Desktop"));
            studio->setDeviceIdentifier(QStringLiteral("SCREENSHOT-OTHER-COMPUTER"));
            NVLDevice* const scheduling = library->scheduledFeedsDevice();
            library->setScheduledFeedsDevice(studio);
            NVLFeedPublishingSettings* publishing = window->selectedFeed()->publishingSettings();
            publishing->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
            publishing->setShowConfirmation(true);
            // Scrolls just far enough for the publishing options to be in view. The tab is
            // scrolled back to its top after the picture, since the protocol pictures below are
            // taken from there.
            tab->scrollArea()->ensureWidgetVisible(tab->publishingOptionsSection()->view(), 0, 0);
            QCoreApplication::processEvents();
            save(grabWindow(window), QStringLiteral("settings-tab-publishing-options"));
            publishing->setFutureItemsAction(NVLFeedPublishingSettings::PublishAtOnce);
            publishing->setShowConfirmation(false);
            library->setScheduledFeedsDevice(scheduling);
            (void)library->managedObjectContext()->deleteObject(studio);
            tab->scrollArea()->ensureVisible(0, 0);
        }
        const QList<std::pair<qint64, QString>> protocols{
            {NVLServer::FTPProtocol, QStringLiteral("ftp")},
            {NVLServer::SFTPProtocol, QStringLiteral("sftp")},
            {NVLServer::FileExportProtocol, QStringLiteral("file-export")},
            {NVLServer::AmazonS3Protocol, QStringLiteral("s3")},
            {NVLServer::WebDAVProtocol, QStringLiteral("webdav")}};
        for (const auto& [protocol, name] : protocols) {
            server->setProtocol(protocol);
            // S3 is given a name shaped like an AWS access key ID instead of a login name. The
            // other protocols get the ordinary name when they come up without one, so that the
            // field is not empty in the picture.
            if (protocol == NVLServer::AmazonS3Protocol) {
                server->setUserName(QStringLiteral("AKIAHARBOURNOTES"));
            } else if (server->userName().isEmpty()) {
                server->setUserName(QStringLiteral("harbour"));
            }
            save(grabWindow(window), QStringLiteral("settings-tab-") + name);
        }
        // Back to FTP with a user name before the sheets: the setup sheet below has to start from
        // complete settings, as its problem is brought about on purpose by clearing that name.
        server->setProtocol(NVLServer::FTPProtocol);
        server->setUserName(QStringLiteral("harbour"));

        const QImage behind = grabWindow(window);
        const int top = window->toolbar()->geometry().bottom() + 1;
        // Shows an options sheet, sizes it to its hint with a width of at least 480, and paints it
        // over the picture of the Settings tab. The size is worked out on each call, so the second
        // picture of the FTP sheet, taken after the checkbox was clicked, fits whatever the click
        // has changed.
        const auto sheetPicture = [&](QDialog* sheet, const QString& fileName) {
            sheet->show();
            sheet->resize(sheet->sizeHint().expandedTo(QSize(480, 0)));
            QVERIFY(QTest::qWaitFor([sheet] { return sheet->isVisible(); }));
            QCoreApplication::processEvents();
            save(sheetOnWindow(behind, sheet->grab().toImage(), top), fileName);
        };
        {
            // The option sheets live on the stack inside their own blocks with the window as
            // parent. Each is cancelled and destroyed before the next is made, and long before the
            // window goes.
            NVLFTPServerOptionsViewController sheet(server->ftpSettings(), window);
            sheetPicture(&sheet, QStringLiteral("ftp-options-sheet"));
            sheet.findChild<QCheckBox*>(QStringLiteral("verifyPeerCertificate"))->click();
            QCoreApplication::processEvents();
            sheetPicture(&sheet, QStringLiteral("ftp-options-sheet-no-verification"));
            sheet.cancelOperation();
        }
        {
            NVLSFTPServerOptionsViewController sheet(server->sftpSettings(), nvl::UserDefaults::standardUserDefaults(),
                                                     window);
            sheetPicture(&sheet, QStringLiteral("sftp-options-sheet"));
            sheet.cancelOperation();
        }
        {
            NVLAmazonS3ServerOptionsViewController sheet(server->amazonS3Settings(), window);
            // Typed into the field alone; the sheet is then rejected instead of accepted.
            sheet.endpointField()->setText(QStringLiteral("storage.harbour-notes.example:7480"));
            sheetPicture(&sheet, QStringLiteral("s3-options-sheet"));
            sheet.reject();
        }

        window->action(Command::ShowPublishSetup)->trigger();
        auto* setup = window->findChild<NVLPublishSetupController*>(QStringLiteral("publishSetupSheet"));
        QVERIFY(setup);
        QVERIFY(QTest::qWaitFor([setup] { return setup->isVisible(); }));
        QCoreApplication::processEvents();
        save(sheetOnWindow(behind, setup->grab().toImage(), top), QStringLiteral("publish-setup-sheet"));
        // Clears the user name on the feed the sheet itself works on and then saves, which makes
        // the sheet answer with its problem alert. The alert may appear after save() has returned,
        // so it is polled for as a child of the sheet.
        setup->feed()->publishingSettings()->server()->setUserName(QString());
        setup->save();
        QMessageBox* problem = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            problem = setup->findChild<QMessageBox*>(QStringLiteral("publishSetupProblemAlert"));
            return problem && problem->isVisible();
        }));
        QCoreApplication::processEvents();
        // Two layers: the setup sheet on the window, then the alert on that picture, 8 pixels
        // further down so that the top of the sheet still shows above it.
        QImage withSheet = sheetOnWindow(behind, setup->grab().toImage(), top);
        save(sheetOnWindow(withSheet, problem->grab().toImage(), top + 8), QStringLiteral("publish-setup-sheet-error"));
        problem->done(0);
        setup->cancelOperation();

        // The appcast group of an appcast feed.
        selectFeed(window, QStringLiteral("Tidewatch Releases"));
        // The appcast settings are switched on before the Settings view is shown, so that the tab
        // is built with its appcast group in place.
        window->selectedFeed()->settings()->setUseSparkleExtension(true);
        window->selectedFeed()->settings()->updateForFeedExtensions();
        window->action(Command::ShowSettingsView)->trigger();
        save(grabWindow(window), QStringLiteral("settings-tab-appcast"));
        QVERIFY(quit(*delegate));
    }

    // An item window of each kind of feed, its questions as sheets, and the alerts around it.
    void itemWindows()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        NVLItemWindowManager* windows = delegate->itemWindowManager();
        const auto openFirstItem = [&](const QString& feedName) { return openFirstItemOfFeed(*delegate, feedName); };
        NVLItemWindowController* rss = openFirstItem(QStringLiteral("Harbour Notes"));
        // The RSS window has to be on the screen before it is grabbed. It stays open for the whole
        // test, as the question sheets below are painted on it.
        QVERIFY(QTest::qWaitForWindowExposed(rss));
        save(grabWindow(rss), QStringLiteral("item-window-rss"));
        save(grabWindow(openFirstItem(QStringLiteral("The Harbour Hour"))), QStringLiteral("item-window-podcast"));
        selectFeed(window, QStringLiteral("Tidewatch Releases"));
        window->selectedFeed()->settings()->setUseSparkleExtension(true);
        save(grabWindow(openFirstItem(QStringLiteral("Tidewatch Releases"))), QStringLiteral("item-window-appcast"));

        const QImage behind = grabWindow(rss);
        const int top = rss->menuBar()->geometry().bottom() + 1;
        // Shows an alert on a window, paints it over a picture taken earlier and rejects it. The
        // background and the vertical position are parameters because the function serves two
        // kinds of window: for the item window the sheet hangs below the menu bar, for the library
        // window below the toolbar.
        const auto showSheet = [&](QWidget* on, const QImage& under, int below, const UserInteraction::Alert& alert,
                                   const QString& fileName) {
            QMessageBox* box = Alert::show(alert, on, {});
            QVERIFY(QTest::qWaitFor([box] { return box->isVisible(); }));
            QCoreApplication::processEvents();
            save(sheetOnWindow(under, box->grab().toImage(), below), fileName);
            box->reject();
        };
        using Kind = ItemWindowQuestion::Kind;
        const QList<std::pair<Kind, QString>> questions{
            {Kind::SaveChanges, QStringLiteral("item-window-save-sheet")},
            {Kind::DraftWhenClosing, QStringLiteral("item-window-draft-sheet")},
            {Kind::TitleEmpty, QStringLiteral("item-window-required-field-sheet")},
            {Kind::InvalidItemWhenSaving, QStringLiteral("item-window-invalid-item-sheet")},
            {Kind::Revert, QStringLiteral("item-window-revert-sheet")}};
        // The questions are made directly from their kind, without bringing the item into the
        // state that would raise them. The texts still come from the window's own
        // alertForQuestion(), so the pictures show what the application would ask.
        for (const auto& [kind, fileName] : questions) {
            showSheet(rss, behind, top, NVLItemWindowController::alertForQuestion(ItemWindowQuestion::make(kind)),
                      fileName);
        }
        showSheet(rss, behind, top,
                  NVLItemWindowManager::cannotSaveItemAlert(
                      nvl::Error(QStringLiteral("NSCocoaErrorDomain"), 512,
                                 QStringLiteral("The folder “Autosave” could not be written: no space left."))),
                  QStringLiteral("cannot-save-item-alert"));
        window->action(Command::ShowItemsView)->trigger();
        showSheet(window, grabWindow(window), window->toolbar()->geometry().bottom() + 1,
                  NVLItemsController::openItemsAlert(12), QStringLiteral("open-items-alert"));

        // Closing reports back through a handler that may run later. The optional keeps "not
        // answered yet" apart from "answered no": first a value is waited for, then it must be
        // true. The handler writes to a local variable, so the test must not leave this block
        // before it has been called.
        std::optional<bool> closed;
        windows->closeAllWindowsWithCompletionHandler([&closed](bool all) { closed = all; });
        QTRY_VERIFY(closed.has_value());
        QVERIFY(*closed);
        QVERIFY(quit(*delegate));
    }

    // A podcast item's episode summary, and the item template sheet of each kind of feed.
    void itemTemplateAndSummary()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        NVLItemWindowManager* windows = delegate->itemWindowManager();
        const auto openFirstItem = [&](const QString& feedName) { return openFirstItemOfFeed(*delegate, feedName); };
        NVLItemWindowController* podcast = openFirstItem(QStringLiteral("The Harbour Hour"));
        QVERIFY(QTest::qWaitForWindowExposed(podcast));
        // The summary is filled in when the item has podcast attributes and left as it is when it
        // has none.
        if (NVLPodcastItemAttributes* attributes = podcast->item()->podcastAttributes()) {
            attributes->setSummary(QStringLiteral("This week on the quay: the spring tides, the new ferry timetable "
                                                  "and a visit to the lighthouse keeper's garden."));
        }
        podcast->performCommand({QStringLiteral("showEpisodeSummary"), 0});
        save(grabWindow(podcast), QStringLiteral("item-window-episode-summary"));
        // Opens the template sheet of an item window, enlarges it to 760 by 900 so that many rows
        // fit, saves it on its own without the window behind, and cancels it. With a row's title
        // given, the sheet is scrolled until that field is visible; without one it is shown from
        // the top.
        const auto saveTemplate = [&](NVLItemWindowController* on, const QString& name,
                                      const QString& shownRow = QString()) {
            on->performCommand({QStringLiteral("editTemplate"), 0});
            NVLItemEditTemplateController* sheet = on->templateSheet();
            QVERIFY(sheet);
            QTRY_VERIFY(sheet->isVisible());
            sheet->resize(760, 900);
            if (!shownRow.isEmpty()) {
                // The new size has to be laid out before scrolling, because the scroll area works
                // from the position of the field.
                QCoreApplication::processEvents();
                sheet->findChild<QScrollArea*>()->ensureWidgetVisible(sheet->field(shownRow), 0, 0);
            }
            save(grabWindow(sheet), name);
            sheet->cancelOperation();
        };
        saveTemplate(podcast, QStringLiteral("item-template-sheet-podcast"));
        saveTemplate(openFirstItem(QStringLiteral("Harbour Notes")), QStringLiteral("item-template-sheet"));
        selectFeed(window, QStringLiteral("Tidewatch Releases"));
        // Switched on before the item window is opened, as the row asked for below belongs to the
        // appcast part of the template.
        window->selectedFeed()->settings()->setUseSparkleExtension(true);
        // Down to the appcast rows, to the last of them.
        saveTemplate(openFirstItem(QStringLiteral("Tidewatch Releases")), QStringLiteral("item-template-sheet-appcast"),
                     QStringLiteral("Phased Rollout Interval:"));

        // The summary set for the picture is not kept.
        for (NVLItemWindowController* open : windows->windowControllers()) {
            open->closeWithoutAsking();
        }
        QVERIFY(quit(*delegate));
    }

    // The item form's states: error buttons with one message open, and a Markdown description.
    void itemFormStates()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLItemWindowManager* windows = delegate->itemWindowManager();
        NVLItemWindowController* rss = openFirstItemOfFeed(*delegate, QStringLiteral("Harbour Notes"));
        QVERIFY(QTest::qWaitForWindowExposed(rss));
        // The fields a typical feed shows, switched on in the window's own context.
        NVLItemViewSettings* shown = rss->item()->feed()->itemViewSettings();
        // The rows are switched on for the picture through the feed's view settings, which the
        // item form follows. The source row has to be among them, since its error button is
        // checked further down.
        shown->setTitle(true);
        shown->setPubDate(true);
        shown->setSource(true);
        // Two errors validation finds: an author without an address, a source without its URL.
        rss->item()->setAuthor(QStringLiteral("Harbour Desk"));
        rss->item()->setSourceName(QStringLiteral("Tide Office"));
        // Validation is run by hand so that the errors exist at once; the two checks after it make
        // sure that both mistakes were found before the buttons in the form are looked for.
        rss->item()->validate();
        QVERIFY(rss->item()->errors().contains(QStringLiteral("author")));
        QVERIFY(rss->item()->errors().contains(QStringLiteral("sourceURL")));
        auto* source = rss->findChild<NVLItemSourceViewController*>();
        // isHidden() tells whether the button itself was hidden, regardless of whether its parents
        // are on the screen yet. The rows have only just been switched on, so isVisible() could
        // still be false here.
        QVERIFY(source && !source->errorButton()->isHidden());
        NVLItemEditorFieldViewController* authorRow = nullptr;
        // Several rows of the form share this class, so the author's row is picked out by its
        // title.
        for (auto* row : rss->findChildren<NVLItemEditorFieldViewController*>()) {
            if (row->title() == QLatin1String("Author:")) {
                authorRow = row;
            }
        }
        QVERIFY(authorRow && !authorRow->errorButton()->isHidden());
        // The rows just shown lay out on the next turns of the event loop.
        QTest::qWait(100);
        // A real click at the centre of the button, which is why the layout had to settle first:
        // before that the button may not have its final place and size.
        QTest::mouseClick(authorRow->errorButton(), Qt::LeftButton);
        QVERIFY(authorRow->errorPopoverController() && authorRow->errorPopoverController()->isVisible());
        QTest::qWait(100);
        QImage errors = grabWindow(rss).convertToFormat(QImage::Format_ARGB32);
        {
            // The popover is a window of its own: painted where it shows over the item window.
            QPainter painter(&errors);
            QWidget* popover = authorRow->errorPopoverController();
            // Kept on the picture as the desktop keeps it on the screen.
            QPoint at = popover->mapToGlobal(QPoint(0, 0)) - rss->mapToGlobal(QPoint(0, 0));
            // The popover is moved left when it would reach beyond the picture, leaving 4 pixels
            // at the edge: with a picture 1280 wide and a popover of 300 it starts at 976 at the
            // latest.
            at.setX(std::min(at.x(), errors.width() - popover->width() - 4));
            painter.drawImage(at, popover->grab().toImage());
        }
        save(errors, QStringLiteral("item-window-errors"));
        authorRow->errorPopoverController()->hide();

        // Editing modes changed in the window's own context: what the window shows, nothing saved.
        NVLFeedSettings* settings = rss->item()->feed()->settings();
        // The mode is changed before the text is set, and the description editor is then told to
        // discard its editing, so that the picture shows the item's new text and not what was
        // being edited.
        settings->setItemEditingMode(2);
        rss->item()->setMarkdownDescriptionText(
            QStringLiteral("## This week in the harbour\n\nThe *Marigold* came in on Tuesday with the morning tide."
                           "\n\n- High water: 06:12\n- Low water: 12:31\n\nRead more on "
                           "[the harbour site](https://example.org/harbour)."));
        rss->formWidget()->findChild<NVLItemDescriptionTextViewController*>()->discardEditing();
        save(grabWindow(rss), QStringLiteral("item-window-description-markdown"));

        // The item is reverted before the windows are asked to close, as the test then expects
        // them to go without an answer from a user.
        rss->session().revertItem();

        std::optional<bool> closed;
        windows->closeAllWindowsWithCompletionHandler([&closed](bool all) { closed = all; });
        QTRY_VERIFY(closed.has_value());
        QVERIFY(*closed);
        QVERIFY(quit(*delegate));
    }

    // The Feed tab of a standard feed; with its skip hours and days, cloud and additional info shown
    // and an error row;
    // and the custom language sheet over it.
    // The item window's chrome: the format bar under the toolbar, its menus and the window's, the
    // centred column, the find bar, the conversion question and the toolbar's customisation.
    void itemWindowChrome()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLItemWindowManager* windows = delegate->itemWindowManager();
        NVLItemWindowController* rss = openFirstItemOfFeed(*delegate, QStringLiteral("Harbour Notes"));
        QVERIFY(QTest::qWaitForWindowExposed(rss));
        // The editing mode is chosen through the window's action with its index as argument, as
        // the mode menu does it. The editor fetched next is the one shown in that mode.
        rss->action(ItemWindowCommands::Command::ChooseEditingMode, 1)->trigger();
        NVLEditorHTMLTextView* editor = rss->descriptionTextView();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        // The format buttons are enabled some time after the editor has focus and a cursor. The
        // wait is needed because a disabled action ignores trigger(), and the button would then
        // not show as pressed.
        QTRY_VERIFY(rss->formatBarController()->fontStyleActions().at(0)->isEnabled());
        rss->formatBarController()->fontStyleActions().at(0)->trigger();
        save(grabWindow(rss), QStringLiteral("item-window-format-bar"));

        // A menu as it opens under its button or title.
        const auto saveMenu = [&](QMenu* menu, QPoint at, const QString& name) {
            menu->popup(rss->mapToGlobal(at));
            QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }));
            QCoreApplication::processEvents();
            QImage picture = grabWindow(rss);
            QPainter painter(&picture);
            painter.drawImage(at, menu->grab().toImage());
            // The painter is ended before the picture is saved, so nothing is still drawing on the
            // image when it is read.
            painter.end();
            save(picture, name);
            menu->hide();
        };
        QToolButton* mode = rss->formatBarController()->formatControl();
        saveMenu(mode->menu(), mode->mapTo(rss, mode->rect().bottomLeft()),
                 QStringLiteral("item-window-editing-mode-menu"));
        QToolButton* heading = rss->formatBarController()->headingControl();
        saveMenu(heading->menu(), heading->mapTo(rss, heading->rect().bottomLeft()),
                 QStringLiteral("item-window-heading-menu"));
        // The menus are found by object name: "format" gives formatMenu. The title's rectangle is
        // in the menu bar's coordinates and is mapped to the window's before use, as saveMenu()
        // expects.
        for (const QString& name : {QStringLiteral("format"), QStringLiteral("view"), QStringLiteral("item")}) {
            QMenu* menu = rss->menuBar()->findChild<QMenu*>(name + QStringLiteral("Menu"));
            QVERIFY(menu);
            const QRect title = rss->menuBar()->actionGeometry(menu->menuAction());
            saveMenu(menu, rss->menuBar()->mapTo(rss, title.bottomLeft()),
                     QStringLiteral("item-window-%1-menu").arg(name));
        }

        // The toolbar with labels under its icons and Margins and Upload added (not kept).
        const ToolbarConfiguration shown = rss->toolbar()->configuration();
        rss->toolbar()->setConfiguration(
            {{QStringLiteral("NVLEditorToolbarItemIdentifierPreview"),
              QStringLiteral("NVLEditorToolbarItemIdentifierMargins"), QStringLiteral("NSToolbarFlexibleSpaceItem"),
              QStringLiteral("NVLEditorToolbarItemIdentifierLink"),
              QStringLiteral("NVLEditorToolbarItemIdentifierImage"),
              QStringLiteral("NVLEditorToolbarItemIdentifierTemplate"),
              QStringLiteral("NVLEditorToolbarItemIdentifierAttach")},
             ToolbarDisplayMode::IconAndLabel});
        save(grabWindow(rss), QStringLiteral("item-window-toolbar-labels"));
        rss->toolbar()->setConfiguration(shown);

        // The centred column in a wide window, with its margins.
        rss->setGeometry(0, 0, Width, Height);
        // Limits the form to a centred column of 640 pixels, which needs a much wider window to
        // show its margins. The limit is taken off again right after the picture.
        rss->editorView()->constrainContentView(true, 640);
        save(grabWindow(rss), QStringLiteral("item-window-margins"));
        rss->editorView()->constrainContentView(false, 0);

        rss->action(ItemWindowCommands::Command::Find)->trigger();
        // The word is typed as keystrokes, so the find field reacts as it does to a user;
        // findNext() then moves to a match for the picture.
        QTest::keyClicks(rss->findBar()->findField(), QStringLiteral("the"));
        rss->findBar()->findNext();
        save(grabWindow(rss), QStringLiteral("item-window-find-bar"));
        rss->findBar()->closeFindBar();

        // The question before a description becomes Markdown, as a sheet on the window.
        const QImage behind = grabWindow(rss);
        const ItemWindowChrome::ConversionQuestion question = ItemWindowChrome::convertToMarkdownQuestion();
        // The question carries a name and its texts but no buttons, so the two buttons are added
        // here to make a complete alert. Nothing is converted: the box is shown for its picture
        // and rejected.
        UserInteraction::Alert alert;
        alert.name = question.name;
        alert.message = question.message;
        alert.informativeText = question.informativeText;
        alert.buttons = {{QStringLiteral("Convert"), UserInteraction::ButtonRole::Default},
                         {QStringLiteral("Cancel"), UserInteraction::ButtonRole::Cancel}};
        QMessageBox* box = Alert::show(alert, rss, {});
        QVERIFY(QTest::qWaitFor([box] { return box->isVisible(); }));
        QCoreApplication::processEvents();
        save(sheetOnWindow(behind, box->grab().toImage(), rss->menuBar()->geometry().bottom() + 1),
             QStringLiteral("convert-to-markdown-sheet"));
        box->reject();

        rss->toolbar()->runCustomizationPalette();
        // The library window's palette has the same object name. Searching below the item window
        // finds the one that was just opened here.
        auto* palette = rss->findChild<QDialog*>(QStringLiteral("customizeToolbarSheet"));
        QVERIFY(palette);
        QVERIFY(QTest::qWaitFor([palette] { return palette->isVisible(); }));
        palette->resize(palette->sizeHint().expandedTo(QSize(560, 380)));
        QCoreApplication::processEvents();
        save(sheetOnWindow(grabWindow(rss), palette->grab().toImage(), rss->toolbar()->geometry().bottom() + 1),
             QStringLiteral("customize-item-toolbar-sheet"));
        palette->reject();

        // The edits are the pictures' only: the window goes without them.
        rss->closeWithoutAsking();
        std::optional<bool> closed;
        windows->closeAllWindowsWithCompletionHandler([&closed](bool all) { closed = all; });
        QTRY_VERIFY(closed.has_value());
        QVERIFY(quit(*delegate));
    }

    // The enclosure editors: the manual one with a field's error open, the upload with its path
    // menu open, and a podcast episode's artwork and enclosure.
    void enclosureEditors()
    {
        // The audio file is made with outside tools, so the test fails at once with a hint when
        // they are missing, instead of later at the upload.
        QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
        // Declared before the delegate and therefore destroyed after it: the attached files exist
        // for as long as the application may read them.
        QTemporaryDir media;
        QVERIFY(media.isValid());
        QVERIFY(MediaFixtures::makeTaggedAudio(QDir(media.path()), QStringLiteral("harbour-hour-12.mp3"),
                                               QStringLiteral("libmp3lame")));
        const QUrl episode = QUrl::fromLocalFile(QDir(media.path()).filePath(QStringLiteral("harbour-hour-12.mp3")));
        QImage artwork(1400, 1400, QImage::Format_RGB32);
        {
            QPainter painter(&artwork);
            QLinearGradient gradient(0, 0, 1400, 1400);
            gradient.setColorAt(0, QColor(20, 70, 120));
            gradient.setColorAt(1, QColor(230, 160, 60));
            painter.fillRect(artwork.rect(), gradient);
        }
        // 2835 dots per metre is 2835 * 0.0254, or 72 dots per inch. The value is set on the image
        // before saving, so that it is written into the PNG file.
        artwork.setDotsPerMeterX(2835);
        artwork.setDotsPerMeterY(2835);
        const QString artworkPath = QDir(media.path()).filePath(QStringLiteral("episode-12.png"));
        QVERIFY(artwork.save(artworkPath));

        auto delegate = launch();
        QVERIFY(delegate);
        NVLItemWindowController* rss = openFirstItemOfFeed(*delegate, QStringLiteral("Harbour Notes"));
        QVERIFY(QTest::qWaitForWindowExposed(rss));
        rss->item()->feed()->itemViewSettings()->setEnclosure(true);
        // The address has a path without a file extension, and the type is emptied next. With
        // neither to go by, validation reports the type as missing, and its error button is the
        // one opened below.
        rss->item()->enclosure()->setUrl(QUrl(QStringLiteral("ftp://example.org/harbour/tides")), nullptr);
        // No type, and none the address names: the type's popover offers the two fetch commands.
        rss->item()->enclosure()->setType(QString(), nullptr);
        rss->item()->enclosure()->validate();
        auto* manual = rss->findChild<NVLItemManualEnclosureViewController*>();
        QVERIFY(manual);
        QTest::qWait(100);
        QVERIFY(!manual->errorButton(QStringLiteral("type"))->isHidden());
        manual->showError(QStringLiteral("type"));
        QTest::qWait(100);
        // Paints an open popover or menu into a picture of its window, at the place it has on the
        // screen relative to that window and pulled in to 4 pixels from the right edge when it
        // would stick out. The picture comes in by value, so the caller's image is not drawn on.
        const auto withWindowOf = [&](QWidget* top, QImage picture, QWidget* popup) {
            // A popup is a window of its own: painted where it shows over the item window.
            picture = picture.convertToFormat(QImage::Format_ARGB32);
            QPainter painter(&picture);
            QPoint at = popup->mapToGlobal(QPoint(0, 0)) - top->mapToGlobal(QPoint(0, 0));
            at.setX(std::min(at.x(), picture.width() - popup->width() - 4));
            painter.drawImage(at, popup->grab().toImage());
            return picture;
        };
        save(withWindowOf(rss, grabWindow(rss), manual->errorPopoverController()),
             QStringLiteral("enclosure-manual-errors"));
        manual->errorPopoverController()->hide();

        // Attaching a local file replaces the manual row of the form by the upload row, which the
        // test then waits for.
        QVERIFY(rss->attachEnclosureFromURL(episode));
        auto* upload = rss->findChild<NVLItemUploadEnclosureViewController*>();
        QVERIFY(upload);
        QTRY_VERIFY(upload->isVisible());
        // The probe of the attached file (its manual twin's) has filled in the duration.
        QTRY_VERIFY(upload->summaryLabel()->text().endsWith(QStringLiteral("0:05")));
        upload->pathControl()->popUpMenu();
        QMenu* menu = upload->pathControl()->menu();
        QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        QCoreApplication::processEvents();
        {
            // Under its button, as it opens on a desktop.
            QImage picture = grabWindow(rss).convertToFormat(QImage::Format_ARGB32);
            QPainter painter(&picture);
            QWidget* button = upload->pathControl()->menuButton();
            // The place is taken from the button and not from the menu's position on the offscreen
            // screen, which may have moved the menu to make it fit.
            QPoint at = button->mapTo(rss, QPoint(0, button->height()));
            at.setX(std::min(at.x(), picture.width() - menu->width() - 4));
            painter.drawImage(at, menu->grab().toImage());
            painter.end();
            save(picture, QStringLiteral("enclosure-upload"));
        }
        menu->hide();

        NVLItemWindowController* podcast = openFirstItemOfFeed(*delegate, QStringLiteral("The Harbour Hour"));
        QVERIFY(QTest::qWaitForWindowExposed(podcast));
        auto* row = podcast->findChild<NVLItemPodcastEnclosureViewController*>();
        QVERIFY(row);
        // The audio goes in first and the artwork second. Both rows are then waited for until the
        // probe's duration, five seconds, ends the summary; on failure the label's real text is
        // printed.
        QVERIFY(podcast->attachEnclosureFromURL(episode));
        QVERIFY(row->uploadImageFile(QUrl::fromLocalFile(artworkPath)));
        QTRY_VERIFY(row->uploadEnclosureController()->isVisible());
        QTRY_VERIFY2(row->uploadEnclosureController()->summaryLabel()->text().endsWith(QStringLiteral("0:05")),
                     qPrintable(row->uploadEnclosureController()->summaryLabel()->text()));
        QTest::qWait(100);
        save(row->grab().toImage(), QStringLiteral("episode-enclosure"));
        save(grabWindow(podcast), QStringLiteral("item-window-podcast-enclosure"));

        rss->closeWithoutAsking();
        podcast->closeWithoutAsking();
        // The windows are closed without questions but may take a few turns of the event loop to
        // go. Quitting waits until the manager counts none, so no item window is left to hold it
        // up.
        QTRY_COMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
        QVERIFY(quit(*delegate));
    }

    // The rich editor in an item window: headings, lists, links, an inline picture, a divider and a
    // misspelt word, with the format bar; its context menu and the question before converting.
    void richTextEditor() { richTextPictures(false); }
    // Qt Test calls slots without arguments, so the light and the dark run are two slots around
    // one helper and are reported as two tests.
    void richTextEditorDark() { richTextPictures(true); }

    void feedTab()
    {
        auto delegate = launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        selectFeed(window, QStringLiteral("Harbour Notes"));
        window->action(Command::ShowFeedView)->trigger();
        save(grabWindow(window), QStringLiteral("feed-tab-standard-rss"));
        auto* tab = window->findChild<NVLFeedController*>();
        QVERIFY(tab);
        // The Editor menu shows while the Feed tab does, with the tab's section commands.
        QVERIFY(window->editorMenuAction()->isVisible());
        // The menu in the menu bar must be the very menu object of the tab, since it is opened
        // from the tab and its picture is placed under the title in the bar.
        QCOMPARE(window->editorMenuAction()->menu(), tab->editorMenu());
        {
            QMenu* menu = tab->editorMenu();
            const QRect item = window->menuBar()->actionGeometry(window->editorMenuAction());
            menu->popup(window->menuBar()->mapToGlobal(item.bottomLeft()));
            QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }));
            QCoreApplication::processEvents();
            QImage picture = grabWindow(window);
            QPainter painter(&picture);
            painter.drawImage(window->menuBar()->mapTo(window, item.bottomLeft()), menu->grab().toImage());
            painter.end();
            save(picture, QStringLiteral("feed-tab-editor-menu"));
            menu->hide();
        }
        // The optional sections are opened first and then given values, so that the picture shows
        // filled fields. The tab is scrolled to the top at the end, as opening a section may have
        // moved it.
        tab->showSkipHoursDays();
        window->selectedFeed()->channel()->setSkipDays(QStringLiteral("Sunday,Saturday"));
        window->selectedFeed()->channel()->setSkipHours(QStringLiteral("0,1,2,3,4,5"));
        tab->addFeedCloud();
        tab->showFeedAdditionalInfo();
        QCoreApplication::processEvents();
        tab->scrollArea()->ensureVisible(0, 0);
        // The error is set on the channel directly, so its row appears without the address being
        // made invalid. It is taken away again before the application quits.
        window->selectedFeed()->channel()->setErrors(
            {{QStringLiteral("link"), QStringLiteral("The link must be an http or https address.")}});
        QCoreApplication::processEvents();
        save(grabWindow(window), QStringLiteral("feed-tab-channel-sections"));
        tab->overviewPane()->enterOtherLanguage();
        NVLCustomFeedLanguageWindowController* sheet = tab->overviewPane()->customLanguageWindow();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitFor([sheet] { return sheet->isVisible(); }));
        QCoreApplication::processEvents();
        // Grabbed with the language sheet already open. That does no harm, because the sheet is a
        // separate window and does not appear in the grab.
        const QImage behind = grabWindow(window);
        save(sheetOnWindow(behind, sheet->grab().toImage(), window->toolbar()->geometry().bottom() + 1),
             QStringLiteral("custom-language-sheet"));
        sheet->reject();
        window->selectedFeed()->channel()->setErrors({});
        QVERIFY(quit(*delegate));
    }

    void applicationWindows()
    {
        // These windows need no running application and are made directly on the stack. The log is
        // declared before its window and so outlives it.
        NVLPublishLog log;
        NVLPublishLogController logWindow(&log, nvl::UserDefaults::standardUserDefaults());
        for (const char* line : {"**********",
                                 "Opening connection to Harbour Town FTP",
                                 "Web Site Address: https://example.org/",
                                 "Server Address: ftp.example.org",
                                 "Port: 21",
                                 "User Name: harbour",
                                 "Password Saved: YES",
                                 "Use Passive Mode: Yes",
                                 "Use EPSV: Yes",
                                 "Reuse Connections: Yes",
                                 "Keep Alive: No",
                                 "Site Root: /public_html",
                                 "***",
                                 "220 ProFTPD Server (Harbour Town) ready.",
                                 "USER harbour",
                                 "331 Password required for harbour",
                                 "PASS (hidden)",
                                 "230 User harbour logged in",
                                 "CWD /public_html/harbour-notes",
                                 "250 CWD command successful",
                                 "TYPE I",
                                 "200 Type set to I",
                                 "EPSV",
                                 "229 Entering Extended Passive Mode (|||50321|)",
                                 "STOR feed.xml.tmp",
                                 "150 Opening BINARY mode data connection for feed.xml.tmp",
                                 "226 Transfer complete",
                                 "RNFR feed.xml.tmp",
                                 "350 File or directory exists, ready for destination name",
                                 "RNTO feed.xml",
                                 "250 Rename successful",
                                 "Uploaded feed.xml (184,220 bytes)",
                                 "Published “Harbour Notes”",
                                 "Pinged https://rpc.example.net/ping: OK"}) {
            // The lines go through the log's own writing function, one at a time with a line break
            // added, so the window shows them as it would during a real upload.
            log.writeStringToLog(QString::fromUtf8(line) + QLatin1Char('\n'));
        }
        logWindow.resize(900, 560);
        logWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logWindow));
        save(logWindow.grab().toImage(), QStringLiteral("publish-log-window"));

        CVNAboutWindow about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        save(about.grab().toImage(), QStringLiteral("about-window"));

        // The report is a fixed text in place of a real crash, which keeps the picture the same in
        // each run.
        CVNCrashReportWindow crash(QStringLiteral("Process: nivolo [4182]\nVersion: 5.0.0 (5.0.0)\n"
                                                  "Signal: SIGSEGV (Segmentation fault)\n\nThread 0 (main):\n"
                                                  "#0  0x000055d2a1c3e0f4 in NVLFeed::items() const\n"
                                                  "#1  0x000055d2a1c41a10 in NVLItemsController::reloadItems()\n"
                                                  "#2  0x00007f3b8e6a1b22 in QObject::event(QEvent*)\n"),
                                   true);
        crash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&crash));
        save(crash.grab().toImage(), QStringLiteral("crash-report-window"));
    }

    // The description's source editor with its colours: HTML in the light theme, Markdown in the
    // dark one.
    void sourceEditor()
    {
        // Supplies the services both editors are built with. It is declared first so that it is
        // destroyed after them.
        TestEditorServices editors;
        NVLEditorHTMLTextView html(editors.services());
        html.resize(1280, 800);
        html.setShowSyntaxColoring(true);
        // A sample with an attribute, a link, an entity-free comment, an image and a list, to
        // bring up the different colours of the highlighter in one picture.
        html.setPlainText(QStringLiteral(
            "<p class=\"intro\">The harbour opens at <strong>six</strong> in the morning.</p>\n"
            "<p>Ferries leave from <a href=\"https://harbour.example/ferries\" title=\"Timetable\">pier two</a>"
            " every hour;<br/>the last one at ten.</p>\n<!-- updated weekly -->\n"
            "<img src=\"https://harbour.example/pier.jpg\" alt=\"Pier two at dawn\" width=\"640\"/>\n"
            "<ul>\n  <li>Tickets on board</li>\n  <li>Bicycles free</li>\n</ul>\n"));
        html.show();
        QVERIFY(QTest::qWaitForWindowExposed(&html));
        save(html.grab().toImage(), QStringLiteral("source-editor-html"));

        const QPalette original = QApplication::palette();
        // The palette is changed after the HTML picture has been saved and before the Markdown
        // editor is created, so each editor is built and pictured in its own theme.
        QApplication::setPalette(darkPalette());
        const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
        NVLEditorHTMLTextView markdown(editors.services());
        markdown.resize(1280, 800);
        // Markdown is chosen before the text goes in, so the text is coloured by Markdown's rules
        // from the start.
        markdown.setUseMarkdown(true);
        markdown.setShowSyntaxColoring(true);
        markdown.setPlainText(
            QStringLiteral("# Harbour notes\n\nThe harbour opens at **six** in the morning. Ferries leave from "
                           "[pier two](https://harbour.example/ferries \"Timetable\") every hour.\n\n"
                           "![Pier two at dawn](https://harbour.example/pier.jpg)\n\n"
                           "[![Map](https://harbour.example/map.png)](https://harbour.example/map)\n\n"
                           "* Tickets on board\n* Bicycles <u>free</u>\n"));
        markdown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&markdown));
        save(markdown.grab().toImage(), QStringLiteral("source-editor-markdown-dark"));
    }

private:
    // Shared by the light and the dark run. Both take the picture of the editor with its format
    // bar; the context menu and the conversion question are pictured in the light run alone.
    void richTextPictures(bool dark)
    {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(darkPalette());
        }
        const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
        // Switched on before the launch for the sake of the misspelt last word of the sample, and
        // removed from the defaults after the pictures, so that the other tests run with the
        // ordinary setting.
        nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLContinuousSpellCheckingEnabled"), true);
        auto delegate = launch();
        QVERIFY(delegate);
        NVLItemWindowManager* windows = delegate->itemWindowManager();
        NVLItemWindowController* rss = openFirstItemOfFeed(*delegate, QStringLiteral("Harbour Notes"));
        QVERIFY(QTest::qWaitForWindowExposed(rss));
        // A small picture given inline, so that it shows without the network.
        QImage picture(160, 90, QImage::Format_RGB32);
        {
            QPainter painter(&picture);
            QLinearGradient sky(0, 0, 0, 90);
            sky.setColorAt(0, QColor(0x5b, 0x9b, 0xd5));
            sky.setColorAt(1, QColor(0xf4, 0xd0, 0x8a));
            painter.fillRect(picture.rect(), sky);
            painter.fillRect(QRect(0, 62, 160, 28), QColor(0x2c, 0x5f, 0x7a));
            painter.setBrush(QColor(0xff, 0xe0, 0x80));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPoint(112, 52), 14, 14);
        }
        // The picture is written as PNG into memory and placed in the description as a base64 data
        // address. The description has a single marker for it, %1.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        rss->item()->setDescriptionText(
            QStringLiteral("<h2>This week in the harbour</h2>\n\n<p>The <em>Marigold</em> came in on Tuesday with "
                           "the <strong>morning tide</strong>; the ferry timetable is on "
                           "<a href=\"https://example.org/harbour\" title=\"Timetable\">the harbour site</a>."
                           "</p>\n\n<ul>\n<li>High water: 06:12</li>\n<li>Low water: 12:31</li>\n</ul>\n\n"
                           "<hr />\n\n<h3>From the pier</h3>\n\n<p><img src=\"data:image/png;base64,%1\" "
                           "alt=\"Pier at dawn\" width=\"160\" height=\"90\" /></p>\n\n<ol>\n<li>Tickets on "
                           "board</li>\n<li>Bicycles <u>free</u> of charge, <del>dogs</del> on a leash</li>\n</ol>"
                           "\n\n<p>See you at the quay, and mind the wavess.</p>")
                .arg(QString::fromLatin1(png.toBase64())));
        rss->item()->feed()->settings()->setItemEditingMode(3);
        // Mode 3 brings in the rich editor, which may be created on a later turn of the event
        // loop; the pointer is fetched after it has turned up.
        QTRY_VERIFY(rss->findChild<NVLEditorRichTextView*>() != nullptr);
        auto* editor = rss->findChild<NVLEditorRichTextView*>();
        QVERIFY(rss->formatBarController()->isVisible());
        // A widget has the focus only when its window is the active one, and offscreen there is no
        // window manager to activate it, so the test does it.
        QApplication::setActiveWindow(rss);
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QTextCursor caret(editor->document());
        // Three characters in puts the caret between "mor" and "ning", inside the bold words, so
        // the format bar has the style of that text to show.
        caret.setPosition(int(editor->toPlainText().indexOf(QLatin1String("morning"))) + 3);
        editor->setTextCursor(caret);
        QTRY_VERIFY(rss->formatBarController()->fontStyleActions().at(0)->isEnabled());
        QTest::qWait(100);
        save(grabWindow(rss),
             dark ? QStringLiteral("item-window-rich-text-dark") : QStringLiteral("item-window-rich-text"));
        if (!dark) {
            // The context menu over a plain word, as it opens under the pointer.
            const int word = int(editor->toPlainText().indexOf(QLatin1String("Tuesday"))) + 2;
            // The caret goes to the same position the menu is made for, two characters into
            // "Tuesday". That is a correctly spelt word without formatting, so the ordinary menu
            // comes up.
            QTextCursor at(editor->document());
            at.setPosition(word);
            editor->setTextCursor(at);
            QMenu* menu = editor->createContextMenu(word);
            // The caret's rectangle is in the coordinates of the editor's viewport and is mapped
            // to the window's. The same point serves twice: mapped to the screen to open the menu,
            // and as it is to paint it.
            const QPoint point = editor->viewport()->mapTo(rss, editor->cursorRect(at).bottomRight());
            menu->popup(rss->mapToGlobal(point));
            QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }));
            QCoreApplication::processEvents();
            QImage shot = grabWindow(rss);
            QPainter painter(&shot);
            painter.drawImage(point, menu->grab().toImage());
            painter.end();
            save(shot, QStringLiteral("rich-editor-context-menu"));
            menu->hide();
            // The menu was created for this call and is deleted here, after it has been hidden.
            delete menu;
        }
        if (!dark) {
            // The question before a description becomes rich text, as a sheet on the window.
            const QImage behind = grabWindow(rss);
            const ItemWindowChrome::ConversionQuestion question = ItemWindowChrome::convertToRichTextQuestion();
            UserInteraction::Alert alert;
            alert.name = question.name;
            alert.message = question.message;
            alert.informativeText = question.informativeText;
            alert.buttons = {{QStringLiteral("Convert"), UserInteraction::ButtonRole::Default},
                             {QStringLiteral("Cancel"), UserInteraction::ButtonRole::Cancel}};
            QMessageBox* box = Alert::show(alert, rss, {});
            QVERIFY(QTest::qWaitFor([box] { return box->isVisible(); }));
            QCoreApplication::processEvents();
            save(sheetOnWindow(behind, box->grab().toImage(), rss->menuBar()->geometry().bottom() + 1),
                 QStringLiteral("convert-to-rich-text-sheet"));
            box->reject();
        }
        // The sample text and the editing mode are for the pictures; reverting before the close
        // lets the window go without asking about changes.
        rss->session().revertItem();
        nvl::UserDefaults::standardUserDefaults().remove(QStringLiteral("NVLContinuousSpellCheckingEnabled"));
        std::optional<bool> closed;
        windows->closeAllWindowsWithCompletionHandler([&closed](bool all) { closed = all; });
        QTRY_VERIFY(closed.has_value());
        QVERIFY(*closed);
        QVERIFY(quit(*delegate));
    }

    // Starts the application and gives its library window the picture size. A failed launch is
    // passed on as null, which is why the tests check the result before they use it. The delegate
    // belongs to the caller and ends with the test.
    std::unique_ptr<NVLAppDelegate> launch()
    {
        auto delegate = m_launcher.launch();
        if (delegate) {
            delegate->libraryController()->setGeometry(0, 0, Width, Height);
        }
        return delegate;
    }

    bool quit(NVLAppDelegate& delegate) { return m_launcher.quit(delegate); }

    // Turns the fixture table into three folders with 4, 3 and 3 feeds by way of the application's
    // own XML reader, and saves the library so that later launches find it. It expects an empty
    // library and must run just once, as it adds folders without looking for existing ones.
    void buildFixtureLibrary(NVLAppDelegate& delegate)
    {
        NVLLibrary* library = delegate.libraryController()->library();
        nvl::ManagedObjectContext* context = library->managedObjectContext();
        QHash<QString, NVLFolder*> folders;
        for (int index = 0; index < Feeds.size(); ++index) {
            const FeedFixture& fixture = Feeds.at(index);
            // A reference to the entry in the hash, which is null for a name not seen before.
            // Assigning through it stores the new folder, so the next feed with that folder name
            // finds it and adds no second one.
            NVLFolder*& folder = folders[fixture.folder];
            if (!folder) {
                folder = static_cast<NVLFolder*>(*context->insertNewObject(NVLFolder::entityName()));
                folder->setName(fixture.folder);
                folder->setExpanded(true);
                // Inserting at the current number of children appends, which keeps the order of
                // the table in the sidebar.
                QVERIFY(library->rootFolder()->insertChild(folder, library->rootFolder()->orderedChildren().size()));
            }
            // The feed's place in the table is passed on to shift its dates. On failure the
            // reader's description of the error becomes the message; it is asked for only when
            // there is an error.
            const nvl::Result<NVLFeed*> feed = NVLFeedXMLReader::feedWithData(feedXML(fixture, index), context);
            QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
            (*feed)->settings()->setSourceURL(
                QUrl(QStringLiteral("https://example.org/%1/feed.xml")
                         .arg(fixture.title.toLower().replace(QLatin1Char(' '), QLatin1Char('-')))));
            (*feed)->settings()->setUsePodcastsExtension(fixture.podcast);
            QVERIFY(folder->insertChild(*feed, folder->orderedChildren().size()));
        }
        // Without this save the folders and feeds would exist in this run's context alone, and the
        // next test counts on finding them.
        QVERIFY(m_launcher.currentManager().saveLibrary());
    }

    static qsizetype totalItems(NVLLibrary* library)
    {
        qsizetype total = 0;
        for (NVLFeed* feed : library->rootFolder()->allFeeds()) {
            total += feed->items().size();
        }
        return total;
    }

    // The window of the feed's first item, at the pictures' size.
    static NVLItemWindowController* openFirstItemOfFeed(NVLAppDelegate& delegate, const QString& feedName)
    {
        NVLLibraryController* window = delegate.libraryController();
        selectFeed(window, feedName);
        // Takes the first item without a check, so the feed must have at least one; the fixture
        // feeds have 200.
        NVLFeedItem* item = window->selectedFeed()->items().first();
        delegate.itemWindowManager()->openWindowForItem(item);
        // The window is looked up after it has been opened. It belongs to the manager, and callers
        // close it through the manager or the window itself.
        NVLItemWindowController* opened = delegate.itemWindowManager()->windowControllerForItem(item, false);
        opened->setGeometry(0, 0, Width, Height);
        return opened;
    }

    static void selectFeed(NVLLibraryController* window, const QString& name)
    {
        // Selects by name through the function the sidebar calls, so the window's views follow as
        // they do after a click. The names in the fixture table are unique, which makes the match
        // unambiguous.
        for (NVLFeed* feed : window->library()->rootFolder()->allFeeds()) {
            if (feed->name() == name) {
                window->sidebarDidChangeSelectedFeed(feed);
            }
        }
        QVERIFY(window->selectedFeed());
        // The first item is selected too, so that the Items view has a selection to show. mid(0,
        // 1) yields an empty list for a feed without items, where first() would not be allowed.
        window->itemsController()->selectItems(window->selectedFeed()->items().mid(0, 1));
    }

    // Handles the waiting events first, so that layout and content changes made just before are in
    // the picture. The grab renders the widget and its children; dialogs, menus and popovers are
    // windows of their own and have to be painted in by the caller.
    static QImage grabWindow(QWidget* window)
    {
        QCoreApplication::processEvents();
        return window->grab().toImage();
    }

    // The one way a picture reaches the folder. A picture of a single colour fails the test under
    // its name, as the window has then most likely not painted. The name comes without its
    // extension, which is added here; an existing picture of the same name is replaced.
    void save(const QImage& picture, const QString& name)
    {
        QVERIFY2(!isFlat(picture), qPrintable(name));
        QVERIFY(picture.save(m_folder.filePath(name + QStringLiteral(".png"))));
    }

    // Where the pictures go; set and emptied in initTestCase().
    QDir m_folder;
    // The folder shown in the export dialog; handed over by main() before the tests run.
    QString m_documents;
    // Kept for the life of the test object, so the launches of the different tests go through the
    // same launcher.
    ApplicationLauncher m_launcher{20000};

public:
    // Public for main() to call, and not a slot, so Qt Test does not take it for a test function.
    void setDocumentsFolder(const QString& path) { m_documents = path; }
};

int main(int argc, char* argv[])
{
    // A private home, container, settings and runtime folder; one scale; one time zone.
    QTemporaryDir home;
    // The environment is set up before QApplication is created, because Qt chooses the platform
    // plugin and reads the scale settings while it is being constructed. The temporary home is
    // declared first and so is removed last, after the application object and the test have gone.
    qputenv("HOME", home.path().toUtf8());
    usePrivateFolders(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A scale of one with high-DPI scaling off makes one widget pixel one picture pixel, on which
    // the sums that place sheets and menus rely.
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("TZ", "UTC");
    const QString documents = home.filePath(QStringLiteral("Documents"));
    // mkpath() creates the Documents folder along with the folders in it. That has to happen
    // before the files below are written, as opening a file does not create its folder.
    for (const char* name : {"Harbour Notes", "Podcast Artwork", "Old Feeds"}) {
        QDir(documents).mkpath(QString::fromUtf8(name));
    }
    // The files are there to be listed in the export dialog; a bare root element is enough
    // content, since the tests do not open them.
    for (const char* name : {"harbour-notes.xml", "the-harbour-hour.nvlfeed", "release-notes.xml"}) {
        QFile file(documents + QLatin1Char('/') + QString::fromUtf8(name));
        (void)file.open(QIODevice::WriteOnly);
        file.write("<rss/>");
    }
    QApplication application(argc, argv);
    // The style and the font are fixed rather than taken from the desktop, so that the pictures
    // look alike on different machines.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setApplicationVersion(QStringLiteral("5.0.0"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(NIVOLO_SOURCE_DIR "/resources/icons/nivolo.svg")));
    ScreenshotsTest test;
    test.setDocumentsFolder(documents);
    // Returns the number of failed tests as the exit code, so zero means that the pictures were
    // taken and the checks passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
