/*
 * Tests the manual editor, the upload editor and the podcast row, which holds both and shows the
 * one that fits the enclosure. Each test makes a feed and, except for the file kinds checked on
 * the model alone, opens a widget over its item, then acts through keys, clicks, drag events or
 * direct calls. The outcome is compared on the widgets, the item's model and the undo manager.
 * Media, artwork and a folder are made once and shared, so a test that moves a file has to put it
 * back. Alerts and probes arrive through the event loop, so the tests wait for them before going
 * on.
 */
#include "../../platform/media/MediaFixtures.h"
#include "EnclosureEditorFixture.h"

#include "feedsettings/publishing/NVLUploadSettingsController.h"
#include "itemeditor/NVLItemManualEnclosureViewController.h"
#include "itemeditor/NVLItemPodcastEnclosureViewController.h"
#include "itemeditor/NVLItemUploadEnclosureViewController.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/Clock.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <sys/stat.h>

// The manual and uploaded-enclosure editors and the episode row offscreen, over a feed item in a
// window's child context: the path menu, drops on the path, the upload check box's undo, the
// removal question, the manual fields' validation and Fetch From File…, and the episode artwork.
class TestEnclosureEditors final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // QtTest calls this after a failed test too, so the fixture is reset even when a QVERIFY
    // returned early.
    void cleanup() { m_fixture.reset(); }
    void pathMenuGainsTheCommandsOnce();
    void pathDropsReplaceTheUpload();
    void uploadCheckBoxIsOneUndoStep();
    void removingTheUploadAsksAndSwitchesTheRow();
    void manualFieldsAndTheirErrors();
    void fetchFromFileKeepsTheAddress();
    void droppedFileTurnsTheRowIntoTheUpload();
    void artworkFileIsOneUndoStep();
    void artworkMenuFollowsTheEpisode();
    void onlyRegularFilesBecomeUploads_data();
    void onlyRegularFilesBecomeUploads();
    void uploadSettingsGiveTheAddress();

private:
    QString mediaPath(const QString& name) const { return QDir(m_media.path()).filePath(name); }
    // Polls with the event loop running, because the alerts are not up yet when the call that
    // causes them returns. The result is null when no box of that name was found before the wait
    // ran out.
    static QMessageBox* waitForBox(const QString& name)
    {
        QMessageBox* box = nullptr;
        (void)QTest::qWaitFor([&] {
            // Searches the top-level widgets themselves and then their children, so the box is
            // found whichever way it is parented.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->objectName() == name) {
                    box = found;
                }
                if (auto* found = widget->findChild<QMessageBox*>(name)) {
                    box = found;
                }
            }
            // Existing is not enough: the tests go on to answer the box, so the wait lasts until
            // it is on screen.
            return box && box->isVisible();
        });
        return box;
    }
    NVLItemUploadEnclosureViewController* openUploadEditorWithFile();

    EnclosureEditorFixture m_fixture;
    QTemporaryDir m_media;
};

void TestEnclosureEditors::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_fixture.library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    QVERIFY(m_media.isValid());
    // Two files, so that one upload can be replaced by another and the difference seen in the URL.
    for (const QString& name : {QStringLiteral("tone.mp3"), QStringLiteral("other.mp3")}) {
        QVERIFY(MediaFixtures::makeTaggedAudio(QDir(m_media.path()), name, QStringLiteral("libmp3lame")));
    }
    QVERIFY(QDir(m_media.path()).mkdir(QStringLiteral("folder")));
    // Artwork that keeps the rules (square, 1400 pixels, RGB, 72 dpi) and artwork too small.
    QImage artwork(1400, 1400, QImage::Format_RGB32);
    artwork.fill(QColor(40, 90, 160));
    // 72 dots per inch over 0.0254 metres per inch is 2834.6, rounded to 2835 dots per metre.
    artwork.setDotsPerMeterX(2835);
    artwork.setDotsPerMeterY(2835);
    QVERIFY(artwork.save(mediaPath(QStringLiteral("artwork.png"))));
    QVERIFY(artwork.scaled(200, 200).save(mediaPath(QStringLiteral("small.png"))));
    // Too large: a conversion mends it.
    QVERIFY(artwork.scaled(3200, 3200).save(mediaPath(QStringLiteral("large.png"))));
    // Qt may have no writer for GIF. In that case the save fails and opening the file for writing
    // creates an empty one, which is enough for a check that has to refuse the name.
    QVERIFY(artwork.scaled(200, 200).save(mediaPath(QStringLiteral("artwork.gif")), "GIF") ||
            QFile(mediaPath(QStringLiteral("artwork.gif"))).open(QIODevice::WriteOnly));
}

