// The new podcast editor on the real library window, offscreen: the Podcast tile, the artwork alert
// of an untouched create leading to the image address sheet or the file chooser, the missing-
// information alert naming the first missing piece, live validation after the first refused
// create, a successful create, and the podcast published to a folder as python3-feedparser and
// xmllint read it. Its pictures go to the screenshot folder.

#include "../../app/ApplicationLauncher.h"
#include "../../app/PictureTestSetup.h"

#include "app/NVLLibraryController.h"
#include "appcore/ApplicationServices.h"
#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/newfeed/NVLChooseNewFeedKindViewController.h"
#include "feedsettings/newfeed/NVLNewFeedWindowController.h"
#include "feedsettings/podcast/NVLFeedPodcastChoosers.h"
#include "feedsettings/podcast/NVLNewPodcastFeedViewController.h"
#include "feedsettingscore/NewFeedKinds.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/store/ManagedObjectContext.h"
#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishingManager.h"
#include "widgets/NVLCollectionView.h"
#include "widgets/NVLToolbar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

using LibraryWindowCommands::Command;

namespace {

// Samples every seventh pixel in both directions against the top left one: on a 1280 x 800
// picture, 183 columns by 115 rows. It serves save(), where a picture of a single colour means
// that nothing was painted. The picture must have at least one pixel, as the first is read before
// any size is looked at.
bool isFlat(const QImage& picture)
{
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 7) {
        for (int x = 0; x < picture.width(); x += 7) {
            if (picture.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// A dialog drawn over a picture of its window, centred below the given top, the rest dimmed.
QImage onPicture(QImage picture, QWidget* front, int top)
{
    // Layout and paint events still queued are handled first, so that the grab shows the dialog in
    // its present state.
    QCoreApplication::processEvents();
    const QImage image = front->grab().toImage();
    // The picture came in by value, so the caller's copy stays as it was. The test relies on this
    // when it lays one picture under another.
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    // A 600 pixel wide dialog on a 1280 pixel wide picture starts at x = (1280 - 600) / 2 = 340.
    const QPoint origin((picture.width() - image.width()) / 2, top);
    painter.drawImage(origin, image);
    painter.setPen(QColor(0, 0, 0, 70));
    // A one pixel outline is drawn one pixel beyond a rectangle's width and height. With an image
    // covering columns 340 to 939, the adjusted rectangle puts the lines on columns 339 and 940,
    // so the frame surrounds the image without covering its edge.
    painter.drawRect(QRect(origin, image.size()).adjusted(-1, -1, 0, 0));
    // The painter lets go of the picture before it is returned; the local painter would otherwise
    // still be active on it while the return value is made.
    painter.end();
    return picture;
}

// Polls the application's top-level widgets while events go on being handled, so an alert that
// opens a little after the click is found too. The result is null when qWaitFor's default time
// runs out, which is why callers verify it before use.
QMessageBox* waitForAlert(const QString& name)
{
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Visibility counts as well as the name: the test raises alerts of the same name more
            // than once, and one already dismissed must not be taken for the new one.
            if (auto* candidate = qobject_cast<QMessageBox*>(widget);
                candidate && candidate->objectName() == name && candidate->isVisible()) {
                box = candidate;
            }
        }
        return box != nullptr;
    });
    return box;
}

// Compares the text without its mnemonic marks, so "&OK" is found as "OK"; text() returns a copy,
// and the button keeps its mark. QFAIL records the failure but returns from this function only,
// not from the test that called it.
void click(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == title) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("No button ") + title));
}

// Sends real key events, so the field reacts as it does to a person typing, which setText() would
// not bring about. The keys add to what the field already holds; a field that must start empty has
// to be cleared first.
void type(QWidget* field, const QString& text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

// Returns what the program wrote to standard output, or nothing if it could not start, crashed,
// ended with another code than 0 or took more than 60 seconds; the warning then carries its error
// output. A program that succeeds silently also gives an empty result, so callers that need to
// tell the two apart must check something else.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return {};
    }
    return process.readAllStandardOutput();
}

