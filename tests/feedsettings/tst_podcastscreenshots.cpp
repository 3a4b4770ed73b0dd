// Pictures of the Feed tab of a podcast on the real library window for a reviewer
// (build/<preset>/screenshots/, 1280×800, Fusion, DejaVu fonts): the Apple Podcasts group with its
// artwork and choosers, the feed image section, the category pop-up open, and the fix-up alert
// after a 4000 pixel JPEG was dropped on the artwork well.

#include "../app/ApplicationLauncher.h"
#include "../app/PictureTestSetup.h"
#include "PodcastTestSupport.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/podcast/NVLFeedImageViewController.h"
#include "feedsettings/podcast/NVLFeedPodcastChoosers.h"
#include "feedsettings/podcast/NVLFeedPodcastPanes.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLToolbar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using LibraryWindowCommands::Command;

namespace {

constexpr int Width = 1280;
constexpr int Height = 800;

// A picture with a drawn subject: a podcast's artwork or a feed's logo.
QByteArray pictureData(const QSize& size, const QString& text, const char* format)
{
    // The new image's pixels are uninitialised, so the gradient has to cover the whole rectangle
    // before the text is drawn. The format has no alpha channel, which suits the JPEG as well as
    // the PNG.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
    gradient.setColorAt(1, QColor(0x3f, 0xa3, 0x8c));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // The letters scale with the picture: a height of 1400 gives 140 pixels, a height of 144 gives
    // 14 by integer division.
    font.setPixelSize(size.height() / 10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    // Painting has to end before the image is changed further and encoded.
    painter.end();
    // 2835 dots per metre times 0.0254 is about 72 dots per inch.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file suffix to tell the encoder what to write, so the format is passed by
    // name.
    image.save(&buffer, format);
    return data;
}

// An open pop-up is a window of its own and is missing from a grab of the library window. It is
// grabbed separately and painted in at the place it has on screen.
QImage withPopUpOnWindow(QWidget* window, QWidget* popup)
{
    QCoreApplication::processEvents();
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&picture);
    // Goes through global coordinates because the two widgets belong to different windows.
    const QPoint at = window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
    // Moves the pop-up inside the picture where it would stick out. In a picture 1280 wide, a
    // pop-up 300 wide at x 1100 is drawn at 980, and one at x -20 is drawn at 0. A pop-up taller
    // than the picture gets an upper bound of 0 and starts at the top edge.
    painter.drawPixmap(qBound(0, at.x(), picture.width() - popup->width()),
                       qBound(0, at.y(), qMax(0, picture.height() - popup->height())), popup->grab());
    return picture;
}

// Composes the alert over the window like a sheet hanging from the toolbar. Its real position on
// screen is not used, so the picture does not depend on where the window system placed it.
QImage alertOnWindow(NVLLibraryController* window, QWidget* alert)
{
    QCoreApplication::processEvents();
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage front = alert->grab().toImage();
    QPainter painter(&picture);
    // An alpha of 40 out of 255 darkens the window by about 16 percent, which sets off the alert
    // drawn next.
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    // Centred across the window: an alert 420 wide in a picture 1280 wide starts at x 430.
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row below
    // the toolbar.
    const QPoint origin((picture.width() - front.width()) / 2, window->toolbar()->geometry().bottom() + 1);
    painter.drawImage(origin, front);
    painter.setPen(QColor(0, 0, 0, 70));
    // drawRect() with a one pixel pen paints one pixel beyond the rectangle's width and height.
    // Moving only the top left corner out by 1 therefore puts the frame just outside the alert on
    // all four sides.
    painter.drawRect(QRect(origin, front.size()).adjusted(-1, -1, 0, 0));
    return picture;
}

// Builds a podcast with owner, category, artwork and feed image, and puts it first in the root
// folder. The result is null when either picture is refused or the folder does not take the feed;
// the caller has to check it.
NVLFeed* addPodcast(NVLLibraryController* window)
{
    nvl::ManagedObjectContext* context = window->library()->managedObjectContext();
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    NVLFeedChannelAttributes* channel = feed->channel();
    channel->setTitle(QStringLiteral("Harbour Talk"));
    channel->setLink(QUrl(QStringLiteral("https://example.org/harbour-talk")));
    channel->setDescriptionText(QStringLiteral("Conversations with the people of the old harbour."));
    channel->setLanguage(QStringLiteral("en"));
    feed->settings()->setUsePodcastsExtension(true);
    // Called once the extension flag is set and before podcastAttributes() is used without a null
    // check.
    feed->updateForFeedExtensions();
    NVLPodcastChannelAttributes* podcast = feed->podcastAttributes();
    podcast->setAuthor(QStringLiteral("Harbour Society"));
    podcast->setOwnerName(QStringLiteral("Ada Marsh"));
    podcast->setOwnerEmail(QStringLiteral("ada@example.org"));
    podcast->setAdvisory(QStringLiteral("clean"));
    podcast->setPodcastType(QStringLiteral("episodic"));
    auto* category = context->insertNewObject<NVLPodcastCategory>(NVLPodcastCategory::entityName());
    category->setText(QStringLiteral("Society & Culture"));
    auto* sub = context->insertNewObject<NVLPodcastCategory>(NVLPodcastCategory::entityName());
    sub->setText(QStringLiteral("Documentary"));
    // The subcategory hangs below its parent, and only the parent is added to the podcast itself.
    category->addSubcategoriesObject(sub);
    podcast->addCategoriesObject(category);
    // The bytes are handed over together with the address. At 1400 pixels a side this is the
    // smallest square Apple Podcasts accepts as artwork.
    if (!podcast->updateImageFromURL(QUrl(QStringLiteral("https://example.org/art.jpg")),
                                     pictureData(QSize(1400, 1400), QStringLiteral("Harbour Talk"), "jpeg"))) {
        return nullptr;
    }
    auto* image = context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
    channel->setImage(image);
    if (!image->updateImageFromURL(QUrl(QStringLiteral("https://example.org/logo.png")),
                                   pictureData(QSize(144, 144), QStringLiteral("HT"), "png"))) {
        return nullptr;
    }
    // Title and link repeat the channel's, so these lines must come after the channel's own values
    // are set.
    image->setTitle(channel->title());
    image->setLink(channel->link());
    image->setDescriptionText(QStringLiteral("The harbour at low tide."));
    return window->library()->rootFolder()->insertChild(feed, 0) ? feed : nullptr;
}

void scrollTo(NVLFeedController* tab, QWidget* view)
{
    // Lets pending layout work finish, so that the position read next is current.
    QCoreApplication::processEvents();
    // Leaves 8 pixels of space above the view: one that starts at 600 in the content scrolls to
    // 592. Near the top the result can be negative, as 3 gives -5, and the scroll bar then stays
    // at its minimum.
    tab->scrollArea()->verticalScrollBar()->setValue(view->mapTo(tab->scrollArea()->widget(), QPoint(0, 0)).y() - 8);
    QCoreApplication::processEvents();
}

} // namespace

