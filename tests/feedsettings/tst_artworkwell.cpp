// The artwork well on the screen, offscreen: which drags light it up and reach the delegate, the
// error with Retry, the cached picture, where its menu opens when scrolled, the highlight's
// colour after a palette change; and its pictures in the screenshot folder.
#include "../ScreenshotFile.h"

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/content/NVLNewFeedImageAccessorViewController.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Stands in for the pane behind the well. The tests set the two flags to choose its answers and
// read the lists and the counter to see which calls reached it. The well is handed its address, so
// it is declared before a well on the stack and goes after it.
struct RecordingDelegate final : NVLArtworkImageViewControllerDelegate {
    bool accepts = true;
    bool retries = true;
    QStringList asked;
    QStringList dropped;
    int retriesAsked = 0;

    bool artworkImageViewControllerCanAcceptFileURL(NVLArtworkImageViewController*, const QString& path) override
    {
        // Written down before the answer is given, so a refused file is listed as well; an empty
        // list means the well turned the drag away by itself.
        asked.append(path);
        return accepts;
    }
    bool artworkImageViewControllerDidAcceptFileURL(NVLArtworkImageViewController*, const QString& path) override
    {
        dropped.append(path);
        return true;
    }
    bool artworkImageViewControllerRetryImageLoad(NVLArtworkImageViewController*) override
    {
        // Counted whatever the answer is, so the test can tell a retry that was refused from one
        // that was never asked for.
        ++retriesAsked;
        return retries;
    }
};

// The caller owns the result. The drag events only point to it, so it has to live until the last
// event that uses it has been sent.
QMimeData* filesData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data->setUrls(urls);
    return data;
}

// The event goes straight to the well and is handled before sendEvent() returns. Qt creates a drop
// event as not accepted, so true means the well took it. No drop follows, which leaves the well in
// its dragging state until a drop or leave event is sent.
bool dragEnter(QWidget* well, QMimeData* data)
{
    QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(well, &event);
    return event.isAccepted();
}

// Each call builds a new image with the same pixels. The corners around the circle stay
// transparent, so the well's background can be seen behind them.
QImage artwork()
{
    QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before something is painted that
    // does not cover it all.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 600, 600);
    gradient.setColorAt(0, QColor(0xe8, 0x5d, 0x3f));
    gradient.setColorAt(1, QColor(0x3f, 0x6f, 0xe8));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(40, 40, 520, 520));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(90);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Podcast"));
    return image;
}

} // namespace

class TestArtworkWell final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The file holds a single letter and is no real PNG, so whatever accepts it has to go by its
    // name. The folder is removed together with the test object.
    QString writeFile(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        return path;
    }