// Chooses the pop-up's item of that title (indentation aside) as a person does.
bool choose(QComboBox* popUp, const QString& title)
{
    for (int index = 0; index < popUp->count(); ++index) {
        if (popUp->itemText(index).trimmed() == title) {
            popUp->setCurrentIndex(index);
            // Setting the index does not emit activated, which a combo box keeps for a choice made
            // by the user, so it is emitted by hand. It also goes out when the item was already
            // the current one.
            Q_EMIT popUp->activated(index);
            return true;
        }
    }
    return false;
}

} // namespace

class NewPodcastFeedTest final : public QObject {
    Q_OBJECT

private:
    ApplicationLauncher m_launcher{20000};
    QDir m_screenshots;
    // Holds the artwork and the published site; the folder is deleted with the test object.
    QTemporaryDir m_files;

    // The checks return from this helper only: a flat picture is marked as a failure and not
    // written, while the calling test runs on.
    void save(const QImage& picture, const QString& name)
    {
        QVERIFY2(!isFlat(picture), qPrintable(name));
        QVERIFY(picture.save(m_screenshots.filePath(name + QStringLiteral(".png"))));
    }

    // QRect::bottom() is the last row inside the rectangle, hence the 1: a toolbar at y = 0 that
    // is 52 high has its bottom at 51, and the sheet starts at 52.
    static int sheetTop(NVLLibraryController* window) { return window->toolbar()->geometry().bottom() + 1; }

    // Looks at visibility because a sheet that has ended may still be a child of the window until
    // it is deleted. Null means that no sheet is showing, and the test waits for just that after
    // each ending.
    static NVLNewFeedWindowController* visibleSheet(NVLLibraryController* window)
    {
        for (NVLNewFeedWindowController* sheet : window->findChildren<NVLNewFeedWindowController*>()) {
            if (sheet->isVisible()) {
                return sheet;
            }
        }
        return nullptr;
    }

    // Goes through the window's own command. Any visible sheet satisfies the wait, so an earlier
    // one must be gone before this is called. Null if none appears in time.
    static NVLNewFeedWindowController* openSheet(NVLLibraryController* window)
    {
        window->action(Command::NewFeed)->trigger();
        NVLNewFeedWindowController* sheet = nullptr;
        (void)QTest::qWaitFor([&] { return (sheet = visibleSheet(window)) != nullptr; });
        return sheet;
    }

    // Picks the podcast tile, confirms it from the keyboard and returns the editor, or null if the
    // choose button stayed disabled or the editor is of another kind. The editor is fetched
    // straight after the key press, so the sheet must have made it by then; the wait is for its
    // place in the sheet's layout, where indexOf() gives -1 until it has been added.
    static NVLNewPodcastFeedViewController* choosePodcast(NVLNewFeedWindowController* sheet)
    {
        NVLChooseNewFeedKindViewController* chooser = sheet->chooser();
        chooser->selectKind(NewFeedKinds::ApplePodcast);
        if (!chooser->chooseButton()->isEnabled()) {
            return nullptr;
        }
        QTest::keyClick(chooser->collectionView(), Qt::Key_Return);
        auto* editor = qobject_cast<NVLNewPodcastFeedViewController*>(sheet->editor());
        (void)QTest::qWaitFor([sheet, editor] { return editor && sheet->layout()->indexOf(editor) >= 0; });
        return editor;
    }

    // Has ImageMagick draw a square gradient; both places of "%1x%1" take the side, so 1400 gives
    // "1400x1400". The result is the path in the temporary folder, or an empty string on failure.
    QString artworkFile(const QString& name, int side)
    {
        const QString path = m_files.filePath(name);
        const QByteArray done = run(QStringLiteral("convert"),
                                    {QStringLiteral("-size"), QStringLiteral("%1x%1").arg(side),
                                     QStringLiteral("gradient:steelblue-orange"), QStringLiteral("-units"),
                                     QStringLiteral("PixelsPerInch"), QStringLiteral("-density"), QStringLiteral("72"),
                                     QStringLiteral("-colorspace"), QStringLiteral("sRGB"), path});
        // The program prints nothing when it succeeds, so its output tells nothing here; whether
        // the file exists decides.
        Q_UNUSED(done);
        return QFile::exists(path) ? path : QString();
    }

private Q_SLOTS:
    // Qt Test calls this before the other slot and skips that one if a check here fails. Making
    // the path "." creates the screenshot folder itself along with its missing parents.
    void initTestCase()
    {
        m_screenshots.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        QVERIFY(m_screenshots.mkpath(QStringLiteral(".")));
        QVERIFY(m_files.isValid());
    }

