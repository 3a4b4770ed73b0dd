// Pictures of the Feed tab and its questions on the real library window for a reviewer
// (build/<preset>/screenshots/, 1280×800, Fusion, DejaVu fonts): every Standard RSS section shown
// with error rows, the question before a section's data is removed, and the items pane's item
// limit question in the Settings tab.

#include "../app/ApplicationLauncher.h"
#include "../app/PictureTestSetup.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/settings/NVLFeedItemsSettingsViewController.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Alert.h"
#include "widgets/NVLToolbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>

using LibraryWindowCommands::Command;

namespace {

constexpr int Width = 1280;
constexpr int Height = 800;

// An alert as it shows on its window: centred below the toolbar, what is behind dimmed a little.
QImage alertOnWindow(NVLLibraryController* window, QWidget* alert)
{
    // Pending layout and paint work is handled first, so the grab shows the window as it stands
    // now.
    QCoreApplication::processEvents();
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage front = alert->grab().toImage();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    // QRect::bottom() is the last row inside the toolbar, so one more is the first row beneath it.
    // An alert 400 wide on a picture 1280 wide starts at x = 440.
    const QPoint origin((picture.width() - front.width()) / 2, window->toolbar()->geometry().bottom() + 1);
    painter.drawImage(origin, front);
    painter.setPen(QColor(0, 0, 0, 70));
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size. For an alert
    // covering columns 440 to 839 the frame falls on 439 and 840, around the alert and not over
    // its edge.
    painter.drawRect(QRect(origin, front.size()).adjusted(-1, -1, 0, 0));
    // Painting has to end before the image is returned, because the local painter would otherwise
    // still be active on it.
    painter.end();
    return picture;
}

// Polls the top-level widgets while events run, until qWaitFor's default timeout. The result is
// null when no visible box has that name, so callers check it before use.
QMessageBox* waitForAlert(const QString& name)
{
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(widget);
                candidate && candidate->objectName() == name && candidate->isVisible()) {
                box = candidate;
            }
        }
        return box != nullptr;
    });
    return box;
}

// Clicks the button whose text equals the title once the mnemonic marks are removed, so "&Cancel"
// answers to "Cancel". Nothing happens when no button matches. It returns right after the click,
// since the click may close the box.
void answer(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == title) {
            button->click();
            return;
        }
    }
}

// A feed with every Standard RSS section filled, 60 published items and two drafts.
NVLFeed* addFeed(NVLLibraryController* window)
{
    // Everything is inserted into the library's own context and left unsaved; the caller saves.
    nvl::ManagedObjectContext* context = window->library()->managedObjectContext();
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    NVLFeedChannelAttributes* channel = feed->channel();
    channel->setTitle(QStringLiteral("Harbour Notes"));
    channel->setLink(QUrl(QStringLiteral("https://example.org/harbour")));
    channel->setDescriptionText(QStringLiteral("Tides, boats and the people of the old harbour."));
    channel->setLanguage(QStringLiteral("en"));
    channel->setManagingEditor(QStringLiteral("editor"));
    channel->setTtl(60);
    channel->setSkipDays(QStringLiteral("Sunday,Saturday"));
    channel->setSkipHours(QStringLiteral("0,1,2,3,4,5"));
    // The cloud's port stays unset, which fits the port message the test puts on it later.
    auto* cloud = context->insertNewObject<NVLFeedCloud>(NVLFeedCloud::entityName());
    cloud->setDomain(QStringLiteral("rpc.example.org"));
    cloud->setPath(QStringLiteral("/RPC2"));
    cloud->setRegisterProcedure(QStringLiteral("pleaseNotify"));
    cloud->setProtocol(QStringLiteral("xml-rpc"));
    channel->setCloud(cloud);
    // The view settings are switched on separately from the data of the sections.
    NVLFeedChannelViewSettings* view = channel->viewSettings();
    view->setShowCategories(true);
    view->setShowSkipHoursDays(true);
    view->setShowAdditionalInfo(true);
    view->setShowStylesheets(true);
    // Boats has no domain, so the rows show a category with one and without one. The count of
    // three is checked again after the removal question is cancelled.
    for (const auto& [name, domain] : QList<std::pair<QString, QString>>{
             {QStringLiteral("Harbours"), QStringLiteral("https://example.org/taxonomy")},
             {QStringLiteral("Boats"), QString()},
             {QStringLiteral("Local History"), QStringLiteral("https://example.org/taxonomy")}}) {
        auto* category = context->insertNewObject<NVLCategory>(NVLCategory::entityName());
        category->setName(name);
        category->setDomain(domain);
        channel->addCategoriesObject(category);
    }
    auto* stylesheet = context->insertNewObject<NVLFeedXMLStylesheet>(NVLFeedXMLStylesheet::entityName());
    stylesheet->setHref(QStringLiteral("https://example.org/feed.xsl"));
    stylesheet->setType(QStringLiteral("text/xsl"));
    feed->addStylesheetsObject(stylesheet);
    const QDateTime start(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
    // Indexes 0 to 59 are published, 60 and 61 are drafts. Titles run from 1 to 62 and dates from
    // 1 January to 3 March 2026, one day apart.
    for (int index = 0; index < 62; ++index) {
        NVLFeedItem* item = feed->addNewItemAsDraft(index >= 60);
        item->setTitle(QStringLiteral("Harbour log %1").arg(index + 1));
        item->setPubDate(start.addDays(index));
    }
    // The maximum lies below the 60 published items, so switching the limit on would concern
    // existing items.
    feed->settings()->setMaxNumberOfItems(50);
    // A refused insertion gives null, which the test checks before it goes on.
    return window->library()->rootFolder()->insertChild(feed, 0) ? feed : nullptr;
}

} // namespace