private Q_SLOTS:
    // One fixed style for all tests, so sizes and colours do not follow the desktop they run on.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void drops()
    {
        RecordingDelegate delegate;
        NVLArtworkImageViewController well;
        well.setDelegate(&delegate);
        well.resize(200, 200);
        // Without a list of types the well takes no drops at all; setting the list is what turns
        // them on.
        QVERIFY(!well.acceptDrops());
        well.setAcceptableDragTypes({QStringLiteral("image/png"), QStringLiteral("image/jpeg")});
        QVERIFY(well.acceptDrops());
        well.show();
        const QString a = writeFile(QStringLiteral("a.png"));
        const QString b = writeFile(QStringLiteral("b.png"));

        // Two files: the delegate is not even asked.
        std::unique_ptr<QMimeData> two(filesData({a, b}));
        QVERIFY(!dragEnter(&well, two.get()));
        QVERIFY(!well.isDragging());
        QVERIFY(delegate.asked.isEmpty());

        // One file the delegate refuses: no highlight.
        delegate.accepts = false;
        std::unique_ptr<QMimeData> one(filesData({a}));
        QVERIFY(!dragEnter(&well, one.get()));
        QVERIFY(!well.isDragging());
        // This one entry also shows that the drag with two files before it added nothing.
        QCOMPARE(delegate.asked, QStringList{a});

        // One accepted file: highlight, options button hidden at once, the drop reaches the delegate.
        delegate.accepts = true;
        // No real pointer moves in this test, so the entering is sent by hand. The options button
        // has to show first, or its hiding during the drag would prove nothing.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(&well, &enter);
        QVERIFY(well.isOptionsButtonShown());
        QVERIFY(dragEnter(&well, one.get()));
        QVERIFY(well.isDragging());
        QVERIFY(!well.isOptionsButtonShown());
        // Uses the same data as the drag before it, as a real drop would; the path then arrives in
        // the delegate's second list.
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, one.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&well, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(delegate.dropped, QStringList{a});
        QVERIFY(!well.isDragging());

        // Leaving clears the highlight too.
        QVERIFY(dragEnter(&well, one.get()));
        // A drag can end without a drop, and then this event is the only sign of it that the well
        // gets.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&well, &leave);
        QVERIFY(!well.isDragging());
    }

    void errorAndRetry()
    {
        RecordingDelegate delegate;
        NVLArtworkImageViewController well;
        well.setDelegate(&delegate);
        well.setPlaceholderText(QStringLiteral("Drop artwork here"));
        well.resize(200, 200);
        well.show();
        QCOMPARE(well.placeholderLabel()->text(), QStringLiteral("Drop artwork here"));
        int clicks = 0;
        connect(&well, &NVLArtworkImageViewController::placeholderClicked, this, [&clicks] { ++clicks; });
        QTest::mouseClick(well.placeholderLabel(), Qt::LeftButton);
        QCOMPARE(clicks, 1);
        // A double click must not count as one more click: the counter stays at 1, so a quick
        // second press does not ask for a file twice.
        QTest::mouseDClick(well.placeholderLabel(), Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QVERIFY(!well.errorButton()->isVisible());

        // The error takes the placeholder's place for as long as it is set. The text given before
        // is kept, and comes back once the error is cleared further down.
        well.setLoadingError(nvl::Error(QStringLiteral("Test"), 3, QStringLiteral("The server is down.")));
        QCOMPARE(well.placeholderText(), QStringLiteral("The server is down."));
        QCOMPARE(well.placeholderLabel()->text(), QStringLiteral("The server is down."));
        QVERIFY(well.errorButton()->isVisible());
        well.errorButton()->click();
        QVERIFY(well.errorPopover()->isVisible());
        QCOMPARE(well.errorPopover()->title(), QStringLiteral("The server is down."));

        // A retry the delegate does not start keeps the error and closes the popover.
        delegate.retries = false;
        // Takes the first push button found in the popover; the check of its text makes sure that
        // it is the right one. The pointer is used again after the popover has closed, so closing
        // must not destroy the button.
        auto* retry = well.errorPopover()->findChild<QPushButton*>();
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("Retry"));
        retry->click();
        QCOMPARE(delegate.retriesAsked, 1);
        QVERIFY(well.loadingError().has_value());
        QVERIFY(!well.errorPopover()->isVisible());

        // Now the delegate says that a load has started: the error goes at once, without waiting
        // for the load's outcome, and the first placeholder returns.
        delegate.retries = true;
        well.errorButton()->click();
        retry->click();
        QVERIFY(!well.loadingError().has_value());
        QCOMPARE(well.placeholderText(), QStringLiteral("Drop artwork here"));
        QVERIFY(!well.errorButton()->isVisible());

        // The progress shows while a load runs.
        well.setLoadingProgress(0.4);
        QVERIFY(well.progressBar()->isVisible());
        // The bar counts in thousandths, so 0.4 reads 400.
        QCOMPARE(well.progressBar()->value(), 400);
        // No value means that no load is running, which is different from 0.0, a load that has
        // just begun.
        well.setLoadingProgress(std::nullopt);
        QVERIFY(!well.progressBar()->isVisible());
    }

    // The picture is scaled once per image and size, at the device pixel ratio, not on each paint.
    void cachedPixmap()
    {
        NVLArtworkImageViewController well;
        well.resize(190, 190);
        well.setImage(artwork());
        well.show();
        const QPixmap first = well.displayPixmap();
        // The pixmap is measured in device pixels: 190 by 190 at a ratio of 1, 380 by 380 at a
        // ratio of 2.
        QCOMPARE(first.size(), (QSizeF(190, 190) * well.devicePixelRatioF()).toSize());
        well.repaint();
        (void)well.grab();
        // The same key means the very same pixmap. Equal sizes would not do, because a copy scaled
        // anew on each paint has the same size too.
        QCOMPARE(well.displayPixmap().cacheKey(), first.cacheKey());
        well.resize(150, 150);
        QVERIFY(well.displayPixmap().cacheKey() != first.cacheKey());
        QCOMPARE(well.displayPixmap().size(), (QSizeF(150, 150) * well.devicePixelRatioF()).toSize());
        const qint64 resized = well.displayPixmap().cacheKey();
        // Same pixels and same size as before, but a new image: the cache must go by the image it
        // was given, or a replaced picture could stay on screen.
        well.setImage(artwork());
        QVERIFY(well.displayPixmap().cacheKey() != resized);
    }

    void shadowRadius_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("radius");
        // The rows pin both sides of the step: a height of 120 still has the small radius and 128
        // already the large one.
        QTest::newRow("120") << 120 << 3.0;
        QTest::newRow("128") << 128 << 5.0;
        QTest::newRow("200") << 200 << 5.0;
    }

    void shadowRadius()
    {
        QFETCH(int, height);
        QFETCH(double, radius);
        NVLArtworkImageViewController well;
        well.setEdgeInsets(QMargins(4, 4, 4, 4));
        // The insets take 4 pixels above and 4 below, so a row of 120 needs a well 128 high for
        // its background to come out at 120.
        well.resize(200, height + 8);
        QCOMPARE(well.backgroundRect().height(), height);
        QCOMPARE(well.backgroundShadowRadius(), radius);
    }

    void menuPlacement()
    {
        QWidget window;
        auto* scroll = new QScrollArea(&window);
        scroll->setGeometry(0, 0, 300, 200);
        auto* content = new QWidget;
        content->resize(280, 600);
        auto* well = new NVLArtworkImageViewController(content);
        // The well covers rows 100 to 299 of the content, while the scroll area is only 200 high,
        // so about its lower half is out of sight at first.
        well->setGeometry(10, 100, 200, 200);
        scroll->setWidget(content);
        QMenu menu;
        menu.addAction(QStringLiteral("Choose File…"));
        well->setOptionsMenu(&menu);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Partly out of sight below: the menu opens at the visible part's lower edge.
        const QPoint origin = well->mapTo(&window, QPoint(0, 0));
        const QPoint partly = well->optionsMenuLocation();
        QCOMPARE(partly.x(), origin.x());
        // The viewport's last row is its height less 1; both points are brought into the window's
        // coordinates before they are compared.
        QCOMPARE(partly.y(), scroll->viewport()->mapTo(&window, QPoint(0, scroll->viewport()->height() - 1)).y());

        // Scrolled into full view: its own lower-left corner.
        scroll->verticalScrollBar()->setValue(150);
        QCoreApplication::processEvents();
        // After scrolling by 150 the well runs from row -50 to 149, so its lower edge now lies
        // within the viewport and decides the place.
        const QPoint corner = well->mapTo(&window, QPoint(0, well->height() - 1));
        QCOMPARE(well->optionsMenuLocation(), corner);

        // A click opens the menu; the button stays while it is open, and goes when it closes outside.
        QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(50, 50));
        QVERIFY(menu.isVisible());
        QVERIFY(well->isOptionsMenuShown());
        menu.close();
        QVERIFY(!well->isOptionsMenuShown());
        QVERIFY(!well->isOptionsButtonShown());
    }

    // The highlight takes the palette's focus colour, also after the palette changes.
    void highlightColour()
    {
        RecordingDelegate delegate;
        NVLArtworkImageViewController well;
        well.setDelegate(&delegate);
        well.setAcceptableDragTypes({QStringLiteral("image/png")});
        well.setShowTransparencyPattern(false);
        well.resize(200, 200);
        well.show();
        std::unique_ptr<QMimeData> one(filesData({writeFile(QStringLiteral("c.png"))}));
        QVERIFY(dragEnter(&well, one.get()));
        // One pixel below the top edge and halfway along it, which is on the border and away from
        // the corners.
        const QPoint onBorder(well.backgroundRect().center().x(), well.backgroundRect().top() + 1);
        // The drag stays on through both rounds. A colour remembered from the first paint would
        // pass neither the second round nor, if taken from the old palette, the first.
        for (const QColor colour : {QColor(0, 200, 0), QColor(200, 0, 200)}) {
            QPalette palette = well.palette();
            palette.setColor(QPalette::Highlight, colour);
            well.setPalette(palette);
            const QImage picture = well.grab().toImage();
            // The grabbed image is in device pixels, so the point is scaled: row 5 is row 10 at a
            // ratio of 2.
            QCOMPARE(QColor(picture.pixel(onBorder * picture.devicePixelRatio())).rgb(), colour.rgb());
        }
    }

    void screenshots()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Artwork"));
        auto* layout = new QVBoxLayout(&window);
        RecordingDelegate delegate;
        auto* well = new NVLArtworkImageViewController;
        well->setDelegate(&delegate);
        well->setAcceptableDragTypes({QStringLiteral("image/png")});
        well->setPlaceholderText(QStringLiteral("Drop artwork here or click to choose"));
        well->setEdgeInsets(QMargins(6, 6, 6, 8));
        well->setFixedSize(220, 220);
        layout->addWidget(well);
        window.resize(260, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        saveScreenshot(window, QStringLiteral("artwork-well-empty"));

        well->setImage(artwork());
        saveScreenshot(window, QStringLiteral("artwork-well-image"));

        std::unique_ptr<QMimeData> one(filesData({writeFile(QStringLiteral("d.png"))}));
        // The drag is left open on purpose while the picture is taken; the leave event after it
        // clears the highlight for the pictures that follow.
        QVERIFY(dragEnter(well, one.get()));
        saveScreenshot(window, QStringLiteral("artwork-well-drop-highlight"));
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(well, &leave);

        // The popover is a window of its own: drawn over the well's picture where it stands.
        well->setImage(QImage());
        well->setLoadingError(nvl::Error(QStringLiteral("Test"), 404, QStringLiteral("Not Found")));
        well->showErrorPopover();
        QCoreApplication::processEvents();
        QWidget* popover = well->errorPopover();
        QVERIFY(popover->isVisible());
        QWidget canvas;
        // Wide enough for the wider of the two and high enough for both, plus 20 pixels. This
        // widget is never shown and only lends its size to the picture.
        canvas.resize(qMax(window.width(), popover->width() + 20), window.height() + popover->height() + 20);
        QPixmap picture(canvas.size());
        // A pixel near the window's corner gives the background colour, so the added area does not
        // stand out from the window.
        picture.fill(window.grab().toImage().pixel(1, 1));
        {
            // The inner block ends the painter before the pixmap is saved; a pixmap should not be
            // read while it is still being painted on.
            QPainter painter(&picture);
            painter.drawPixmap(0, 0, window.grab());
            const QPoint at = window.mapFromGlobal(popover->mapToGlobal(QPoint(0, 0)));
            // Keeps the popover whole inside the picture: a position of -30 becomes 0, and one too
            // far right or below is pulled back. The upper limits cannot turn negative, as the
            // canvas is larger than the popover both ways.
            painter.drawPixmap(qBound(0, at.x(), canvas.width() - popover->width()),
                               qBound(0, at.y(), canvas.height() - popover->height()), popover->grab());
        }
        QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // The path "." means the folder itself; the call also succeeds when the folder is there
        // already.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QVERIFY(picture.save(folder.filePath(QStringLiteral("artwork-well-error.png"))));
    }

    // The add-image question's accessory: the address first, a click on either button chooses.
    void newFeedImageAccessoryFollowsTheChosenButton()
    {
        NVLNewFeedImageAccessorViewController accessory;
        accessory.show();
        QVERIFY(QTest::qWaitForWindowExposed(&accessory));
        // The number and the enum say the same thing: 0 is the address and 1 the file. The checks
        // go through both, so the two cannot drift apart unnoticed.
        QCOMPARE(accessory.imageSource(), 0u);
        QVERIFY(accessory.openFromURLButton()->isChecked());
        QCOMPARE(accessory.chosenSource(), FeedImagePaneRules::NewImageSource::OpenFromURL);

        QTest::mouseClick(accessory.uploadFileButton(), Qt::LeftButton);
        QCOMPARE(accessory.imageSource(), 1u);
        QVERIFY(!accessory.openFromURLButton()->isChecked());
        QCOMPARE(accessory.chosenSource(), FeedImagePaneRules::NewImageSource::UploadFile);

        QTest::mouseClick(accessory.openFromURLButton(), Qt::LeftButton);
        QCOMPARE(accessory.imageSource(), 0u);

        NVLNewFeedImageAccessorViewController preset;
        // Set without the widget ever being shown, as a caller does that chooses the source
        // beforehand; the button has to follow the number, not only the other way round.
        preset.setImageSource(1);
        QVERIFY(preset.uploadFileButton()->isChecked());
        QCOMPARE(preset.chosenSource(), FeedImagePaneRules::NewImageSource::UploadFile);
    }
};

QTEST_MAIN(TestArtworkWell)
#include "tst_artworkwell.moc"