    // One continuous session: each stage starts from the fields, marks and feeds the previous one
    // left, so the stages cannot be reordered or run alone.
    void podcastThroughTheSheet()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        // A fixed size keeps the screenshots alike from run to run.
        window->resize(1280, 800);
        NVLLibrary* library = window->library();
        nvl::ManagedObjectContext* main = library->managedObjectContext();
        // A feed in the library, so that the first-run sheet ends.
        auto* existing = main->insertNewObject<NVLFeed>(NVLFeed::entityName());
        existing->channel()->setTitle(QStringLiteral("Ferry Updates"));
        QVERIFY(library->rootFolder()->insertChild(existing, 0));
        QVERIFY(m_launcher.currentManager().saveLibrary());
        // openSheet() accepts any visible sheet, so the first-run one has to be gone, or it would
        // be taken for the sheet the command opens.
        QTRY_VERIFY(!visibleSheet(window));
        // Counted with the ferry feed already in, so the later checks measure only what the editor
        // adds: nothing after Escape, one after a create.
        const qsizetype before = library->rootFolder()->allFeeds().size();

        // Escape ends the editor with 0 and the library gains nothing.
        {
            NVLNewFeedWindowController* sheet = openSheet(window);
            QVERIFY(sheet);
            NVLNewPodcastFeedViewController* editor = choosePodcast(sheet);
            QVERIFY(editor);
            // Neither of the two results the test expects, 0 and 1, so the comparison cannot
            // succeed before the sheet has really finished.
            int code = -1;
            connect(sheet, &QDialog::finished, this, [&code](int result) { code = result; });
            QTest::keyClick(editor->overviewController()->titleField(), Qt::Key_Escape);
            QTRY_COMPARE(code, 0);
            QTRY_VERIFY(!visibleSheet(window));
            QCOMPARE(library->rootFolder()->allFeeds().size(), before);
        }

        NVLNewFeedWindowController* sheet = openSheet(window);
        QVERIFY(sheet);
        NVLNewPodcastFeedViewController* editor = choosePodcast(sheet);
        QVERIFY(editor);
        NVLFeed* feed = editor->feed();
        QVERIFY(feed && feed->podcastAttributes());
        NVLNewPodcastFeedOverviewController* overview = editor->overviewController();
        QCOMPARE(QApplication::focusWidget(), overview->titleField());
        // Grabbing the window leaves out its dialogs, which are windows of their own; that is why
        // the sheet is drawn on afterwards.
        const QImage windowPicture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage sheetPicture = onPicture(windowPicture, sheet, sheetTop(window));
        save(sheetPicture, QStringLiteral("new-feed-sheet-podcast"));

        // Before the first create nothing validates.
        type(overview->titleField(), QStringLiteral("x"));
        QVERIFY(!editor->performLiveValidation());
        // isHidden() tells whether the button itself was hidden, whereas isVisible() would also be
        // false because of a hidden parent.
        QVERIFY(overview->errorButton(QStringLiteral("channel.errors.title"))->isHidden());
        // Both the field and the feed go back to empty. A leftover "x" would count as a title, and
        // the later alert would no longer name the title as the first missing piece.
        overview->titleField()->clear();
        feed->channel()->setTitle(QString());

