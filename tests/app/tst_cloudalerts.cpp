// The cloud coordinator's questions answered through the application's alerts, against the SQLite
// cloud file two libraries share (as the coordinator's own tests do): "Use Cloud Sync?" stores the
// first library; a second library with feeds of its own gets "Merge or Replace?", and Replace puts
// a copy of its library folder in the desktop's Trash (read back with trash-cli's trash-list)
// before its feeds give way to the cloud's; a copy that cannot reach the Trash removes nothing;
// Merge keeps both; errors while the library is in the cloud reach their handlers as answered.

#include "../cloud/CloudInstance.h"
#include "ProcessLocks.h"
#include "ScriptedUserInteraction.h"

#include "app/alerts/NVLCloudAlertsDelegate.h"
#include "cloud/NVLCloudOperation.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/system/FreedesktopTrash.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace nvl;
using namespace nvl::cloud;

namespace {

// A Trash that refuses everything, as one on a full or read-only disk does.
class RefusingTrash final : public Trash {
public:
    Result<QString> moveToTrash(const QString& path) override { return Unexpected(moveError(path)); }
    bool isInTrash(const QUrl&) const override { return false; }
};

// The desktop's Trash after a first refusal, as one that was full until the user emptied it.
class OnceRefusingTrash final : public Trash {
public:
    int attempts = 0;
    Result<QString> moveToTrash(const QString& path) override
    {
        return ++attempts == 1 ? Result<QString>(Unexpected(moveError(path))) : m_trash.moveToTrash(path);
    }
    bool isInTrash(const QUrl& url) const override { return m_trash.isInTrash(url); }

private:
    FreedesktopTrash m_trash;
};

QStringList feedNames(CloudInstance& instance)
{
    instance.manager().updatePersistentStoreHistory();
    QStringList names;
    for (const QString& line : instance.tree().filter(QRegularExpression(QStringLiteral("^Feed ")))) {
        names.append(line.section(u' ', 2, 2));
    }
    names.sort();
    return names;
}

QStringList alertNames(const ScriptedUserInteraction& interaction)
{
    QStringList names;
    for (const auto& alert : interaction.alertsShown) {
        names.append(alert.name);
    }
    return names;
}

} // namespace

