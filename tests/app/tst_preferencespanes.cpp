// What the preferences panes decide, without a window: the General pane's cloud texts by account
// status, the Publishing pane's device order and file-name styles, the cloud account form's checks
// (the typed password never in an error) and the start of Cloud Sync on a library's own feeds.
#include "../model/LibraryTestFixture.h"

#include "appcore/CloudAccountForm.h"
#include "appcore/PreferencesPanes.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "text/StringExtensions.h"

#include <QTest>

using nvl::cloud::AccountStatus;
using nvl::cloud::CloudBackendKind;

// Test data columns carry these two types as variants, which needs them known to Qt's meta-type
// system. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(AccountStatus)
Q_DECLARE_METATYPE(CloudAccountForm::Fields)

namespace {

// Set in each row of the account form's data, so that the search for it in an error's debug text
// has something to find.
const QString Secret = QStringLiteral("s3cret-Passw0rd");

// A complete server account that the form accepts. The rejected server rows each copy it and spoil
// one field, so the error code can come from that field's check alone, whatever order the checks
// run in.
CloudAccountForm::Fields serverFields()
{
    CloudAccountForm::Fields fields;
    fields.backend = CloudBackendKind::Postgres;
    // The blanks around the name are meant: the accepted row expects "db.example.com", which shows
    // that the form trims the host.
    fields.host = QStringLiteral(" db.example.com ");
    // Text, as a person types it; the settings made from it hold the number 6543.
    fields.port = QStringLiteral("6543");
    fields.databaseName = QStringLiteral("nivolo");
    fields.userName = QStringLiteral("alice");
    fields.rootCertificatePath = QStringLiteral("/etc/ssl/root.pem");
    fields.password = Secret;
    return fields;
}

} // namespace

// Calls the decisions behind the panes with plain values and compares the answers. QtTest runs
// each function that has a partner ending in _data once per row of that partner's table, and
// QFETCH reads the row's columns by name. Just the last test works on a real library, in a store
// from the shared fixture.
class TestPreferencesPanes final : public QObject {
    Q_OBJECT

    LibraryTestFixture m_fixture;

private Q_SLOTS:
    // If this fails, QtTest runs none of the tests, including those that don't touch the library.
    void initTestCase() { QVERIFY(m_fixture.setUp()); }

    // Lists are compared entry by entry, so a key that is added, renamed or moved in a pane has to
    // be changed here too.
    void resetKeys()
    {
        // The order is the panes' documented one.
        QCOMPARE(PreferencesPanes::generalResetKeys(),
                 QStringList({"NVLWindowsTabbingSetting", "NVLFeedItemPreviewUseAccentColor"}));
        QCOMPARE(PreferencesPanes::podcastsResetKeys(),
                 QStringList({"NVLFetchEnclosuresPrecisePodcastDuration", "NVLFetchEnclosuresUpdateWithRedirectedURL",
                              "NVLPodcastsUseStrictValidation", "NVLPodcastPreviewColor"}));
        QCOMPARE(PreferencesPanes::publishingResetKeys(),
                 QStringList({"NVLGeneratedFilenameStyle", "ServerDebug",
                              "NVLPublishManagerAskBeforeQuittingWhenFeedsScheduled", "NVLWeblogLoggingEnabled"}));
        // The title has a long dash with a space on either side, not a hyphen.
        QCOMPARE(PreferencesPanes::windowTitle(QStringLiteral("Podcasts")), QStringLiteral("Settings — Podcasts"));
    }

