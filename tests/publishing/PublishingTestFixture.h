#pragma once

#include "../TestFiles.h"

#include "connections/NVLPublishLog.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLServer.h"
#include "publishing/NVLPublishingManager.h"

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/FakeClockChangeMonitor.h"
#include "platform/system/FakeNetworkReachability.h"
#include "platform/system/FakeSleepMonitor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A loaded library in a temporary container, a publish log, a publishing manager on a manual clock
// that the library's objects report to, and a feed that publishes into a local site folder.
class PublishingTestFixture final {
public:
    QTemporaryDir directory;
    std::unique_ptr<nvl::ManualClock> clock;
    std::unique_ptr<nvl::NotificationCenter> center;
    // The machine's events, on the test's word.
    nvl::FakeNetworkReachability reachability;
    nvl::FakeSleepMonitor sleepMonitor;
    nvl::FakeClockChangeMonitor clockChanges;
    std::unique_ptr<NVLPublishLog> log;
    std::unique_ptr<NVLLibraryManager> libraryManager;
    std::shared_ptr<NVLPublishingManager> publishingManager;
    QString siteFolder;

    // Call from init(); check with QVERIFY(fixture.isReady()).
    void setUp(QString deviceIdentifier = {})
    {
        qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
        qputenv("XDG_DATA_HOME", directory.filePath(QStringLiteral("data")).toUtf8());
        nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
        clock = std::make_unique<nvl::ManualClock>(QDateTime::currentDateTimeUtc());
        center = std::make_unique<nvl::NotificationCenter>();
        log = std::make_unique<NVLPublishLog>();
        NVLLibraryManager::Configuration configuration;
        configuration.clock = clock.get();
        configuration.notificationCenter = center.get();
        configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
        configuration.versionNumber = QStringLiteral("5.0.0");
        configuration.buildNumber = QStringLiteral("500");
        libraryManager = std::make_unique<NVLLibraryManager>(configuration);
        makePublishingManager(std::move(deviceIdentifier));
        libraryManager->setPublishingManager(publishingManager);
        NVLLibraryManager::Services services;
        services.feedMaintenance = publishingManager;
        libraryManager->setServices(services);
        bool loaded = false;
        libraryManager->loadLibraryWithCompletionHandler([&](const nvl::Result<NVLLibrary*>& result) {
            loaded = result.has_value();
            if (!result) {
                qWarning() << result.error().debugDescription();
            }
        });
        if (!QTest::qWaitFor([&] { return loaded; }, 10000)) {
            qWarning() << "The library did not load.";
        }
        // This computer's device record is saved in the background; it schedules the feeds.
        if (!QTest::qWaitFor(
                [&] {
                    libraryManager->updatePersistentStoreHistory();
                    return libraryManager->library() && libraryManager->library()->scheduledFeedsDevice();
                },
                5000)) {
            qWarning() << "No computer schedules the feeds.";
        }
        publishingManager->libraryDidLoad();
        siteFolder = directory.filePath(QStringLiteral("site"));
        QDir().mkpath(siteFolder);
    }

    void makePublishingManager(QString deviceIdentifier = {})
    {
        // A new manager stands for the next launch: the store keeps the one it loaded with, so that one
        // drops its timers and finishes its work first, or it would publish beside the new one.
        if (publishingManager) {
            publishingManager->workspaceWillSleep();
            publishingManager->waitUntilIdle();
            QCoreApplication::processEvents();
            // Its run is over: it arms and stores nothing more, whatever the library saves.
            publishingManager->holdSchedule();
        }
        NVLPublishingManager::Configuration configuration;
        configuration.libraryManager = libraryManager.get();
        configuration.log = log.get();
        configuration.clock = clock.get();
        configuration.notificationCenter = center.get();
        configuration.scriptTimeout = std::chrono::milliseconds(2000);
        configuration.notificationSessionConfiguration.connectTimeout = std::chrono::milliseconds(1000);
        configuration.notificationSessionConfiguration.stallTimeout = std::chrono::milliseconds(1000);
        configuration.currentDeviceIdentifier = std::move(deviceIdentifier);
        configuration.reachability = &reachability;
        configuration.sleepMonitor = &sleepMonitor;
        configuration.clockChanges = &clockChanges;
        publishingManager = std::make_shared<NVLPublishingManager>(configuration);
    }