// Makes a plain feed, opens the upload editor over its item, attaches tone.mp3 and waits for the
// probe. QVERIFY returns no value and cannot be used in a function with a result, so a failed step
// comes back as null and the callers check for it.
NVLItemUploadEnclosureViewController* TestEnclosureEditors::openUploadEditorWithFile()
{
    if (!m_fixture.makeFeed(false)) {
        return nullptr;
    }
    auto* editor = m_fixture.openWith([this](QWidget* window) {
        return new NVLItemUploadEnclosureViewController(m_fixture.item, m_fixture.services(), *m_fixture.probes,
                                                        window);
    });
    // The order matters: a null editor stops the chain before the attach, and a refused attach
    // before the wait.
    if (!editor || !editor->uploadEnclosureFile(QUrl::fromLocalFile(mediaPath(QStringLiteral("tone.mp3")))) ||
        !EnclosureEditorFixture::waitForProbe(editor)) {
        return nullptr;
    }
    // Empties the undo stack only after the probe has ended, so canUndo() in a test speaks of that
    // test's own steps and not of the attach.
    m_fixture.undo->removeAllActions();
    return editor;
}

void TestEnclosureEditors::pathMenuGainsTheCommandsOnce()
{
    NVLItemUploadEnclosureViewController* editor = openUploadEditorWithFile();
    QVERIFY(editor);
    NVLPathControl* path = editor->pathControl();
    QCOMPARE(path->url(), QUrl::fromLocalFile(mediaPath(QStringLiteral("tone.mp3"))));
    // Size, type and the duration the probe read (ffprobe's, in whole seconds), in a plain feed too.
    const qint64 seconds = qint64(MediaFixtures::probe(mediaPath(QStringLiteral("tone.mp3")))
                                      .value(QStringLiteral("format"))
                                      .toObject()
                                      .value(QStringLiteral("duration"))
                                      .toString()
                                      .toDouble());
    // The cast to qint64 drops the fraction, so a probed duration of 5.9 would be expected as 5.
    // The editor's own locale is passed so that both texts format their numbers alike.
    QCOMPARE(editor->summaryLabel()->text(),
             EnclosureEditing::attributesSummary(QFileInfo(mediaPath(QStringLiteral("tone.mp3"))).size(),
                                                 QStringLiteral("audio/mpeg"), seconds, editor->locale()));
    // The same menu is prepared three times; commands added on each opening would show up in the
    // counts of one below.
    for (int opening = 0; opening < 3; ++opening) {
        path->prepareMenu();
    }
    const QList<QAction*> actions = path->menu()->actions();
    QStringList names;
    for (const QAction* action : actions) {
        // Separators stand as a dash in the list, so their place and number can be compared along
        // with the names.
        names.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
    }
    QCOMPARE(names.mid(0, 4),
             (QStringList{QStringLiteral("chooseEnclosureFileToUpload"), QStringLiteral("showEnclosureUploadSettings"),
                          QStringLiteral("refreshEnclosureAttributesFromUpload"), QStringLiteral("-")}));
    QCOMPARE(names.count(QStringLiteral("chooseEnclosureFileToUpload")), 1);
    QCOMPARE(names.count(QStringLiteral("-")), 1);
    // The path follows: the file first, then its folders.
    QCOMPARE(actions.at(4)->text(), QStringLiteral("tone.mp3"));
    // Index 2 is the refresh command, as the order checked above shows; the check after the rename
    // relies on the same position.
    QVERIFY(actions.at(2)->isEnabled());

    // A file that went away cannot be probed from the menu.
    const QString moved = mediaPath(QStringLiteral("moved.mp3"));
    QVERIFY(QFile::rename(mediaPath(QStringLiteral("tone.mp3")), moved));
    // Prepared once more, as a new opening would do, so that the command's state is worked out
    // with the file gone.
    path->prepareMenu();
    QVERIFY(!path->menu()->actions().at(2)->isEnabled());
    // The folder is shared by the whole run and other tests attach tone.mp3, so the file gets its
    // name back.
    QVERIFY(QFile::rename(moved, mediaPath(QStringLiteral("tone.mp3"))));
}

