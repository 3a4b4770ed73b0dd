// What the older-library import window asks, decides and lets the user choose, without a window:
// the alerts' texts and buttons, the outcome of an ended import, the permission dialog's enabled
// entries and answer, and the library folder's file.
#include "appcore/LegacyImportQuestions.h"
#include "appcore/NVLLegacyImportPermissionProxyModel.h"

#include "legacyimport/NVLLegacyLibraryManager.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Role = UserInteraction::ButtonRole;

namespace {

// Decodes as UTF-8, so the curly quotes and the ellipsis in the expected texts compare equal to
// the real ones.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Makes missing parent folders first, so callers can name a deep path at once. True only when the
// file opened and every byte was accepted; the file is closed on return, so the next reader finds
// the contents complete.
bool writeFile(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Keeps the order of the buttons, so comparing the titles also checks which button comes first.
QStringList buttonTitles(const UserInteraction::Alert& alert)
{
    QStringList titles;
    for (const UserInteraction::AlertButton& button : alert.buttons) {
        titles.append(button.title);
    }
    return titles;
}

} // namespace

// One temporary folder serves all tests: initTestCase() fills "outside" and "elsewhere" once, and
// later tests add only to folders of their own ("chosen", "custom", "container"). A test that
// changed the shared files would disturb the ones that run after it.
class LegacyImportQuestionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_directory;

    // Joins a relative path to the temporary folder. QTemporaryDir refuses an absolute path and
    // returns an empty string, so "/" must not be passed through here.
    QString path(const QString& relative) const { return m_directory.filePath(relative); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        // Set before any test asks for a location, so that the older preferences are looked for
        // under the temporary folder and not in the user's own.
        qputenv("NIVOLO_CONTAINER_DIR", path(S("container")).toUtf8());
        // outside/show/ep.mp3 is asked for; beside it other files and folders, and links.
        QVERIFY(writeFile(path(S("outside/show/ep.mp3"))));
        QVERIFY(writeFile(path(S("outside/show/other.mp3"))));
        // "shows" begins with "show", so a rule that compared paths as plain text prefixes would
        // wrongly take this folder for the asked one.
        QVERIFY(writeFile(path(S("outside/shows/ep.mp3"))));
        QVERIFY(QDir().mkpath(path(S("outside/show/sub"))));
        QVERIFY(QDir().mkpath(path(S("elsewhere"))));
        // The link targets are absolute paths, so they resolve from "elsewhere" just as they do
        // from any other folder.
        QVERIFY(QFile::link(path(S("outside/show/ep.mp3")), path(S("elsewhere/link-to-ep.mp3"))));
        QVERIFY(QFile::link(path(S("outside/show/other.mp3")), path(S("elsewhere/link-to-other.mp3"))));
        QVERIFY(QFile::link(path(S("outside")), path(S("elsewhere/outside-link"))));
    }

