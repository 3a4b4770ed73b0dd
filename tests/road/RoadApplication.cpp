/*
 * Drives the running application through its own widgets, the way a person would, so that a test
 * can create a feed, write items, fill in server settings and publish. The usual path is a feed
 * made by createStandardFeed() or createPodcast(), items opened with newItem() and stored with
 * saveToFeedAndClose(), settings typed by one of the set-up methods, then
 * publishThroughTheSheet(). Steps are chained so that the first one to fail ends the method with
 * false or a null window, and later steps rely on the windows that earlier ones left open. The
 * state shared between calls is the launcher, which gives access to the publishing manager and the
 * log, and the handle that tracks the cloud question.
 */
#include "RoadApplication.h"

#include "RoadChecker.h"
#include "RoadFinder.h"

#include "connections/NVLPublishLog.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "model/feed/NVLFeedItem.h"
#include "publishing/NVLPublishingManager.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QToolButton>

// The answer to "Use Cloud Sync?" is arranged here, before a feed can be created, so the question
// is met with Cancel whenever creating a feed raises it. The handle is kept because
// waitForCloudQuestion() and cloudQuestionAsked() both read it later.
RoadApplication::RoadApplication()
    : m_launcher(10000, ApplicationLauncher::Prompts::Shown),
      m_cloudQuestion(RoadFinder::whenShown(QStringLiteral("Use Cloud Sync?"), [](QWidget* question) {
          RoadFinder::click(QStringLiteral("Cancel"), question);
      }))
{
}

RoadApplication::~RoadApplication() = default;

// Blocks until the handler set up in the constructor has answered the question, or the timeout
// runs out. Both feed-creating methods end with this call, so their callers go on with the
// question out of the way.
bool RoadApplication::waitForCloudQuestion(int timeout)
{
    return RoadFinder::waitForAnswer(m_cloudQuestion, timeout);
}

bool RoadApplication::cloudQuestionAsked() const
{
    // The count lives in a dynamic property. If it has not been set, property() gives an invalid
    // QVariant, toInt() turns that into 0 and the result is false, so this can be asked at any
    // time without waiting.
    return m_cloudQuestion->property("answers").toInt() > 0;
}

QString RoadApplication::publishLog() const
{
    return m_launcher.currentServices().publishLog().text();
}

// Returns true when no publish is in progress, which is also the case at once if none was started,
// so call it after the action that starts one. True says only that publishing ended, not that it
// succeeded.
bool RoadApplication::waitForPublishes(int timeout)
{
    NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();
    // qWaitFor() keeps the event loop running while it polls, so the publish can make progress
    // during the wait. The result is stored before the extra 100 ms, which therefore cannot change
    // it.
    const bool ended = QTest::qWaitFor([&] { return !publishing.isPublishOperationInProgress(); }, timeout);
    // The end's notices reach the windows on the next turns of the event loop.
    QTest::qWait(100);
    return ended;
}

// Clicks Publish twice: first in the library, which brings up the sheet, then in the sheet itself.
// The sheet has to be enabled beforehand, which is why the set-up methods for SFTP and file export
// tick "Show confirmation before publishing". The files argument is the exact number of rows
// expected in the sheet's list, the feed file included.
bool RoadApplication::publishThroughTheSheet(QWidget* library, int files)
{
    if (!RoadFinder::click(QStringLiteral("Publish"), library)) {
        return false;
    }
    QWidget* sheet = RoadFinder::waitForWindow(QStringLiteral("Publish"));
    auto* list = sheet ? RoadFinder::find<QAbstractItemView>(QStringLiteral("Files to upload"), sheet) : nullptr;
    if (!list) {
        return false;
    }
    // Checked before the second click, so a wrong list stops the run before anything is uploaded.
    // With files as 3 and two rows in the model, the message reads "The sheet lists 2 files to
    // upload, not 3."
    if (list->model()->rowCount() != files) {
        return RoadFinder::fail(
            QStringLiteral("The sheet lists %1 files to upload, not %2.").arg(list->model()->rowCount()).arg(files));
    }
    if (!RoadFinder::click(QStringLiteral("Publish"), sheet)) {
        return false;
    }
    if (!waitForPublishes()) {
        return RoadFinder::fail(QStringLiteral("The publish never ended:\n") + publishLog());
    }
    // A publish that failed has ended too, so waitForPublishes() cannot tell the two apart; the
    // outcome is read from the log text instead.
    if (publishLog().contains(QStringLiteral("ended with error"))) {
        return RoadFinder::fail(QStringLiteral("The publish failed:\n") + publishLog());
    }
    return true;
}

