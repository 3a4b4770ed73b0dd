/*
 * Checks the decisions behind publishing, mostly as tables of input and expected result: progress
 * fractions, the script menu, which addresses may be opened, the sheet's height, the secrets
 * prompts and the activity window's rows. Most tests call rule functions that need no library. The
 * adapter test instead builds a store, a feed and two jobs, and the script test lays out a real
 * folder of files and links. Prompts and job reports arrive through the event loop, so those tests
 * wait for a result before they compare it.
 */
#include "../model/LibraryTestFixture.h"

#include "appcore/ActivityAdapters.h"
#include "appcore/ActivityBookkeeping.h"
#include "appcore/PublishCommandRules.h"
#include "feedsettingscore/PublishSheetRules.h"
#include "feedsettingscore/PublishingOptionsRules.h"
#include "library/LibraryAccess.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/foundation/OperationQueue.h"
#include "retrieval/NVLFetchFeedAssetsOperation.h"
#include "weblog/NVLWeblogOperation.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using PublishSheetRules::ServerSecrets;

namespace {

// The library of one store as the weblog jobs reach it.
class StoreAccess final : public LibraryAccess {
public:
    // The store is shared and kept alive by this object, while the main context is only borrowed
    // and must outlive it.
    StoreAccess(std::shared_ptr<nvl::PersistentStore> store, nvl::ManagedObjectContext* main)
        : m_store(std::move(store)), m_main(main)
    {
    }
    nvl::ManagedObjectContext* mainContext() const override { return m_main; }
    NVLLibrary* library() const override { return nullptr; }
    // Each call makes a new private-queue context on the same store, owned by the caller. It sees
    // what was saved to the store, not unsaved changes in the main context.
    std::unique_ptr<nvl::ManagedObjectContext> newBackgroundContext() const override
    {
        auto context =
            std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStore(m_store);
        return context;
    }
    // Reports success without writing; the test saves through its own context.
    nvl::Result<void> saveLibrary() override { return {}; }

private:
    std::shared_ptr<nvl::PersistentStore> m_store;
    nvl::ManagedObjectContext* m_main;
};

// A weblog job that is never started, its progress set by the test.
class SteppedWeblogOperation final : public NVLWeblogOperation {
public:
    SteppedWeblogOperation(NVLWeblog* weblog, Environment environment)
        : NVLWeblogOperation(weblog, std::move(environment), QStringLiteral("Fetching categories for “Harbour”"), -1)
    {
    }
    // Makes the two progress setters callable from the test, so one call stands for one report of
    // a running job.
    void step(qint64 completed, qint64 total, const QString& text)
    {
        setProgress(completed, total);
        setAdditionalDescription(text);
    }

protected:
    // Left empty so that no request is sent even if the job were started.
    void startRequests() override {}
};

} // namespace