// The pictures are taken in one slot on one running application, and each step starts from the
// state the last one left. The order is feed image, podcast group, open category pop-up, then the
// alert, which comes last because it changes what is on screen until it is cancelled.
class PodcastScreenshotsTest final : public QObject {
    Q_OBJECT

private:
    ApplicationLauncher m_launcher{20000};
    QDir m_screenshots;
    // Holds the large JPEG for the drop and is deleted together with the test object.
    QTemporaryDir m_files;

    void save(const QImage& picture, const QString& name)
    {
        // The check comes before the write, so a flat picture leaves no new file behind. The name
        // is given as the failure message to tell the pictures apart.
        QVERIFY2(!PictureTestSetup::isFlat(picture), qPrintable(name));
        QVERIFY(picture.save(m_screenshots.filePath(name + QStringLiteral(".png"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_screenshots.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        QVERIFY(m_screenshots.mkpath(QStringLiteral(".")));
    }

    void podcastPictures()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->resize(Width, Height);
        NVLFeed* feed = addPodcast(window);
        QVERIFY(feed);
        // The new feed is stored before it is selected, and a failed save ends the test here.
        QVERIFY(window->library()->managedObjectContext()->save());
        QTRY_VERIFY(!window->findChild<QDialog*>() || !window->findChild<QDialog*>()->isVisible());
        window->sidebarDidChangeSelectedFeed(feed);
        window->action(Command::ShowFeedView)->trigger();
        auto* tab = window->findChild<NVLFeedController*>();
        QVERIFY(tab);

        scrollTo(tab, tab->standardImageSectionView()->view());
        // The well may get its picture only after the pane is shown. Polling until the image is
        // there keeps an empty well out of the screenshot.
        QTRY_VERIFY(!tab->imagePane()->artworkController()->image().isNull());
        save(window->grab().toImage(), QStringLiteral("feed-tab-image"));

        scrollTo(tab, tab->podcastSectionHeader());
        QTRY_VERIFY(!tab->podcastOverviewPane()->artworkController()->image().isNull());
        save(window->grab().toImage(), QStringLiteral("feed-tab-podcast"));

        QComboBox* categories = tab->podcastOverviewPane()->categoryController()->categoryPopUp();
        categories->showPopup();
        // The list view sits inside the combo box's pop-up container; window() gives that
        // top-level widget, which is what has to be visible and grabbed.
        QWidget* list = categories->view()->window();
        QTRY_VERIFY(list->isVisible());
        save(withPopUpOnWindow(window, list), QStringLiteral("podcast-category-menu"));
        categories->hidePopup();

        // A 4000 pixel JPEG dropped on the artwork well.
        const QString big = m_files.filePath(QStringLiteral("art.jpg"));
        QProcess convert;
        // ImageMagick's convert generates the picture and takes the JPEG format from the file's
        // suffix. If the tool is not installed, waitForFinished() returns false and the test fails
        // at the next line.
        convert.start(QStringLiteral("convert"),
                      {QStringLiteral("-size"), QStringLiteral("4000x4000"), QStringLiteral("plasma:"), big});
        QVERIFY(convert.waitForFinished(60000) && convert.exitCode() == 0);
        NVLArtworkImageViewController* well = tab->podcastOverviewPane()->artworkController();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(big)});
        // The drag is played by sending the events directly to the well, with no real drag
        // session. Both events only point to the mime data, which therefore has to outlive them.
        // The enter event comes first and must be accepted, as Qt delivers a drop only to a widget
        // that accepted the drag.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(well, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(well, &drop);
        QMessageBox* alert = nullptr;
        // The lambda runs anew at each poll and stores its result, so alert is set as soon as the
        // box appears. The box is looked for among the top-level widgets by object name and must
        // be visible, which passes over other message boxes.
        QTRY_VERIFY((alert = [] {
                        for (QWidget* widget : QApplication::topLevelWidgets()) {
                            auto* box = qobject_cast<QMessageBox*>(widget);
                            if (box && box->objectName() == QStringLiteral("podcastArtworkErrorAlert") &&
                                box->isVisible()) {
                                return box;
                            }
                        }
                        // The return type is deduced, so both returns have to give a QMessageBox
                        // pointer; a bare nullptr would not compile.
                        return static_cast<QMessageBox*>(nullptr);
                    }()) != nullptr);
        save(alertOnWindow(window, alert), QStringLiteral("artwork-fix-up-alert"));
        for (QAbstractButton* button : alert->buttons()) {
            // Button texts can carry a mnemonic mark, so "&Cancel" is compared as "Cancel". text()
            // returns a copy, and the button keeps its label.
            if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Cancel")) {
                button->click();
            }
        }
        // Reached with the alert already answered, so the application is not asked to quit while
        // the box still waits.
        QVERIFY(m_launcher.quit(*delegate));
    }
};

// Settings go to the temporary directory before the QApplication is created, and the look is
// applied once it exists, an order QTEST_MAIN would not give. Being declared first, the directory
// outlives both the application and the test.
int main(int argc, char* argv[])
{
    QTemporaryDir home;
    PictureTestSetup::useSettings(home);
    QApplication application(argc, argv);
    PictureTestSetup::useLook();
    PodcastScreenshotsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_podcastscreenshots.moc"
