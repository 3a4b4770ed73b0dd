/*
 * Drives Sharlet's share controller and its input parser from end to end. A test writes a library
 * information file into a temporary container, makes a controller that fills its feed pop-up from
 * that file, sets the form and sends; the result is then looked for as an import file in the
 * Imports folder, as a record in a SQLite-backed cloud database, or as an item in a library that
 * is really open. The container folder and the defaults file are new for each test and each data
 * row. The information file and the Imports folder have to be in place before the controller needs
 * them, because the tests use their absence as cases of their own.
 */
#include "cloud/SharletCloudImports.h"
#include "interchange/ImportFile.h"
#include "interchange/ImportRecord.h"
#include "interchange/LibraryInfo.h"
#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryImportManager.h"
#include "library/NVLLibraryManager.h"
#include "library/NVLLibraryVersionUpdateManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/ManagedObjectContext.h"
#include "sharlet/NVLShareViewController.h"
#include "sharlet/ShareInput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace nvl;
using namespace nvl::cloud;

namespace {

using Feeds = QList<std::pair<QString, QString>>;

// Builds the dictionary in the shape the controller reads. One feed ("Links", "F1") without the
// cloud gives {Info: {UseCloud: false}, Feeds: [{Name: "Links", Identifier: "F1"}]}. The list
// keeps the order given, and the row numbers the tests expect rest on that.
QVariantMap libraryInfo(const Feeds& feeds, bool useCloud)
{
    QVariantList list;
    for (const auto& [name, identifier] : feeds) {
        list.append(QVariantMap{{QStringLiteral("Name"), name}, {QStringLiteral("Identifier"), identifier}});
    }
    return {{QStringLiteral("Info"), QVariantMap{{QStringLiteral("UseCloud"), useCloud}}},
            {QStringLiteral("Feeds"), list}};
}

// Runs Python with the script and arguments; its standard output, or an empty array on failure.
QByteArray runPython(const QString& script, const QStringList& arguments)
{
    QProcess python;
    // With -c the script text takes the place of a file name, so the first of the arguments is
    // sys.argv[1] in the script.
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    // A Python that can't be started, runs longer than 20 seconds, crashes or exits with an error
    // ends up here. Since failure is an empty array, a script must print something for its success
    // to be told apart.
    if (!python.waitForFinished(20000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return python.readAllStandardOutput();
}

} // namespace

// Qt Test runs the slots in the order they are declared and calls init() and cleanup() around each
// data row. Whatever must outlast a row, such as the link lists in m_files, belongs to the object
// itself; the rest is made anew.
class SharletTest final : public QObject {
    Q_OBJECT

private:
    // Holds the container and the .ini files of one row; replacing or resetting it deletes them
    // from the disk.
    std::unique_ptr<QTemporaryDir> m_directory;
    // Handed to the controllers as a plain pointer, so no controller may outlive it. The tests
    // keep theirs in local variables, which are gone before cleanup() runs.
    std::unique_ptr<UserDefaults> m_defaults;
    // The text/uri-list files a desktop opens Sharlet with.
    QTemporaryDir m_files;

    // "container" is the folder init() puts into NIVOLO_CONTAINER_DIR; the "Nivolo" folder below
    // it is where the information file and the imports are exchanged.
    QString exchange() const { return m_directory->filePath(QStringLiteral("container/Nivolo")); }
    // Gives the path without making the folder. A test that expects an import file makes the
    // folder first, and delivery() leaves it out to have the file save fail.
    QString importFolder() const { return exchange() + QStringLiteral("/Imports"); }

    // Takes any variant, not just a map, so that popUp() can also write a file whose top level is
    // an array.
    void writeInfo(const QVariant& info)
    {
        QVERIFY(QDir().mkpath(exchange() + QStringLiteral("/Sharlet")));
        QVERIFY(PropertyListSerialization::writePropertyList(
            info, exchange() + QStringLiteral("/Sharlet/LibraryInfo.plist"), PropertyListFormat::Binary));
    }

    // With no opener given, the controller opens the private database its own way, which is how
    // the tests reach the database of cloudWithLibraryZone(). The default of 20 seconds is longer
    // than the 10 seconds the tests wait for a send, so the timeout plays a part only where a test
    // sets a shorter one.
    std::unique_ptr<NVLShareViewController> makeController(NVLShareViewController::DatabaseOpener opener = {},
                                                           std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        NVLShareViewController::Configuration configuration;
        configuration.defaults = m_defaults.get();
        configuration.openPrivateDatabase = std::move(opener);
        configuration.cloudSaveTimeout = timeout;
        return std::make_unique<NVLShareViewController>(configuration);
    }

    static QStringList importFiles(const QString& folder)
    {
        // A folder that doesn't exist lists as empty, so the count is 0 for a missing inbox as
        // well.
        return QDir(folder).entryList({QStringLiteral("*.nvlimport")}, QDir::Files);
    }

    // The user's private database on the SQLite backend, with the library's zone.
    static std::unique_ptr<CloudDatabase> cloudWithLibraryZone()
    {
        CloudAccountSettings settings;
        settings.userName = QStringLiteral("sharer");
        // The settings are stored as well as used below: a controller without an opener of its own
        // then finds the same account.
        if (!CloudAccount::setSettings(settings)) {
            return nullptr;
        }
        auto database = CloudAccount::openPrivateDatabase(settings, QStringLiteral("test"));
        // The zone is saved before any share is sent, as the tests later read the share's record
        // from it. A null result stands for a failure in any of these steps, and callers check for
        // it.
        if (!database || !(*database)->saveZone(RecordZoneID{interchange::ImportRecord::ZoneName})) {
            return nullptr;
        }
        // The caller owns this database object and keeps it to look at what a controller saved.
        return std::move(*database);
    }

private Q_SLOTS:
    void init()
    {
        // The old directory, if one is left, is deleted by this assignment, so no row sees the
        // import files or remembered feed of the row before.
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        // Has to be set before a controller or a library manager looks for its container;
        // otherwise the test would not work inside its own temporary folder.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory->filePath(QStringLiteral("container")).toUtf8());
        m_defaults = std::make_unique<UserDefaults>(m_directory->filePath(QStringLiteral("sharlet.ini")));
    }

    void cleanup()
    {
        // The defaults go first, while the folder of their .ini file still exists; the directory's
        // destructor then removes the file with everything else.
        m_defaults.reset();
        m_directory.reset();
    }

    // ---- the pop-up

    void popUp_data()
    {
        QTest::addColumn<QVariant>("info");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("selectedRow");
        QTest::addColumn<QString>("selected");

        const QVariant twoFeeds = libraryInfo(
            {{QStringLiteral("Links"), QStringLiteral("F1")}, {QStringLiteral("Notes"), QStringLiteral("F2")}}, false);
        // The one row shown when there is no feed to choose. It comes with an empty identifier,
        // which is what keeps the form from being saved.
        const QStringList noFeed{QStringLiteral("No Feed Selected")};
        QTest::newRow("first feed by default") << twoFeeds << QString() << QStringList{"Links", "Notes"} << 0 << "F1";
        QTest::newRow("remembered feed listed") << twoFeeds << "F2" << QStringList{"Links", "Notes"} << 1 << "F2";
        // A remembered identifier that is not in the list falls back to the first feed: F9 is
        // unknown, so row 0 with F1 is selected.
        QTest::newRow("remembered feed gone") << twoFeeds << "F9" << QStringList{"Links", "Notes"} << 0 << "F1";
        QTest::newRow("empty feeds, remembered")
            << QVariant(libraryInfo({}, false)) << "F2" << noFeed << 0 << QString();
        // An invalid variant tells popUp() to write no file at all.
        QTest::newRow("no information file") << QVariant() << "F2" << noFeed << 0 << QString();
        QTest::newRow("not a dictionary")
            << QVariant(QVariantList{QStringLiteral("Links")}) << QString() << noFeed << 0 << QString();
        // Entries without a string name and identifier are skipped.
        QVariantMap odd = libraryInfo({{QStringLiteral("Links"), QStringLiteral("F1")}}, false);
        // value() returns a copy, so the changed list has to be put back with insert() below.
        QVariantList feeds = odd.value(QStringLiteral("Feeds")).toList();
        feeds.prepend(QVariantMap{{QStringLiteral("Name"), 7}, {QStringLiteral("Identifier"), QStringLiteral("F7")}});
        feeds.prepend(QVariantMap{{QStringLiteral("Name"), QStringLiteral("No identifier")}});
        feeds.append(QStringLiteral("not a feed"));
        odd.insert(QStringLiteral("Feeds"), feeds);
        // The file's list is now: no identifier, a number as name, Links, a bare string. Links is
        // third in the file but must be row 0 in the pop-up, as rows count only the entries that
        // were kept.
        QTest::newRow("malformed entries skipped") << QVariant(odd) << QString() << QStringList{"Links"} << 0 << "F1";
    }

    void popUp()
    {
        QFETCH(QVariant, info);
        QFETCH(QString, remembered);
        QFETCH(QStringList, rows);
        QFETCH(int, selectedRow);
        QFETCH(QString, selected);
        if (info.isValid()) {
            writeInfo(info);
        }
        // The remembered feed must be in the defaults before updateFeedPopUp() picks the
        // selection.
        if (!remembered.isEmpty()) {
            m_defaults->setValue(NVLShareViewController::LastUsedFeedIdentifierKey, remembered);
        }
        auto controller = makeController();
        // Only a file that can be read but holds something other than a dictionary is expected to
        // log this. The expectation is set just for that row, because Qt Test fails a test whose
        // expected message never comes.
        if (info.isValid() && info.metaType() != QMetaType::fromType<QVariantMap>()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Couldn't load info dict")));
        }
        controller->updateFeedPopUp();
        QStringList shown;
        for (int row = 0; row < controller->feedModel()->rowCount(); ++row) {
            shown.append(controller->feedModel()->index(row).data().toString());
        }
        QCOMPARE(shown, rows);
        QCOMPARE(controller->selectedFeedRow(), selectedRow);
        QCOMPARE(controller->selectedFeedIdentifier(), selected);
        // With a title set, the feed is the one condition left open, so canSave() shows whether
        // the pop-up really selected one.
        controller->setItemTitle(QStringLiteral("A page"));
        QCOMPARE(controller->canSave(), !selected.isEmpty());
    }

    void choosingAFeedIsRememberedAtOnce()
    {
        writeInfo(libraryInfo(
            {{QStringLiteral("Links"), QStringLiteral("F1")}, {QStringLiteral("Notes"), QStringLiteral("F2")}}, false));
        m_defaults->setValue(NVLShareViewController::LastUsedFeedIdentifierKey, QStringLiteral("F2"));
        auto controller = makeController();
        controller->updateFeedPopUp();
        QCOMPARE(controller->selectedFeedRow(), 1);
        // The choice differs from the remembered F2, and cancel() follows without a send: F1 can
        // be in the file only if choosing the row stored it.
        controller->chooseFeedAtRow(0);
        controller->cancel();
        // A second object on the same file reads the value apart from the one the controller wrote
        // through.
        QCOMPARE(UserDefaults(m_directory->filePath(QStringLiteral("sharlet.ini")))
                     .stringForKey(NVLShareViewController::LastUsedFeedIdentifierKey),
                 QStringLiteral("F1"));
    }

    void unreadableInfoIsTriedAgain()
    {
        auto controller = makeController();
        // There is no file yet. The failure must not be remembered, or the same controller would
        // not see the file written next.
        QVERIFY(!controller->infoDictionary());
        writeInfo(libraryInfo({{QStringLiteral("Links"), QStringLiteral("F1")}}, true));
        QVERIFY(controller->infoDictionary());
        QVERIFY(controller->shouldSaveToCloud());
        // Kept once read.
        QVERIFY(QFile::remove(exchange() + QStringLiteral("/Sharlet/LibraryInfo.plist")));
        // The file is gone by now, so this answer can only come from what the controller kept.
        QVERIFY(controller->infoDictionary());
    }

    // ---- the form

    void canSaveAndLink_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<QString>("link");
        // Writes the two lists that arguments_data() later names by path, so this function has to
        // run before it. The first list has a comment line, CRLF line ends and two addresses, of
        // which only the first, /listed, is taken.
        for (const auto& [name, content] :
             {std::pair{"links.uri", "# From the file manager\r\nhttps://example.com/listed\r\nhttps://b.example/\r\n"},
              std::pair{"script.uri", "javascript:alert(1)\n"}}) {
            QFile file(m_files.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Values are matched to columns in the order the columns were added, so this one takes the
        // last value of each row.
        QTest::addColumn<bool>("canSave");

        QTest::newRow("title only") << "F1"
                                    << "A page" << QString() << QString() << true;
        QTest::newRow("link only") << "F1" << QString() << "https://example.com/a"
                                   << "https://example.com/a" << true;
        // A feed alone is not enough: the form needs a title or a usable link as well.
        QTest::newRow("neither") << "F1" << QString() << QString() << QString() << false;
        QTest::newRow("no feed") << QString() << "A page"
                                 << "https://example.com/a"
                                 << "https://example.com/a" << false;
        // In this row and the three after it the text is refused, so the link reads back empty;
        // with no title either, nothing is left to save.
        QTest::newRow("unparsable link") << "F1" << QString() << "http://exa mple.com/" << QString() << false;
        QTest::newRow("relative link") << "F1" << QString() << "just words" << QString() << false;
        QTest::newRow("script link") << "F1" << QString() << "javascript:alert(1)" << QString() << false;
        QTest::newRow("data link") << "F1" << QString() << "data:text/html,<b>x</b>" << QString() << false;
        // The escape must come back as typed: %20 is neither decoded to a space nor encoded again
        // to %2520.
        QTest::newRow("spaces encoded") << "F1" << QString() << "https://example.com/a%20b"
                                        << "https://example.com/a%20b" << true;
    }

    void canSaveAndLink()
    {
        QFETCH(QString, feed);
        QFETCH(QString, title);
        QFETCH(QString, linkText);
        QFETCH(QString, link);
        QFETCH(bool, canSave);
        auto controller = makeController();
        QSignalSpy canSaveChanges(controller.get(), &NVLShareViewController::canSaveChanged);
        // The pop-up is never filled here, so the feed comes from this call alone, and the empty
        // identifier of the "no feed" row leaves none selected.
        controller->setSelectedFeedIdentifier(feed);
        controller->setItemTitle(title);
        controller->setItemLinkString(linkText);
        QCOMPARE(controller->itemLinkString(), link);
        QCOMPARE(controller->canSave(), canSave);
        // The signal marks a change of the answer, not each setter call. For "title only" the
        // answer is false after the feed, turns true with the title and stays true when the empty
        // link is set: one signal. Rows that end at false never left it, so they count 0.
        QCOMPARE(canSaveChanges.size(), canSave ? 1 : 0);
    }

    void clearingTheLinkKeepsTheTitle()
    {
        auto controller = makeController();
        // The first argument is the program's name, as in a real command line; the parser's
        // options start after it.
        controller->getTitleAndURL(
            *ShareInput::fromArguments({"sharlet", "--title", "T", "--url", "https://a.example/"}).input);
        QCOMPARE(controller->itemLinkString(), QStringLiteral("https://a.example/"));
        controller->setItemLinkString(QString());
        QVERIFY(!controller->itemLink().isValid());
        QCOMPARE(controller->itemTitle(), QStringLiteral("T"));
        // An empty title from the host leaves the one there.
        controller->getTitleAndURL(ShareInput{});
        QCOMPARE(controller->itemTitle(), QStringLiteral("T"));
    }

    void importDictionary_data()
    {
        // The values stand in the order importDictionary() takes them: item identifier, title,
        // link, description, feed identifier. The keys are expected in alphabetical order, since
        // QVariantMap sorts them.
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("all") << QStringList{"ID", "T", "L", "D", "F"}
                             << QStringList{"descriptionText", "feedIdentifier", "itemIdentifier", "link", "title"};
        // An empty value leaves its key out instead of storing an empty string; the next row shows
        // the same for the link.
        QTest::newRow("no description") << QStringList{"ID", "T", "L", "", "F"}
                                        << QStringList{"feedIdentifier", "itemIdentifier", "link", "title"};
        QTest::newRow("title only") << QStringList{"ID", "T", "", "", "F"}
                                    << QStringList{"feedIdentifier", "itemIdentifier", "title"};
    }

    void importDictionary()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, keys);
        const QVariantMap import =
            NVLShareViewController::importDictionary(values[0], values[1], values[2], values[3], values[4]);
        QCOMPARE(import.keys(), keys);
    }

    // ---- what the share brings

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");

        QTest::newRow("title and url") << QStringList{"--title", "A page", "--url", "https://example.com/a"} << true
                                       << "A page"
                                       << "https://example.com/a";
        QTest::newRow("nothing") << QStringList{} << true << QString() << QString();
        // The query is split before its values are decoded. The %26 in the title becomes "&"
        // without starting a new parameter, and the shared address keeps its own "?q=1".
        QTest::newRow("scheme link")
            << QStringList{"nivolo-share:?title=T%26U&url=https%3A%2F%2Fexample.com%2F%3Fq%3D1"} << true << "T&U"
            << "https://example.com/?q=1";
        QTest::newRow("scheme link, plain url")
            << QStringList{"nivolo-share:?url=https://example.com/b&title=B"} << true << "B"
            << "https://example.com/b";
        // A refused address is dropped, not treated as an error: the input is still accepted and
        // keeps its title, just without a link.
        QTest::newRow("script url refused")
            << QStringList{"--title", "T", "--url", "javascript:alert(1)"} << true << "T" << QString();
        QTest::newRow("vbscript in link refused")
            << QStringList{"nivolo-share:?title=T&url=vbscript:msgbox"} << true << "T" << QString();
        // The scheme is recognised whatever its case. With the address dropped nothing is left,
        // and an input without title and link is still accepted, as in the "nothing" row.
        QTest::newRow("data url refused") << QStringList{"--url", "DATA:text/html,x"} << true << QString() << QString();
        QTest::newRow("web address from the launcher")
            << QStringList{"https://example.com/opened?a=1"} << true << QString() << "https://example.com/opened?a=1";
        QTest::newRow("uri list") << QStringList{m_files.filePath(QStringLiteral("links.uri"))} << true << QString()
                                  << "https://example.com/listed";
        QTest::newRow("uri list as a file URL")
            << QStringList{QUrl::fromLocalFile(m_files.filePath(QStringLiteral("links.uri"))).toString()} << true
            << QString() << "https://example.com/listed";
        QTest::newRow("uri list of a script")
            << QStringList{m_files.filePath(QStringLiteral("script.uri"))} << true << QString() << QString();
        // Unlike a list whose address is refused, a list that can't be read makes the whole
        // command line fail.
        QTest::newRow("no such list") << QStringList{m_files.filePath(QStringLiteral("missing.uri"))} << false
                                      << QString() << QString();
        QTest::newRow("missing value") << QStringList{"--title"} << false << QString() << QString();
        QTest::newRow("unknown argument") << QStringList{"--delete-everything"} << false << QString() << QString();
        // The scheme has to match as a whole; beginning with "nivolo-share" is not enough.
        QTest::newRow("other scheme") << QStringList{"nivolo-sharex:?title=T"} << false << QString() << QString();
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        QFETCH(QString, title);
        QFETCH(QString, link);
        const ParsedShareInput parsed = ShareInput::fromArguments(QStringList{"sharlet"} + arguments);
        QCOMPARE(parsed.input.has_value(), accepted);
        // Exactly one of input and error is set: an accepted line has no error text, and a
        // rejected one must give a reason.
        QCOMPARE(parsed.error.isEmpty(), accepted);
        if (parsed.input) {
            QCOMPARE(parsed.input->title, title);
            // hasLink has to agree with the link itself, so a dropped address must leave both the
            // flag false and the URL empty.
            QCOMPARE(parsed.input->hasLink, !link.isEmpty());
            QCOMPARE(parsed.input->link.toString(QUrl::FullyEncoded), link);
        }
    }