    // Every alert's texts and buttons, with the file's or folder's name in them.
    void alertsSayWhatTheyAsk_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<QStringList>("buttons");
        // Puts the expected and the real values into one row, which lets the test function compare
        // plain strings and never handle an alert.
        const auto add = [](const char* row, const UserInteraction::Alert& alert, const QString& message,
                            const QString& informative, const QStringList& buttons) {
            // The values must be streamed in the order in which the columns are added: the name,
            // three expected values, then the same three as the alert shows them.
            QTest::newRow(row) << alert.name << message << informative << buttons << alert.message
                               << alert.informativeText << buttonTitles(alert);
        };
        // These columns follow the lambda but still precede its first call; a row may only be
        // filled once its columns exist.
        QTest::addColumn<QString>("shownMessage");
        QTest::addColumn<QString>("shownInformative");
        QTest::addColumn<QStringList>("shownButtons");
        const QUrl file = QUrl::fromLocalFile(S("/media/disk/Show/ep 1.mp3"));
        const QUrl folder = QUrl::fromLocalFile(S("/srv/www/site"));
        // The space in "ep 1.mp3" checks that the message shows the readable file name and not a
        // percent-encoded one from the URL.
        add("file permission", LegacyImportQuestions::permissionAlert(file, false),
            S("Nivolo needs permission to access “ep 1.mp3”."),
            S("When prompted, select and open the file to give the app permission, or cancel to stop the import."),
            {S("Continue"), S("Cancel")});
        add("folder permission", LegacyImportQuestions::permissionAlert(folder, true),
            S("Nivolo needs permission to access the folder “site”."),
            S("When prompted, select and open the folder to give the app permission, or cancel to stop the import."),
            {S("Continue"), S("Cancel")});
        add("missing feed", LegacyImportQuestions::missingFeedAlert(S("Harbour News")),
            S("The XML file for “Harbour News” cannot be found."), S("Continue the import?"),
            {S("Continue"), S("Cancel")});
        // The error's own description becomes the informative text, and the alert brings no
        // buttons of its own.
        add("error", LegacyImportQuestions::errorAlert(nvl::Error(S("D"), 3, S("The archive is damaged."))),
            S("The library could not be imported."), S("The archive is damaged."), {});
        add("instructions", LegacyImportQuestions::instructionsAlert(), S("Import cancelled."),
            S("To import from Nivolo 3, choose File > Import Older Library… from the menu."), {});
        add("scripts", LegacyImportQuestions::missingScriptsAlert(),
            S("Publishing scripts need to be copied manually."),
            S("Some scripts used after feeds are published will need to be copied manually."),
            {S("Show Instructions"), S("Continue")});
        // Takes the error from the library manager itself, so the row checks the very text that a
        // wrong folder produces.
        const nvl::Result<QUrl> notAFolder =
            NVLLegacyLibraryManager::libraryFileURLInFolderAtURL(QUrl::fromLocalFile(S("/nonexistent/folder")));
        // Leaves the function on failure, so that error() is not read from a result that holds a
        // URL.
        QVERIFY(!notAFolder);
        add("library folder", LegacyImportQuestions::libraryFolderAlert(notAFolder.error()),
            S("This is not a Nivolo library folder."), S("Choose the folder that contains the Nivolo library file."),
            {S("Try Again"), S("Cancel")});
    }

    void alertsSayWhatTheyAsk()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        QFETCH(QStringList, buttons);
        QFETCH(QString, shownMessage);
        QFETCH(QString, shownInformative);
        QFETCH(QStringList, shownButtons);
        // Only the common beginning of the name is checked, so a new alert may choose any ending.
        QVERIFY(name.startsWith(S("legacyImport")));
        QCOMPARE(shownMessage, message);
        QCOMPARE(shownInformative, informative);
        QCOMPARE(shownButtons, buttons);
    }

    void buttonRolesAndTexts()
    {
        // Cancel is the questions' cancel button, so Escape stops the import.
        for (const UserInteraction::Alert& alert :
             {LegacyImportQuestions::permissionAlert(QUrl::fromLocalFile(S("/a")), false),
              LegacyImportQuestions::missingFeedAlert(S("F")),
              LegacyImportQuestions::libraryFolderAlert(nvl::Error(S("D"), 1))}) {
            // Position 1 is the second button; at() asserts if an alert ever has fewer than two.
            QCOMPARE(alert.buttons.at(1).role, Role::Cancel);
        }
        // Here the second button is "Continue", so its role is Default although it stands where
        // the other alerts have Cancel.
        QCOMPARE(LegacyImportQuestions::missingScriptsAlert().buttons.at(1).role, Role::Default);
        QCOMPARE(LegacyImportQuestions::permissionPanelMessage(QUrl::fromLocalFile(S("/x/ep.mp3"))),
                 S("Choose “ep.mp3” to give Nivolo permission to open it."));
        // Only the beginnings are compared: enough to tell the two forms of the message apart
        // while the rest of the wording may change.
        QVERIFY(
            LegacyImportQuestions::accessoryInfoMessage(true).startsWith(S("Nivolo wants to import your Nivolo 3")));
        QVERIFY(LegacyImportQuestions::accessoryInfoMessage(false).startsWith(S("To locate your library")));
    }

    void outcomeOfAnEndedImport_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("windowForm");
        // The enum travels as an int, a type that QTest stores and prints without further
        // declarations.
        QTest::addColumn<int>("outcome");
        using Outcome = LegacyImportQuestions::Outcome;
        // The window form matters only for a cancelled import: the sheet ends quietly, the window
        // ends with the instructions. The failed rows below give the same outcome in both forms.
        QTest::newRow("cancelled sheet") << true << false << false << int(Outcome::Cancelled);
        QTest::newRow("cancelled window") << true << false << true << int(Outcome::CancelledWithInstructions);
        // A cancelled import never reports an error, even one it met on its way out.
        QTest::newRow("cancelled with error") << true << true << true << int(Outcome::CancelledWithInstructions);
        QTest::newRow("failed window") << false << true << true << int(Outcome::Failed);
        QTest::newRow("failed sheet") << false << true << false << int(Outcome::Failed);
        QTest::newRow("succeeded") << false << false << true << int(Outcome::Succeeded);
    }

    void outcomeOfAnEndedImport()
    {
        QFETCH(bool, cancelled);
        QFETCH(bool, failed);
        QFETCH(bool, windowForm);
        QFETCH(int, outcome);
        QCOMPARE(int(LegacyImportQuestions::outcome(cancelled, failed, windowForm)), outcome);
    }

    // Only the asked-for entry and the folders on its way, by path or through links.
    void permissionDialogEnablesTheWayToTheItem_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("enabled");
        const auto add = [this](const char* row, const char* candidate, const char* asked, bool enabled) {
            // A candidate with a leading slash is used as it stands, since path() cannot take it.
            // An empty one yields the temporary folder itself, which the test function replaces
            // for the "nothing" row.
            QTest::newRow(row) << (*candidate == '/' ? S(candidate) : path(S(candidate))) << path(S(asked)) << enabled;
        };
        add("the file", "outside/show/ep.mp3", "outside/show/ep.mp3", true);
        add("its folder", "outside/show", "outside/show/ep.mp3", true);
        add("its folder's parent", "outside", "outside/show/ep.mp3", true);
        // Every asked-for path starts at the root, so it has to stay enabled or the user could not
        // walk down from there.
        add("the root", "/", "outside/show/ep.mp3", true);
        add("a sibling file", "outside/show/other.mp3", "outside/show/ep.mp3", false);
        add("a sibling folder", "outside/show/sub", "outside/show/ep.mp3", false);
        add("a folder whose name starts alike", "outside/shows", "outside/show/ep.mp3", false);
        // Same file name, other folder: comparing names alone would enable it.
        add("the same name elsewhere", "outside/shows/ep.mp3", "outside/show/ep.mp3", false);
        add("an unrelated folder", "elsewhere", "outside/show/ep.mp3", false);
        add("a link to the file", "elsewhere/link-to-ep.mp3", "outside/show/ep.mp3", true);
        add("a link to another file", "elsewhere/link-to-other.mp3", "outside/show/ep.mp3", false);
        // The link resolves to "outside", a parent of the asked file, so it counts as being on the
        // way.
        add("a linked folder on the way", "elsewhere/outside-link", "outside/show/ep.mp3", true);
        add("the asked folder", "outside/show", "outside/show", true);
        // The way ends at the asked folder. What lies inside it is disabled, so the user opens the
        // folder itself.
        add("inside the asked folder", "outside/show/sub", "outside/show", false);
        add("a file in the asked folder", "outside/show/ep.mp3", "outside/show", false);
        add("nothing", "", "outside/show/ep.mp3", false);
    }

    void permissionDialogEnablesTheWayToTheItem()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, asked);
        QFETCH(bool, enabled);
        // The row's candidate holds the temporary folder, a parent of the asked file that would be
        // enabled. Clearing it gives the empty path this row is about.
        if (QTest::currentDataTag() == QLatin1String("nothing")) {
            candidate.clear();
        }
        QCOMPARE(NVLLegacyImportPermissionProxyModel::shouldEnablePath(candidate, QUrl::fromLocalFile(asked)), enabled);
    }

    // The same rule on the rows of the dialog's file system model: all listed, few enabled.
    void proxyModelDisablesTheOtherRows()
    {
        QFileSystemModel files;
        QSignalSpy loaded(&files, &QFileSystemModel::directoryLoaded);
        files.setRootPath(path(S("outside")));
        NVLLegacyImportPermissionProxyModel proxy;
        proxy.setSourceModel(&files);
        proxy.setCurrentURL(QUrl::fromLocalFile(path(S("outside/show/ep.mp3"))));
        const QModelIndex show = files.index(path(S("outside/show")));
        // The model reads folders in the background, and only when asked to, so the rows of "show"
        // are requested here and awaited on the next line.
        files.fetchMore(show);
        // ep.mp3, other.mp3 and sub make three. Going on sooner would find too few rows in the
        // proxy.
        QTRY_VERIFY(files.rowCount(show) == 3);
        QHash<QString, bool> enabled;
        const QModelIndex proxyShow = proxy.mapFromSource(show);
        for (int row = 0; row < proxy.rowCount(proxyShow); ++row) {
            const QModelIndex index = proxy.index(row, 0, proxyShow);
            const Qt::ItemFlags flags = proxy.flags(index);
            // Both flags must change together, for a row that looks disabled must not be
            // selectable either.
            QCOMPARE(bool(flags & Qt::ItemIsEnabled), bool(flags & Qt::ItemIsSelectable));
            enabled.insert(index.data().toString(), flags & Qt::ItemIsEnabled);
        }
        // A hash makes the order of the rows irrelevant, while its three entries still prove that
        // the disabled rows are listed and not filtered out.
        QCOMPARE(enabled, (QHash<QString, bool>{{S("ep.mp3"), true}, {S("other.mp3"), false}, {S("sub"), false}}));
        QVERIFY(proxy.flags(proxyShow) & Qt::ItemIsEnabled);
        // "shows" is a sibling that only starts like the folder on the way, so it stays disabled
        // until the question changes below.
        QVERIFY(!(proxy.flags(proxy.mapFromSource(files.index(path(S("outside/shows"))))) & Qt::ItemIsEnabled));
        // A new question enables another way.
        proxy.setCurrentURL(QUrl::fromLocalFile(path(S("outside/shows/ep.mp3"))));
        // The file that was enabled for the first question is now refused, so no answer from the
        // earlier URL is kept.
        QVERIFY(!(proxy.flags(proxy.mapFromSource(files.index(path(S("outside/show/ep.mp3"))))) & Qt::ItemIsEnabled));
        QVERIFY(proxy.flags(proxy.mapFromSource(files.index(path(S("outside/shows"))))) & Qt::ItemIsEnabled);
    }

    // The import reads the file only when the user opened that very file.
    void permissionAnswer_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the file") << path(S("outside/show/ep.mp3")) << true;
        QTest::newRow("through a link") << path(S("elsewhere/link-to-ep.mp3")) << true;
        // The path differs as text but leads to the same file, so it is accepted.
        QTest::newRow("with dots") << path(S("outside/show/../show/ep.mp3")) << true;
        QTest::newRow("another file") << path(S("outside/show/other.mp3")) << false;
        QTest::newRow("its folder") << path(S("outside/show")) << false;
        // Nothing creates gone.mp3; a path that leads to no file cannot be the asked one.
        QTest::newRow("a missing file") << path(S("outside/show/gone.mp3")) << false;
        // An empty string stands for a cancelled dialog, which the test turns into an empty
        // optional.
        QTest::newRow("cancelled") << QString() << false;
    }

    void permissionAnswer()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, allowed);
        const QUrl asked = QUrl::fromLocalFile(path(S("outside/show/ep.mp3")));
        const std::optional<QUrl> answer = chosen.isEmpty() ? std::nullopt : std::optional(QUrl::fromLocalFile(chosen));
        QCOMPARE(LegacyImportQuestions::allowsAccess(asked, answer), allowed);
        // The asked file gone meanwhile: nothing is allowed.
        QVERIFY(!LegacyImportQuestions::allowsAccess(QUrl::fromLocalFile(path(S("outside/gone.mp3"))), answer));
    }

    // The chosen folder's library file: "nvlib" first, then "nvlibrary", exactly so.
    void libraryFileInTheChosenFolder_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("found");
        // A trailing slash marks an entry to be made as a folder. The plain file wins here
        // although the package is listed and created first.
        QTest::newRow("both forms") << QStringList{S("Nivolo Library.nvlibrary/"), S("Nivolo Library.nvlib")}
                                    << S("Nivolo Library.nvlib");
        QTest::newRow("package only") << QStringList{S("Feeds/"), S("Nivolo Library.nvlibrary/")}
                                      << S("Nivolo Library.nvlibrary");
        // b.nvlib is created first and a.nvlib is found, so the choice goes by name and not by
        // age.
        QTest::newRow("two archives") << QStringList{S("b.nvlib"), S("a.nvlib")} << S("a.nvlib");
        QTest::newRow("capital letters") << QStringList{S("Nivolo Library.NVLIB")} << QString();
        // "nvlibx" starts with a valid extension, which shows that the whole extension is
        // compared.
        QTest::newRow("a longer extension") << QStringList{S("Nivolo Library.nvlibx")} << QString();
        // The hidden file has the preferred extension and is still passed over, so the package is
        // found instead.
        QTest::newRow("hidden") << QStringList{S(".old.nvlib"), S("x.nvlibrary")} << S("x.nvlibrary");
        QTest::newRow("empty") << QStringList{} << QString();
    }

    void libraryFileInTheChosenFolder()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, found);
        // A folder for each row, named after it, because the temporary folder is shared and files
        // of an earlier row would change the answer.
        const QString folder = path(S("chosen/") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        for (const QString& entry : entries) {
            if (entry.endsWith(u'/')) {
                QVERIFY(QDir().mkpath(folder + u'/' + entry));
            } else {
                QVERIFY(writeFile(folder + u'/' + entry));
            }
        }
        const nvl::Result<QUrl> answer =
            NVLLegacyLibraryManager::libraryFileURLInFolderAtURL(QUrl::fromLocalFile(folder));
        // An empty expectation stands for an error, and the caller can tell it by domain and code
        // 10001.
        if (found.isEmpty()) {
            QVERIFY(!answer);
            QCOMPARE(answer.error().domain(), NVLLegacyLibraryManager::FolderErrorDomain);
            QCOMPARE(answer.error().code(), 10001);
        } else {
            QVERIFY(answer);
            QCOMPARE(answer->toLocalFile(), folder + u'/' + found);
        }
    }

    void aFileIsNoLibraryFolder()
    {
        // A file, a folder that does not exist and an empty URL all end in the same error as a
        // folder without a library.
        for (const QString& chosen : {path(S("outside/show/ep.mp3")), path(S("no/such/folder")), QString()}) {
            const nvl::Result<QUrl> answer = NVLLegacyLibraryManager::libraryFileURLInFolderAtURL(
                chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(chosen));
            QVERIFY(!answer);
            QCOMPARE(answer.error().code(), 10001);
        }
    }

    // The library the older version kept elsewhere, named in its preferences.
    void customLibraryFromTheOlderPreferences()
    {
        const QString preferences = path(S("container/Library/Preferences/K3P9T2M5QZ.com.corvantine.Nivolo.plist"));
        // Depends on no earlier test having put preferences into the container. Both answers are
        // empty URLs, not errors.
        QVERIFY(NVLLegacyLibraryManager::olderPreferencesFileURL().isEmpty());
        QVERIFY(NVLLegacyLibraryManager::customLibraryFileURL().isEmpty());
        // Each call replaces the whole property list, so a test step sees only the location
        // written last.
        const auto write = [&](const QString& location) {
            return writeFile(preferences, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                         "<plist version=\"1.0\"><dict>"
                                                         "<key>NVCustomLibraryLocation</key><string>%1</string>"
                                                         "</dict></plist>\n")
                                              .arg(location)
                                              .toUtf8());
        };
        const QString library = path(S("custom/Nivolo Library.nvlib"));
        QVERIFY(write(library));
        QCOMPARE(NVLLegacyLibraryManager::olderPreferencesFileURL(), QUrl::fromLocalFile(preferences));
        // Named, but not there.
        QVERIFY(NVLLegacyLibraryManager::customLibraryFileURL().isEmpty());
        QVERIFY(writeFile(library));
        // The same preferences as before now give an answer, because the file they name has come
        // into being.
        QCOMPARE(NVLLegacyLibraryManager::customLibraryFileURL(), QUrl::fromLocalFile(library));
        // The library file is still there, so the empty answer comes from the empty location
        // alone.
        QVERIFY(write(QString()));
        QVERIFY(NVLLegacyLibraryManager::customLibraryFileURL().isEmpty());
        // Takes the preferences away again, so that the shared container names no older library
        // afterwards.
        QVERIFY(QFile::remove(preferences));
    }
};

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(LegacyImportQuestionsTest)
#include "tst_legacyimportquestions.moc"