// What the Publish, Subscribe and Submit commands and the publish sheet decide before anything is
// shown or sent.
class TestPublishRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row's fraction from units: none while the total is unknown or zero, clamped to 0…1.
    void unitFraction_data()
    {
        // The row shows -1 when there is no fraction to give, which keeps "unknown" apart from a
        // true 0 at the start: 0 of 4 gives 0.0, but 0 of 0 gives -1.0.
        QTest::addColumn<qint64>("completed");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("fraction");
        QTest::newRow("unknown total") << qint64(3) << qint64(-1) << -1.0;
        QTest::newRow("nothing to do") << qint64(0) << qint64(0) << -1.0;
        QTest::newRow("start") << qint64(0) << qint64(4) << 0.0;
        QTest::newRow("half") << qint64(2) << qint64(4) << 0.5;
        QTest::newRow("done") << qint64(4) << qint64(4) << 1.0;
        // 9 of 4 would be 2.25 and -2 of 4 would be -0.5; the clamp brings them to 1.0 and 0.0.
        QTest::newRow("more than the total") << qint64(9) << qint64(4) << 1.0;
        QTest::newRow("negative count") << qint64(-2) << qint64(4) << 0.0;
    }

    void unitFraction()
    {
        QFETCH(qint64, completed);
        QFETCH(qint64, total);
        QFETCH(double, fraction);
        QCOMPARE(ActivityProgress::unitFraction(completed, total), fraction);
    }

    // The weblog and feed-picture rows read their job: title, fraction and description as the job
    // reports them, a report reaches the row queued, cancel reaches the job, and the end is seen.
    void jobAdapters()
    {
        LibraryTestFixture fixture;
        QVERIFY(fixture.setUp());
        auto store = fixture.newStore();
        QVERIFY(store);
        auto context = LibraryTestFixture::newMainContext(*store);
        auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(QStringLiteral("Harbour"));
        // Saved before the jobs are made, because a background context made by StoreAccess reads
        // from the store.
        QVERIFY(context->save());

        StoreAccess access(*store, context.get());
        NVLWeblogOperation::Environment environment;
        environment.libraryManager = &access;
        // The job is shared between the test and its row, so the test can go on stepping it and
        // checking it after handing it over.
        auto weblogJob = std::make_shared<SteppedWeblogOperation>(feed->publishingSettings()->weblog(), environment);
        WeblogActivityProgress weblog(weblogJob);
        // The spy is connected before the first step, so no report can be missed.
        QSignalSpy weblogChanged(&weblog, &ActivityProgress::changed);
        QCOMPARE(weblog.title(), QStringLiteral("Fetching categories for “Harbour”"));
        QCOMPARE(weblog.fraction(), -1.0);
        QCOMPARE(weblog.description(), QStringLiteral("Preparing…"));
        weblogJob->step(1, 4, QStringLiteral("Deleting post 2 of 4"));
        // The event loop has not run since step(), so a count of 0 proves that the signal is not
        // emitted directly from within the job's report.
        QCOMPARE(weblogChanged.count(), 0); // queued
        QTRY_VERIFY(weblogChanged.count() >= 1);
        // 1 of 4 units. The row reads the new values from the job once the queued report has
        // arrived.
        QCOMPARE(weblog.fraction(), 0.25);
        QCOMPARE(weblog.description(), QStringLiteral("Deleting post 2 of 4"));
        QVERIFY(!weblog.isFinished());
        // Cancelling goes from the row to the job, and the flag is visible at once although the
        // job never started.
        weblog.cancel();
        QVERIFY(weblogJob->isCancelled());

        // A feed with no pictures to fetch runs to its end at once.
        auto assetsJob = NVLFetchFeedAssetsOperation::fetchFeedAssetsOperationForFeed(feed, context.get());
        FeedAssetsActivityProgress assets(assetsJob);
        QSignalSpy assetsChanged(&assets, &ActivityProgress::changed);
        // Title and description are compared with the job's own progress instead of fixed texts,
        // so the wording may change without touching this test.
        QCOMPARE(assets.title(), assetsJob->progress().localizedDescription);
        QCOMPARE(assets.description(), assetsJob->progress().localizedAdditionalDescription);
        // Checked before the job is queued; afterwards it could finish at any moment.
        QVERIFY(!assets.isFinished());
        nvl::OperationQueue queue;
        queue.addOperation(assetsJob);
        QTRY_VERIFY(assets.isFinished());
        QTRY_VERIFY(assetsChanged.count() >= 1);
        const NVLProgress progress = assetsJob->progress();
        // The expected fraction is worked out from the job's final counts by the same rule, so the
        // check holds whether or not the job had any units to count.
        QCOMPARE(assets.fraction(),
                 ActivityProgress::unitFraction(progress.completedUnitCount, progress.totalUnitCount));
    }

    // The script menu lists what the runner would run, over a folder that holds every kind of file
    // that must stay out; names are titled without their last extension.
    void postPublishScripts()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString folder = root.filePath(QStringLiteral("Scripts"));
        // mkpath creates the missing parents too, so this one call makes both the Scripts folder
        // and the folder inside it.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder.d")));
        // Writes a small file and sets its permissions exactly, so the executable bit comes from
        // the argument and not from the umask. False means that opening, writing or setting
        // permissions failed.
        const auto write = [](const QString& path, bool executable) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n") < 0) {
                return false;
            }
            file.close();
            const QFile::Permissions read = QFile::ReadOwner | QFile::WriteOwner;
            return file.setPermissions(executable ? read | QFile::ExeOwner : read);
        };
        QVERIFY(write(folder + QStringLiteral("/Notify.sh"), true));
        QVERIFY(write(folder + QStringLiteral("/backup.tar.gz"), true));
        QVERIFY(write(folder + QStringLiteral("/Tëst café.py"), true));
        QVERIFY(write(folder + QStringLiteral("/noext"), true));
        // Differs from the listed files in lacking the executable bit.
        QVERIFY(write(folder + QStringLiteral("/readme.txt"), false));
        // Executable, so only the leading dot can keep it out.
        QVERIFY(write(folder + QStringLiteral("/.hidden.sh"), true));
        QVERIFY(write(root.filePath(QStringLiteral("outside.sh")), true));
        // Gives the folder the same executable bit as the scripts, so it has to be left out for
        // being a folder.
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/folder.d"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The one link that is listed: its target lies inside the folder.
        QVERIFY(QFile::link(folder + QStringLiteral("/Notify.sh"), folder + QStringLiteral("/inside-link")));
        // A relative target is resolved from the link's own folder, so this reaches outside.sh one
        // level up. That file is executable, which leaves its place outside the folder as the
        // reason to refuse it.
        QVERIFY(QFile::link(QStringLiteral("../outside.sh"), folder + QStringLiteral("/relative-out")));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside.sh")), folder + QStringLiteral("/absolute-out")));
        QVERIFY(QFile::link(QStringLiteral("/bin/sh"), folder + QStringLiteral("/system-shell")));
        // Points at a file that was never created.
        QVERIFY(QFile::link(folder + QStringLiteral("/gone.sh"), folder + QStringLiteral("/broken")));

        const QList<PublishingOptionsRules::Script> scripts =
            PublishingOptionsRules::scriptsInFolder(QUrl::fromLocalFile(folder));
        QStringList listed;
        // Name and title are joined so that one comparison covers both. The title loses the last
        // extension only, "backup.tar.gz" becoming "backup.tar", and a link is titled by its own
        // name, not its target's.
        for (const PublishingOptionsRules::Script& script : scripts) {
            listed.append(script.fileName + QStringLiteral(" = ") + script.title);
        }
        // The menu's order is the locale's; what is listed is the point here.
        listed.sort();
        QCOMPARE(listed, (QStringList{QStringLiteral("Notify.sh = Notify"), QStringLiteral("Tëst café.py = Tëst café"),
                                      QStringLiteral("backup.tar.gz = backup.tar"),
                                      QStringLiteral("inside-link = inside-link"), QStringLiteral("noext = noext")}));
        // The same through a link to the folder; none for a missing folder or a remote address.
        QVERIFY(QFile::link(folder, root.filePath(QStringLiteral("linked"))));
        // The folder itself may be reached through a link: containment then has to be judged
        // against the real folder, or each script would count as lying outside.
        QCOMPARE(PublishingOptionsRules::scriptsInFolder(QUrl::fromLocalFile(root.filePath(QStringLiteral("linked"))))
                     .size(),
                 scripts.size());
        QVERIFY(PublishingOptionsRules::scriptsInFolder(QUrl::fromLocalFile(root.filePath(QStringLiteral("none"))))
                    .isEmpty());
        QVERIFY(PublishingOptionsRules::scriptsInFolder(QUrl(QStringLiteral("https://example.com/s/"))).isEmpty());
    }

    // A stored name selects its script only when the listing holds exactly that name; anything
    // else, hostile names among them, is unset.
    void scriptSelection_data()
    {
        // The index is the position in the list built in the test body, backup.tar.gz at 0 and
        // Notify.sh at 1, with -1 for no selection.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qsizetype>("index");
        QTest::addColumn<bool>("unset");
        // An empty name selects nothing, but there is also nothing stored to clear, so unset stays
        // false. That sets it apart from the other rows with index -1.
        QTest::newRow("none") << QString() << qsizetype(-1) << false;
        QTest::newRow("listed") << QStringLiteral("Notify.sh") << qsizetype(1) << false;
        QTest::newRow("first") << QStringLiteral("backup.tar.gz") << qsizetype(0) << false;
        QTest::newRow("title, not the name") << QStringLiteral("Notify") << qsizetype(-1) << true;
        QTest::newRow("other case") << QStringLiteral("notify.sh") << qsizetype(-1) << true;
        QTest::newRow("gone") << QStringLiteral("Gone.sh") << qsizetype(-1) << true;
        QTest::newRow("slash") << QStringLiteral("/") << qsizetype(-1) << true;
        QTest::newRow("dot dot") << QStringLiteral("..") << qsizetype(-1) << true;
        // Resolved as a path this would lead back to the listed script, yet it is refused: the
        // stored name is compared as text and not followed.
        QTest::newRow("climbs out") << QStringLiteral("../Scripts/Notify.sh") << qsizetype(-1) << true;
        QTest::newRow("absolute") << QStringLiteral("/bin/sh") << qsizetype(-1) << true;
    }

    void scriptSelection()
    {
        QFETCH(QString, stored);
        QFETCH(qsizetype, index);
        QFETCH(bool, unset);
        const QList<PublishingOptionsRules::Script> scripts{
            {QStringLiteral("backup.tar.gz"), QStringLiteral("backup.tar")},
            {QStringLiteral("Notify.sh"), QStringLiteral("Notify")}};
        const PublishingOptionsRules::Selection selection =
            PublishingOptionsRules::selectionForStoredName(scripts, stored);
        // Both results matter: the index drives the selection, and the flag tells the caller to
        // clear a stored name that no longer matches.
        QCOMPARE(selection.index, index);
        QCOMPARE(selection.unsetStoredName, unset);
    }

    void firstPublishPromptOnlyForANewPodcast()
    {
        // Of the three combinations checked, only true with false offers the prompt; changing
        // either argument alone takes it away.
        QVERIFY(PublishCommandRules::offersFirstPublishPrompt(true, false));
        QVERIFY(!PublishCommandRules::offersFirstPublishPrompt(true, true));
        QVERIFY(!PublishCommandRules::offersFirstPublishPrompt(false, false));
    }

    void subscribeAndSubmitOpenOnlyWebAddresses_data()
    {
        // An empty "subscribe" means the address is refused, and the test body expects submitting
        // to refuse the same ones.
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("podcast");
        QTest::addColumn<QString>("subscribe");
        QTest::newRow("feed") << "https://example.org/feed.xml" << false << "https://example.org/feed.xml";
        // For a podcast only the scheme is replaced; host, path and query stay as they were.
        QTest::newRow("podcast") << "http://example.org/pod.xml?a=1&b=2" << true
                                 << "podcast://example.org/pod.xml?a=1&b=2";
        QTest::newRow("file") << "file:///etc/passwd" << true << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << false << "";
        QTest::newRow("ftp") << "ftp://example.org/feed.xml" << false << "";
        // The scheme is allowed here, so the missing host alone has to refuse the address.
        QTest::newRow("no host") << "http:///feed.xml" << false << "";
    }

    void subscribeAndSubmitOpenOnlyWebAddresses()
    {
        QFETCH(QString, source);
        QFETCH(bool, podcast);
        QFETCH(QString, subscribe);
        const QUrl url(source);
        QCOMPARE(PublishCommandRules::subscribeURL(url, podcast).toString(), subscribe);
        const QUrl submit = PublishCommandRules::submitURL(url);
        // Subscribing and submitting must agree: both give an address or both give none.
        QCOMPARE(submit.isEmpty(), subscribe.isEmpty());
        if (!submit.isEmpty()) {
            QCOMPARE(submit.scheme(), QStringLiteral("https"));
            QCOMPARE(submit.path(), QStringLiteral("/my-podcasts/new-feed"));
            // The whole source comes back out of the one query item, delimiters and all.
            QCOMPARE(QUrlQuery(submit).queryItemValue(QStringLiteral("submitfeed"), QUrl::FullyDecoded), source);
            // Without escaping, the "&b=2" of the podcast row would end the item early and show up
            // as a second one. A count of 1 rules that out.
            QCOMPARE(QUrlQuery(submit).queryItems().size(), 1);
        }
    }

    void sheetHeight_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("height");
        // 20 fixed plus the single row of 40 gives 60; one row has no spacing to add.
        QTest::newRow("the feed file alone") << QList<int>{40} << 2 << 60;
        QTest::newRow("five rows, four spacings") << QList<int>{40, 40, 40, 40, 40} << 2 << 20 + 200 + 8;
        // The sixth row adds 41 / 2 = 20 in whole numbers, and no fifth spacing is counted: 20 +
        // 200 + 8 + 20 = 248.
        QTest::newRow("six rows: half the sixth, rounded down")
            << QList<int>{40, 40, 40, 40, 40, 41} << 2 << 20 + 200 + 8 + 20;
        // The seventh row adds nothing: 20 + 5 * 40 + 40 / 2 = 240 with no spacing. The half row
        // is where the height stops growing.
        QTest::newRow("seven rows as six") << QList<int>{40, 40, 40, 40, 40, 40, 40} << 0 << 240;
    }

    void sheetHeight()
    {
        QFETCH(QList<int>, rows);
        QFETCH(int, spacing);
        QFETCH(int, height);
        QCOMPARE(PublishSheetRules::tableHeight(rows, spacing), height);
    }

    // Jobs name their servers; a prompt answered fills the server's password, so a later job of
    // the same server is not asked again.
    void secretsAreAskedOncePerServerAndKey_data()
    {
        QTest::addColumn<QList<ServerSecrets>>("servers"); // per job; an empty identifier: gone
        QTest::addColumn<bool>("cancelPassword");
        QTest::addColumn<bool>("cancelPassphrase");
        QTest::addColumn<int>("passwordPrompts");
        QTest::addColumn<int>("passphrasePrompts");
        QTest::addColumn<QStringList>("keys"); // sorted; "-" for none (the sheet stays up)
        // The fields are the server's identifier, whether it needs a password, whether its key
        // file needs a passphrase, and the key file's path. A password is collected under the
        // identifier, a passphrase under the path.
        const ServerSecrets ftp{QStringLiteral("ftp"), true, false, {}};
        const ServerSecrets known{QStringLiteral("known"), false, false, {}};
        const ServerSecrets sftpKey{QStringLiteral("sftp"), false, true, QStringLiteral("/home/u/.ssh/id")};
        const ServerSecrets gone{};
        QTest::newRow("two jobs on one server: one prompt")
            << QList<ServerSecrets>{ftp, ftp} << false << false << 1 << 0 << QStringList{"ftp"};
        QTest::newRow("a known password: none")
            << QList<ServerSecrets>{known} << false << false << 0 << 0 << QStringList{};
        QTest::newRow("file export: none") << QList<ServerSecrets>{{QStringLiteral("export"), false, false, {}}}
                                           << false << false << 0 << 0 << QStringList{};
        // The key file is asked for once although two jobs use it, and the result is filed under
        // the path, not under "sftp".
        QTest::newRow("one key file for two jobs")
            << QList<ServerSecrets>{sftpKey, sftpKey} << false << false << 0 << 1 << QStringList{"/home/u/.ssh/id"};
        // Refusing a passphrase does not end the collection. The second job with the same key does
        // not ask again, the ftp job still gets its password prompt, and the refused key is absent
        // from the result.
        QTest::newRow("a cancelled passphrase still ends with 1")
            << QList<ServerSecrets>{sftpKey, sftpKey, ftp} << false << true << 1 << 1 << QStringList{"ftp"};
        // The password comes first, so cancelling it ends the collection before the key of the
        // second job is reached: no passphrase prompt and no result at all.
        QTest::newRow("a cancelled password stops at once")
            << QList<ServerSecrets>{ftp, sftpKey} << true << false << 1 << 0 << QStringList{"-"};
        QTest::newRow("a gone server asks nothing")
            << QList<ServerSecrets>{gone, ftp} << false << false << 1 << 0 << QStringList{"ftp"};
    }

    void secretsAreAskedOncePerServerAndKey()
    {
        QFETCH(QList<ServerSecrets>, servers);
        QFETCH(bool, cancelPassword);
        QFETCH(bool, cancelPassphrase);
        QFETCH(int, passwordPrompts);
        QFETCH(int, passphrasePrompts);
        QFETCH(QStringList, keys);
        QSet<QString> typed; // servers whose password the prompt filled
        int askedPassword = 0;
        int askedPassphrase = 0;
        PublishSheetRules::Prompts prompts;
        // Called with a job's index and reads the state afresh each time. Once a password has been
        // typed for an identifier, needsPassword turns false, and that is what spares the second
        // job on that server a prompt.
        prompts.server = [&](int job) -> std::optional<ServerSecrets> {
            ServerSecrets server = servers.at(job);
            if (server.identifier.isEmpty()) {
                return std::nullopt;
            }
            server.needsPassword = server.needsPassword && !typed.contains(server.identifier);
            return server;
        };
        // Each prompt is answered on a later turn of the event loop, as a window's is.
        prompts.askPassword = [&](int job, PublishSheetRules::Answer answer) {
            ++askedPassword;
            // The job and the answer are copied because the prompt function has returned by the
            // time the timer fires. The rest is held by reference to the test's locals, which stay
            // alive because the test waits for the result below.
            QTimer::singleShot(0, [&, job, answer] {
                if (cancelPassword) {
                    answer(std::nullopt);
                    return;
                }
                // Recorded before the answer is given, since the answer may move the collection on
                // to the next job, which looks at this set.
                typed.insert(servers.at(job).identifier);
                answer(QStringLiteral("secret"));
            });
        };
        prompts.askPassphrase = [&](int, PublishSheetRules::Answer answer) {
            ++askedPassphrase;
            // A cancel is the empty optional; otherwise an answer is passed on. Only the keys of
            // the result are compared below, so the text of the answer plays no part.
            QTimer::singleShot(
                0, [&, answer] { answer(cancelPassphrase ? std::nullopt : std::optional<QString>(QString())); });
        };
        // The outer optional is filled when the collection ends, the inner one only when it was
        // not cancelled. Waiting on the outer one works for both outcomes.
        std::optional<std::optional<QHash<QString, QString>>> collected;
        PublishSheetRules::collectSecrets(int(servers.size()), prompts,
                                          [&](std::optional<QHash<QString, QString>> found) { collected = found; });
        QTRY_VERIFY(collected.has_value());
        const std::optional<QHash<QString, QString>>& secrets = *collected;
        QCOMPARE(askedPassword, passwordPrompts);
        QCOMPARE(askedPassphrase, passphrasePrompts);
        // "-" marks the rows that end without a result. An empty list is different: it expects a
        // result that holds no secrets.
        if (keys == QStringList{"-"}) {
            QVERIFY(!secrets);
            return;
        }
        QVERIFY(secrets);
        // A QHash has no fixed order, so the keys are sorted before they are compared.
        QStringList found = secrets->keys();
        found.sort();
        QCOMPARE(found, keys);
    }

    // The activity window's bookkeeping: rows in arrival order, an error row outliving its row until
    // dismissed, banners first, the placeholder only when nothing shows, no divider under the last
    // entry, the height clamped to the screen.
    void activityBookkeeping()
    {
        ActivityBookkeeping book;
        QVERIFY(book.showsPlaceholder());
        // Rows are told apart by address alone, so two variables with the same value still make
        // two rows.
        const int a = 0;
        const int b = 0;
        book.addRow(&a);
        book.addRow(&b);
        // Adding a row again neither duplicates it nor moves it to the end, as the order a, b
        // below shows.
        book.addRow(&a);
        QCOMPARE(book.rows(), (QList<const void*>{&a, &b}));
        QVERIFY(!book.showsPlaceholder());
        // Removing a row with a title and a message turns it into an error row, and the title is
        // put into the "Cannot publish" text.
        book.removeRow(&a, QStringLiteral("Tide Tables"), QStringLiteral("No password provided."));
        QCOMPARE(book.rows(), QList<const void*>{&b});
        QCOMPARE(book.errorRows().size(), 1);
        QCOMPARE(book.errorRows().first().title, QStringLiteral("Cannot publish “Tide Tables”"));
        QCOMPARE(book.errorRows().first().message, QStringLiteral("No password provided."));
        // A row that is gone already adds no second error.
        book.removeRow(&a, QStringLiteral("Tide Tables"), QStringLiteral("again"));
        QCOMPARE(book.errorRows().size(), 1);
        // Without a message the row just goes, leaving the earlier error as the only entry. That
        // entry is enough to keep the placeholder hidden.
        book.removeRow(&b);
        QCOMPARE(book.errorRows().size(), 1);
        QVERIFY(!book.showsPlaceholder());
        book.setBanner(ActivityBookkeeping::Banner::PublishingSuspended, true);
        // The banner and the error row are counted together, so entry 1 is the last one and has no
        // divider below it.
        QCOMPARE(book.entryCount(), 2);
        QVERIFY(book.drawsDividerBelow(0));
        QVERIFY(!book.drawsDividerBelow(1));
        // The error is dismissed by its identifier, and with the banner switched off as well
        // nothing is left, which brings the placeholder back.
        book.dismissError(book.errorRows().first().identifier);
        book.setBanner(ActivityBookkeeping::Banner::PublishingSuspended, false);
        QVERIFY(book.showsPlaceholder());
        // 5000 is cut to the limit of 780, while 300 fits and is kept. With the flag set the
        // result is 200, the second argument, although 300 would fit too.
        QCOMPARE(ActivityBookkeeping::windowHeight(5000, 200, false, 780), 780);
        QCOMPARE(ActivityBookkeeping::windowHeight(300, 200, false, 780), 300);
        QCOMPARE(ActivityBookkeeping::windowHeight(300, 200, true, 780), 200);
    }
};

// No application with a display is needed, but the timers, the queued signals and the waiting
// checks rely on the event loop that the core application provides.
QTEST_GUILESS_MAIN(TestPublishRules)
#include "tst_publishrules.moc"