    // The table covers two questions: is there anything to tell, and may the person take the cloud
    // online again. While Cloud Sync is not suspended the answer is no text and no, whatever the
    // status. When it is suspended, the status decides both.
    void cloudErrorMessages_data()
    {
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<AccountStatus>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("canTakeOnline");
        const QString unavailable =
            QStringLiteral("Cloud Sync is currently unavailable. No changes will be sent or received.");
        // Puts the status into the longer text: "No Account" gives "Invalid Cloud Sync Account
        // Status: No Account. Check your ...".
        const auto invalid = [](const QString& status) {
            return QStringLiteral("Invalid Cloud Sync Account Status: %1. Check your Cloud Sync account in the Cloud "
                                  "Sync Account section of the General settings.")
                .arg(status);
        };
        // NoAccount is chosen on purpose: it has a message of its own when suspended, so the empty
        // text here comes from the suspended flag alone.
        QTest::newRow("running") << false << AccountStatus::NoAccount << QString() << false;
        QTest::newRow("available") << true << AccountStatus::Available << unavailable << true;
        // An undetermined status is treated like an available one: it blames no account and still
        // lets the person try to go online.
        QTest::newRow("undetermined") << true << AccountStatus::CouldNotDetermine << unavailable << true;
        QTest::newRow("no account") << true << AccountStatus::NoAccount << invalid(QStringLiteral("No Account"))
                                    << false;
        QTest::newRow("restricted") << true << AccountStatus::Restricted << invalid(QStringLiteral("Restricted"))
                                    << false;
        QTest::newRow("temporarily") << true << AccountStatus::TemporarilyUnavailable
                                     << invalid(QStringLiteral("Temporarily Unavailable")) << false;
        // A number outside the named statuses must still give a readable text, with the number in
        // brackets, and must not allow going online.
        QTest::newRow("unknown") << true << AccountStatus(9) << invalid(QStringLiteral("Unknown (9)")) << false;
    }

    void cloudErrorMessages()
    {
        QFETCH(bool, suspended);
        QFETCH(AccountStatus, status);
        QFETCH(QString, message);
        QFETCH(bool, canTakeOnline);
        const PreferencesPanes::CloudErrorState state = PreferencesPanes::cloudErrorState(suspended, status);
        // A null QString equals an empty one, so the "running" row accepts either.
        QCOMPARE(state.message, message);
        QCOMPARE(state.canTakeCloudOnline, canTakeOnline);
    }

    void cloudQuestionsNameTheService()
    {
        const auto stop = PreferencesPanes::stopUsingCloudQuestion();
        QCOMPARE(stop.message, QStringLiteral("Are you sure you want to stop using Cloud Sync?"));
        QCOMPARE(stop.accessoryTitle, QStringLiteral("Remove data from Cloud Sync"));
        QCOMPARE(stop.actionTitle, QStringLiteral("Stop Using Cloud Sync"));
        const auto start = PreferencesPanes::startUsingCloudQuestion();
        QCOMPARE(start.informativeText, QStringLiteral("Nivolo will store your feeds in Cloud Sync and make them "
                                                       "available to Nivolo on your other computers."));
        QCOMPARE(start.actionTitle, QStringLiteral("Use Cloud Sync"));
        // Two of these texts, the stop question's informative text and the start question's
        // message, are not compared word for word above; this loop is what checks them. The search
        // is case-sensitive.
        for (const QString& text : {stop.message, stop.informativeText, start.message, start.informativeText}) {
            QVERIFY2(!text.contains(QLatin1String("iCloud")), qPrintable(text));
        }
    }

    void deviceOrder()
    {
        using Entry = PreferencesPanes::DeviceEntry;
        // Out of order on purpose: "c" stands before "b", so a sort that merely kept equal names
        // in place would fail, and "Mac 10" stands before "Mac 2", as plain text order would leave
        // them.
        const QList<Entry> devices{{"d", "Mac 10", "Mac 10"}, {"c", "Mac 2", "Mac 2 (This Computer)"},
                                   {"b", "mac 2", "mac 2"},   {"a", "Studio", "Studio"},
                                   {"e", "Mac 9", "Mac 9"},   {"f", "", ""}};
        // Identifiers are collected instead of names, since "Mac 2" and "mac 2" would be hard to
        // tell apart in a failure.
        QStringList order;
        for (const Entry& entry : PreferencesPanes::sortedDevices(devices)) {
            order.append(entry.deviceIdentifier);
        }
        // Numbers by value; one name in either case by identifier.
        QCOMPARE(order, QStringList({"f", "b", "c", "e", "d", "a"}));
    }