        // An untouched create: the artwork alert, whatever else is missing.
        QPushButton* create = editor->findChild<QPushButton*>(QStringLiteral("createButton"));
        create->click();
        QMessageBox* artwork = waitForAlert(QStringLiteral("artworkRequiredAlert"));
        QVERIFY(artwork);
        QCOMPARE(artwork->text(), QStringLiteral("Artwork is required."));
        QCOMPARE(artwork->informativeText(),
                 QStringLiteral("Choose an image file to upload, or use an image already on the web."));
        // The refused create has switched live validation on; the same call returned false before
        // it.
        QVERIFY(editor->performLiveValidation());
        auto* source = artwork->findChild<NVLNewPodcastArtworkSourceAccessoryViewController*>();
        QVERIFY(source);
        QVERIFY(source->openFromURLButton()->isChecked());
        QVERIFY(!source->uploadFileButton()->isChecked());
        // The base picture already shows the sheet, and the extra 40 pixels set the alert lower,
        // so the sheet's upper edge stays in view.
        save(onPicture(sheetPicture, artwork, sheetTop(window) + 40), QStringLiteral("artwork-required-alert"));
        // Continue with the default choice opens the image address sheet.
        click(artwork, QStringLiteral("Continue"));
        QTRY_VERIFY(overview->openImageURLController() && overview->openImageURLController()->isVisible());
        overview->openImageURLController()->cancelButton()->click();
        // The pointer goes back to null once the address sheet has closed. Waiting for that keeps
        // it from lying over the editor when create is clicked again.
        QTRY_VERIFY(!overview->openImageURLController());
        // With the upload choice, the file chooser.
        create->click();
        // The second refusal is looked up afresh, as the pointer to the first alert must not be
        // used after its dismissal.
        artwork = waitForAlert(QStringLiteral("artworkRequiredAlert"));
        QVERIFY(artwork);
        artwork->findChild<NVLNewPodcastArtworkSourceAccessoryViewController*>()->uploadFileButton()->click();
        click(artwork, QStringLiteral("Continue"));
        QTRY_VERIFY(overview->imageFileDialog() && overview->imageFileDialog()->isVisible());
        QCOMPARE(overview->imageFileDialog()->objectName(), QStringLiteral("NVLImageOpenSavePanel"));
        overview->imageFileDialog()->reject();
        QTRY_VERIFY(!overview->imageFileDialog());

        // The artwork from a file; the well shows it.
        const QString art = artworkFile(QStringLiteral("art.jpg"), 1400);
        QVERIFY(!art.isEmpty());
        QVERIFY(overview->uploadImageFile(art));
        QTRY_VERIFY(!overview->artworkController()->image().isNull());

        // Now the first missing piece in order: the title.
        create->click();
        QMessageBox* missing = waitForAlert(QStringLiteral("missingInformationAlert"));
        QVERIFY(missing);
        QCOMPARE(missing->text(), QStringLiteral("The feed cannot be created, because some information is missing."));
        // The expected text comes from the feed's own errors under the key "title", so the wording
        // is not repeated here.
        QCOMPARE(missing->informativeText(), feed->channel()->errors().value(QStringLiteral("title")).toString());
        // A missing key would turn into an empty string, and two empty texts would compare as
        // equal; this check rules that out.
        QVERIFY(!missing->informativeText().isEmpty());
        click(missing, QStringLiteral("OK"));
        QTRY_VERIFY(!overview->errorButton(QStringLiteral("channel.errors.title"))->isHidden());
        // Typing the title clears its mark without another create.
        type(overview->titleField(), QStringLiteral("Harbour Voices"));
        QTRY_VERIFY(overview->errorButton(QStringLiteral("channel.errors.title"))->isHidden());
        type(overview->linkField(), QStringLiteral("https://example.org/harbour"));
        type(overview->authorField(), QStringLiteral("Mara Quay"));
        // The category is still missing, so its mark must stay: validating after the title was
        // typed clears what has been mended and no more.
        QVERIFY(!overview->errorButton(QStringLiteral("podcastAttributes.errors.categories"))->isHidden());
        // Choosing the category validates again (the primary category's text is observed); the
        // subcategory's item chooses its category with it.
        auto* category = qobject_cast<NVLFeedPodcastCategoryViewController*>(overview->categoryController());
        auto* podcastType = qobject_cast<NVLFeedPodcastTypeViewController*>(overview->typeController());
        auto* advisory = qobject_cast<NVLFeedPodcastAdvisoryViewController*>(overview->advisoryController());
        QVERIFY(category && podcastType && advisory);
        // "Design" is a subcategory; the checks on the finished feed expect it under the category
        // "Arts", which is never chosen by name.
        QVERIFY(choose(category->categoryPopUp(), QStringLiteral("Design")));
        QTRY_VERIFY(overview->errorButton(QStringLiteral("podcastAttributes.errors.categories"))->isHidden());
        QVERIFY(choose(podcastType->typePopUp(), QStringLiteral("Serial")));
        QVERIFY(choose(advisory->advisoryPopUp(), QStringLiteral("Clean")));