// Expects the feed chooser to be showing. The chain runs strictly left to right and stops at the
// first failure, so no field is typed unless Standard was chosen. A feed titled "Ferry Times"
// counts as created once a window named "Ferry Times — Nivolo" appears and the cloud question has
// been answered.
bool RoadApplication::createStandardFeed(const QString& title, const QString& link, const QString& description)
{
    return RoadFinder::clickItem(QStringLiteral("Standard")) && RoadFinder::click(QStringLiteral("Choose")) &&
           RoadFinder::type(QStringLiteral("Title"), title) && RoadFinder::type(QStringLiteral("Link"), link) &&
           RoadFinder::type(QStringLiteral("Description"), description) &&
           RoadFinder::click(QStringLiteral("Create")) &&
           RoadFinder::waitForWindow(title + QStringLiteral(" — Nivolo")) && waitForCloudQuestion();
}

QWidget* RoadApplication::newItem(QWidget* library, const QString& title)
{
    if (!RoadFinder::chooseMenu({QStringLiteral("Item"), QStringLiteral("New Item")}, library)) {
        return nullptr;
    }
    // The window is looked up by the name it has before a title is typed, so the lookup must come
    // before the typing below.
    QWidget* window = RoadFinder::waitForWindow(QStringLiteral("Untitled — Draft"));
    // The conditional binds more loosely than &&, so the window is returned only if it was found
    // and its title could be typed; otherwise the result is null.
    return window && RoadFinder::type(QStringLiteral("Title"), title, window) ? window : nullptr;
}

// The item window must not be used after this returns true, as it has closed by then. The message
// box is answered between the two shortcuts, so Ctrl+W reaches the item window and not the box.
bool RoadApplication::saveToFeedAndClose(QWidget* itemWindow)
{
    return RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+S")), itemWindow) &&
           RoadFinder::answerMessageBox(QStringLiteral("Save to Feed"), {}, itemWindow) &&
           RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), itemWindow) &&
           RoadFinder::waitUntilClosed(itemWindow);
}

// The typed pairs are label and text, the chosen pairs label and entry; both lists are worked
// through in the order given, the typed one first. The typed list should hold a "Title" pair,
// because the name of the window to wait for is built from it.
bool RoadApplication::createPodcast(const QString& artwork, const QList<QPair<QString, QString>>& typed,
                                    const QList<QPair<QString, QString>>& chosen)
{
    if (!RoadFinder::clickItem(QStringLiteral("Podcast")) || !RoadFinder::click(QStringLiteral("Choose"))) {
        return false;
    }
    {
        // The answer is prepared before the menu entry that opens the file dialog is chosen, so it
        // is ready when the dialog appears. Waiting on the handle afterwards makes sure the
        // artwork was picked before the form is filled in.
        const auto dialog = RoadFinder::answerFileDialog(artwork);
        if (!RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Options")),
                                         {QStringLiteral("Choose Image File…")}) ||
            !RoadFinder::waitForAnswer(dialog)) {
            return false;
        }
    }
    QString title;
    for (const auto& [label, text] : typed) {
        if (!RoadFinder::type(label, text)) {
            return false;
        }
        // Remembered for the wait at the end: "Harbour Notes" leads to a wait for "Harbour Notes —
        // Nivolo". Without such a pair the title stays empty and the wait is for " — Nivolo".
        if (label == u"Title") {
            title = text;
        }
    }
    for (const auto& [label, entry] : chosen) {
        if (!RoadFinder::choose(label, entry)) {
            return false;
        }
    }
    return RoadFinder::click(QStringLiteral("Create")) &&
           RoadFinder::waitForWindow(title + QStringLiteral(" — Nivolo")) && waitForCloudQuestion();
}