    void drops()
    {
        QMimeData moz;
        const QString text = QStringLiteral("https://example.com/dropped\nDropped page");
        // This format is UTF-16 text with the address on the first line and the page title on the
        // second. Each code unit takes two bytes, hence the size times 2.
        moz.setData(QStringLiteral("text/x-moz-url"),
                    QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
        auto fromMoz = ShareInput::fromMimeData(moz);
        QVERIFY(fromMoz);
        QCOMPARE(fromMoz->title, QStringLiteral("Dropped page"));
        QCOMPARE(fromMoz->link, QUrl(QStringLiteral("https://example.com/dropped")));

        QMimeData uris;
        uris.setUrls({QUrl(QStringLiteral("https://example.com/listed")), QUrl(QStringLiteral("https://b.example/"))});
        auto fromList = ShareInput::fromMimeData(uris);
        QVERIFY(fromList);
        QVERIFY(fromList->title.isEmpty());
        // As with a list file, the first address wins; a plain list has no title to offer.
        QCOMPARE(fromList->link, QUrl(QStringLiteral("https://example.com/listed")));

        QMimeData script;
        script.setUrls({QUrl(QStringLiteral("javascript:alert(1)"))});
        // A drop with nothing usable gives no input at all, while the command line accepts a
        // refused address and merely leaves out the link.
        QVERIFY(!ShareInput::fromMimeData(script));
        QMimeData plain;
        plain.setText(QStringLiteral("words"));
        QVERIFY(!ShareInput::fromMimeData(plain));
    }

    // ---- sending

    // Which of the import file and the record could be saved, and what the share then does.
    void delivery_data()
    {
        QTest::addColumn<bool>("inbox");
        QTest::addColumn<bool>("useCloud");
        QTest::addColumn<bool>("cloudWorks");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<QStringList>("logged");

        // The rows follow one rule: the share completes if the file was saved, or if the cloud is
        // in use and the record was saved. A single failure is logged but doesn't stop the share;
        // only when neither way worked does sendFailed come.
        QTest::newRow("file only") << true << false << false << true << QStringList{};
        QTest::newRow("file and record") << true << true << true << true << QStringList{};
        QTest::newRow("file, record fails")
            << true << true << false << true << QStringList{"Couldn't save cloud record"};
        QTest::newRow("record only") << false << true << true << true << QStringList{"Couldn't save import"};
        QTest::newRow("neither, no cloud") << false << false << false << false << QStringList{"Couldn't save import"};
        QTest::newRow("neither") << false << true << false << false
                                 << QStringList{"Couldn't save import", "Couldn't save cloud record"};
    }

    void delivery()
    {
        QFETCH(bool, inbox);
        QFETCH(bool, useCloud);
        QFETCH(bool, cloudWorks);
        QFETCH(bool, completes);
        QFETCH(QStringList, logged);
        writeInfo(libraryInfo({{QStringLiteral("Links"), QStringLiteral("F1")}}, useCloud));
        // Without the folder the import file can't be written, as the controller doesn't make the
        // folder itself. That is how the "record only" and "neither" rows get their failing file.
        if (inbox) {
            QVERIFY(QDir().mkpath(importFolder()));
        }
        // Made even for rows that don't use the cloud, so that the count at the end can show that
        // no record got there.
        std::unique_ptr<CloudDatabase> cloud = cloudWithLibraryZone();
        QVERIFY(cloud);
        NVLShareViewController::DatabaseOpener opener;
        if (!cloudWorks) {
            // Fails at opening, before any record could be saved. In the other rows the opener
            // stays empty and the controller opens the database whose settings were just stored.
            opener = []() -> Result<std::unique_ptr<CloudDatabase>> {
                return Unexpected(Error(QStringLiteral("Test"), 1, QStringLiteral("no network")));
            };
        }
        auto controller = makeController(opener);
        controller->updateFeedPopUp();
        controller->setItemTitle(QStringLiteral("A page"));
        // The spies have to be in place before send(): without a cloud save, completed is emitted
        // before send() returns.
        QSignalSpy completed(controller.get(), &NVLShareViewController::completed);
        QSignalSpy failed(controller.get(), &NVLShareViewController::sendFailed);
        QSignalSpy saving(controller.get(), &NVLShareViewController::savingToCloudChanged);
        for (const QString& line : logged) {
            // The expected text is only the beginning of the message, so it is matched as a
            // pattern; escaping keeps its characters literal.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(line)));
        }
        controller->send();
        // Waits for either outcome, so a wrong one shows in the counts below at once instead of as
        // a timeout.
        QVERIFY(QTest::qWaitFor([&] { return !completed.isEmpty() || !failed.isEmpty(); }, 10000));
        QCOMPARE(completed.size(), completes ? 1 : 0);
        QCOMPARE(failed.size(), completes ? 0 : 1);
        if (completes) {
            QCOMPARE(completed.constFirst().constFirst().toInt(), NVLShareViewController::SentStatus);
        }
        QVERIFY(!controller->savingToCloud());
        // Two changes if the cloud is used, on and off again, also when the save fails; none at
        // all if it isn't.
        QCOMPARE(saving.size(), useCloud ? 2 : 0);
        QCOMPARE(importFiles(importFolder()).size(), inbox ? 1 : 0);
        // Reads the zone from its beginning, so each record a share has saved there is counted.
        auto zone = cloud->fetchZoneChanges(RecordZoneID{interchange::ImportRecord::ZoneName}, {}, 100);
        QVERIFY(zone);
        QCOMPARE(zone->changedRecords.size(), useCloud && cloudWorks ? 1 : 0);
    }

    void aCloudThatNeverAnswersIsLeftBehind()
    {
        writeInfo(libraryInfo({{QStringLiteral("Links"), QStringLiteral("F1")}}, true));
        QVERIFY(QDir().mkpath(importFolder()));
        auto controller = makeController(
            []() -> Result<std::unique_ptr<CloudDatabase>> {
                // The opener blocks for 1500 ms, far beyond the 200 ms allowed below. It has to
                // run away from the main thread, or the time limit could not take effect while it
                // sleeps.
                QThread::msleep(1500);
                return Unexpected(Error(QStringLiteral("Test"), 1, QStringLiteral("late")));
            },
            std::chrono::milliseconds(200));
        controller->updateFeedPopUp();
        controller->setItemTitle(QStringLiteral("A page"));
        QSignalSpy completed(controller.get(), &NVLShareViewController::completed);
        // "in time" tells the controller's own timeout from the opener's error, whose text is
        // "late".
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Couldn't save cloud record: .*in time")));
        QElapsedTimer timer;
        timer.start();
        controller->send();
        QVERIFY(QTest::qWaitFor([&] { return !completed.isEmpty(); }, 5000));
        // The opener can't return before 1500 ms, so finishing under 1400 ms proves that the share
        // didn't wait for it. It still completes because the import file was saved.
        QVERIFY(timer.elapsed() < 1400);
        // The save may still be running behind the controller's back; this flag is how the
        // controller reports that it gave up waiting.
        QVERIFY(controller->hasAbandonedCloudSave());
    }

    // Python's plistlib writes the information and reads what Sharlet wrote.
    void importFileAsPythonReadsIt()
    {
        QVERIFY(QDir().mkpath(exchange() + QStringLiteral("/Sharlet")));
        QVERIFY(QDir().mkpath(importFolder()));
        // The script prints a word at the end because runPython() returns an empty array on
        // failure; without output a good run would look like a bad one.
        QVERIFY(!runPython(QStringLiteral("import plistlib,sys\n"
                                          "plistlib.dump({'Info': {'UseCloud': False}, 'Feeds': ["
                                          "{'Name': 'Links', 'Identifier': 'F1'}, {'Name': 'Notes', 'Identifier': "
                                          "'F2'}]}, open(sys.argv[1], 'wb'))\n"
                                          "print('written')"),
                           {exchange() + QStringLiteral("/Sharlet/LibraryInfo.plist")})
                     .isEmpty());
        auto controller = makeController();
        controller->updateFeedPopUp();
        QCOMPARE(controller->feedModel()->rowCount(), 2);
        // Row 1 is Notes, so the import below must carry F2 and not the F1 selected by default.
        controller->chooseFeedAtRow(1);
        controller->setItemTitle(QStringLiteral("Ünïcode page"));
        controller->setItemLinkString(QStringLiteral("https://example.com/a"));
        controller->setItemDescription(QStringLiteral("Worth reading."));
        QSignalSpy completed(controller.get(), &NVLShareViewController::completed);
        controller->send();
        // No wait is needed: with UseCloud false the file is the only delivery, and it is written
        // before send() returns.
        QCOMPARE(completed.size(), 1);
        const QStringList files = importFiles(importFolder());
        QCOMPARE(files.size(), 1);
        const QString path = importFolder() + u'/' + files.constFirst();
        // Read and write for this user only (the user, group and other bits of 0600).
        QCOMPARE(QFile::permissions(path) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        // The assertion checks for the binary plist header. If it fails, Python exits with an
        // error, the output is empty and the comparison of the keys below fails.
        const QByteArray json = runPython(QStringLiteral("import plistlib,sys,json\n"
                                                         "data = open(sys.argv[1], 'rb').read()\n"
                                                         "assert data.startswith(b'bplist00')\n"
                                                         "print(json.dumps(plistlib.loads(data)))"),
                                          {path});
        const QJsonObject import = QJsonDocument::fromJson(json).object();
        QCOMPARE(import.keys(), (QStringList{"descriptionText", "feedIdentifier", "itemIdentifier", "link", "title"}));
        QCOMPARE(import.value("feedIdentifier").toString(), QStringLiteral("F2"));
        QCOMPARE(import.value("title").toString(), QStringLiteral("Ünïcode page"));
        QCOMPARE(import.value("link").toString(), QStringLiteral("https://example.com/a"));
        const QString itemIdentifier = import.value("itemIdentifier").toString();
        // The base name is the file name without ".nvlimport". It is an identifier of its own,
        // different from that of the item inside.
        const QString fileName = QFileInfo(path).completeBaseName();
        const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(uuid.match(itemIdentifier).hasMatch());
        QVERIFY(uuid.match(fileName).hasMatch());
        QVERIFY(fileName != itemIdentifier);
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(importFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void recordCarriesTheImport()
    {
        writeInfo(libraryInfo({{QStringLiteral("Links"), QStringLiteral("F1")}}, true));
        QVERIFY(QDir().mkpath(importFolder()));
        std::unique_ptr<CloudDatabase> cloud = cloudWithLibraryZone();
        QVERIFY(cloud);
        auto controller = makeController();
        controller->updateFeedPopUp();
        // Only a link is set, so both the file and the record must do without a title key.
        controller->setItemLinkString(QStringLiteral("https://example.com/only-a-link"));
        QSignalSpy completed(controller.get(), &NVLShareViewController::completed);
        controller->send();
        QVERIFY(QTest::qWaitFor([&] { return !completed.isEmpty(); }, 10000));
        // The item identifier is made during the send, so the test learns it from the import file
        // and uses it to find the record.
        auto file = PropertyListSerialization::propertyListWithContentsOfFile(controller->lastImportFilePath());
        QVERIFY(file);
        const QVariantMap import = file->toMap();
        const QString itemIdentifier = import.value(QStringLiteral("itemIdentifier")).toString();
        // The record's name is derived from the item identifier, so the share's record can be
        // fetched directly, without searching the zone.
        const RecordID id{QStringLiteral("SharletImport|") + itemIdentifier,
                          RecordZoneID{QStringLiteral("Nivolo"), CurrentUserDefaultName}};
        auto fetched = cloud->fetchRecords({id});
        QVERIFY(fetched);
        // Two results are checked: the fetch as a whole above, and here the one for this record,
        // which can fail on its own.
        QVERIFY(fetched->value(id).has_value());
        const Record record = *fetched->value(id);
        QCOMPARE(record.recordType(), QStringLiteral("SharletImport"));
        // File and record must hold the same keys and values, including the item identifier that
        // lets the library see both as one item.
        QCOMPARE(QVariantMap(record.fields()), import);
        QVERIFY(!record.contains(QStringLiteral("title")));
    }

    // The import inbox of a library that is open turns one send into one item; with the library
    // in the cloud, the share's record arriving as well adds nothing.
    void oneSendBecomesOneItem()
    {
        // The library's defaults are kept in a file apart from Sharlet's, as the two are separate
        // programs that share only the container.
        UserDefaults libraryDefaults(m_directory->filePath(QStringLiteral("nivolo.ini")));
        // Registered before the first feed is inserted, so that the feed preferences have their
        // default values by then.
        UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
        NVLLibraryManager::Configuration configuration;
        configuration.userDefaults = &libraryDefaults;
        configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
        configuration.versionNumber = QStringLiteral("5.0.0");
        configuration.buildNumber = QStringLiteral("500");
        NVLLibraryManager manager(configuration);
        // The test keeps its own reference, because it later waits on this manager and hands it a
        // cloud record.
        auto imports = std::make_shared<NVLLibraryImportManager>(manager);
        NVLLibraryManager::Services services;
        services.backupManager = std::make_shared<NVLLibraryBackupManager>(manager);
        services.importManager = imports;
        services.versionUpdateManager = std::make_shared<NVLLibraryVersionUpdateManager>(manager);
        // The services must be set before the library is loaded; they are created with a reference
        // to the manager, which therefore has to outlive their use.
        manager.setServices(services);
        // Empty until the handler has run, which separates "no answer yet" from a load that
        // failed.
        std::optional<Result<NVLLibrary*>> loaded;
        manager.loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { loaded = result; });
        QVERIFY(QTest::qWaitFor([&] { return loaded.has_value(); }, 10000));
        QVERIFY(loaded->has_value());

        ManagedObjectContext* context = manager.mainContext();
        QList<NVLFeed*> feeds;
        for (const QString& name : {QStringLiteral("Links"), QStringLiteral("Notes")}) {
            auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
            (void)feed->setValue(QStringLiteral("name"), name);
            NVLFeedItem* item = feed->addNewItemAsDraft(false);
            (void)item->setValue(QStringLiteral("title"), name + QStringLiteral(" item"));
            feeds.append(feed);
        }
        QVERIFY(manager.saveLibrary().has_value());
        // This test writes no information file itself. The two feeds in the pop-up below come from
        // the one the library's import manager writes, so that work must be finished before the
        // controller reads.
        imports->waitUntilIdle();
        const auto itemsOf = [](NVLFeed* feed) {
            return feed->value(QStringLiteral("items")).value<QList<ManagedObject*>>();
        };

        auto controller = makeController();
        controller->updateFeedPopUp();
        QCOMPARE(controller->feedModel()->rowCount(), 2);
        // The row is looked up by identifier, so the test doesn't depend on the order in which the
        // library lists its feeds.
        const int notesRow =
            controller->feedModel()->rowOfIdentifier(feeds[1]->value(QStringLiteral("identifier")).toString());
        controller->chooseFeedAtRow(notesRow);
        controller->setItemTitle(QStringLiteral("Shared page"));
        controller->setItemLinkString(QStringLiteral("https://example.com/shared"));
        QSignalSpy completed(controller.get(), &NVLShareViewController::completed);
        controller->send();
        QCOMPARE(completed.size(), 1);
        // The feed began with one item, so the share makes it two.
        const auto arrived = [&] { return itemsOf(feeds[1]).size() == 2; };
        QVERIFY(QTest::qWaitFor(arrived, 10000));
        imports->waitUntilIdle();
        // An import file is removed once it has been taken; one left behind could be imported
        // again.
        QVERIFY(QTest::qWaitFor([&] { return importFiles(importFolder()).isEmpty(); }, 5000));
        ManagedObject* first = itemsOf(feeds[1]).constFirst();
        QCOMPARE(first->value(QStringLiteral("title")).toString(), QStringLiteral("Shared page"));
        // The other feed still has just the item it was made with.
        QCOMPARE(itemsOf(feeds[0]).size(), 1);

        // With the library in the cloud, a share goes both ways; the record, fetched back through
        // the layer and taken as the download takes it, makes no second item.
        std::unique_ptr<CloudDatabase> cloud = cloudWithLibraryZone();
        QVERIFY(cloud);
        const QString infoPath = NVLLibraryImportManager::libraryInfoFileURL().toLocalFile();
        auto info = PropertyListSerialization::propertyListWithContentsOfFile(infoPath);
        QVERIFY(info);
        QVariantMap inCloud = info->toMap();
        // Replaces only the Info part and keeps the library's own feed list, so notesRow still
        // points at the same feed.
        inCloud.insert(QStringLiteral("Info"), QVariantMap{{QStringLiteral("UseCloud"), true}});
        QVERIFY(PropertyListSerialization::writePropertyList(inCloud, infoPath, PropertyListFormat::Binary));
        // A new controller is needed: the first one has already read the information and keeps it,
        // so it would not notice the change to UseCloud.
        auto cloudShare = makeController();
        cloudShare->updateFeedPopUp();
        QVERIFY(cloudShare->shouldSaveToCloud());
        cloudShare->chooseFeedAtRow(notesRow);
        cloudShare->setItemTitle(QStringLiteral("Shared twice"));
        QSignalSpy cloudCompleted(cloudShare.get(), &NVLShareViewController::completed);
        cloudShare->send();
        QVERIFY(QTest::qWaitFor([&] { return !cloudCompleted.isEmpty(); }, 10000));
        // The third item comes by way of the import file, before the test hands over the record.
        QVERIFY(QTest::qWaitFor([&] { return itemsOf(feeds[1]).size() == 3; }, 10000));
        imports->waitUntilIdle();
        auto changes = cloud->fetchZoneChanges(RecordZoneID{interchange::ImportRecord::ZoneName}, {}, 100);
        QVERIFY(changes);
        // One record for two shares: the first was sent while the library was not in the cloud.
        QCOMPARE(changes->changedRecords.size(), 1);
        const cloud::imports::ImportOutcome taken =
            cloud::imports::takeSharletImports(changes->changedRecords, [&](const QVariantMap& values) {
                return imports->processSharletCloudImport(values);
            });
        // The record counts as taken although its item is already there, so a duplicate is settled
        // and not reported as a failure.
        QCOMPARE(taken.taken.size(), 1);
        // Gives work that was queued for the event loop the chance to run, so a late second item
        // would show in the count below.
        QCoreApplication::processEvents();
        QCOMPARE(itemsOf(feeds[1]).size(), 3);
        QCOMPARE(itemsOf(feeds[1]).constFirst()->value(QStringLiteral("title")).toString(),
                 QStringLiteral("Shared twice"));

        // The import manager is told first, so it stops before the library it adds items to is
        // closed.
        imports->libraryWillClose();
        std::optional<Result<void>> closed;
        manager.saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { closed = result; });
        // Closing finishes through the event loop, and its handler writes to a local variable, so
        // the test must not return before the answer has come.
        QVERIFY(QTest::qWaitFor([&] { return closed.has_value(); }, 10000));
    }
};

// Runs under a QCoreApplication: the tests get the event loop they wait on but need no display.
QTEST_GUILESS_MAIN(SharletTest)
#include "tst_sharlet.moc"