    // Each row pairs a style's stored number with what that style makes of "My First Episode". The
    // examples differ in two ways: the separator (hyphen, underscore or none) and whether the
    // capitals are kept.
    void filenameStyles_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("example");
        QTest::newRow("0") << 0 << QStringLiteral("my-first-episode");
        QTest::newRow("1") << 1 << QStringLiteral("my_first_episode");
        QTest::newRow("2") << 2 << QStringLiteral("MyFirstEpisode");
        QTest::newRow("3") << 3 << QStringLiteral("My-First-Episode");
        QTest::newRow("4") << 4 << QStringLiteral("My_First_Episode");
        // This style leaves the sample as it is, blanks included.
        QTest::newRow("999") << 999 << QStringLiteral("My First Episode");
    }

    void filenameStyles()
    {
        QFETCH(int, style);
        QFETCH(QString, example);
        // The title shows what the file name function makes of the sample.
        QCOMPARE(StringExtensions::stringSanitizedForOnlineFileName(QStringLiteral("My First Episode"), style),
                 example);
        const QString title = PreferencesPanes::filenameStyleTitle(style);
        // The menu title has to end with the real result in brackets, for style 0
        // "(my-first-episode)". The words before it are left open, so they can be reworded without
        // touching this test.
        QVERIFY2(title.endsWith(QStringLiteral("(%1)").arg(example)), qPrintable(title));
        QList<qint64> values;
        for (const PreferencesPanes::Choice& choice : PreferencesPanes::filenameStyleChoices()) {
            values.append(choice.value.toLongLong());
        }
        // The choices must be these six in this order. A new style needs an entry here and a row
        // in the data, or its file name goes untested.
        QCOMPARE(values, QList<qint64>({0, 1, 2, 3, 4, 999}));
        // 7 is not among the offered styles; such a number gives an empty title and no made-up
        // one.
        QVERIFY(PreferencesPanes::filenameStyleTitle(7).isEmpty());
    }

    // Codes 1 to 6 each belong to one check of the form: file path, host, port, database, user
    // name and certificate path. The test compares the number, so the codes can't be renumbered on
    // one side alone.
    void accountForm_data()
    {
        QTest::addColumn<CloudAccountForm::Fields>("fields");
        QTest::addColumn<int>("errorCode"); // 0: accepted
        // The backend is left at its default, which has to be the file one: as a server account
        // without a host this row would be refused.
        CloudAccountForm::Fields file;
        file.sqlitePath = QStringLiteral("/srv/cloud/records.sqlite");
        // A file account has no use for a password. It is filled in to show that the form then
        // stores none.
        file.password = Secret;
        QTest::newRow("file") << file << 0;
        CloudAccountForm::Fields relativeFile = file;
        relativeFile.sqlitePath = QStringLiteral("records.sqlite");
        QTest::newRow("relative file") << relativeFile << 1;
        QTest::newRow("server") << serverFields() << 0;
        CloudAccountForm::Fields noHost = serverFields();
        // Blanks alone count as no host, because the text is trimmed before it is checked.
        noHost.host = QStringLiteral("  ");
        QTest::newRow("no host") << noHost << 2;
        // 0 and 65536 lie just outside the valid ports 1 to 65535; "x" and the empty text are not
        // numbers at all.
        for (const char* port : {"0", "65536", "x", ""}) {
            CloudAccountForm::Fields badPort = serverFields();
            badPort.port = QString::fromLatin1(port);
            // addRow() formats the name, so each port gets a row name of its own, such as "port
            // '65536'", and a failure tells which one it was.
            QTest::addRow("port '%s'", port) << badPort << 3;
        }
        CloudAccountForm::Fields noDatabase = serverFields();
        noDatabase.databaseName.clear();
        QTest::newRow("no database") << noDatabase << 4;
        CloudAccountForm::Fields noRole = serverFields();
        noRole.userName = QStringLiteral(" ");
        QTest::newRow("no role") << noRole << 5;
        CloudAccountForm::Fields relativeCertificate = serverFields();
        // The certificate must be given by its full path, like the database file above.
        relativeCertificate.rootCertificatePath = QStringLiteral("root.pem");
        QTest::newRow("relative certificate") << relativeCertificate << 6;
    }

    void accountForm()
    {
        QFETCH(CloudAccountForm::Fields, fields);
        QFETCH(int, errorCode);
        const auto settings = CloudAccountForm::settingsFromFields(fields);
        // A refused form has an error in place of settings, so the test must return before the
        // code below reads them.
        if (errorCode != 0) {
            QVERIFY(!settings);
            QCOMPARE(settings.error().code(), errorCode);
            QVERIFY(!settings.error().localizedDescription().isEmpty());
            // The debug text is searched because it may say more than the person is shown. This
            // covers each refused row, as they all carry the password.
            QVERIFY(!settings.error().debugDescription().contains(Secret));
            return;
        }
        QVERIFY(settings);
        QCOMPARE(settings->backend, fields.backend);
        if (fields.backend == CloudBackendKind::Postgres) {
            QCOMPARE(settings->host, QStringLiteral("db.example.com"));
            QCOMPARE(settings->port, 6543);
            // The password is handed over apart from the settings, as UTF-8 bytes; an empty
            // optional means there is nothing to store.
            QCOMPARE(CloudAccountForm::passwordToStore(fields), std::optional<QByteArray>(Secret.toUtf8()));
        } else {
            QCOMPARE(settings->sqlitePath, fields.sqlitePath);
            // A file has no password.
            QVERIFY(!CloudAccountForm::passwordToStore(fields));
        }
        // Shown again, the form's password field is empty: the stored password never comes back.
        CloudAccountForm::Fields shown = CloudAccountForm::fieldsFromSettings(*settings);
        QVERIFY(shown.password.isEmpty());
        shown.password = fields.password;
        // Settings turned into fields and back must come out equal. The host is already trimmed
        // this time, so trimming it again changes nothing.
        QVERIFY(CloudAccountForm::settingsFromFields(shown) == settings);
        // An empty password field keeps the stored one.
        shown.password.clear();
        // This matters for the server row, where the same fields gave a password to store a moment
        // ago.
        QVERIFY(!CloudAccountForm::passwordToStore(shown));
    }

    // Both values are needed: with "on" alone, a function that ignored its argument and set
    // everything to true would pass.
    void startUsingCloudMarksTheFeeds_data()
    {
        QTest::addColumn<bool>("storeEnclosures");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void startUsingCloudMarksTheFeeds()
    {
        QFETCH(bool, storeEnclosures);
        // Declared before the context that works on it, so the context is destroyed first.
        auto store = m_fixture.newStore();
        QVERIFY(store);
        auto context = LibraryTestFixture::newMainContext(*store);
        auto* library = context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
        QList<NVLFeed*> feeds;
        for (int i = 0; i < 2; ++i) {
            feeds.append(context->insertNewObject<NVLFeed>(NVLFeed::entityName()));
            // Starts at the opposite of the wanted value, so the check at the end passes only if
            // the call really changed the feed.
            feeds.last()->settings()->setStoreUnpublishedEnclosures(!storeEnclosures);
        }
        // A defaults file in the fixture's own folder, so the person's settings stay untouched.
        // Both rows use the same file name, but writing the opposite value first makes a leftover
        // from the row before harmless.
        nvl::UserDefaults defaults(m_fixture.filePath(QStringLiteral("defaults.ini")));
        defaults.setValue(PreferencesPanes::StoreEnclosuresInCloudByDefaultKey, !storeEnclosures);
        PreferencesPanes::startUsingCloud(*library, defaults, storeEnclosures);
        QCOMPARE(defaults.boolForKey(PreferencesPanes::StoreEnclosuresInCloudByDefaultKey), storeEnclosures);
        // With two feeds, a function that changed just the first one would fail. as_const keeps
        // the loop from detaching the list.
        for (const NVLFeed* feed : std::as_const(feeds)) {
            QCOMPARE(feed->settings()->storeUnpublishedEnclosures(), storeEnclosures);
        }
        // True in both rows: the argument decides about unpublished enclosures, not about whether
        // the library goes to the cloud.
        QVERIFY(library->storeInCloudDatabase());
    }
};

// Runs with a QCoreApplication and so without a display; a test that creates a widget can't be
// added here without another main macro.
QTEST_GUILESS_MAIN(TestPreferencesPanes)
#include "tst_preferencespanes.moc"