// Fills in the settings for publishing to a local folder and starts no publish. The protocol is
// chosen first, since the site folder button and the fields below are looked for after that
// choice.
bool RoadApplication::exportToSiteFolder(QWidget* library, const QString& siteFolder, const QString& webAddress)
{
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library))) {
        return false;
    }
    // The section titled Feed, not the toolbar's Feed view.
    QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
    if (!feedSection || !RoadFinder::choose(QStringLiteral("Protocol"), QStringLiteral("File Export"), feedSection)) {
        return false;
    }
    {
        // Prepared before the click, as with the artwork in createPodcast(), so the folder dialog
        // finds its answer waiting.
        const auto dialog = RoadFinder::answerFileDialog(siteFolder);
        if (!RoadFinder::click(QStringLiteral("Choose the site folder"), feedSection) ||
            !RoadFinder::waitForAnswer(dialog)) {
            return false;
        }
    }
    // The confirmation box is looked up in the library rather than in the feed section, unlike the
    // fields before it. Ticking it makes the sheet appear that publishThroughTheSheet() waits for.
    return RoadFinder::type(QStringLiteral("Web address"), webAddress, feedSection) &&
           RoadFinder::type(QStringLiteral("File name"), QStringLiteral("feed.xml"), feedSection) &&
           RoadFinder::setChecked(QStringLiteral("Show confirmation before publishing"), true, library);
}

// Only fills in the settings; the publish itself is left to the caller. This overload takes the
// port, the password and the choice of keeping it as arguments, so a test can vary them, while the
// shorter one reads port and password from the environment and has the password kept.
bool RoadApplication::publishOverSFTP(QWidget* library, const QString& port, const QString& password, bool keep,
                                      const QString& siteFolder, const QString& webAddress)
{
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library))) {
        return false;
    }
    QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
    // The keyring box is set before the password is typed, so the choice is already in force when
    // the text arrives. An unset user name variable gives an empty string, not an error.
    return feedSection && RoadFinder::choose(QStringLiteral("Protocol"), QStringLiteral("SFTP"), feedSection) &&
           RoadFinder::type(QStringLiteral("Address"), QStringLiteral("127.0.0.1"), feedSection) &&
           RoadFinder::type(QStringLiteral("Port"), port, feedSection) &&
           RoadFinder::type(QStringLiteral("User name"), qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"), feedSection) &&
           RoadFinder::setChecked(QStringLiteral("Keep the password in the keyring"), keep, feedSection) &&
           RoadFinder::type(QStringLiteral("Password"), password, feedSection) &&
           RoadFinder::type(QStringLiteral("Site folder"), siteFolder, feedSection) &&
           RoadFinder::type(QStringLiteral("Web address"), webAddress, feedSection) &&
           RoadFinder::type(QStringLiteral("File name"), QStringLiteral("feed.xml"), feedSection) &&
           RoadFinder::setChecked(QStringLiteral("Show confirmation before publishing"), true, library);
}

bool RoadApplication::makeS3Bucket(const QString& endpoint, const QString& bucket)
{
    // The request has no body, so the content hash that goes into its header is the SHA-256 of
    // zero bytes.
    const QString emptyHash = QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex());
    QProcess curl;
    // With -f an HTTP error status makes curl exit with a code other than zero, which the check
    // below depends on; without it a refused request would look like a success. -sS hides the
    // progress meter but keeps error messages.
    curl.start(
        QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-X"), QStringLiteral("PUT"),
         QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:us-east-1:s3"), QStringLiteral("--user"),
         qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY") + u':' + qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY"),
         QStringLiteral("-H"), QStringLiteral("x-amz-content-sha256: ") + emptyHash,
         QStringLiteral("http://%1/%2").arg(endpoint, bucket)});
    // The exit code is read only once curl has finished. If curl could not be started or is still
    // running after 30 seconds, waitForFinished() returns false and the call fails.
    return curl.waitForFinished(30000) && curl.exitCode() == 0;
}

// Works on a section that is already showing: it neither opens Settings nor ticks the publishing
// confirmation, so the caller sees to both. The endpointLast flag lets a test enter the endpoint
// before or after the keys.
bool RoadApplication::setUpS3(QWidget* section, const QString& bucket, bool keep, const QString& webAddress,
                              const QString& fileName, bool endpointLast)
{
    // The endpoint sits in a window of its own, so this waits for that window to open and to close
    // again; the section's remaining fields are typed after it has gone. Https is switched off to
    // match the plain http address that makeS3Bucket() uses.
    const auto setEndpoint = [section] {
        if (!RoadFinder::click(QStringLiteral("Server options"), section)) {
            return false;
        }
        QWidget* options = RoadFinder::waitForWindow(QStringLiteral("Amazon S3 Server Options"));
        return options &&
               RoadFinder::type(QStringLiteral("Custom endpoint"), qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT"),
                                options) &&
               RoadFinder::setChecked(QStringLiteral("Connect with https"), false, options) &&
               RoadFinder::click(QStringLiteral("Save"), options) && RoadFinder::waitUntilClosed(options);
    };
    // The order inside matters as it does for the SFTP password: the keyring choice is made before
    // the secret key is typed.
    const auto typeKeys = [section, keep] {
        return RoadFinder::type(QStringLiteral("Access key ID"), qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"),
                                section) &&
               RoadFinder::setChecked(QStringLiteral("Keep the secret key in the keyring"), keep, section) &&
               RoadFinder::type(QStringLiteral("Secret access key"), qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY"),
                                section);
    };
    if (!RoadFinder::choose(QStringLiteral("Protocol"), QStringLiteral("S3"), section)) {
        return false;
    }
    // With endpointLast true the keys come first and the endpoint second; with false it is the
    // other way round. Either way both must succeed before the bucket, web address and file name
    // are typed.
    return (endpointLast ? typeKeys() && setEndpoint() : setEndpoint() && typeKeys()) &&
           RoadFinder::type(QStringLiteral("Bucket"), bucket, section) &&
           RoadFinder::type(QStringLiteral("Web address"), webAddress, section) &&
           RoadFinder::type(QStringLiteral("File name"), fileName, section);
}