        // With title, link, author and category, the description is what is missing next.
        create->click();
        missing = waitForAlert(QStringLiteral("missingInformationAlert"));
        QVERIFY(missing);
        QCOMPARE(missing->informativeText(),
                 feed->channel()->errors().value(QStringLiteral("descriptionText")).toString());
        click(missing, QStringLiteral("OK"));
        type(editor->descriptionController()->descriptionField(), QStringLiteral("Voices of the old harbour."));
        type(editor->ownerController()->nameField(), QStringLiteral("Mara Quay"));
        type(editor->ownerController()->emailField(), QStringLiteral("mara@example.org"));

        int code = -1;
        connect(sheet, &QDialog::finished, this, [&code](int result) { code = result; });
        create->click();
        QTRY_COMPARE(code, 1);
        QTRY_VERIFY(!visibleSheet(window));
        // Exactly one more feed than at the start, so neither the cancelled editor nor the refused
        // creates left one behind.
        QCOMPARE(library->rootFolder()->allFeeds().size(), before + 1);
        NVLFeed* made = nullptr;
        for (NVLFeed* candidate : library->rootFolder()->allFeeds()) {
            if (candidate->channel()->title() == QStringLiteral("Harbour Voices")) {
                made = candidate;
            }
        }
        QVERIFY(made);
        // The funding object below is inserted into the main context and attached to this feed,
        // and related objects have to share one context.
        QCOMPARE(made->managedObjectContext(), main);
        NVLPodcastChannelAttributes* podcast = made->podcastAttributes();
        QVERIFY(podcast);
        QCOMPARE(podcast->categories().size(), qsizetype(1));
        QCOMPARE(podcast->categories().first()->text(), QStringLiteral("Arts"));
        QCOMPARE(podcast->categories().first()->subcategories().first()->text(), QStringLiteral("Design"));
        // The stored value is the lower-case word, not the title "Serial" shown in the pop-up.
        QCOMPARE(podcast->podcastType(), QStringLiteral("serial"));
        QCOMPARE(podcast->advisory(), NVLPodcastAttributes::AdvisoryClean);

