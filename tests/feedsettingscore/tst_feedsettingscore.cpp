// What the feed-settings panes and sheets decide, as tables without a display.
#include "feedsettingscore/ErrorKeyPaths.h"
#include "feedsettingscore/PasswordNote.h"
#include "feedsettingscore/PublishSetupCheck.h"
#include "feedsettingscore/S3EndpointCleaning.h"
#include "feedsettingscore/ServerViewRules.h"
#include "platform/keychain/KeychainError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

// Lets QTest carry the struct through the `facts` column of passwordNote_data and back out with
// QFETCH.
Q_DECLARE_METATYPE(nvl::feedsettings::PasswordFacts)

using namespace nvl::feedsettings;

// The password tests have their bodies in the class; the others are declared as slots here and
// defined further down. QTest pairs a test with its table by name, so a slot and its `_data` slot
// must be renamed together.
class TestFeedSettingsCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What a password form says beside the field: the keyring's refusal once there is a password to
    // lose, the missing password automatic publishing needs, nothing otherwise.
    void passwordNote_data()
    {
        using nvl::feedsettings::PasswordFacts;
        // Two different failures: this keyring exists but refuses, while the next error means
        // there is none to reach. The first gives an error note, the second a plain one.
        const nvl::Error locked = nvl::KeychainError::make(nvl::KeychainError::InteractionNotAllowed,
                                                           QStringLiteral("The keyring is locked."));
        const nvl::Error gone =
            nvl::KeychainError::make(nvl::KeychainError::NotAvailable, QStringLiteral("No Secret Service."));
        const QString unreachable =
            QStringLiteral("The keyring cannot be reached: a password typed here is kept until Nivolo quits");
        // Builds the facts from positional arguments to keep the rows short. The order matters,
        // since the four booleans can be swapped without the compiler noticing: keep, typing,
        // held, unreachable at show.
        const auto facts = [](bool keep, bool typing, bool held, bool unreachableAtShow,
                              std::optional<nvl::Error> error, const QString& required) {
            PasswordFacts made;
            made.keep = keep;
            made.typing = typing;
            made.held = held;
            made.keyringUnreachable = unreachableAtShow;
            made.keyringError = std::move(error);
            made.requiredMessage = required;
            return made;
        };
        const QString required = QStringLiteral("Password is required.");
        QTest::addColumn<PasswordFacts>("facts");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::newRow("kept") << facts(true, false, true, false, std::nullopt, QString()) << QString() << false;
        // The note puts the keyring's own message into its text and counts as an error, because a
        // held password was meant to be kept and was not.
        QTest::newRow("locked keyring refused it")
            << facts(true, false, true, false, locked, QString())
            << QStringLiteral("Not kept in the keyring: The keyring is locked. It is kept until Nivolo quits.") << true;
        // An unavailable keyring gives advice, not an error. This row learns of it from the error
        // of a save.
        QTest::newRow("no keyring, typed") << facts(true, false, true, false, gone, QString()) << unreachable << false;
        // The same note without any error: the keyring was already unreachable when the form was
        // shown, and typing is enough to bring the note up before a password is held.
        QTest::newRow("no keyring, still typing")
            << facts(true, true, false, true, std::nullopt, QString()) << unreachable << false;
        // Differs from the row above by `typing` alone. With nothing typed or held there is
        // nothing to lose, so the note stays away.
        QTest::newRow("no keyring, nothing typed")
            << facts(true, false, false, true, std::nullopt, QString()) << QString() << false;
        QTest::newRow("a refusal with nothing to lose")
            << facts(true, false, false, false, locked, QString()) << QString() << false;
        // With `keep` off the keyring is not involved, so its failure is not mentioned.
        QTest::newRow("not to be kept") << facts(false, false, true, false, gone, QString()) << QString() << false;
        // Nothing is typed or held, so the unreachable keyring stays unmentioned, as in the rows
        // above, and the missing password is reported as an error.
        QTest::newRow("required, none held") << facts(true, false, false, true, gone, required) << required << true;
        // The required message waits while a password is being typed, although none is held yet.
        QTest::newRow("required, typing")
            << facts(false, true, false, false, std::nullopt, required) << QString() << false;
        QTest::newRow("required, held") << facts(false, false, true, false, std::nullopt, required) << QString()
                                        << false;
    }

    void passwordNote()
    {
        QFETCH(nvl::feedsettings::PasswordFacts, facts);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        // Named in full because the test method of the same name hides the function inside the
        // class.
        const nvl::feedsettings::PasswordNote note = nvl::feedsettings::passwordNote(facts);
        QCOMPARE(note.text, text);
        QCOMPARE(note.isError, isError);
    }

    // A prompt's Save stays up once to show what the keyring did not keep, then goes on.
    void noteBeforeClosing()
    {
        const nvl::Error locked = nvl::KeychainError::make(nvl::KeychainError::InteractionNotAllowed,
                                                           QStringLiteral("The keyring is locked."));
        const QString refused =
            QStringLiteral("Not kept in the keyring: The keyring is locked. It is kept until Nivolo quits.");
        // The third argument is the note already on show. With none there, the refusal is returned
        // and the prompt stays open.
        QCOMPARE(nvl::feedsettings::noteBeforeClosing(true, locked, QString()).text, refused);
        QVERIFY(nvl::feedsettings::noteBeforeClosing(true, locked, QString()).isError);
        // Once that same text is on show the result is empty, so a second Save goes through and
        // does not hold the prompt open for good.
        QCOMPARE(nvl::feedsettings::noteBeforeClosing(true, locked, refused).text, QString());
        QCOMPARE(nvl::feedsettings::noteBeforeClosing(true, std::nullopt, QString()).text, QString());
        // A password that is not meant to be kept has nothing to report, even with a locked
        // keyring.
        QCOMPARE(nvl::feedsettings::noteBeforeClosing(false, locked, QString()).text, QString());
    }

    void s3EndpointCleaning_data();
    void s3EndpointCleaning();
    void detailsAndOptionsByProtocol();
    void passwordEntry();
    void siteFolderCheck_data();
    void siteFolderCheck();
    void typedPaths();
    void firstErrorBySortedKeys();

