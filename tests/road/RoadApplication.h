#pragma once

#include "app/ApplicationLauncher.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class NVLFeedItem;
class QWidget;

// The application as a road test runs it: launched in process with its own alerts and prompts
// shown, the Cloud Sync question answered as a person who keeps the library on this computer does,
// and the steps through the windows that every path takes.
class RoadApplication final {
public:
    RoadApplication();
    ~RoadApplication();

    // The delegate once the library window shows; null when it never does.
    std::unique_ptr<NVLAppDelegate> launch() { return m_launcher.launch(); }
    bool quit(NVLAppDelegate& delegate) { return m_launcher.quit(delegate); }
    ApplicationLauncher& launcher() { return m_launcher; }

    // Whether the Cloud Sync question of the first launch has been asked and answered within the
    // time: a path that types for long waits for it, as the question would take the keyboard.
    bool waitForCloudQuestion(int timeout = 20000);
    // Whether it has been asked (and answered) by now.
    bool cloudQuestionAsked() const;

    QString publishLog() const;
    // Whether every publish has ended within the time.
    bool waitForPublishes(int timeout = 120000);
    // The toolbar's Publish in the library window, the sheet listing `files` files to upload, its
    // Publish; true once the publish has ended without an error in the publish log.
    bool publishThroughTheSheet(QWidget* library, int files);

    // The first-run sheet's Standard tile, Choose, the channel's title, link and description typed,
    // Create; true once the library window shows the new feed and the Cloud Sync question, which
    // comes with the first feed, has been answered.
    bool createStandardFeed(const QString& title, const QString& link, const QString& description);
    // Item ▸ New Item in the library window, the title typed into the new item's window; that
    // window, or null.
    static QWidget* newItem(QWidget* library, const QString& title);
    // Ctrl+S in the item window of a draft, answered Save to Feed, then Ctrl+W.
    static bool saveToFeedAndClose(QWidget* itemWindow);

    // The first-run sheet's Podcast tile: the artwork chosen through the well's Options, each
    // field typed into and each pop-up chosen (label, text or entry), then Create; true once the
    // library window shows the show (its "Title") and the Cloud Sync question has been answered.
    bool createPodcast(const QString& artwork, const QList<QPair<QString, QString>>& typed,
                       const QList<QPair<QString, QString>>& chosen);
    // The Settings tab's feed server: File Export to the site folder (chosen in the file dialog)
    // at the web address as feed.xml, with the confirmation sheet that publishThroughTheSheet walks.
    static bool exportToSiteFolder(QWidget* library, const QString& siteFolder, const QString& webAddress);
    // The Settings tab's feed server: SFTP to 127.0.0.1 at `port` as the test server's user, the
    // password typed with "Keep the password in the keyring" as `keep`, the site folder and web
    // address, feed.xml, with the confirmation sheet that publishThroughTheSheet walks.
    static bool publishOverSFTP(QWidget* library, const QString& port, const QString& password, bool keep,
                                const QString& siteFolder, const QString& webAddress);

    // A new bucket on the S3 test server, made as its owner would (curl with the server's keys).
    static bool makeS3Bucket(const QString& endpoint, const QString& bucket);
    // In `section` (a feed's server form: the Settings tab's or Publish Setup's): S3, the test
    // server's endpoint over http in the options sheet, its access key, the secret key typed with
    // "Keep the secret key in the keyring" as `keep`, the bucket typed, the web address and the
    // file name. With `endpointLast` the keys are typed first and the endpoint set after them.
    static bool setUpS3(QWidget* section, const QString& bucket, bool keep, const QString& webAddress,
                        const QString& fileName, bool endpointLast = false);

    // The item window's toolbar Insert Link, the sheet's URL and Text typed, Insert; true once the
    // sheet has gone.
    static bool insertLink(QWidget* itemWindow, const QString& url, const QString& text);
    // The item window's toolbar Insert Image, the sheet's Image URL and Alt Text typed, its Options
    // shown and the float chosen ("None", "Left" or "Right"), Insert; true once the sheet has gone.
    static bool insertImage(QWidget* itemWindow, const QString& url, const QString& altText, const QString& side);
    // exportToSiteFolder (feed.xml at the site's address), then publishThroughTheSheet with the feed
    // as the one file.
    bool publishToSiteFolder(QWidget* library, const QString& siteFolder, const QString& siteURL);

    // The plain feed "Ferry Times" made at the first run, Item ▸ New Item "Winter timetable" with
    // its link and its description typed; the item's window, or null.
    QWidget* typeFerryTimesWinterItem(QWidget* library);
    // What readers must find of the plain feed "Ferry Times" (its channel as createStandardFeed
    // typed it) holding only "Winter timetable" with the link and text; the item gives its guid and date.
    static QJsonObject ferryTimesExpectation(const NVLFeedItem& item, const QString& link, const QString& text);

    // The Settings tab's Extensions switch of that name turned on, and its question answered with
    // the button; true once the switch is on.
    static bool switchOnExtension(QWidget* library, const QString& extension, const QString& answer);
    // The item window's Enclosure Commands ▸ Choose File to Upload…, the file dialog answered with
    // the file; true once the window shows the file's name.
    static bool chooseFileToUpload(QWidget* itemWindow, const QString& file);

    // The Settings tab's feed server: the protocol chosen, each field typed into (label, text) in
    // order, the password kept in the keyring, and Show confirmation before publishing on.
    static bool setUpFeedServer(QWidget* library, const QString& protocol, const QList<QPair<QString, QString>>& typed);
    // A file written anew, `grownBy` bytes longer and dated a few seconds later, as an editor's
    // export over the same path leaves it.
    static bool writeFileAgain(const QString& path, qint64 grownBy);
    // The audio chosen in the item window: a new enclosure's through Enclosure Commands ▸ Choose
    // File to Upload…, the file of one that has one (`replacing`) through its Choose File….
    static bool chooseEnclosureFile(QWidget* itemWindow, const QString& audio, bool replacing = false);
    // Item ▸ New Item with the title, the audio chosen, saved to the feed and closed.
    static bool addEpisode(QWidget* library, const QString& title, const QString& audio);
    // The Settings tab's feed server: SFTP to the test server's home folder `siteFolder`, at the
    // web address as feed.xml.
    static bool publishOverSFTP(QWidget* library, const QString& siteFolder, const QString& webAddress);
    // The show "Harbour Notes" from the first-run sheet with its artwork `files`/cover.png, one
    // episode "Spring tides" of `files`/one.mp3, published over SFTP into the site folder through
    // the sheet (three files, the host key trusted), the directory's offer declined.
    bool publishShowOverSFTP(QWidget* library, const QString& files, const QString& siteFolder,
                             const QString& webAddress);
    // The first-run sheet's Podcast tile for "Harbour Notes": its artwork, title, link, author,
    // description, owner, category Technology and advisory Explicit.
    bool createHarbourNotes(const QString& artwork);

private:
    ApplicationLauncher m_launcher;
    std::unique_ptr<QObject> m_cloudQuestion;
};