bool RoadApplication::insertLink(QWidget* itemWindow, const QString& url, const QString& text)
{
    // Asking for a QToolButton narrows the search to the editor's button, as the sheet it opens
    // carries the same name.
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Insert Link"), itemWindow))) {
        return false;
    }
    QWidget* sheet = RoadFinder::waitForWindow(QStringLiteral("Insert Link"));
    return sheet && RoadFinder::type(QStringLiteral("URL"), url, sheet) &&
           RoadFinder::type(QStringLiteral("Text"), text, sheet) &&
           RoadFinder::click(QStringLiteral("Insert"), sheet) && RoadFinder::waitUntilClosed(sheet);
}

// The side completes a button's name, so "Left" presses "Float Left". It must therefore be spelled
// exactly as on the button.
bool RoadApplication::insertImage(QWidget* itemWindow, const QString& url, const QString& altText, const QString& side)
{
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Insert Image"), itemWindow))) {
        return false;
    }
    QWidget* sheet = RoadFinder::waitForWindow(QStringLiteral("Insert Image"));
    if (!sheet || !RoadFinder::type(QStringLiteral("Image URL"), url, sheet) ||
        !RoadFinder::type(QStringLiteral("Alt Text"), altText, sheet)) {
        return false;
    }
    auto* options = RoadFinder::find<QToolButton>(QStringLiteral("Options"), sheet);
    if (!options) {
        return false;
    }
    // The options shown, as the disclosure's arrow says once it has opened.
    if (options->arrowType() != Qt::DownArrow &&
        (!RoadFinder::click(options) ||
         !QTest::qWaitFor([options] { return options->arrowType() == Qt::DownArrow; }, RoadFinder::DefaultTimeout))) {
        return RoadFinder::fail(QStringLiteral("The image sheet's options never opened."));
    }
    return RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Float ") + side, sheet)) &&
           RoadFinder::click(QStringLiteral("Insert"), sheet) && RoadFinder::waitUntilClosed(sheet);
}

bool RoadApplication::publishToSiteFolder(QWidget* library, const QString& siteFolder, const QString& siteURL)
{
    return exportToSiteFolder(library, siteFolder, siteURL + u'/') && publishThroughTheSheet(library, 1);
}

// Describes the feed that typeFerryTimesWinterItem() produces, so the titles, address and
// description here must stay the same as the ones typed there. The link and text are arguments
// because a test may change them before publishing.
QJsonObject RoadApplication::ferryTimesExpectation(const NVLFeedItem& item, const QString& link, const QString& text)
{
    return {
        {QStringLiteral("item_count"), 1},
        {QStringLiteral("channel"),
         RoadChecker::channel(QStringLiteral("Ferry Times"), QStringLiteral("https://ferry.example.org/"),
                              QStringLiteral("When the ferries sail."))},
        {QStringLiteral("items"), QJsonArray{QJsonObject{
                                      {QStringLiteral("title"), QStringLiteral("Winter timetable")},
                                      {QStringLiteral("link"), link},
                                      {QStringLiteral("guid"), item.guid()},
                                      {QStringLiteral("published"), item.pubDate().toUTC().toString(Qt::ISODate)},
                                      {QStringLiteral("description_text"), text},
                                  }}},
    };
}