private:
    // Belongs to the test object, so all rows of siteFolderCheck share one folder; it is removed
    // when the object is destroyed.
    QTemporaryDir m_folder;
};

void TestFeedSettingsCore::s3EndpointCleaning_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("https"); // -1 untouched, 0 off, 1 on
    // The scheme is recognised in any letter case, cut off and turned into the HTTPS switch; the
    // host is put in lower case.
    QTest::newRow("https prefix in upper case, mixed host") << "HTTPS://Minio.Example.ORG"
                                                            << "minio.example.org" << 1;
    QTest::newRow("http prefix turns https off") << "http://localhost:9000"
                                                 << "localhost:9000" << 0;
    // The public endpoint typed without a scheme becomes an empty endpoint, whatever its letter
    // case, and the HTTPS switch is left as it was.
    QTest::newRow("public endpoint clears") << "S3.AmazonAWS.com"
                                            << "" << -1;
    // With a scheme the same host is kept, so the clearing applies to the bare name alone.
    QTest::newRow("public endpoint with scheme keeps host") << "https://s3.amazonaws.com"
                                                            << "s3.amazonaws.com" << 1;
    // Without a scheme nothing is rewritten: capitals and port stay as typed, unlike the host in
    // the first row.
    QTest::newRow("bare host kept as typed") << "Storage.Example.net:8080"
                                             << "Storage.Example.net:8080" << -1;
    QTest::newRow("empty") << ""
                           << "" << -1;
}

void TestFeedSettingsCore::s3EndpointCleaning()
{
    QFETCH(QString, typed);
    QFETCH(QString, endpoint);
    QFETCH(int, https);
    const CleanedS3Endpoint cleaned = cleanS3Endpoint(typed);
    QCOMPARE(cleaned.endpoint, endpoint);
    // Folds the optional into the table's three numbers: no value gives -1, false gives 0 and true
    // gives 1.
    QCOMPARE(cleaned.useHTTPS.has_value() ? int(*cleaned.useHTTPS) : -1, https);
}

void TestFeedSettingsCore::detailsAndOptionsByProtocol()
{
    using Kind = ServerDetailsKind;
    using Sheet = ServerOptionsSheet;
    // Protocol 1 shares the FTP details with 0 and 2 but has an options sheet of its own. Numbers
    // outside the known range, 6, 42 and -1 here, must give Unknown and no sheet.
    const struct {
        qint64 protocol;
        Kind kind;
        Sheet sheet;
    } table[] = {
        {0, Kind::FTP, Sheet::FTP},         {1, Kind::FTP, Sheet::SFTP},          {2, Kind::FTP, Sheet::FTP},
        {3, Kind::FileExport, Sheet::None}, {4, Kind::AmazonS3, Sheet::AmazonS3}, {5, Kind::WebDAV, Sheet::None},
        {6, Kind::Unknown, Sheet::None},    {42, Kind::Unknown, Sheet::None},     {-1, Kind::Unknown, Sheet::None},
    };
    for (const auto& row : table) {
        QCOMPARE(detailsKindForProtocol(row.protocol), row.kind);
        QCOMPARE(optionsSheetForProtocol(row.protocol), row.sheet);
    }
}

void TestFeedSettingsCore::passwordEntry()
{
    // Only SFTP with keys alone takes no password.
    for (qint64 protocol = 0; protocol <= 6; ++protocol) {
        QVERIFY(canEnterPassword(protocol, false));
        // The second argument says that keys alone are used. It matters for protocol 1, the one
        // with the SFTP sheet in the table above; the other protocols ignore it.
        QCOMPARE(canEnterPassword(protocol, true), protocol != 1);
    }
}