class TestCloudAlerts final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    ManualClock m_clock{QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};
    int m_count = 0;

    CloudInstance::Opener opener() const
    {
        const QString path = m_directory.filePath(QStringLiteral("cloud-%1.sqlite").arg(m_count));
        return [path](const QString& clientID) -> std::unique_ptr<CloudDatabase> {
            auto opened = SqliteCloudBackend::open({path, QStringLiteral("alice"), clientID, RequestLimits{}});
            return opened ? std::move(*opened) : nullptr;
        };
    }

    struct Machine {
        std::unique_ptr<CloudInstance> instance;
        std::unique_ptr<NVLCloudAlertsDelegate> alerts;
        ScriptedUserInteraction interaction;
        QString libraryFolder;
        int activityShown = 0;
        int quits = 0;
    };

    // A library with one feed of its own whose coordinator answers through the alerts; the
    // first-run question is asked once the feed is there (as after switching Cloud Sync on).
    std::unique_ptr<Machine> machine(const QString& name, const QString& feed, Trash* trash)
    {
        auto made = std::make_unique<Machine>();
        made->instance = std::make_unique<CloudInstance>(name, m_clock, opener());
        CloudInstance& instance = *made->instance;
        instance.defaults().setValue(NVLCloudDatabaseManager::DidCheckForCloudDatabaseKey, true);
        instance.within([&] { made->libraryFolder = NVLLibraryManager::libraryFolderURL().toLocalFile(); });
        NVLCloudAlertsDelegate::Services services;
        services.interaction = &made->interaction;
        services.libraryManager = &instance.manager();
        services.cloud = &instance.cloud();
        services.trash = trash;
        services.defaults = &instance.defaults();
        services.libraryFolder = made->libraryFolder;
        Machine* raw = made.get();
        services.showActivity = [raw] { ++raw->activityShown; };
        services.quit = [raw] { ++raw->quits; };
        made->alerts = std::make_unique<NVLCloudAlertsDelegate>(std::move(services));
        instance.cloud().setDelegate(made->alerts.get());
        if (!instance.load()) {
            return nullptr;
        }
        instance.addFeed(feed, {feed + QStringLiteral(" item")});
        instance.defaults().setValue(NVLCloudDatabaseManager::DidCheckForCloudDatabaseKey, false);
        return made;
    }

    void ask(Machine& machine, const QList<CloudInstance*>& all)
    {
        machine.instance->cloud().checkWhetherToUseCloudDatabase();
        CloudInstance::pump(m_clock, all);
    }

    static bool synced(CloudInstance& instance)
    {
        NVLLibrary* library = instance.library();
        return library->storeInCloudDatabase() && library->firstCloudStoreCompleted() &&
               library->firstCloudFetchCompleted();
    }

    // The first library, in the cloud after "Use Cloud Sync?" with the check box on.
    std::unique_ptr<Machine> firstInCloud()
    {
        auto a = machine(QStringLiteral("A"), QStringLiteral("Harbour"), nullptr);
        if (!a) {
            return nullptr;
        }
        a->interaction.alertAnswers.insert(QStringLiteral("useCloudSyncAlert"), {0, true});
        ask(*a, {a->instance.get()});
        return a;
    }

    // A second library on the cloud file, with its own feed "Local", answering Use Cloud Sync, then
    // "Merge or Replace?" with `mergeButton` (and a failed copy's question with `copyFailedButton`).
    std::unique_ptr<Machine> secondLibrary(Machine& first, Trash* trash, int mergeButton, int copyFailedButton = 1)
    {
        auto b = machine(QStringLiteral("B"), QStringLiteral("Local"), trash);
        if (!b) {
            return nullptr;
        }
        b->interaction.alertAnswers.insert(QStringLiteral("useCloudSyncAlert"), {0, false});
        b->interaction.alertAnswers.insert(QStringLiteral("mergeOrReplaceAlert"), {mergeButton, false});
        b->interaction.alertAnswers.insert(QStringLiteral("replaceCopyFailedAlert"), {copyFailedButton, false});
        ask(*b, {first.instance.get(), b->instance.get()});
        return b;
    }

    static QString copyBeside(const Machine& machine)
    {
        return QFileInfo(machine.libraryFolder).dir().filePath(QStringLiteral("Nivolo Files"));
    }

    static QString trashList()
    {
        QProcess process;
        process.start(QStringLiteral("trash-list"), QStringList{});
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            qWarning() << "trash-list failed" << process.readAllStandardError();
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        // run-isolated-test.sh gives the test a data folder of its own, and with it the Trash.
        QVERIFY(qEnvironmentVariableIsSet("XDG_DATA_HOME"));
        QVERIFY(QFileInfo(qEnvironmentVariable("XDG_DATA_HOME")).absoluteFilePath().startsWith(QDir::tempPath()));
    }
    void init() { ++m_count; }

    // Use Cloud Sync stores the library, with the check box's choice in the setting and the feeds.
    void useCloudSyncStoresTheLibrary()
    {
        auto a = firstInCloud();
        QVERIFY(a);
        QCOMPARE(alertNames(a->interaction), QStringList{QStringLiteral("useCloudSyncAlert")});
        QVERIFY(!a->interaction.alertsShown.at(0).checkBoxTitle.isEmpty());
        QVERIFY(synced(*a->instance));
        QVERIFY(a->instance->defaults().boolForKey(QStringLiteral("NVLFeedEnableStoreEnclosuresInCloudByDefault")));
        auto* feed = dynamic_cast<NVLFeed*>(a->instance->object(
            NVLFeed::entityName(), a->instance->tree().filter(QStringLiteral("Feed ")).value(0).section(u' ', 1, 1)));
        QVERIFY(feed);
        QVERIFY(feed->settings()->storeUnpublishedEnclosures());
        QCOMPARE(a->activityShown, 1);
        // The cloud file holds it: a library opening the same file with nothing of its own gets
        // it without a question.
        auto empty = std::make_unique<CloudInstance>(QStringLiteral("E"), m_clock, opener());
        ScriptedUserInteraction quiet;
        NVLCloudAlertsDelegate::Services services;
        services.interaction = &quiet;
        services.libraryManager = &empty->manager();
        services.cloud = &empty->cloud();
        services.defaults = &empty->defaults();
        NVLCloudAlertsDelegate alerts(std::move(services));
        empty->cloud().setDelegate(&alerts);
        QVERIFY(empty->load());
        CloudInstance::pump(m_clock, {a->instance.get(), empty.get()});
        QVERIFY(quiet.alertsShown.isEmpty());
        QVERIFY(synced(*empty));
        QCOMPARE(feedNames(*empty), QStringList{QStringLiteral("Harbour")});
    }

    // Cancel leaves the library out of the cloud.
    void cancelKeepsTheLibraryLocal()
    {
        auto a = machine(QStringLiteral("A"), QStringLiteral("Harbour"), nullptr);
        QVERIFY(a);
        ask(*a, {a->instance.get()});
        QCOMPARE(alertNames(a->interaction), QStringList{QStringLiteral("useCloudSyncAlert")});
        QVERIFY(!a->instance->library()->storeInCloudDatabase());
    }

    // Replace: the copy of the library folder is in the Trash, the local feeds are gone and the
    // cloud's are here.
    void replacePutsACopyInTheTrash()
    {
        auto a = firstInCloud();
        QVERIFY(a);
        FreedesktopTrash trash;
        auto b = secondLibrary(*a, &trash, 0);
        QVERIFY(b);
        QCOMPARE(alertNames(b->interaction),
                 (QStringList{QStringLiteral("useCloudSyncAlert"), QStringLiteral("mergeOrReplaceAlert")}));
        QVERIFY(b->interaction.alertsShown.at(0).checkBoxTitle.isEmpty());
        QVERIFY(synced(*b->instance));
        QCOMPARE(feedNames(*b->instance), QStringList{QStringLiteral("Harbour")});
        QVERIFY(b->activityShown >= 1);
        const QString listed = trashList();
        QVERIFY2(listed.contains(copyBeside(*b)), qPrintable(listed));
        QVERIFY(!QFileInfo::exists(copyBeside(*b)));
        QVERIFY(QFileInfo(b->libraryFolder).isDir());
        // The open library keeps its store's lock through the copy, and the copy in the Trash is
        // the library as it was: one file that holds the feed that went.
        QString store;
        b->instance->within([&] { store = NVLLibraryManager::libraryDatabaseFileURL().toLocalFile(); });
        QVERIFY(processHoldsPosixLock(QCoreApplication::applicationPid(), store));
        const QDir trashed(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"));
        const QStringList copies = trashed.entryList({QStringLiteral("Nivolo Files*")}, QDir::Dirs, QDir::Time);
        QVERIFY(!copies.isEmpty());
        const QString copied = trashed.filePath(copies.first()) + u'/' + QDir(b->libraryFolder).relativeFilePath(store);
        QVERIFY(!QFileInfo::exists(copied + QStringLiteral("-wal")));
        QVERIFY(outsideSqlite3(copied, QStringLiteral(".dump")).contains(QStringLiteral("'Local'")));
    }

    // A copy that cannot reach the Trash removes nothing: the user is told and asked again, and
    // Cancel keeps the feeds and the library out of the cloud.
    void replaceWithoutTheCopyKeepsTheFeeds()
    {
        auto a = firstInCloud();
        QVERIFY(a);
        RefusingTrash trash;
        auto b = secondLibrary(*a, &trash, 0);
        QVERIFY(b);
        QCOMPARE(alertNames(b->interaction),
                 (QStringList{QStringLiteral("useCloudSyncAlert"), QStringLiteral("mergeOrReplaceAlert"),
                              QStringLiteral("replaceCopyFailedAlert")}));
        QVERIFY(!b->instance->library()->storeInCloudDatabase());
        QCOMPARE(feedNames(*b->instance), QStringList{QStringLiteral("Local")});
        QVERIFY(!QFileInfo::exists(copyBeside(*b)));
    }

    // Try Again after a failed copy makes the copy anew; once it is in the Trash the feeds go.
    void replaceTriesTheCopyAgain()
    {
        auto a = firstInCloud();
        QVERIFY(a);
        OnceRefusingTrash trash;
        auto b = secondLibrary(*a, &trash, 0, 0);
        QVERIFY(b);
        QCOMPARE(trash.attempts, 2);
        QCOMPARE(alertNames(b->interaction).count(QStringLiteral("replaceCopyFailedAlert")), 1);
        QVERIFY(synced(*b->instance));
        QCOMPARE(feedNames(*b->instance), QStringList{QStringLiteral("Harbour")});
        QVERIFY(trashList().contains(copyBeside(*b)));
    }

    // Merge keeps the local feed beside the cloud's.
    void mergeKeepsBoth()
    {
        auto a = firstInCloud();
        QVERIFY(a);
        auto b = secondLibrary(*a, nullptr, 1);
        QVERIFY(b);
        QVERIFY(synced(*b->instance));
        QCOMPARE(feedNames(*b->instance), (QStringList{QStringLiteral("Harbour"), QStringLiteral("Local")}));
    }

    // The coordinator's question about the cloud library does not hold its call: "Merge or
    // Replace?" is still open when the check returns, the coordinator has settled nothing yet, and
    // the answer given later reaches it. A question dismissed (the library closing while it is
    // shown) answers as Cancel: the library stays local, the check is settled, and the alert's own
    // answer after that changes nothing.
    void laterAnswersReachTheCoordinator_data()
    {
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("answered later") << false;
        QTest::newRow("dismissed") << true;
    }
    void laterAnswersReachTheCoordinator()
    {
        QFETCH(bool, dismissed);
        auto a = firstInCloud();
        QVERIFY(a);
        auto b = machine(QStringLiteral("B"), QStringLiteral("Local"), nullptr);
        QVERIFY(b);
        b->interaction.alertAnswers.insert(QStringLiteral("useCloudSyncAlert"), {0, false});
        b->interaction.holdAlerts.insert(QStringLiteral("mergeOrReplaceAlert"));
        const QList<CloudInstance*> both{a->instance.get(), b->instance.get()};
        ask(*b, both);
        QCOMPARE(alertNames(b->interaction),
                 (QStringList{QStringLiteral("useCloudSyncAlert"), QStringLiteral("mergeOrReplaceAlert")}));
        QCOMPARE(b->interaction.heldAlerts.size(), 1);
        QVERIFY(!b->instance->library()->storeInCloudDatabase());
        QVERIFY(!b->instance->defaults().boolForKey(NVLCloudDatabaseManager::DidCheckForCloudDatabaseKey));
        const UserInteraction::AlertCompletion merge = b->interaction.heldAlerts.takeFirst().second;
        if (dismissed) {
            QVERIFY(b->alerts->dismissQuestions());
            QVERIFY(!b->alerts->dismissQuestions());
        }
        merge({1, false});
        CloudInstance::pump(m_clock, both);
        QVERIFY(b->instance->defaults().boolForKey(NVLCloudDatabaseManager::DidCheckForCloudDatabaseKey));
        if (dismissed) {
            QVERIFY(!b->instance->library()->storeInCloudDatabase());
            QCOMPARE(feedNames(*b->instance), QStringList{QStringLiteral("Local")});
        } else {
            QVERIFY(synced(*b->instance));
            QCOMPARE(feedNames(*b->instance), (QStringList{QStringLiteral("Harbour"), QStringLiteral("Local")}));
        }
    }

    // A failed first upload's Turn Off takes the library out of the cloud; "Turn on" after a
    // removal elsewhere puts it back.
    void firstUploadFailureAndRemoval()
    {
        auto a = firstInCloud();
        QVERIFY(a);
        NVLCloudDatabaseManager& cloud = a->instance->cloud();
        a->interaction.alertAnswers.insert(QStringLiteral("initialSaveFailedAlert"), {1, false});
        a->alerts->cloudDatabaseManagerInitialSaveDidFail(
            &cloud, Error(QStringLiteral("CKErrorDomain"), 15, QStringLiteral("The server is not responding.")));
        CloudInstance::pump(m_clock, {a->instance.get()});
        QVERIFY(!a->instance->library()->storeInCloudDatabase());
        a->interaction.alertAnswers.insert(QStringLiteral("cloudLibraryRemovedAlert"), {0, false});
        a->alerts->cloudDatabaseManagerDatabaseRemovedRemotely(&cloud);
        QTRY_VERIFY(a->instance->library()->storeInCloudDatabase());
        CloudInstance::pump(m_clock, {a->instance.get()});
        QVERIFY(synced(*a->instance));
    }

    // Errors: each answer reaches the coordinator as its button says; a cancelled operation
    // shows nothing and its handler hears no.
    void errorAnswers()
    {
        auto a = firstInCloud();
        QVERIFY(a);
        NVLCloudAlertsDelegate& alerts = *a->alerts;
        NVLCloudDatabaseManager& cloud = a->instance->cloud();
        const Error lost(QStringLiteral("CKErrorDomain"), 4, QStringLiteral("The network connection was lost."));
        QList<bool> answers;
        const auto record = [&answers](bool retry) { answers.append(retry); };
        a->interaction.alertsShown.clear();
        alerts.cloudDatabaseManagerDidEncounterErrorWithRetry(
            &cloud, Error(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError, QString()), record);
        QVERIFY(a->interaction.alertsShown.isEmpty());
        a->interaction.alertAnswers.insert(QStringLiteral("cloudErrorWithRetryAlert"), {0, false});
        alerts.cloudDatabaseManagerDidEncounterErrorWithRetry(&cloud, lost, record);
        a->interaction.alertAnswers.insert(QStringLiteral("cloudErrorWithRetryAlert"), {1, false});
        alerts.cloudDatabaseManagerDidEncounterErrorWithRetry(&cloud, lost, record);
        QTRY_COMPARE(answers, (QList<bool>{false, true, false}));
        a->interaction.alertAnswers.insert(QStringLiteral("cloudAccountAlert"), {2, false});
        alerts.cloudDatabaseManagerInvalidCloudAccountStatus(&cloud, AccountStatus::NoAccount, std::nullopt, record);
        QTRY_COMPARE(a->quits, 1);
        QCOMPARE(answers.size(), 3);
        a->interaction.alertAnswers.insert(QStringLiteral("cloudAccountAlert"), {1, false});
        alerts.cloudDatabaseManagerInvalidCloudAccountStatus(&cloud, AccountStatus::Restricted, std::nullopt, record);
        QTRY_COMPARE(answers.size(), 4);
        QCOMPARE(answers.last(), false);
        // Turn Off after a retryable error: out of the cloud on this computer only.
        a->interaction.alertAnswers.insert(QStringLiteral("cloudErrorWithRetryAlert"), {2, false});
        alerts.cloudDatabaseManagerDidEncounterErrorWithRetry(&cloud, lost, record);
        CloudInstance::pump(m_clock, {a->instance.get()});
        QCOMPARE(answers.size(), 4);
        QVERIFY(!a->instance->library()->storeInCloudDatabase());
        // Not in the cloud: nothing shown, the handler hears no.
        const qsizetype shown = a->interaction.alertsShown.size();
        alerts.cloudDatabaseManagerDidEncounterErrorWithRetry(&cloud, lost, record);
        alerts.cloudDatabaseManagerDidEncounterError(&cloud, lost);
        QCOMPARE(a->interaction.alertsShown.size(), shown);
        QCOMPARE(answers.last(), false);
    }
};

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TestCloudAlerts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cloudalerts.moc"