// Creates the feed and an item in it, and returns the item window still open and unsaved, so a
// test can add a link or an image before calling saveToFeedAndClose(). Null means that a step
// failed.
QWidget* RoadApplication::typeFerryTimesWinterItem(QWidget* library)
{
    if (!createStandardFeed(QStringLiteral("Ferry Times"), QStringLiteral("https://ferry.example.org/"),
                            QStringLiteral("When the ferries sail."))) {
        return nullptr;
    }
    QWidget* window = newItem(library, QStringLiteral("Winter timetable"));
    if (!window ||
        !RoadFinder::type(QStringLiteral("Link"), QStringLiteral("https://ferry.example.org/winter"), window) ||
        !RoadFinder::click(QStringLiteral("Item Description"), window)) {
        return nullptr;
    }
    // The keys go to whichever widget has the focus, so the click on the description just before
    // is what directs the text into the editor.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("The last ferry leaves at six."));
    return window;
}

// The answer names the message box button to press, and the extension name serves both to find the
// switch and to recognise its question.
bool RoadApplication::switchOnExtension(QWidget* library, const QString& extension, const QString& answer)
{
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library))) {
        return false;
    }
    // The switch asks first: it is on once the question is answered.
    QPointer<QCheckBox> box = RoadFinder::find<QCheckBox>(extension, library);
    if (!box || !RoadFinder::click(box) || !RoadFinder::answerMessageBox(answer, extension)) {
        return false;
    }
    return QTest::qWaitFor([box] { return box && box->isChecked(); }, 10000) ||
           RoadFinder::fail(QStringLiteral("The switch %1 stayed off.").arg(extension));
}

// Succeeds only when the item window shows the file's bare name, so "/tmp/show/one.mp3" has to
// appear as "one.mp3". The dialog's answer is prepared before the popup opens it.
bool RoadApplication::chooseFileToUpload(QWidget* itemWindow, const QString& file)
{
    const auto dialog = RoadFinder::answerFileDialog(file);
    if (!RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Enclosure Commands"), itemWindow),
                                     {QStringLiteral("Choose File to Upload…")})) {
        return false;
    }
    return RoadFinder::waitForAnswer(dialog) && RoadFinder::find(QFileInfo(file).fileName(), itemWindow);
}

// A general form of the settings methods: the pairs are label and text, typed in list order into
// the feed section after the protocol is chosen. Labels must match the fields that this protocol
// shows, since the first one that cannot be typed ends the call.
bool RoadApplication::setUpFeedServer(QWidget* library, const QString& protocol,
                                      const QList<QPair<QString, QString>>& typed)
{
    if (!RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library))) {
        return false;
    }
    // The section titled Feed, not the toolbar's Feed view.
    QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
    if (!feedSection || !RoadFinder::choose(QStringLiteral("Protocol"), protocol, feedSection)) {
        return false;
    }
    for (const auto& [label, text] : typed) {
        // The password is kept: the box is ticked before it is typed, as a person reads the form.
        if (label == u"Password" || label == u"Secret access key") {
            // The two secret fields have differently worded boxes: "Password" ticks the one for
            // the password, "Secret access key" the one for the secret key. Other labels go
            // straight to typing.
            const QString keep = label == u"Password" ? QStringLiteral("Keep the password in the keyring")
                                                      : QStringLiteral("Keep the secret key in the keyring");
            if (!RoadFinder::setChecked(keep, true, feedSection)) {
                return false;
            }
        }
        if (!RoadFinder::type(label, text, feedSection)) {
            return false;
        }
    }
    return RoadFinder::setChecked(QStringLiteral("Show confirmation before publishing"), true, library);
}

// Rewrites a file in place with grownBy zero bytes added at its end, so the same path holds
// different content. A 1000-byte file with grownBy 24 becomes 1024 bytes long; grownBy must not be
// negative.
bool RoadApplication::writeFileAgain(const QString& path, qint64 grownBy)
{
    QFile file(path);
    // Read before the file is opened for writing, because truncating and writing change the
    // modification time that the new one is reckoned from.
    const QDateTime before = QFileInfo(file).lastModified();
    if (!file.open(QIODevice::ReadOnly)) {
        return RoadFinder::fail(QStringLiteral("Cannot read ") + path);
    }
    QByteArray data = file.readAll();
    file.close();
    // Padding after the last frame: players read the audio as before, the bytes and length differ.
    data.append(QByteArray(grownBy, '\0'));
    // A short write counts as a failure, since write() returns the number of bytes it took.
    // setFileTime() works only on an open file, so it has to come before the file is closed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.setFileTime(before.addSecs(5), QFileDevice::FileModificationTime)) {
        return RoadFinder::fail(QStringLiteral("Cannot write ") + path + QStringLiteral(" again"));
    }
    return true;
}