        // Published to a folder, the feed reads back in feedparser and xmllint.
        const QString site = m_files.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site));
        // A fixed identifier lets the published element be compared letter for letter.
        made->podcastIndexAttributes()->setGuid(QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
        auto* funding = main->insertNewObject<NVLPodcastIndexFunding>(NVLPodcastIndexFunding::entityName());
        funding->setName(QStringLiteral("Support the show"));
        funding->setUrl(QUrl(QStringLiteral("https://example.org/support")));
        made->addPodcastIndexFundingObject(funding);
        NVLFeedPublishingSettings* publishing = made->publishingSettings();
        NVLServer* server = publishing->server();
        // The export settings are created only when the server has none, so existing ones are
        // kept.
        if (!server->fileExportSettings()) {
            server->setFileExportSettings(
                main->insertNewObject<NVLFileExportServerSettings>(NVLFileExportServerSettings::entityName()));
        }
        server->setProtocol(NVLServer::FileExportProtocol);
        server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(site));
        server->setWebAddress(QUrl(QStringLiteral("https://example.org/podcast/")));
        publishing->setServerFilename(QStringLiteral("feed.xml"));
        QVERIFY(main->save());
        NVLPublishingManager& manager = m_launcher.currentServices().publishingManager();
        const NVLPublishFileUploads uploads = manager.publishFileUploadsForFeed(made);
        auto operation = manager.publishOperationForFeed(made, uploads);
        manager.addPublishOperation(operation);
        // The operation ends while events are being handled, so the test polls, with more time
        // than the default. Its error is read only once it has finished.
        QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 20000);
        QVERIFY(!operation->operationError());
        const QString feedFile = QDir(site).filePath(QStringLiteral("feed.xml"));
        QVERIFY(QFile::exists(feedFile));
        const QJsonObject view =
            QJsonDocument::fromJson(
                run(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(NIVOLO_SOURCE_DIR "/tests/feedsettings/oracles/feedparser_podcast.py"), feedFile}))
                .object();
        // A script that fails gives empty output, which parses to an empty object, so this one
        // check covers a failed run as well as unreadable JSON.
        QVERIFY2(!view.isEmpty(), "feedparser did not answer");
        QCOMPARE(view.value(QStringLiteral("title")).toString(), QStringLiteral("Harbour Voices"));
        QCOMPARE(view.value(QStringLiteral("image")).toString(), QStringLiteral("https://example.org/podcast/art.jpg"));
        const QJsonArray tags = view.value(QStringLiteral("tags")).toArray();
        QVERIFY(tags.contains(QStringLiteral("Arts")));
        QVERIFY(tags.contains(QStringLiteral("Design")));
        QCOMPARE(view.value(QStringLiteral("type")).toString(), QStringLiteral("serial"));
        // feedparser reads the element but knows only "yes" and "clean": "false" reads as null.
        QVERIFY(view.contains(QStringLiteral("explicit")));
        // A missing key would also read as false, which is why its presence is checked first. The
        // exact text of the element is compared further down.
        QVERIFY(!view.value(QStringLiteral("explicit")).toBool());
        QCOMPARE(view.value(QStringLiteral("ownerName")).toString(), QStringLiteral("Mara Quay"));
        QCOMPARE(view.value(QStringLiteral("ownerEmail")).toString(), QStringLiteral("mara@example.org"));
        // The artwork went up with the feed.
        QVERIFY(QFile::exists(QDir(site).filePath(QStringLiteral("art.jpg"))));
        // The podcast namespace elements feedparser drops.
        const auto xpath = [&feedFile](const QString& expression) {
            // local-name() matches elements whatever their namespace, so no prefix has to be bound
            // for xmllint. string() of an element that is not there is empty, and so is the result
            // of a failed run; both then differ from the expected text. Trimming removes the line
            // end xmllint adds.
            return QString::fromUtf8(run(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, feedFile}))
                .trimmed();
        };
        // The path names direct children of the channel, so a guid inside an item would not match.
        QCOMPARE(xpath(QStringLiteral("string(/rss/channel/*[local-name()='guid'])")),
                 QStringLiteral("917393e3-1b1e-5cef-ace4-edaa54e1f810"));
        QCOMPARE(xpath(QStringLiteral("string(/rss/channel/*[local-name()='funding']/@url)")),
                 QStringLiteral("https://example.org/support"));
        QCOMPARE(xpath(QStringLiteral("string(/rss/channel/*[local-name()='funding'])")),
                 QStringLiteral("Support the show"));
        // Nothing in this test sets the lock, so "no" is what a new podcast publishes by itself.
        QCOMPARE(xpath(QStringLiteral("string(/rss/channel/*[local-name()='locked'])")), QStringLiteral("no"));
        // This is how the advisory chosen as "Clean" is written.
        QCOMPARE(xpath(QStringLiteral("string(/rss/channel/*[local-name()='explicit'])")), QStringLiteral("false"));
        QVERIFY(m_launcher.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    // Declared first and so destroyed last, after the test and the application that use it. The
    // settings are set up before the QApplication is made, the look only once it exists.
    QTemporaryDir home;
    PictureTestSetup::useSettings(home);
    QApplication application(argc, argv);
    PictureTestSetup::useLook();
    NewPodcastFeedTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_newpodcastfeed.moc"
