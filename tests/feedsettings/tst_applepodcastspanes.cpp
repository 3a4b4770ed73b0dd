// The Apple Podcasts panes, the podcast choosers and the feed image pane on real widgets with a
// real store, offscreen: the choosers' pop-ups and what a choice writes (undo included), the
// artwork well's drops (refused artwork goes to the fix-up alert, whose Fix Image leaves a
// compliant upload), the image commands' validation, the feed image's fetch progress and Retry,
// and the Feed tab showing the Image section and the Apple Podcasts group.
#include "../WidgetTestServices.h"
#include "../model/LibraryTestFixture.h"
#include "FeedTabWindow.h"
#include "PodcastTestSupport.h"

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionInfoViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/podcast/NVLFeedAssetsProgress.h"
#include "feedsettings/podcast/NVLFeedImageViewController.h"
#include "feedsettings/podcast/NVLFeedPodcastChoosers.h"
#include "feedsettings/podcast/NVLFeedPodcastPanes.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedImageUpload.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "retrieval/NVLFetchFeedAssetsOperation.h"
#include "text/NVLValueTransformers.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <sys/stat.h>

using namespace nvl;

using namespace PodcastTestSupport;

namespace {

// The category objects as "text/subtext" (subcategories after a slash).
QStringList categoryTexts(const NVLPodcastChannelAttributes* podcast)
{
    // The result keeps the order in which the model hands the categories out, so a comparison with
    // an expected list also checks which category is the primary one.
    QStringList texts;
    for (const NVLPodcastCategory* category : podcast->categories()) {
        // Null is told apart from empty: a category object whose text was removed gives "<nil>",
        // while a feed with no category object gives an empty list. The "No Category" rows depend
        // on that difference.
        QString text = category->text().isNull() ? QStringLiteral("<nil>") : category->text();
        for (const NVLPodcastCategory* sub : category->subcategories()) {
            // Two subcategories would give "Arts/Books/Design", so a leftover subcategory shows up
            // as a mismatch instead of being hidden.
            text += QLatin1Char('/') + sub->text();
        }
        texts.append(text);
    }
    return texts;
}

} // namespace