// Use replacing when the enclosure already has a file of its own; otherwise the file is picked
// through the enclosure's commands popup.
bool RoadApplication::chooseEnclosureFile(QWidget* itemWindow, const QString& audio, bool replacing)
{
    const auto dialog = RoadFinder::answerFileDialog(audio);
    // An enclosure with a file of its own offers the file's Choose File… beside it.
    if (replacing ? !RoadFinder::click(QStringLiteral("Choose File…"), itemWindow)
                  : !RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Enclosure Commands"), itemWindow),
                                                 {QStringLiteral("Choose File to Upload…")})) {
        return false;
    }
    // The upload's file shows once the dialog is answered.
    return RoadFinder::waitForAnswer(dialog) && RoadFinder::find(QFileInfo(audio).fileName(), itemWindow);
}

// Leaves no window behind on success: the item is saved to the feed and its window closed, so
// several episodes can be added one after another.
bool RoadApplication::addEpisode(QWidget* library, const QString& title, const QString& audio)
{
    QWidget* window = newItem(library, title);
    return window && chooseEnclosureFile(window, audio) && saveToFeedAndClose(window);
}

// Goes through setUpFeedServer(), so the password is kept in the keyring and the confirmation
// sheet is switched on. The list puts the password after the address, port and user name, and it
// is typed in that order.
bool RoadApplication::publishOverSFTP(QWidget* library, const QString& siteFolder, const QString& webAddress)
{
    return setUpFeedServer(library, QStringLiteral("SFTP"),
                           {{QStringLiteral("Address"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("Port"), qEnvironmentVariable("NIVOLO_TEST_SFTP_PORT")},
                            {QStringLiteral("User name"), qEnvironmentVariable("NIVOLO_TEST_SFTP_USER")},
                            {QStringLiteral("Password"), qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD")},
                            {QStringLiteral("Site folder"), siteFolder},
                            {QStringLiteral("Web address"), webAddress},
                            {QStringLiteral("File name"), QStringLiteral("feed.xml")}});
}

// Runs the whole road for a podcast, from creation to a finished publish. The files folder must
// hold cover.png and one.mp3.
bool RoadApplication::publishShowOverSFTP(QWidget* library, const QString& files, const QString& siteFolder,
                                          const QString& webAddress)
{
    const QDir folder(files);
    if (!createHarbourNotes(folder.filePath(QStringLiteral("cover.png"))) ||
        !addEpisode(library, QStringLiteral("Spring tides"), folder.filePath(QStringLiteral("one.mp3"))) ||
        !publishOverSFTP(library, siteFolder, webAddress)) {
        return false;
    }
    // Set up before publishing starts, because the prompt comes up while publishThroughTheSheet()
    // is waiting and nothing else would answer it. The handle is not waited on, so a run where the
    // host is already known, and no prompt shows, can succeed as well.
    const auto hostKey = RoadFinder::whenShown(QStringLiteral("Unknown Host Key"), [](QWidget* prompt) {
        RoadFinder::click(QStringLiteral("Trust and Connect"), prompt);
    });
    // Three files are expected: the artwork, the one episode's audio and feed.xml. The message box
    // about submitting is answered only after the publish has ended without an error in the log.
    return publishThroughTheSheet(library, 3) &&
           RoadFinder::answerMessageBox(QStringLiteral("Don't Submit"), QStringLiteral("has been published."));
}

// Gives tests a podcast with fixed details, so what they check must match these texts. The "Title"
// pair also decides the window that createPodcast() waits for.
bool RoadApplication::createHarbourNotes(const QString& artwork)
{
    return createPodcast(artwork,
                         {{QStringLiteral("Title"), QStringLiteral("Harbour Notes")},
                          {QStringLiteral("Link"), QStringLiteral("https://harbour.example.org/")},
                          {QStringLiteral("Author"), QStringLiteral("Ada Quay")},
                          {QStringLiteral("Description"), QStringLiteral("Tides, ferries and the harbour.")},
                          {QStringLiteral("Owner name"), QStringLiteral("Ada Quay")},
                          {QStringLiteral("Owner e-mail"), QStringLiteral("ada@example.org")}},
                         {{QStringLiteral("Category"), QStringLiteral("Technology")},
                          {QStringLiteral("Advisory"), QStringLiteral("Explicit")}});
}