    void tearDown()
    {
        if (publishingManager) {
            if (!QTest::qWaitFor([&] { return !publishingManager->isPublishOperationInProgress(); }, 10000)) {
                qWarning() << "A publish is still running.";
            }
            publishingManager->waitUntilIdle();
        }
        QCoreApplication::processEvents();
        if (publishingManager) {
            publishingManager->waitUntilIdle();
        }
        publishingManager.reset();
        libraryManager.reset();
        log.reset();
        qunsetenv("NIVOLO_CONTAINER_DIR");
    }

    bool isReady() const { return libraryManager && libraryManager->library(); }
    nvl::ManagedObjectContext* context() const { return libraryManager->mainContext(); }

    template <class T>
    T* insert()
    {
        return context()->insertNewObject<T>(T::entityName());
    }

    QString writeFile(const QString& relativePath, const QByteArray& data) const
    {
        const QString path = directory.filePath(relativePath);
        return writeTestFile(path, data) ? path : QString();
    }

    static QByteArray readFile(const QString& path) { return readTestFile(path); }

    // A feed published to the site folder as "feed.xml", with a web address.
    NVLFeed* makeFeed()
    {
        auto* feed = insert<NVLFeed>();
        feed->channel()->setTitle(QStringLiteral("Test Feed"));
        feed->channel()->setLink(QUrl(QStringLiteral("https://example.com/")));
        NVLFeedPublishingSettings* publishing = feed->publishingSettings();
        NVLServer* server = publishing->server();
        if (!server->fileExportSettings()) {
            server->setFileExportSettings(insert<NVLFileExportServerSettings>());
        }
        server->setProtocol(NVLServer::FileExportProtocol);
        server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(siteFolder));
        server->setWebAddress(QUrl(QStringLiteral("https://example.com/")));
        publishing->setServerFilename(QStringLiteral("feed.xml"));
        return feed;
    }

    // A published item with an enclosure whose file goes up with the next publish.
    NVLFeedItem* addItemWithEnclosure(NVLFeed* feed, const QString& title, const QString& fileName,
                                      const QByteArray& data)
    {
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(title);
        item->setPubDate(clock->now().addSecs(-3600));
        if (!item->enclosure()) {
            item->setEnclosure(insert<NVLItemEnclosure>());
        }
        const QString path = writeFile(QStringLiteral("media/") + fileName, data);
        auto updated = item->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(path));
        if (!updated) {
            qWarning() << updated.error().debugDescription();
        }
        return item;
    }

    // Queues a publish of the feed's next upload list and waits for its end.
    std::shared_ptr<NVLPublishOperation> publish(NVLFeed* feed, NVLPublishFileUploads* uploadsOut = nullptr)
    {
        // As the library window does: the publish reads the library as saved.
        if (auto saved = libraryManager->saveLibrary(); !saved) {
            qWarning() << saved.error().debugDescription();
        }
        NVLPublishFileUploads uploads = publishingManager->publishFileUploadsForFeed(feed);
        if (uploadsOut) {
            *uploadsOut = uploads;
        }
        auto operation = publishingManager->publishOperationForFeed(feed, uploads);
        publishingManager->addPublishOperation(operation);
        if (!QTest::qWaitFor([&] { return operation->isFinished(); }, 10000)) {
            qWarning() << "The publish did not end.";
        }
        // Lets the did-end work and the merge of the publish's save into the main context run.
        QTest::qWait(50);
        libraryManager->updatePersistentStoreHistory();
        return operation;
    }

    QString logText() const
    {
        QCoreApplication::processEvents();
        return log->text();
    }
};