// Drives the panes through their own methods, actions and drops, then reads the outcome from both
// the model and the widgets. Qt Test runs init and cleanup around each test function and each data
// row, so every run starts from a newly opened store with one saved podcast feed in m_feed. The
// context, the undo manager and the calls that open and close the store come from the private
// base. QObject stands first among the bases because moc requires it.
class ApplePodcastsPanesTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    // Set up once for the whole run, then handed to openStore for each test. It also supplies the
    // paths of the picture files the tests make.
    LibraryTestFixture m_fixture;
    // Assigned anew by init, so a pointer to it or to its attributes must not be kept from one
    // test or data row to the next.
    NVLFeed* m_feed = nullptr;

    // Looked up through the feed on each call and used by the tests without a null check, which
    // relies on m_feed having been made by newPodcastFeed.
    NVLPodcastChannelAttributes* podcast() const { return m_feed->podcastAttributes(); }

    // Inserts the feed without saving it; a caller that needs it in the store must process the
    // pending changes and save, as init does.
    NVLFeed* newPodcastFeed(const QString& title)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(title);
        // The extension is switched on before updateForFeedExtensions, because that call takes no
        // argument and has only the feed's own state to go by.
        feed->settings()->setUsePodcastsExtension(true);
        feed->updateForFeedExtensions();
        return feed;
    }

    // The returned category belongs to no feed yet: the caller attaches it with
    // addCategoriesObject. A null or empty sub gives a category without subcategories.
    NVLPodcastCategory* category(const QString& text, const QString& sub = QString())
    {
        auto* made = m_context->insertNewObject<NVLPodcastCategory>(NVLPodcastCategory::entityName());
        made->setText(text);
        if (!sub.isEmpty()) {
            auto* child = m_context->insertNewObject<NVLPodcastCategory>(NVLPodcastCategory::entityName());
            child->setText(sub);
            made->addSubcategoriesObject(child);
        }
        return made;
    }

    // The file's extension decides the format ImageMagick writes, so "art.gif" becomes a GIF and
    // "big.jpg" a JPEG from the same kind of arguments.
    QString picture(const QString& name, const QStringList& arguments)
    {
        const QString path = m_fixture.filePath(name);
        // The output path has to be the last argument, and -size has to come before the source it
        // applies to, such as "xc:green". The callers pass their arguments in that order.
        run(QStringLiteral("convert"), QStringList(arguments) << path);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, so none of them runs without
        // its folder.
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
    }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_feed = newPodcastFeed(QStringLiteral("Harbour Talk"));
        m_context->processPendingChanges();
        QVERIFY(m_context->save());
        // Comes after the feed has been made and saved, so a test's undo works from a feed that is
        // already in the store.
        m_context->setUndoManager(m_undoManager.get());
    }

    void cleanup()
    {
        // The undo manager is detached before the store closes, the reverse of the order in init,
        // so that closing cannot add steps to it. This also runs after a test that failed halfway.
        m_context->setUndoManager(nullptr);
        closeStore();
    }

    // The category pop-up: the stored category shows (a subcategory under its category), and a
    // choice rewrites the objects in place; undo brings the old objects and the old item back.
    void categoryChoices_data()
    {
        // The column types and their order must match the values streamed into each row below, and
        // the names must match the QFETCH lines. An empty chosen map stands for the first item,
        // and sameObject is checked only when it is true.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("shownBefore");
        QTest::addColumn<QVariantMap>("chosen");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("sameObject");
        QTest::addColumn<QString>("shownAfter");
        // Builds the same map that the pop-up holds as an item's data. For example, Golf under
        // Sports is {text: Golf, parentText: Sports}, while Arts alone is {text: Arts}. The
        // parentText key must be left out for a category, not set to an empty string, or the maps
        // would differ and the search would fail.
        const auto key = [](const QString& text, const QString& parent = QString()) {
            return parent.isEmpty()
                       ? QVariantMap{{QStringLiteral("text"), text}}
                       : QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("parentText"), parent}};
        };
        // sameObject is false because there is no object to keep: the list was empty and the
        // choice inserts the first one.
        QTest::newRow("empty list, a category inserts one")
            << QStringList{} << QStringLiteral("No Category") << key(QStringLiteral("Arts")) << QStringList{"Arts"}
            << false << QStringLiteral("Arts");
        QTest::newRow("empty list, No Category changes nothing")
            << QStringList{} << QStringLiteral("No Category") << QVariantMap() << QStringList{} << false
            << QStringLiteral("No Category");
        // Both texts change, Arts to Sports and Design to Golf, while the category object keeps
        // its identity. Rewriting only the subcategory would leave "Arts/Golf".
        QTest::newRow("subcategory of another category rewrites both texts in place")
            << QStringList{"Arts/Design"} << QStringLiteral("Design")
            << key(QStringLiteral("Golf"), QStringLiteral("Sports")) << QStringList{"Sports/Golf"} << true
            << QStringLiteral("Golf");
        // The text Arts is already right here, so the whole effect of the choice is the removal of
        // Design.
        QTest::newRow("a category's own item deletes its subcategory")
            << QStringList{"Arts/Design"} << QStringLiteral("Design") << key(QStringLiteral("Arts"))
            << QStringList{"Arts"} << true << QStringLiteral("Arts");
        QTest::newRow("a subcategory under a category without one adds it")
            << QStringList{"Arts"} << QStringLiteral("Arts") << key(QStringLiteral("Books"), QStringLiteral("Arts"))
            << QStringList{"Arts/Books"} << true << QStringLiteral("Books");
        // The subcategory goes and the text becomes null, but the object stays in the list, hence
        // one "<nil>" entry and not an empty list.
        QTest::newRow("No Category keeps the object with no text")
            << QStringList{"Arts/Design"} << QStringLiteral("Design") << QVariantMap() << QStringList{"<nil>"} << true
            << QStringLiteral("No Category");
        // Gardening is still stored while the pop-up says "No Category". Showing the fallback must
        // not write anything, and after undo the test expects both again.
        QTest::newRow("a name the template lacks shows the first item; a choice replaces it")
            << QStringList{"Gardening"} << QStringLiteral("No Category") << key(QStringLiteral("History"))
            << QStringList{"History"} << true << QStringLiteral("History");
        // Only the category at index 0 may change. Comedy has to come through both the choice and
        // the undo untouched.
        QTest::newRow("the secondary category stays as it is")
            << QStringList{"Arts", "Comedy"} << QStringLiteral("Arts") << key(QStringLiteral("News"))
            << QStringList{"News", "Comedy"} << true << QStringLiteral("News");
    }

    void categoryChoices()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, shownBefore);
        QFETCH(QVariantMap, chosen);
        QFETCH(QStringList, after);
        QFETCH(bool, sameObject);
        QFETCH(QString, shownAfter);
        // "Arts/Design" splits into a category and its subcategory. For plain "Arts",
        // parts.value(1) is out of range and gives a null string, which category() takes as no
        // subcategory.
        for (const QString& entry : stored) {
            const QStringList parts = entry.split(QLatin1Char('/'));
            podcast()->addCategoriesObject(category(parts.first(), parts.value(1)));
        }
        // The pending changes are processed before the undo stack is emptied, so the setup's
        // insertions cannot be recorded afterwards. The single undo further down should take back
        // the choice alone.
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
        // value(0) gives a null pointer for an empty list where first() would not be allowed. The
        // two rows with an empty list have sameObject false, so the null pointer is not compared.
        NVLPodcastCategory* before = podcast()->categories().value(0);

        NVLFeedPodcastCategoryViewController chooser(podcast());
        QComboBox* popUp = chooser.categoryPopUp();
        // A subcategory's item text starts with en spaces as its indent. trimmed() counts them as
        // white space and removes them, so the rows can name the plain text.
        QCOMPARE(popUp->currentText().trimmed(), shownBefore);
        // Separators stand between the categories, and subcategories are indented.
        QCOMPARE(popUp->itemText(0), QStringLiteral("No Category"));
        // Qt marks a combo box separator by storing the text "separator" under this role.
        // Separators take up an index, so item numbers do not equal category numbers.
        QVERIFY(popUp->itemData(1, Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator"));
        // findData compares the whole map, so a subcategory is found only under the right parent.
        // The empty map is not searched for, since "No Category" is known to be item 0.
        const int chosenIndex = chosen.isEmpty() ? 0 : popUp->findData(chosen);
        // findData gives -1 when nothing matches. Stopping here reports a missing item directly
        // instead of passing a bad index to the chooser.
        QVERIFY(chosenIndex >= 0);
        if (chosen.contains(QStringLiteral("parentText"))) {
            // U+2002 is the en space that indents subcategories in the list.
            QVERIFY(popUp->itemText(chosenIndex).startsWith(QChar(0x2002)));
        }
        // The test hands the index to the chooser and does not set the pop-up's own selection, so
        // the check of the shown text below also proves that the chooser brings the pop-up up to
        // date.
        chooser.chooseCategory(chosenIndex);
        QCOMPARE(categoryTexts(podcast()), after);
        if (sameObject) {
            // Compares pointers, not texts: deleting the category and inserting a new one with the
            // same text would fail here.
            QCOMPARE(podcast()->categories().value(0), before);
        }
        QCOMPARE(popUp->currentText().trimmed(), shownAfter);

        // Undo brings the stored value back, and the pop-up follows.
        if (m_undoManager->canUndo()) {
            // Undo changes the model first. Processing the changes and then letting the event loop
            // run gives both immediate and queued updates the chance to reach the pop-up before it
            // is read.
            m_undoManager->undo();
            m_context->processPendingChanges();
            QCoreApplication::processEvents();
            QCOMPARE(categoryTexts(podcast()).join(QLatin1Char(',')), stored.join(QLatin1Char(',')));
            QCOMPARE(popUp->currentText().trimmed(), shownBefore);
        }
    }

    // The closed pop-up shows a chosen subcategory as a plain pop-up with its name would, though the
    // list indents it.
    void chosenSubcategoryShowsWithoutItsIndent()
    {
        podcast()->addCategoriesObject(category(QStringLiteral("Arts"), QStringLiteral("Books")));
        NVLFeedPodcastCategoryViewController chooser(podcast());
        QComboBox* popUp = chooser.categoryPopUp();
        // The current text still carries the indent, so the difference from the list has to come
        // from how the closed pop-up is painted. That is why the test compares pictures and not
        // strings.
        QVERIFY(popUp->currentText().startsWith(QChar(0x2002)));
        QComboBox plain;
        plain.addItem(QStringLiteral("Books"));
        // Both pop-ups get one size, 260 wide and as high as the chooser's hint, because a
        // difference in size alone would make the pictures unequal.
        const QSize size(260, popUp->sizeHint().height());
        popUp->setFixedSize(size);
        plain.setFixedSize(size);
        // Converting both to RGB32 leaves only the colours to compare, so a different pixel format
        // or alpha value in one of them cannot fail the test.
        QCOMPARE(popUp->grab().toImage().convertToFormat(QImage::Format_RGB32),
                 plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // Edits made elsewhere show in the pop-up, new subcategory included; the chooser for a
    // secondary index offers no "No Category" and may be removed.
    void categoryFollowsOutsideEdits()
    {
        podcast()->addCategoriesObject(category(QStringLiteral("Arts")));
        NVLFeedPodcastCategoryViewController chooser(podcast());
        QCOMPARE(chooser.categoryPopUp()->currentText(), QStringLiteral("Arts"));
        QVERIFY(!chooser.canRemove());
        // The next line reads the pop-up with no event pass in between, so the chooser has to
        // react to the change at once.
        podcast()->categories().first()->setText(QStringLiteral("Comedy"));
        QCOMPARE(chooser.categoryPopUp()->currentText(), QStringLiteral("Comedy"));
        auto* sub = m_context->insertNewObject<NVLPodcastCategory>(NVLPodcastCategory::entityName());
        sub->setText(QStringLiteral("Improv"));
        podcast()->categories().first()->addSubcategoriesObject(sub);
        QCOMPARE(chooser.categoryPopUp()->currentText().trimmed(), QStringLiteral("Improv"));
        // The count is read after an event pass. The two observed objects are the category and the
        // subcategory just added to it.
        QCoreApplication::processEvents();
        QCOMPARE(chooser.observedCategories().size(), 2);
        // Renames only the subcategory. The pop-up can follow this only if the chooser watches the
        // new object itself and not just its parent.
        sub->setText(QStringLiteral("Stand-Up"));
        QCOMPARE(chooser.categoryPopUp()->currentText().trimmed(), QStringLiteral("Stand-Up"));

        // The feed has one category, so index 1 lies past the end of the list; the chooser must
        // cope with an index that has no object yet.
        chooser.setCategoryIndex(1);
        QVERIFY(chooser.canRemove());
        QVERIFY(chooser.categoryPopUp()->itemText(0) != QStringLiteral("No Category"));
    }

    // Type and advisory: the stored value's item, the first for anything unknown; a choice stores
    // the item's value (None stores nothing); Serial shows the items' episode type and title.
    void typeAndAdvisory_data()
    {
        // The choose column is an item index. For the type, 0 is Episodic and 1 is Serial; for the
        // advisory, 0 is None, 1 is Explicit and 2 is Clean.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("choose");
        QTest::addColumn<QString>("written");
        QTest::newRow("type nil") << "type" << QString() << "Episodic" << 1 << "serial";
        QTest::newRow("type unknown") << "type"
                                      << "weekly"
                                      << "Episodic" << 0 << "episodic";
        QTest::newRow("type serial") << "type"
                                     << "serial"
                                     << "Serial" << 0 << "episodic";
        QTest::newRow("advisory nil") << "advisory" << QString() << "None" << 1 << "explicit";
        QTest::newRow("advisory unknown") << "advisory"
                                          << "yes"
                                          << "None" << 2 << "clean";
        // The expected value is a null string, not an empty one, and the test body checks that
        // difference separately.
        QTest::newRow("advisory None stores nothing") << "advisory"
                                                      << "explicit"
                                                      << "Explicit" << 0 << QString();
    }

    void typeAndAdvisory()
    {
        QFETCH(QString, which);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(int, choose);
        QFETCH(QString, written);
        const bool type = which == QStringLiteral("type");
        if (type) {
            podcast()->setPodcastType(stored);
        } else {
            podcast()->setAdvisory(stored);
        }
        // As in the category test, the setup is processed first and then dropped from the undo
        // stack, so undo returns to the row's stored value and not to the state before it.
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
        // Both choosers are driven through their common base class, so the same steps and checks
        // serve the type rows and the advisory rows.
        std::unique_ptr<NVLFeedPodcastValueChooser> chooser;
        if (type) {
            chooser = std::make_unique<NVLFeedPodcastTypeViewController>(podcast());
        } else {
            chooser = std::make_unique<NVLFeedPodcastAdvisoryViewController>(podcast());
        }
        QCOMPARE(chooser->popUp()->currentText(), shown);
        chooser->chooseValue(choose);
        const QString now = type ? podcast()->podcastType() : podcast()->advisory();
        QCOMPARE(now, written);
        // QCOMPARE treats a null and an empty QString as equal, so storing "" for None would pass
        // the line above. This check catches it.
        QCOMPARE(now.isNull(), written.isNull());
        // Only the row that chooses Serial gets here. The two view settings belong to the feed's
        // items, so one choice in this pop-up also writes outside the podcast attributes.
        if (type && written == QStringLiteral("serial")) {
            QVERIFY(m_feed->value(QStringLiteral("itemViewSettings.podcastAttributes.episodeType")).toBool());
            QVERIFY(m_feed->value(QStringLiteral("itemViewSettings.podcastAttributes.title")).toBool());
        }
        if (m_undoManager->canUndo()) {
            m_undoManager->undo();
            // Read straight after the undo, with no event pass, unlike in the category test.
            QCOMPARE(chooser->popUp()->currentText(), shown);
        }
        // A new attributes object shows its own value at once.
        NVLFeed* other = newPodcastFeed(QStringLiteral("Other"));
        if (type) {
            other->podcastAttributes()->setPodcastType(QStringLiteral("serial"));
        } else {
            other->podcastAttributes()->setAdvisory(QStringLiteral("clean"));
        }
        chooser->setPodcastAttributes(other->podcastAttributes());
        QCOMPARE(chooser->popUp()->currentText(), type ? QStringLiteral("Serial") : QStringLiteral("Clean"));
    }

    // Drops on the podcast well: a refused JPEG goes to the fix-up alert and Fix Image leaves a
    // compliant upload; GIF, two files and a FIFO are refused at once (no read, no hang).
    void artworkDrops()
    {
        QWidget window;
        NVLFeedController* tab = showFeedTab(window, m_feed);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        NVLFeedPodcastsOverviewViewController* overview = tab->podcastOverviewPane();
        NVLArtworkImageViewController* well = overview->artworkController();

        // 1500 pixels square is a size that would do for podcast artwork, so the refusal turns on
        // the file being a GIF.
        const QString gif = picture(QStringLiteral("art.gif"),
                                    {QStringLiteral("-size"), QStringLiteral("1500x1500"), QStringLiteral("xc:green")});
        const QString fifo = m_fixture.filePath(QStringLiteral("pipe.jpg"));
        // Opening a FIFO for reading blocks until something writes to it, and nothing here does.
        // Its name ends in .jpg, so the name alone does not give it away: the well has to look at
        // the kind of file before it reads.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        // 4000 pixels square is too large for podcast artwork, but it is a JPEG and so can be
        // repaired by scaling down.
        const QString big = picture(QStringLiteral("big.jpg"),
                                    {QStringLiteral("-size"), QStringLiteral("4000x4000"), QStringLiteral("plasma:")});
        // The 5000 ms limit covers the three refused drops together.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!dropFiles(well, {gif}));
        QVERIFY(!dropFiles(well, {fifo}));
        // The same big.jpg is accepted further down when dropped alone, so it is the number of
        // files that is refused here.
        QVERIFY(!dropFiles(well, {big, gif}));
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!podcast()->imageUpload());

        // The drop itself is accepted although the picture does not comply; the objection comes
        // afterwards as an alert. No upload is expected until a button in that alert is clicked.
        QVERIFY(dropFiles(well, {big}));
        QMessageBox* alert = nullptr;
        // The assignment sits inside the condition so that the search is repeated until the alert
        // appears, and the pointer found is kept for the lines below.
        QTRY_VERIFY((alert = visibleAlert(QStringLiteral("podcastArtworkErrorAlert"))) != nullptr);
        QCOMPARE(buttonTitles(alert), (QStringList{QStringLiteral("Fix Image"), QStringLiteral("Cancel")}));
        QVERIFY(click(alert, QStringLiteral("Fix Image")));
        QTRY_VERIFY(podcast()->imageUpload() != nullptr);
        const QString uploaded = podcast()->imageUpload()->localFileURL().toLocalFile();
        // identify prints width, height, resolution, colour space and format. The 4000 by 4000
        // original has to come out as 3000 by 3000 at 72, in sRGB and still a JPEG.
        QCOMPARE(run(QStringLiteral("identify"),
                     {QStringLiteral("-format"), QStringLiteral("%w %h %x %[colorspace] %m"), uploaded}),
                 QStringLiteral("3000 3000 72 sRGB JPEG"));
        // The well shows the converted artwork.
        QTRY_VERIFY(!well->image().isNull());

        // The GIF goes to the feed image's well.
        auto* image = m_context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
        // The Image section is hidden while the channel has no image, so the object has to exist
        // before anything can be dropped on that section's well.
        m_feed->channel()->setImage(image);
        QTRY_VERIFY(tab->standardImageSectionView()->view()->isVisible());
        const QString small = picture(QStringLiteral("small.gif"),
                                      {QStringLiteral("-size"), QStringLiteral("88x31"), QStringLiteral("xc:orange")});
        QVERIFY(!dropFiles(tab->imagePane()->artworkController(), {fifo}));
        // A small GIF is welcome here though the podcast well refused one: the two wells apply
        // different rules. The FIFO is refused by both.
        QVERIFY(dropFiles(tab->imagePane()->artworkController(), {small}));
        QTRY_VERIFY(image->upload() != nullptr);
        // The upload points at the dropped file itself, so no converted copy has taken its place.
        QCOMPARE(image->upload()->localFileURL().toLocalFile(), small);
        QVERIFY(!image->cachedImageData().isEmpty());
        QTRY_VERIFY(!tab->imagePane()->artworkController()->image().isNull());
    }

    // | where                                    | keys / chosen                  | the well shows |
    // | Editor ▸ Add Feed Image…, the question   | Down, Return                   | the file panel |
    // | the file panel                           | red.gif, Return                | red            |
    // | the well                                 | orange.png dropped             | orange         |
    // | Open Image URL…'s answer                 | a green PNG                    | green          |
    void feedImageWellShowsEachNewPicture()
    {
        QWidget window;
        NVLFeedController* tab = showFeedTab(window, m_feed);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The keyboard steps below go to the focused widget, which needs an active window.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString red = picture(QStringLiteral("red.gif"),
                                    {QStringLiteral("-size"), QStringLiteral("88x31"), QStringLiteral("xc:red")});
        const QString orange = picture(QStringLiteral("orange.png"), {QStringLiteral("-size"), QStringLiteral("100x40"),
                                                                      QStringLiteral("xc:orange")});
        // Takes the colour at the middle of the picture, which is pixel (44, 15) for one of 88 by
        // 31. With no picture yet it gives an invalid colour that equals none of the expected
        // ones, so the waiting checks just try again.
        const auto shown = [tab] {
            const QImage image = tab->imagePane()->artworkController()->image();
            return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        };

        // The next check looks for the question after trigger() has returned, so the command must
        // open it without blocking.
        tab->action(nvl::feedsettings::FeedSectionCommand::ToggleFeedImage)->trigger();
        QMessageBox* question = nullptr;
        QTRY_VERIFY((question = visibleAlert(QStringLiteral("addFeedImageAlert"))) != nullptr);
        // The question takes the keyboard, as a window manager gives it.
        QApplication::setActiveWindow(question);
        QTRY_VERIFY(question->isActiveWindow());
        // Down takes the second way, Return the default button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(question->findChild<QRadioButton*>(QStringLiteral("uploadFileButton"))->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QFileDialog* panel = nullptr;
        // The panel is tested for null before isVisible() is called on it. Finding it as a child
        // widget works because it is Qt's own dialog and not the platform's.
        QTRY_VERIFY((panel = window.findChild<QFileDialog*>()) && panel->isVisible());
        // "fileNameEdit" is the object name Qt gives the name field in its own file dialog.
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QApplication::setActiveWindow(panel);
        // Typing waits until the field has the focus.
        QTRY_VERIFY(name->hasFocus());
        QTest::keyClicks(name, red);
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(m_feed->channel()->image() && m_feed->channel()->image()->upload());
        QTRY_COMPARE(shown(), QColor(Qt::red));

        QVERIFY(dropFiles(tab->imagePane()->artworkController(), {orange}));
        // This waits for the new path and not merely for an upload, since the one from red.gif is
        // already there.
        QTRY_COMPARE(m_feed->channel()->image()->upload()->localFileURL().toLocalFile(), orange);
        // 255, 165, 0 is the colour ImageMagick writes for "orange".
        QTRY_COMPARE(shown(), QColor(255, 165, 0));

        // What the URL sheet's answer stores.
        QImage green(120, 120, QImage::Format_RGB32);
        green.fill(Qt::green);
        QByteArray data;
        QBuffer buffer(&data);
        // Encodes the picture as PNG in memory. The bytes go in together with the address below,
        // so the test does not have to download anything.
        QVERIFY(buffer.open(QIODevice::WriteOnly) && green.save(&buffer, "png"));
        QVERIFY(m_feed->channel()->image()->updateImageFromURL(QUrl(QStringLiteral("https://example.com/green.png")),
                                                               data));
        QTRY_COMPARE(shown(), QColor(Qt::green));
    }

    // The artwork menu: upload settings only with an upload, copy only with an address (both
    // forms on the clipboard), the file item checked while an upload exists.
    void artworkMenuValidation()
    {
        NVLFeedPodcastsOverviewViewController overview(widgetTestServices());
        overview.setFeed(m_feed);
        // The actions' states are worked out by this call, so the test repeats it after each
        // change to the model before looking at them again.
        overview.validateArtworkMenu();
        const auto action = [&](const char* name) { return overview.artworkAction(QString::fromLatin1(name)); };
        QVERIFY(action("choosePodcastImageUploadFile")->isEnabled());
        QVERIFY(!action("choosePodcastImageUploadFile")->isChecked());
        QVERIFY(action("openPodcastImageURL")->isEnabled());
        QVERIFY(!action("showPodcastImageUploadSettings")->isEnabled());
        QVERIFY(!action("copyPodcastImageURL")->isEnabled());
        // The answer has three values: true or false for a command this pane knows, and nullopt
        // for one it does not. False here means known but not possible now, because there is no
        // address to copy.
        QCOMPARE(overview.validateCommand({QStringLiteral("copyPodcastImageURL")}), std::optional<bool>(false));
        QCOMPARE(overview.validateCommand({QStringLiteral("somethingElse")}), std::nullopt);

        podcast()->setImageURL(QUrl(QStringLiteral("https://example.com/art.png")));
        overview.validateArtworkMenu();
        QVERIFY(action("copyPodcastImageURL")->isEnabled());
        overview.copyPodcastImageURL();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        // The address is on the clipboard as a URL and, on the next line, as plain text, so it can
        // be pasted into programs that take either form.
        QCOMPARE(copied->urls().value(0), QUrl(QStringLiteral("https://example.com/art.png")));
        QCOMPARE(copied->text(), QStringLiteral("https://example.com/art.png"));

        QImage square(1400, 1400, QImage::Format_RGB32);
        square.fill(QColor(0x20, 0x80, 0x80));
        // 2835 dots per metre is 72 dots per inch (2835 × 0.0254 ≈ 72). With 1400 pixels a side
        // this picture complies as it is, so the upload goes through without the fix-up alert.
        square.setDotsPerMeterX(2835);
        square.setDotsPerMeterY(2835);
        const QString art = m_fixture.filePath(QStringLiteral("ok.png"));
        QVERIFY(square.save(art, "png"));
        QVERIFY(overview.uploadPodcastImageFile(QUrl::fromLocalFile(art)));
        overview.validateArtworkMenu();
        QVERIFY(action("choosePodcastImageUploadFile")->isChecked());
        QVERIFY(action("showPodcastImageUploadSettings")->isEnabled());
    }

    // The feed image's commands: with an upload whose file is set, the file item is checked and
    // the address item is not, though the image has an address too; the note follows the
    // extension and its dismissal.
    void imagePaneValidationAndNote()
    {
        auto* image = m_context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
        m_feed->channel()->setImage(image);
        NVLFeedImageViewController pane(widgetTestServices());
        pane.setFeed(m_feed);
        // Nothing can be copied, set up or ticked yet: the image object exists but has neither an
        // address nor an upload.
        pane.validateImageMenu();
        QVERIFY(!pane.imageAction(QStringLiteral("copyFeedImageURL"))->isEnabled());
        QVERIFY(!pane.imageAction(QStringLiteral("showFeedImageUploadSettings"))->isEnabled());
        QVERIFY(!pane.imageAction(QStringLiteral("openFeedImageURL"))->isChecked());
        QVERIFY(!pane.imageAction(QStringLiteral("chooseFeedImageUploadFile"))->isChecked());
        image->setUrl(QUrl(QStringLiteral("https://example.com/logo.png")));
        pane.validateImageMenu();
        QVERIFY(pane.imageAction(QStringLiteral("openFeedImageURL"))->isChecked());
        QVERIFY(pane.imageAction(QStringLiteral("copyFeedImageURL"))->isEnabled());
        const QString file = picture(QStringLiteral("logo.png"),
                                     {QStringLiteral("-size"), QStringLiteral("120x60"), QStringLiteral("xc:navy")});
        // The address set above stays in place. From here the image has both, and the checks show
        // that the upload decides which item is ticked.
        QVERIFY(pane.uploadImageFile(QUrl::fromLocalFile(file)));
        pane.validateImageMenu();
        QVERIFY(pane.imageAction(QStringLiteral("chooseFeedImageUploadFile"))->isChecked());
        QVERIFY(!pane.imageAction(QStringLiteral("openFeedImageURL"))->isChecked());
        QVERIFY(pane.imageAction(QStringLiteral("showFeedImageUploadSettings"))->isEnabled());

        NVLFeedSectionInfoViewController* note = pane.infoViewController();
        QVERIFY(!note->isHidden());
        // Dismissing the note writes a flag to the channel's view settings, so the dismissal
        // belongs to the feed and not to this pane.
        note->hideInfo();
        QVERIFY(m_feed->channel()->viewSettings()->hideImageWarningForPodcasts());
        QVERIFY(note->isHidden());
        // Clearing the flag in the model brings the note back without setting the feed again, so
        // the pane has to watch the view settings.
        m_feed->channel()->viewSettings()->setHideImageWarningForPodcasts(false);
        QVERIFY(!note->isHidden());
        // The flag is false at this point, so it is the extension alone that hides the note: both
        // conditions must hold for it to show.
        m_feed->settings()->setUsePodcastsExtension(false);
        QVERIFY(note->isHidden());
    }

    // Retry queues a fetch of the feed image alone, whose progress the well shows while the image
    // has no data; a fetch for another feed changes nothing; the end removes the progress.
    void fetchProgressAndRetry()
    {
        auto* image = m_context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
        m_feed->channel()->setImage(image);
        NVLFeed* other = newPodcastFeed(QStringLiteral("Other"));
        m_context->processPendingChanges();
        QVERIFY(m_context->save());
        NVLFeedAssetsManager manager(m_context.get());
        // With the queue suspended, added fetches wait without starting. The checks below can then
        // look at a queued fetch without racing against its end.
        manager.operationQueue()->setSuspended(true);
        NVLFeedImageViewController pane(widgetTestServices());
        pane.setFeedAssetsManager(&manager);
        pane.setFeed(m_feed);
        NVLArtworkImageViewController* well = pane.artworkController();
        QVERIFY(!well->loadingProgress());

        auto elsewhere = NVLFetchFeedAssetsOperation::fetchFeedAssetsOperationForFeed(other, m_context.get());
        // This fetch stays in the queue for the rest of the test, so the pane has to tell fetches
        // apart by feed and not just notice that one exists.
        manager.addOperation(elsewhere);
        QVERIFY(!well->loadingProgress());

        // Called directly, as the well would call it on its owner when Retry is chosen; true means
        // the pane took the request.
        QVERIFY(pane.artworkImageViewControllerRetryImageLoad(well));
        // The manager finds a waiting fetch by its feed, so the test can inspect the very
        // operation that Retry queued.
        const auto queued = manager.existingOperationForFeed(m_feed);
        QVERIFY(queued);
        QVERIFY(queued->fetchFeedImage());
        QVERIFY(!queued->fetchPodcastImage());
        QVERIFY(!queued->fetchItemPodcastImages());
        QVERIFY(!queued->fetchSiteImage());
        QVERIFY(well->loadingProgress().has_value());
        QCOMPARE(pane.fetchProgress()->shownOperation(), queued.get());

        // Another pane showing the feed later finds the queued fetch.
        NVLFeedImageViewController later(widgetTestServices());
        later.setFeedAssetsManager(&manager);
        // The fetch was queued before this pane existed, so no notice of its being added could
        // have reached the pane. It has to ask the manager when it gets the feed.
        later.setFeed(m_feed);
        QVERIFY(later.artworkController()->loadingProgress().has_value());

        // Both fetches end, each with its end step on the main queue, before the store goes.
        int ended = 0;
        // The null sender accepts the notification from any operation. Delivery on the main queue
        // means the counter is changed only on the main thread. It is declared before the token,
        // so it outlives the observer that refers to it.
        const nvl::ObserverToken endings = nvl::NotificationCenter::defaultCenter().addObserver(
            NVLFetchFeedAssetsOperationDidEndNotification, nullptr, nvl::OperationQueue::mainQueue(),
            [&ended](const nvl::Notification&) { ++ended; });
        // From here both waiting fetches may run, the one for the other feed and the one from
        // Retry.
        manager.operationQueue()->setSuspended(false);
        QTRY_VERIFY_WITH_TIMEOUT(!well->loadingProgress().has_value(), 20000);
        // Two ends are expected, one for each fetch. Leaving after the well's progress has gone
        // could let the other fetch's end step run after cleanup has closed the store.
        QTRY_COMPARE_WITH_TIMEOUT(ended, 2, 20000);
        // The end notices may arrive before the queue has let go of the operations, so this waits
        // for the queue itself before the manager and the panes are destroyed.
        manager.operationQueue()->waitUntilAllOperationsAreFinished();
    }

    // The Feed tab: the Image section and the Apple Podcasts group follow the feed's state, and
    // adding a feed image is offered.
    void feedTabShowsThePodcastGroups()
    {
        QWidget window;
        NVLFeedController* tab = showFeedTab(window, m_feed);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(tab->podcastSectionHeader()->isVisible());
        QVERIFY(tab->podcastOverviewSectionView()->view()->isVisible());
        QVERIFY(tab->podcastOwnerSectionView()->view()->isVisible());
        QVERIFY(tab->podcastStoreOptionsSectionView()->view()->isVisible());
        // The legacy section needs its own view setting as well as the extension, and that setting
        // is switched on only further down.
        QVERIFY(!tab->podcastLegacySectionView()->view()->isVisible());
        QVERIFY(!tab->standardImageSectionView()->view()->isVisible());
        QVERIFY(tab->action(nvl::feedsettings::FeedSectionCommand::AddFeedImage)->isEnabled());
        // The cast gives both sides of the comparison the same pointer type, which QCOMPARE needs,
        // and it also yields the right base address where a class has several bases.
        QCOMPARE(tab->currentImageTarget(), static_cast<CommandTarget*>(tab->podcastOverviewPane()));

        // The choosers stand in the grid's column 1, rows 1 to 3, under the author.
        NVLFeedPodcastsOverviewViewController* overview = tab->podcastOverviewPane();
        QGridLayout* grid = overview->gridView();
        QCOMPARE(grid->itemAtPosition(1, 1)->widget(), static_cast<QWidget*>(overview->categoryController()));
        QCOMPARE(grid->itemAtPosition(2, 1)->widget(), static_cast<QWidget*>(overview->typeController()));
        QCOMPARE(grid->itemAtPosition(3, 1)->widget(), static_cast<QWidget*>(overview->advisoryController()));
        // The overview must hand the feed's attributes on to its choosers; a chooser in the right
        // cell but without them would have nothing to show.
        QCOMPARE(overview->categoryController()->podcastAttributes(), podcast());

        m_feed->channel()->viewSettings()->setShowPodcastsLegacy(true);
        QVERIFY(tab->podcastLegacySectionView()->view()->isVisible());

        // The store options' title shows the channel title as placeholder and follows it.
        QLineEdit* title = tab->podcastStoreOptionsPane()->titleField();
        QCOMPARE(title->placeholderText(), QStringLiteral("Harbour Talk"));
        m_feed->channel()->setTitle(QStringLiteral("Harbour Talk Weekly"));
        // The placeholder is read straight after the change, so it has to follow the channel title
        // without the feed being set again.
        QCOMPARE(title->placeholderText(), QStringLiteral("Harbour Talk Weekly"));

        m_feed->settings()->setUsePodcastsExtension(false);
        QVERIFY(!tab->podcastSectionHeader()->isVisible());
        QVERIFY(!tab->podcastOverviewSectionView()->view()->isVisible());
        // The legacy setting is still true, so the section disappears because of the extension
        // alone.
        QVERIFY(!tab->podcastLegacySectionView()->view()->isVisible());
        // With the extension off and no channel image, neither pane is there to take the image
        // commands, so the target is null.
        QCOMPARE(tab->currentImageTarget(), nullptr);
        // With a channel image its pane takes the image commands.
        m_feed->channel()->setImage(m_context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName()));
        // Assigning the image is enough: the section appears and the commands change their target
        // with no further call.
        QVERIFY(tab->standardImageSectionView()->view()->isVisible());
        QCOMPARE(tab->currentImageTarget(), static_cast<CommandTarget*>(tab->imagePane()));
    }
};

// QTEST_MAIN supplies main() and, with widgets in use, a QApplication. The class with Q_OBJECT
// stands in a .cpp file, so the moc output has to be included at the end, where the class is
// complete.
QTEST_MAIN(ApplePodcastsPanesTest)
#include "tst_applepodcastspanes.moc"