void TestFeedSettingsCore::siteFolderCheck_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inside");
    QTest::newRow("the site folder itself") << "site" << true;
    QTest::newRow("a folder inside") << "site/episodes" << true;
    QTest::newRow("deep inside") << "site/episodes/2026" << true;
    QTest::newRow("a sibling sharing the prefix") << "site2" << false;
    QTest::newRow("the parent") << "." << false;
    // Starts with the site folder's path but resolves to site2, so the dot-dot must be worked out
    // before comparing.
    QTest::newRow("dot-dot out and back in elsewhere") << "site/../site2" << false;
    QTest::newRow("dot-dot that stays") << "site/episodes/.." << true;
    QTest::newRow("a link inside pointing out") << "site/outward" << false;
    // The reverse of the row above: the path lies outside, but the link resolves to site/episodes,
    // and the resolved place decides.
    QTest::newRow("a link outside pointing in") << "inward" << true;
    // Would lie inside by its name, but a folder that is not there does not count as inside.
    QTest::newRow("a folder that does not exist") << "site/missing" << false;
}

void TestFeedSettingsCore::siteFolderCheck()
{
    QFETCH(QString, folder);
    QFETCH(bool, inside);
    QVERIFY(m_folder.isValid());
    const QString root = m_folder.path();
    // Repeated for every row in the shared folder. mkpath succeeds when the folders exist already,
    // while QFile::link fails once the links are there, so the results are not checked.
    QDir(root).mkpath(QStringLiteral("site/episodes/2026"));
    QDir(root).mkpath(QStringLiteral("site2"));
    QFile::link(root + QStringLiteral("/site2"), root + QStringLiteral("/site/outward"));
    QFile::link(root + QStringLiteral("/site/episodes"), root + QStringLiteral("/inward"));
    QCOMPARE(isInsideSiteFolder(root + QStringLiteral("/site"), root + QLatin1Char('/') + folder), inside);
    // The same with the site folder named through a trailing slash.
    QCOMPARE(isInsideSiteFolder(root + QStringLiteral("/site/"), root + QLatin1Char('/') + folder), inside);
}

void TestFeedSettingsCore::typedPaths()
{
    // Folder paths and file names differ on the slash: "podcast/episodes" and "/srv/www" will do
    // as folders but not as file names. The ".." rows are refused for both, whereas "a..b" passes
    // because its dots are part of a longer name. Empty text is accepted by both.
    const struct {
        const char* typed;
        bool folderRefused;
        bool fileNameRefused;
    } table[] = {
        {"podcast", false, false},  {"podcast/episodes", false, true},
        {"../outside", true, true}, {"a/../../b", true, true},
        {"..", true, true},         {"/srv/www", false, true},
        {"feed.xml", false, false}, {"a..b", false, false},
        {"", false, false},
    };
    for (const auto& row : table) {
        const QString typed = QString::fromUtf8(row.typed);
        // These rows are a plain loop, not QTest data, so the typed text is passed as the message
        // to show which one failed.
        QVERIFY2(refusalOfTypedServerPath(typed).has_value() == row.folderRefused, row.typed);
        QVERIFY2(refusalOfTypedFileName(typed).has_value() == row.fileNameRefused, row.typed);
    }
}

void TestFeedSettingsCore::firstErrorBySortedKeys()
{
    // Flat: the first key in string order.
    QCOMPARE(firstErrorMessage({{QStringLiteral("userName"), QStringLiteral("No user.")},
                                {QStringLiteral("path"), QStringLiteral("No path.")}}),
             QStringLiteral("No path."));
    // Nested: the settings object's first key, then its own first key.
    const QVariantMap nested{
        {QStringLiteral("webAddress"), QStringLiteral("No web address.")},
        {QStringLiteral("ftpSettings"), QVariantMap{{QStringLiteral("port"), QStringLiteral("Bad port.")},
                                                    {QStringLiteral("address"), QStringLiteral("No address.")}}},
    };
    // "ftpSettings" sorts before "webAddress", so the search goes into the nested map; there
    // "address" sorts before "port", which gives "No address."
    QCOMPARE(firstErrorMessage(nested), QStringLiteral("No address."));
    // The same first message, placed where the format has %1.
    QCOMPARE(reportFirstError(nested, QStringLiteral("Feed Settings: %1")),
             QStringLiteral("Feed Settings: No address."));
    // No errors give an empty text.
    QCOMPARE(firstErrorMessage({}), QString());
    // "privateKeyFile" sorts before "publicKeyFile".
    QCOMPARE(firstErrorMessage({{QStringLiteral("publicKeyFile"), QStringLiteral("public")},
                                {QStringLiteral("privateKeyFile"), QStringLiteral("private")}}),
             QStringLiteral("private"));
    // The dot separates the levels: first the map under "ftpSettings", then "port" within it. A
    // key missing at the last level gives an empty text, as the next check shows.
    QCOMPARE(errorMessageInDictionary(nested, QStringLiteral("ftpSettings.port")), QStringLiteral("Bad port."));
    QCOMPARE(errorMessageInDictionary(nested, QStringLiteral("ftpSettings.missing")), QString());
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestFeedSettingsCore)
#include "tst_feedsettingscore.moc"