void TestEnclosureEditors::pathDropsReplaceTheUpload()
{
    NVLItemUploadEnclosureViewController* editor = openUploadEditorWithFile();
    QVERIFY(editor);
    NVLPathControl* path = editor->pathControl();
    // Returns owned data. In the checks below the temporary lives until the end of the full
    // expression, so the pointer from get() stays valid for the call.
    const auto drag = [](const QList<QUrl>& urls) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    };
    const QUrl other = QUrl::fromLocalFile(mediaPath(QStringLiteral("other.mp3")));
    // Two files are refused although the same file alone is accepted below, so the count decides
    // here and not the file.
    QVERIFY(!editor->pathControlValidateDrop(path, drag({other, other}).get()));
    QVERIFY(
        !editor->pathControlValidateDrop(path, drag({QUrl::fromLocalFile(mediaPath(QStringLiteral("folder")))}).get()));
    QVERIFY(!editor->pathControlValidateDrop(path, drag({QUrl(QStringLiteral("https://example.com/a.mp3"))}).get()));
    QVERIFY(editor->pathControlValidateDrop(path, drag({other}).get()));

    // A real drag over the path lights the row's highlight.
    QVERIFY(!editor->enclosureBox()->showDragLayer());
    // Kept in a variable because the drag events hold only a pointer to the data and both the
    // enter and the drop use it.
    const auto data = drag({other});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so acceptance and the highlight can be checked on the
    // next lines without waiting.
    QCoreApplication::sendEvent(path, &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(editor->enclosureBox()->showDragLayer());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(path, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(!editor->enclosureBox()->showDragLayer());
    // The model has the new upload at once; the path control's URL is compared after the probe.
    QCOMPARE(m_fixture.item->enclosure()->upload()->localFileURL(), other);
    QVERIFY(EnclosureEditorFixture::waitForProbe(editor));
    QCOMPARE(path->url(), other);
}

void TestEnclosureEditors::uploadCheckBoxIsOneUndoStep()
{
    NVLItemUploadEnclosureViewController* editor = openUploadEditorWithFile();
    QVERIFY(editor);
    // One pointer serves the whole test, because the check box changes a flag on the upload and
    // does not replace it.
    NVLItemEnclosureUpload* upload = m_fixture.item->enclosure()->upload();
    QVERIFY(upload->uploadNextTime());
    QVERIFY(editor->uploadCheckBox()->isChecked());
    // click() goes through the button as a user's click does, signals included.
    editor->uploadCheckBox()->click();
    QVERIFY(!upload->uploadNextTime());
    QVERIFY(m_fixture.undo->canUndo());
    m_fixture.undo->undo();
    QVERIFY(upload->uploadNextTime());
    QVERIFY(editor->uploadCheckBox()->isChecked());
    // A single undo has emptied the stack, which proves that the click recorded exactly one step.
    QVERIFY(!m_fixture.undo->canUndo());
    m_fixture.undo->redo();
    QVERIFY(!upload->uploadNextTime());
}

void TestEnclosureEditors::removingTheUploadAsksAndSwitchesTheRow()
{
    QVERIFY(m_fixture.makeFeed(true));
    nvl::Clock& clock = nvl::Clock::system();
    auto* row = m_fixture.openWith([&](QWidget* window) {
        return new NVLItemPodcastEnclosureViewController(m_fixture.item, clock, m_fixture.services(), *m_fixture.probes,
                                                         window);
    });
    QVERIFY(row);
    // With no upload the row shows the manual editor; attaching a file swaps the two, and the
    // checks look at both so that never both are shown.
    QVERIFY(row->manualEnclosureController()->isVisible());
    QVERIFY(!row->uploadEnclosureController()->isVisible());
    const QUrl tone = QUrl::fromLocalFile(mediaPath(QStringLiteral("tone.mp3")));
    QVERIFY(row->attachEnclosureFromURL(tone));
    QVERIFY(!row->manualEnclosureController()->isVisible());
    QVERIFY(row->uploadEnclosureController()->isVisible());
    // The wait goes through the manual editor although it is hidden by now. The values saved next
    // must be the probed ones, since they are compared again after the removal.
    QVERIFY(EnclosureEditorFixture::waitForProbe(row->manualEnclosureController()));
    NVLItemEnclosure* enclosure = m_fixture.item->enclosure();
    const QUrl url = enclosure->url();
    const QString type = enclosure->type();
    const qint64 length = enclosure->length();

    // Cancel changes nothing.
    row->uploadEnclosureController()->removeEnclosureUpload();
    QMessageBox* box = waitForBox(QStringLiteral("removeEnclosureUploadAlert"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Are you sure you want to remove the enclosure upload?"));
    box->reject();
    // Gives the answer time to be acted on, so an upload that is still there afterwards was really
    // kept.
    QTest::qWait(50);
    QVERIFY(enclosure->upload());

    row->uploadEnclosureController()->removeEnclosureUpload();
    box = waitForBox(QStringLiteral("removeEnclosureUploadAlert"));
    QVERIFY(box);
    // The button is found by its label and clicked, which answers the box the way a user would.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Remove")) {
            button->click();
        }
    }
    QTRY_VERIFY(!enclosure->upload());
    QVERIFY(row->manualEnclosureController()->isVisible());
    QVERIFY(!row->uploadEnclosureController()->isVisible());
    // Only the upload goes: the address, type and length it left on the enclosure stay as they
    // were.
    QCOMPARE(enclosure->url(), url);
    QCOMPARE(enclosure->type(), type);
    QCOMPARE(enclosure->length(), length);
    // Undo restores the upload with its local file, and the row has to switch back to the upload
    // editor by itself.
    m_fixture.undo->undo();
    QVERIFY(enclosure->upload());
    QCOMPARE(enclosure->upload()->localFileURL(), tone);
    QVERIFY(row->uploadEnclosureController()->isVisible());
}

void TestEnclosureEditors::manualFieldsAndTheirErrors()
{
    QVERIFY(m_fixture.makeFeed(false));
    nvl::Clock& clock = nvl::Clock::system();
    auto* editor = m_fixture.openWith([&](QWidget* window) {
        return new NVLItemManualEnclosureViewController(m_fixture.item, clock, m_fixture.services(), *m_fixture.probes,
                                                        window);
    });
    QVERIFY(editor);
    NVLItemEnclosure* enclosure = m_fixture.item->enclosure();

    // Without an address only Fetch From File… is possible.
    QCOMPARE(editor->validateCommand({QStringLiteral("fetchAttributesFromWeb")}), std::optional<bool>(false));
    // Comparing with a filled optional makes an empty answer fail, where a plain test for false
    // could let it pass.
    QCOMPARE(editor->validateCommand({QStringLiteral("fetchAttributesFromFile")}), std::optional<bool>(true));
    QCOMPARE(editor->validateCommand({QStringLiteral("copyEnclosureURL")}), std::optional<bool>(false));

    // Each field is one undo step.
    editor->urlTextField()->setFocus();
    QTest::keyClicks(editor->urlTextField(), QStringLiteral("http://example.com/show/tone.mp3"));
    // Tab moves the focus away, which ends the editing and brings the address into the model.
    QTest::keyClick(editor->urlTextField(), Qt::Key_Tab);
    QCOMPARE(enclosure->url(), QUrl(QStringLiteral("http://example.com/show/tone.mp3")));
    editor->typeTextField()->setFocus();
    editor->typeTextField()->clear();
    QTest::keyClicks(editor->typeTextField(), QStringLiteral("audio/mpeg"));
    editor->lengthTextField()->setFocus();
    // Each edit is its own event, so its own undo group.
    QTest::qWait(10);
    QTest::keyClicks(editor->lengthTextField(), QStringLiteral("1234"));
    // The length field still has the focus and its text is not yet committed, so the editor is
    // asked to commit before the model is read.
    QVERIFY(editor->commitEditing());
    QCOMPARE(enclosure->type(), QStringLiteral("audio/mpeg"));
    QCOMPARE(enclosure->length(), 1234);
    QCOMPARE(editor->validateCommand({QStringLiteral("fetchAttributesFromWeb")}), std::optional<bool>(true));
    // One undo takes back the length alone; the type entered before it stays, which shows that the
    // two edits were not joined.
    m_fixture.undo->undo();
    QCOMPARE(enclosure->length(), 0);
    // A length of 0 is shown as an empty field and not as the digit.
    QCOMPARE(editor->lengthTextField()->text(), QString());
    QCOMPARE(enclosure->type(), QStringLiteral("audio/mpeg"));

    // Clearing the address shows its error before the field ends editing.
    enclosure->validate();
    // isVisibleTo asks whether the button would show if the editor did, so the answer does not
    // depend on the window's own state.
    QVERIFY(!editor->errorButton(QStringLiteral("url"))->isVisibleTo(editor));
    editor->urlTextField()->setFocus();
    editor->urlTextField()->selectAll();
    QTest::keyClick(editor->urlTextField(), Qt::Key_Backspace);
    // The field still has the focus, so the error checked next came from the keystroke and not
    // from the end of editing.
    QVERIFY(editor->urlTextField()->hasFocus());
    QVERIFY(!enclosure->errors().value(QStringLiteral("url")).toString().isEmpty());
    QVERIFY(editor->errorButton(QStringLiteral("url"))->isVisibleTo(editor));

    // The address's popover has no fetch buttons; the type's and the length's have both.
    editor->showError(QStringLiteral("url"));
    // Visibility is asked relative to the popover, because the buttons belong to its content and
    // change with the field whose error is shown.
    QVERIFY(!editor->fetchFromWebErrorButton()->isVisibleTo(editor->errorPopoverController()));
    QCOMPARE(editor->errorPopoverController()->title(), enclosure->errors().value(QStringLiteral("url")).toString());
    editor->showError(QStringLiteral("type"));
    QVERIFY(editor->fetchFromWebErrorButton()->isVisibleTo(editor->errorPopoverController()));
    QVERIFY(editor->fetchFromFileErrorButton()->isVisibleTo(editor->errorPopoverController()));
    editor->errorPopoverController()->hide();
}

void TestEnclosureEditors::fetchFromFileKeepsTheAddress()
{
    QVERIFY(m_fixture.makeFeed(true));
    nvl::Clock& clock = nvl::Clock::system();
    auto* editor = m_fixture.openWith([&](QWidget* window) {
        return new NVLItemManualEnclosureViewController(m_fixture.item, clock, m_fixture.services(), *m_fixture.probes,
                                                        window);
    });
    QVERIFY(editor);
    const QUrl address(QStringLiteral("https://example.com/show/tone.mp3"));
    editor->setUrl(address);
    editor->fetchAttributesFromFile();
    QFileDialog* dialog = editor->fetchFileDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The name field starts with the address's last component.
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // This object name belongs to the line edit in Qt's own file dialog, so the check needs that
    // dialog and not a native one.
    QVERIFY(nameField);
    QCOMPARE(nameField->text(), QStringLiteral("tone.mp3"));
    dialog->setDirectory(m_media.path());
    dialog->selectFile(mediaPath(QStringLiteral("tone.mp3")));
    static_cast<QDialog*>(dialog)->accept();
    QVERIFY(EnclosureEditorFixture::waitForProbe(editor));
    NVLItemEnclosure* enclosure = m_fixture.item->enclosure();
    // The file served only to be measured: length and type come from it, while the address typed
    // before stays and no upload is made.
    QCOMPARE(enclosure->url(), address);
    QVERIFY(!enclosure->upload());
    QCOMPARE(enclosure->length(), QFileInfo(mediaPath(QStringLiteral("tone.mp3"))).size());
    QCOMPARE(enclosure->type(), QStringLiteral("audio/mpeg"));
    // Without an upload the title stays the user's.
    QCOMPARE(m_fixture.item->title(), QStringLiteral("episode"));

    // Stop ends a probe at once, silently.
    editor->fetchAttributesFromURL(QUrl::fromLocalFile(mediaPath(QStringLiteral("other.mp3"))));
    // No wait stands between the start of the fetch and these checks, so they see it running: a
    // second fetch is refused and Stop is shown.
    QCOMPARE(editor->validateCommand({QStringLiteral("fetchAttributesFromFile")}), std::optional<bool>(false));
    QVERIFY(editor->stopButton()->isVisibleTo(editor));
    editor->performCommand({QStringLiteral("stopFetchingAttributes")});
    QVERIFY(!editor->isFetchInProgress());
    QVERIFY(!editor->stopButton()->isVisibleTo(editor));
    // An alert would come through the event loop, so the test lets some time pass before it checks
    // that nothing modal is open.
    QTest::qWait(200);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestEnclosureEditors::droppedFileTurnsTheRowIntoTheUpload()
{
    QVERIFY(m_fixture.makeFeed(true));
    nvl::Clock& clock = nvl::Clock::system();
    auto* row = m_fixture.openWith([&](QWidget* window) {
        return new NVLItemPodcastEnclosureViewController(m_fixture.item, clock, m_fixture.services(), *m_fixture.probes,
                                                         window);
    });
    QVERIFY(row);
    NVLItemManualEnclosureViewController* manual = row->manualEnclosureController();
    const QUrl tone = QUrl::fromLocalFile(mediaPath(QStringLiteral("tone.mp3")));
    const QUrl folder = QUrl::fromLocalFile(mediaPath(QStringLiteral("folder")));
    // The address field keeps the same rules as the path control: one file is taken, two files or
    // a folder are not.
    QVERIFY(!manual->fileDropFieldShouldAcceptFileURLs(manual->urlTextField(), {tone, tone}));
    QVERIFY(!manual->fileDropFieldShouldAcceptFileURLs(manual->urlTextField(), {folder}));
    QVERIFY(manual->fileDropFieldShouldAcceptFileURLs(manual->urlTextField(), {tone}));

    // The events do not own the data, so it has to outlive both the enter and the drop.
    auto data = std::make_unique<QMimeData>();
    data->setUrls({tone});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(manual->urlTextField(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(manual->urlTextField(), &drop);
    QVERIFY(drop.isAccepted());
    // The drop handler attaches the file before it returns, so the upload and the switched row are
    // checked without waiting.
    QVERIFY(m_fixture.item->enclosure()->upload());
    QVERIFY(!manual->isVisible());
    QVERIFY(row->uploadEnclosureController()->isVisible());
    // Actions aimed at the row reach the editor shown.
    QCOMPARE(row->visibleEnclosureController(), row->uploadEnclosureController());
    // The command is sent to the row, but the answer has to be that of the upload editor, the one
    // now visible.
    QCOMPARE(row->validateCommand({QStringLiteral("removeEnclosureUpload")}), std::optional<bool>(true));
    QVERIFY(EnclosureEditorFixture::waitForProbe(manual));
    // The title was the user's, not the file's name: it stays.
    QCOMPARE(m_fixture.item->title(), QStringLiteral("episode"));
}

void TestEnclosureEditors::artworkFileIsOneUndoStep()
{
    QVERIFY(m_fixture.makeFeed(true));
    nvl::Clock& clock = nvl::Clock::system();
    auto* row = m_fixture.openWith([&](QWidget* window) {
        return new NVLItemPodcastEnclosureViewController(m_fixture.item, clock, m_fixture.services(), *m_fixture.probes,
                                                         window);
    });
    QVERIFY(row);
    NVLPodcastItemAttributes* podcast = m_fixture.item->podcastAttributes();
    QVERIFY(!podcast->imageUpload());
    NVLArtworkImageViewController* well = row->artworkController();
    // The feed's image (the preview's stand-in without one) until the episode has its own.
    const QImage feedImage = well->image();
    QCOMPARE(feedImage, m_fixture.item->podcastImageForPreview());

    // The well takes PNG and JPEG files only.
    QVERIFY(!row->artworkImageViewControllerCanAcceptFileURL(well, mediaPath(QStringLiteral("artwork.gif"))));
    QVERIFY(!row->artworkImageViewControllerCanAcceptFileURL(well, mediaPath(QStringLiteral("tone.mp3"))));
    QVERIFY(row->artworkImageViewControllerCanAcceptFileURL(well, mediaPath(QStringLiteral("artwork.png"))));

    // Artwork that breaks the rules is refused with the model's reason; nothing to undo.
    QVERIFY(!row->artworkImageViewControllerDidAcceptFileURL(well, mediaPath(QStringLiteral("small.png"))));
    QMessageBox* box = waitForBox(QStringLiteral("podcastArtworkErrorAlert"));
    QVERIFY(box);
    QVERIFY(box->informativeText().contains(QStringLiteral("wrong size")));
    // The box is closed before the next refusal, which uses an alert of the same name.
    box->accept();
    QVERIFY(!podcast->imageUpload());
    QVERIFY(!m_fixture.undo->canUndo());

    QVERIFY(row->artworkImageViewControllerDidAcceptFileURL(well, mediaPath(QStringLiteral("artwork.png"))));
    QVERIFY(podcast->imageUpload());
    QCOMPARE(podcast->imageUpload()->localFileURL(), QUrl::fromLocalFile(mediaPath(QStringLiteral("artwork.png"))));
    // The size is that of artwork.png, so the well shows the chosen file and no longer the feed's
    // picture.
    QCOMPARE(well->image().size(), QSize(1400, 1400));
    QVERIFY(m_fixture.undo->canUndo());
    m_fixture.undo->undo();
    QVERIFY(!podcast->imageUpload());
    QCOMPARE(well->image(), feedImage);
    // Nothing is left after one undo, so the upload and the well's new image were a single step.
    QVERIFY(!m_fixture.undo->canUndo());
    m_fixture.undo->redo();
    QVERIFY(podcast->imageUpload());

    // A refusal a conversion mends: the undo step comes only with "Fix Image".
    row->usePodcastFeedImage();
    // Going back to the feed's image is an undo step of its own, so the stack is cleared before
    // the checks that nothing can be undone.
    m_fixture.undo->removeAllActions();
    // The result is false although the image can be mended: the file as it stands is not taken,
    // and the upload comes only after the button.
    QVERIFY(!row->uploadImageFile(QUrl::fromLocalFile(mediaPath(QStringLiteral("large.png")))));
    box = waitForBox(QStringLiteral("podcastArtworkErrorAlert"));
    QVERIFY(box);
    QAbstractButton* fix = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Fix Image")) {
            fix = button;
        }
    }
    QVERIFY(fix);
    // Checked before the click, so a step recorded by the refusal itself would be noticed here.
    QVERIFY(!m_fixture.undo->canUndo());
    fix->click();
    // The converted image arrives after the click has returned, so the upload and then its undo
    // step are waited for.
    QTRY_VERIFY(podcast->imageUpload());
    QTRY_VERIFY(m_fixture.undo->canUndo());
    m_fixture.undo->undo();
    QVERIFY(!podcast->imageUpload());
}

void TestEnclosureEditors::artworkMenuFollowsTheEpisode()
{
    QVERIFY(m_fixture.makeFeed(true));
    nvl::Clock& clock = nvl::Clock::system();
    auto* row = m_fixture.openWith([&](QWidget* window) {
        return new NVLItemPodcastEnclosureViewController(m_fixture.item, clock, m_fixture.services(), *m_fixture.probes,
                                                         window);
    });
    QVERIFY(row);
    // Looks the action up by name on each call, so no pointer is kept across aboutToShow, where
    // the menu may change its actions. An unknown name gives null.
    const auto action = [row](const QString& name) {
        for (QAction* item : row->artworkMenu()->actions()) {
            if (item->objectName() == name) {
                return item;
            }
        }
        return static_cast<QAction*>(nullptr);
    };
    // Emitting the signal brings the menu up to date as an opening would, without putting a popup
    // on the screen.
    Q_EMIT row->artworkMenu()->aboutToShow();
    QVERIFY(action(QStringLiteral("usePodcastFeedImage"))->isChecked());
    QVERIFY(!action(QStringLiteral("copyPodcastImageURL"))->isEnabled());
    QVERIFY(!action(QStringLiteral("showImageUploadSettings"))->isEnabled());
    QVERIFY(action(QStringLiteral("openPodcastImageURL"))->isEnabled());
    QVERIFY(row->uploadImageFile(QUrl::fromLocalFile(mediaPath(QStringLiteral("artwork.png")))));
    // Lets the event end so that the upload's undo group closes. Otherwise the undo at the end
    // could take back the upload together with the return to the feed's image.
    QTest::qWait(10);
    Q_EMIT row->artworkMenu()->aboutToShow();
    // The check mark has moved from the feed's image to the chosen file, and the upload settings
    // are available now that there is an upload.
    QVERIFY(action(QStringLiteral("choosePodcastImageUploadFile"))->isChecked());
    QVERIFY(action(QStringLiteral("showImageUploadSettings"))->isEnabled());
    // The feed's image again: one step, undone by Undo.
    row->performCommand({QStringLiteral("usePodcastFeedImage")});
    QVERIFY(!m_fixture.item->podcastAttributes()->imageUpload());
    m_fixture.undo->undo();
    QVERIFY(m_fixture.item->podcastAttributes()->imageUpload());
}

// QtTest calls the function with the _data suffix first and then runs the test once for each row,
// with init and cleanup around each run.
void TestEnclosureEditors::onlyRegularFilesBecomeUploads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("socket") << QStringLiteral("socket");
    QTest::newRow("device") << QStringLiteral("device");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// The model takes one regular file only: a FIFO, socket or device would block the next reader
// (the probe, a publish), so it is refused with the file-read error; a folder with its own.
void TestEnclosureEditors::onlyRegularFilesBecomeUploads()
{
    QFETCH(QString, kind);
    QVERIFY(m_fixture.makeFeed(false));
    // The FIFO and the socket get a folder of their own, which goes with the row, so the shared
    // media folder keeps only ordinary content.
    QTemporaryDir special;
    QVERIFY(special.isValid());
    QString path;
    // Declared outside the branches so that the server goes on listening, and its socket file
    // exists, until the model has been asked.
    std::unique_ptr<QLocalServer> listening;
    if (kind == QLatin1String("fifo")) {
        // The name ends in .mp3, so a refusal has to rest on the kind of file and not on its
        // extension.
        path = special.filePath(QStringLiteral("pipe.mp3"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("socket")) {
        listening = std::make_unique<QLocalServer>();
        listening->setSocketOptions(QLocalServer::WorldAccessOption);
        path = special.filePath(QStringLiteral("socket.mp3"));
        // Given an absolute path, QLocalServer puts the socket file there and not in the system's
        // temporary folder.
        QVERIFY(listening->listen(path));
    } else if (kind == QLatin1String("device")) {
        path = QStringLiteral("/dev/null");
    } else {
        path = mediaPath(QStringLiteral("folder"));
    }
    NVLItemEnclosure* enclosure = m_fixture.item->enclosure();
    // Asks the model directly, with no editor or probe involved, so the refusal is seen where it
    // is decided.
    const nvl::Result<void> taken = enclosure->updateEnclosureFromFileURL(QUrl::fromLocalFile(path));
    QVERIFY(!taken);
    if (kind == QLatin1String("folder")) {
        // A folder has an error of the enclosure's own domain, while the other three kinds share
        // the general file-read error.
        QVERIFY(taken.error().is(NVLItemEnclosure::ErrorDomain, NVLItemEnclosure::FolderError));
    } else {
        QVERIFY2(taken.error().is(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadUnknown),
                 qPrintable(taken.error().debugDescription()));
    }
    QVERIFY(!enclosure->upload());
    // A refused file leaves neither an upload nor an address behind.
    QVERIFY(enclosure->url().isEmpty());
}

// After OK the enclosure's address is the upload's address under its new name; Cancel changes
// nothing.
void TestEnclosureEditors::uploadSettingsGiveTheAddress()
{
    NVLItemUploadEnclosureViewController* editor = openUploadEditorWithFile();
    QVERIFY(editor);
    NVLItemEnclosure* enclosure = m_fixture.item->enclosure();
    // A remote server with a web address, so the upload has one.
    NVLServer* server = m_fixture.item->feed()->publishingSettings()->server();
    server->setProtocol(NVLServer::FTPProtocol);
    server->setWebAddress(QUrl(QStringLiteral("https://example.com/")));
    enclosure->upload()->setServerPath(QStringLiteral("media"));
    m_fixture.undo->removeAllActions();
    // Read after the server is set up, so the cancelled sheet is compared with the state it opened
    // on.
    const QUrl before = enclosure->url();
    // Opens the settings, waits until the sheet can take keys, and types the name over the
    // selected old one. It returns null when the sheet does not appear in time; the cast keeps the
    // lambda's return types equal.
    const auto sheetWithName = [&](const QString& name) {
        editor->showEnclosureUploadSettings();
        NVLUploadSettingsController* sheet = editor->uploadSettingsController();
        if (!QTest::qWaitFor([sheet] { return sheet->isVisible(); })) {
            return static_cast<NVLUploadSettingsController*>(nullptr);
        }
        QLineEdit* field = sheet->serverFilenameField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, name);
        return sheet;
    };
    NVLUploadSettingsController* sheet = sheetWithName(QStringLiteral("cancelled.mp3"));
    QVERIFY(sheet);
    // The name was already typed, so an unchanged address shows that the sheet writes nothing
    // before OK.
    sheet->cancelOperation();
    QTRY_VERIFY(!sheet->isVisible());
    QCOMPARE(enclosure->url(), before);

    // The editor is asked for its sheet again, so the pointer from the cancelled round is not used
    // for the second one.
    sheet = sheetWithName(QStringLiteral("episode-12.mp3"));
    QVERIFY(sheet);
    QVERIFY(sheet->okButton()->isEnabled());
    sheet->okButton()->click();
    QTRY_VERIFY(!sheet->isVisible());
    QCOMPARE(enclosure->url(), QUrl(QStringLiteral("https://example.com/media/episode-12.mp3")));
    QCOMPARE(enclosure->url(), enclosure->upload()->serverFileURL());
}

QTEST_MAIN(TestEnclosureEditors)
#include "tst_enclosureeditors.moc"