// One test function makes the pictures in sequence on a single launched application; the later
// ones build on the feed and window state left by the earlier steps.
class FeedTabScreenshotsTest final : public QObject {
    Q_OBJECT

private:
    ApplicationLauncher m_launcher{20000};
    QDir m_screenshots;

    // QVERIFY returns from this helper alone: a failed picture marks the test as failed, but the
    // caller still runs on to its next statement.
    void save(const QImage& picture, const QString& name)
    {
        QVERIFY2(!PictureTestSetup::isFlat(picture), qPrintable(name));
        QVERIFY(picture.save(m_screenshots.filePath(name + QStringLiteral(".png"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_screenshots.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // mkpath(".") creates the directory itself with its missing parents, and succeeds when it
        // already exists.
        QVERIFY(m_screenshots.mkpath(QStringLiteral(".")));
    }

    void feedTabPictures()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->resize(Width, Height);
        NVLFeed* feed = addFeed(window);
        QVERIFY(feed);
        QVERIFY(window->library()->managedObjectContext()->save());
        // The first-run sheet ends once the library has a feed.
        QTRY_VERIFY(!window->findChild<QDialog*>() || !window->findChild<QDialog*>()->isVisible());
        // The selection goes straight to the window's handler, without a click in the sidebar. The
        // tab's controller is looked up after the view has been shown.
        window->sidebarDidChangeSelectedFeed(feed);
        window->action(Command::ShowFeedView)->trigger();
        auto* tab = window->findChild<NVLFeedController*>();
        QVERIFY(tab);
        QCoreApplication::processEvents();
        // Validation's messages show in the error rows under their panes.
        feed->channel()->setErrors(
            {{QStringLiteral("managingEditor"), QStringLiteral("The managing editor must be an email address.")}});
        // Messages are set by hand, keyed by attribute name, so the picture doesn't depend on
        // running the validation.
        feed->channel()->cloud()->setErrors({{QStringLiteral("port"), QStringLiteral("Enter the port of the cloud.")}});
        // The error rows take up height, so they are laid out before the scroll bar's maximum is
        // read below.
        QCoreApplication::processEvents();
        // Scrolled to the end: the optional sections from the categories' rows down.
        tab->scrollArea()->verticalScrollBar()->setValue(tab->scrollArea()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        save(window->grab().toImage(), QStringLiteral("feed-tab-all-sections"));

        // The question goes to the application's UserInteraction (here the script, which answers
        // Cancel); it is pictured as the application's alert shows it.
        tab->toggleFeedCategories();
        const QList<UserInteraction::Alert>& asked = m_launcher.interaction().alertsShown;
        QTRY_VERIFY(!asked.isEmpty() && asked.last().name == QStringLiteral("removeFeedCategoriesAlert"));
        // The box is built from the recorded alert and gets an empty handler, so answering it
        // below only closes the picture's copy.
        QMessageBox* remove = Alert::show(asked.last(), window, {});
        QVERIFY(remove->isVisible());
        save(alertOnWindow(window, remove), QStringLiteral("remove-section-alert"));
        answer(remove, QStringLiteral("Cancel"));
        // One pass of the event loop lets work queued by the answer run before the categories are
        // counted.
        QTest::qWait(0);
        QCOMPARE(feed->channel()->categories().size(), 3);
        feed->channel()->setErrors({});
        feed->channel()->cloud()->setErrors({});

        window->action(Command::ShowSettingsView)->trigger();
        auto* settings = window->findChild<NVLSettingsController*>();
        QVERIFY(settings);
        // The cast is unchecked and relies on the items section's detail controller having exactly
        // this type or one derived from it.
        auto* items =
            static_cast<NVLFeedItemsSettingsViewController*>(settings->itemsSection()->detailViewController());
        QCoreApplication::processEvents();
        items->limitMaxNumberOfItemsCheckbox()->click();
        // This question appears as a real message box on the window, so the box itself is awaited
        // and answered, unlike the recorded alert above.
        QMessageBox* limit = waitForAlert(QStringLiteral("itemLimitAlert"));
        QVERIFY(limit);
        save(alertOnWindow(window, limit), QStringLiteral("item-limit-alert"));
        answer(limit, QStringLiteral("Cancel"));
        // Cancel must leave the limit off and keep all 62 items, drafts included.
        QVERIFY(!feed->settings()->limitNumberOfItems());
        QCOMPARE(feed->items().size(), 62);
        QVERIFY(m_launcher.quit(*delegate));
    }
};

// A written-out main keeps the order: settings are redirected before QApplication exists, the look
// is set once it does. The temporary folder is declared first, so it is removed last, after the
// test and application are gone.
int main(int argc, char* argv[])
{
    QTemporaryDir home;
    PictureTestSetup::useSettings(home);
    QApplication application(argc, argv);
    PictureTestSetup::useLook();
    FeedTabScreenshotsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_feedtabscreenshots.moc"
