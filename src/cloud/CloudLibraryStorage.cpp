// The coordinator's steps that move the whole library between the local store and the cloud:
// the first upload (with the zone made when missing), the initial downloads, and taking the
// library out of the cloud, locally and on the server.

#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRetryPolicy.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "cloud/NVLStoreFullLibraryOperation.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/Predicate.h"

#include <QUuid>

using namespace nvl;
using namespace nvl::cloud;

namespace {

const QString GenerationField = QStringLiteral("cloudGenerationIdentifier");

} // namespace

// ---- the first upload

void NVLCloudDatabaseManager::storeLibraryInCloudDatabase()
{
    if (m_firstUploadRunning) {
        return; // the setting's notice and a retry can both ask; one upload serves both
    }
    m_firstUploadRunning = true;
    setShouldProcessChanges(false);
    const auto zoneName = mapping::libraryZoneID().zoneName;
    log(1, QStringLiteral("Checking whether the library zone exists: %1").arg(zoneName));
    auto exists = std::make_shared<bool>(false);
    auto generation = std::make_shared<QString>();
    const auto libraryID = libraryRecordID();
    runDatabaseStep(
        QStringLiteral("Checking whether the library zone exists"),
        [exists, generation, libraryID](CloudDatabase& database) -> std::optional<Error> {
            if (auto failed = libraryZoneExists(database, *exists)) {
                return failed;
            }
            if (*exists) {
                auto fetched = database.fetchRecords({libraryID}, QStringList{GenerationField});
                if (fetched && fetched->value(libraryID).has_value()) {
                    *generation = fetched->value(libraryID)->value(GenerationField).toString();
                }
            }
            return std::nullopt;
        },
        [this, exists, generation](const std::optional<Error>& error) {
            zoneFetchedForFirstUpload(error ? Result<bool>(Unexpected(*error)) : Result<bool>(*exists), *generation);
        });
}

void NVLCloudDatabaseManager::zoneFetchedForFirstUpload(const Result<bool>& exists, const QString& serverGeneration)
{
    const auto zoneName = mapping::libraryZoneID().zoneName;
    const auto retry = [this] {
        log(1, QStringLiteral("Retrying storeLibraryInCloudDatabase"));
        storeLibraryInCloudDatabase();
    };
    if (!exists) {
        m_firstUploadRunning = false;
        log(0, QStringLiteral("Error retrieving record zone with ID %1: %2")
                   .arg(zoneName, exists.error().debugDescription()));
        handleError(exists.error(), retry);
        return;
    }
    if (*exists) {
        log(1, QStringLiteral("Zone %1 exists.").arg(zoneName));
        // A library joining the cloud copy joins its generation; without one its upload would
        // blank the copy's and every later download would call for a full merge.
        changeLibrary([&](NVLLibrary& library, ManagedObjectContext&) {
            if (library.cloudGenerationIdentifier().isEmpty() && !serverGeneration.isEmpty()) {
                library.setCloudGenerationIdentifier(serverGeneration);
            }
        });
        saveFullLibraryForNewZone(false, 0);
        return;
    }
    log(1, QStringLiteral("Zone %1 doesn't exist, creating.").arg(zoneName));
    runDatabaseStep(
        QStringLiteral("Saving record zone"),
        [](CloudDatabase& database) -> std::optional<Error> {
            auto saved = database.saveZone(mapping::libraryZoneID());
            return saved ? std::nullopt : std::optional<Error>(saved.error());
        },
        [this, zoneName, retry](const std::optional<Error>& error) {
            if (error) {
                m_firstUploadRunning = false;
                log(0,
                    QStringLiteral("Error saving record zone with ID %1: %2").arg(zoneName, error->debugDescription()));
                handleError(*error, retry);
                return;
            }
            log(1, QStringLiteral("Zone %1 saved.").arg(zoneName));
            saveFullLibraryForNewZone(true, 0);
        });
}

void NVLCloudDatabaseManager::prepareLibraryForFullUpload(bool newZone)
{
    if (!m_library || !m_configuration.libraryManager) {
        return;
    }
    const auto device = currentDeviceIdentifier();
    changeLibrary([&](NVLLibrary& library, ManagedObjectContext& context) {
        if (!newZone) {
            return;
        }
        // A new zone starts a new generation, and this machine publishes on schedule.
        library.setCloudGenerationIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        NVLDevice* current = nullptr;
        FetchRequest request(NVLDevice::entityName());
        request.setPredicate(Predicate::equal(QStringLiteral("deviceIdentifier"), device));
        if (auto found = context.fetch(request); found && !found->isEmpty()) {
            current = dynamic_cast<NVLDevice*>(found->first());
        }
        library.setScheduledFeedsDevice(current);
    });
}

void NVLCloudDatabaseManager::saveFullLibraryForNewZone(bool newZone, int retryAttemptCount)
{
    m_firstUploadRunning = true;
    m_libraryRecordStoredAt = std::chrono::steady_clock::time_point::max();
    prepareLibraryForFullUpload(newZone);
    auto context = newContext();
    if (!context) {
        m_firstUploadRunning = false;
        return;
    }
    auto operation = std::make_shared<NVLStoreFullLibraryOperation>(databases(), context.get(), m_clock);
    operation->setOwnedContext(std::move(context));
    operation->setSkipRecordFetch(newZone);
    operation->setSavingToExistingZone(!newZone);
    operation->setRetryAttemptCount(retryAttemptCount);
    prepareOperation(*operation);
    const void* key = operation.get();
    operation->setCloudOperationCompletionBlock(
        [this, key, newZone, retryAttemptCount](const std::optional<Error>& error) {
            const bool offline = m_queues.wasCancelledByGoingOffline(key);
            onMain([this, newZone, retryAttemptCount, error, offline] {
                fullUploadFinished(newZone, retryAttemptCount, error, offline);
            });
        });
    addCloudOperation(operation);
}

void NVLCloudDatabaseManager::fullUploadFinished(bool newZone, int retryAttemptCount, const std::optional<Error>& error,
                                                 bool cancelledByGoingOffline)
{
    m_initialSaveInProgress = false;
    if (!error) {
        saveLibraryRecord(newZone);
        return;
    }
    m_firstUploadRunning = false;
    log(0, QStringLiteral("Store full library error: %1").arg(error->debugDescription()));
    const auto retry = [this, newZone, retryAttemptCount] {
        log(1, QStringLiteral("Retrying saveFullLibraryForNewZone:"));
        saveFullLibraryForNewZone(newZone, retryAttemptCount + 1);
    };
    if (error->is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError)) {
        // Going offline cancels the upload too; that is no reason to leave the cloud, so it runs
        // again once the queues are back. A cancel while online is the user's.
        if (!m_canEnableCloudStorage) {
            return; // a removal cancelled it
        }
        if (cancelledByGoingOffline && m_library && m_library->storeInCloudDatabase()) {
            m_firstUploadRunning = true;
            operationQueue().addOperationWithBlock([this, newZone, retryAttemptCount] {
                onMain([this, newZone, retryAttemptCount] { saveFullLibraryForNewZone(newZone, retryAttemptCount); });
            });
            return;
        }
        removeCloudDataFromLibrary();
    } else if (retry::shouldRetryCloudDatabaseOperation(*error) ||
               error->is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::TimedOutError)) {
        handleError(*error, retry);
    } else if (m_delegate) {
        m_delegate->cloudDatabaseManagerInitialSaveDidFail(this, *error);
    }
}

void NVLCloudDatabaseManager::saveLibraryRecord(bool newZone)
{
    if (!m_library || !m_configuration.libraryManager) {
        m_firstUploadRunning = false;
        return;
    }
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) { library.setFirstCloudStoreCompleted(true); });
    auto context = newContext();
    Record record;
    context->performAndWait([&] {
        if (auto* library = NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("Library"), context.get(),
                                                                         QStringLiteral("Library"))) {
            record = mapping::cloudRecord(*library);
        }
    });
    auto operation =
        NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(databases(), context.get(), {record}, m_clock);
    operation->setOwnedContext(std::move(context));
    prepareOperation(*operation);
    operation->setCloudOperationCompletionBlock([this, newZone](const std::optional<Error>& error) {
        if (!error) {
            m_libraryRecordStoredAt = std::chrono::steady_clock::now();
        }
        onMain([this, newZone, error] {
            m_firstUploadRunning = false;
            if (!error) {
                fetchFullLibrary();
                return;
            }
            handleError(*error, [this, newZone] {
                log(1, QStringLiteral("Retrying saveFullLibraryForNewZone"));
                saveFullLibraryForNewZone(newZone, 0);
            });
        });
    });
    addCloudOperation(operation);
}

void NVLCloudDatabaseManager::fetchFullLibraryAfterLibraryRecordCheck()
{
    // The flag goes into the library record, so it is set here before the record's save ends: a
    // launch that quit in between, or whose save failed, left a record that does not tell the
    // other machines that the library is in the cloud. It is saved now, before the download.
    m_firstUploadRunning = true;
    auto stored = std::make_shared<bool>(false);
    const auto libraryID = libraryRecordID();
    runDatabaseStep(
        QStringLiteral("Checking the library record"),
        [stored, libraryID](CloudDatabase& database) -> std::optional<Error> {
            auto fetched = database.fetchRecords({libraryID}, QStringList{subscriptions::FirstCloudStoreCompletedKey});
            if (!fetched) {
                return fetched.error();
            }
            const auto found = fetched->constFind(libraryID);
            if (found != fetched->constEnd() && *found) {
                *stored = (*found)->value(subscriptions::FirstCloudStoreCompletedKey).toBool();
            } else if (found != fetched->constEnd() &&
                       !found->error().is(cloud::ErrorDomainName, ErrorCode::UnknownItem)) {
                return found->error();
            }
            return std::nullopt;
        },
        [this, stored](const std::optional<Error>& error) {
            if (error) {
                m_firstUploadRunning = false;
                handleError(*error, [this] {
                    log(1, QStringLiteral("Retrying fetchFullLibraryAfterLibraryRecordCheck"));
                    fetchFullLibraryAfterLibraryRecordCheck();
                });
                return;
            }
            if (*stored) {
                m_firstUploadRunning = false;
                fetchFullLibrary();
                return;
            }
            log(0, QStringLiteral("The library record was not saved after the library's upload; saving it."));
            m_libraryRecordStoredAt = std::chrono::steady_clock::time_point::max();
            saveLibraryRecord(false);
        });
}

void NVLCloudDatabaseManager::saveFullLibrary()
{
    log(1, QStringLiteral("Preparing to save full library."));
    m_initialSaveInProgress = true;
    saveFullLibraryForNewZone(false, 0);
}

// ---- downloads

void NVLCloudDatabaseManager::fetchFullLibrary()
{
    if (!m_library || !m_configuration.libraryManager) {
        return;
    }
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) {
        library.setPrivateDatabaseServerChangeToken({});
        library.setSharedDatabaseServerChangeToken({});
    });
    auto operation = m_fetches.newFetchOperation(DatabaseScope::Private);
    if (!operation) {
        return;
    }
    operation->setInitialFetch(true);
    operation->setCloudOperationCompletionBlock([this](const std::optional<Error>& error) {
        onMain([this, error] {
            m_initialFetchInProgress = false;
            if (error) {
                handleError(*error, [this] { fetchFullLibrary(); });
                return;
            }
            initialFetchSucceeded();
        });
    });
    m_initialFetchInProgress = true;
    if (m_delegate) {
        m_delegate->cloudDatabaseManagerInitialFetchWillStart(this, operation);
    }
    addCloudOperation(operation);
}

void NVLCloudDatabaseManager::initialFetchSucceeded()
{
    if (!m_library || !m_configuration.libraryManager) {
        return;
    }
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) {
        library.setFirstCloudFetchCompleted(true);
        library.setFirstCloudStoreCompleted(true);
    });
    m_configuration.libraryManager->checkAndUpdateCurrentDevice();
    setShouldProcessChanges(true);
    if (m_delegate) {
        m_delegate->cloudDatabaseManagerInitialFetchDidEnd(this);
    }
    m_notificationCenter.post(InitialFetchDidEndNotification, this);
    registerForPushNotifications();
    checkForLibraryRecordSubscription();
    checkForDatabaseSubscriptionInDatabase(DatabaseScope::Private);
    fetchAllSharedRecords();
}

void NVLCloudDatabaseManager::fetchAllSharedRecords()
{
    auto operation = m_fetches.newFetchOperation(DatabaseScope::Shared);
    if (!operation) {
        // No database is open: the shared download runs with the next change fetch.
        sharedFetchSucceeded();
        return;
    }
    operation->setCloudOperationCompletionBlock([this](const std::optional<Error>& error) {
        onMain([this, error] {
            if (!error) {
                sharedFetchSucceeded();
            } else if (m_delegate) {
                m_delegate->cloudDatabaseManagerDidEncounterErrorWithRetry(this, *error, [this](bool retry) {
                    if (retry) {
                        fetchAllSharedRecords();
                    }
                });
            }
        });
    });
    addCloudOperation(operation);
}

void NVLCloudDatabaseManager::sharedFetchSucceeded()
{
    if (!m_library || !m_configuration.libraryManager) {
        return;
    }
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) { library.setFirstSharedRecordFetchCompleted(true); });
    m_notificationCenter.post(SharedRecordFetchDidEndNotification, this);
    setShouldProcessChanges(true);
    checkForDatabaseSubscriptionInDatabase(DatabaseScope::Shared);
}

void NVLCloudDatabaseManager::fetchRecordChanges(bool initial)
{
    m_fetches.fetchRecordChanges(initial);
}

void NVLCloudDatabaseManager::fetchRecordChanges(bool initial, bool toAcceptShare, const QString& notificationID,
                                                 DatabaseScope scope)
{
    m_fetches.fetchRecordChanges(initial, toAcceptShare, notificationID, scope);
}

// ---- out of the cloud

void NVLCloudDatabaseManager::removeCloudDataFromLibraryWithCompletionHandler(std::function<void()> completion)
{
    m_canEnableCloudStorage = false;
    observeLibrarySetting(false);
    log(0, QStringLiteral("Preparing to remove cloud data from library."));
    cancelAllOperationsWithCompletionHandler(
        [this, completion = std::move(completion)] { finishRemovingCloudData(completion); });
}

void NVLCloudDatabaseManager::finishRemovingCloudData(std::function<void()> completion)
{
    m_firstUploadRunning = false;
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) { library.setStoreInCloudDatabase(false); });
    if (m_changeManager) {
        m_changeManager->closeAndRemoveChangesFile();
        m_changeManager.reset();
    }
    clearCloudDataFromLibraryIncludingSharedRecords(true);
    observeLibrarySetting(true);
    m_canEnableCloudStorage = true;
    onMain([this, completion] {
        m_notificationCenter.post(NVLCloudDatabaseManagerDidRemoveLibraryFromCloudNotification, this);
        if (std::exchange(m_tellRemovedRemotely, false) && m_delegate) {
            m_delegate->cloudDatabaseManagerDatabaseRemovedRemotely(this);
        }
        if (completion) {
            completion();
        }
    });
}

void NVLCloudDatabaseManager::clearCloudDataFromLibraryIncludingSharedRecords(bool includingSharedRecords)
{
    log(0, QStringLiteral("Removing cloud data from library."));
    auto context = newContext();
    if (!context || !m_configuration.libraryManager) {
        return;
    }
    // Unsaved main-context changes belong in the store first.
    saveChanges(m_configuration.libraryManager->mainContext(), QStringLiteral("before removing cloud data"));
    const auto device = currentDeviceIdentifier();
    context->performAndWait([&] {
        auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
            QStringLiteral("Library"), context.get(), QStringLiteral("Library")));
        QList<ManagedObject*> doomed;
        FetchRequest shared(NVLFeed::entityName());
        shared.setPredicate(Predicate::notEqual(QStringLiteral("cloudShareData"), QVariant()));
        for (auto* object : context->fetch(shared).value_or(QList<ManagedObject*>())) {
            auto* feed = dynamic_cast<NVLFeed*>(object);
            if (feed && !feed->isLocalRecord()) {
                doomed.append(feed); // another user's feed
            }
            if (feed) {
                feed->setCloudShareData({});
            }
        }
        FetchRequest devices(NVLDevice::entityName());
        devices.setPredicate(Predicate::notEqual(QStringLiteral("deviceIdentifier"), device));
        doomed.append(context->fetch(devices).value_or(QList<ManagedObject*>()));
        (void)context->deleteObjects(doomed);
        for (const auto* entity : context->persistentStore()->model()->entities()) {
            if (entity->isAbstract()) {
                continue;
            }
            for (auto* object : context->fetch(FetchRequest(entity->name())).value_or(QList<ManagedObject*>())) {
                if (auto* libraryObject = dynamic_cast<NVLLibraryObject*>(object); libraryObject) {
                    mapping::setCloudRecord(*libraryObject, std::nullopt);
                }
            }
        }
        if (library) {
            library->setFirstCloudStoreCompleted(false);
            library->setFirstCloudFetchCompleted(false);
            library->setPrivateDatabaseServerChangeToken({});
            if (includingSharedRecords) {
                library->setChangeTokensByRecordZone({});
            } else {
                library->setSharedDatabaseServerChangeToken({});
                library->setServerChangeToken(std::nullopt, mapping::libraryZoneID());
            }
            library->setCloudNotificationsServerChangeToken({});
        }
        saveChanges(context.get(), QStringLiteral("removing cloud data"));
    });
    m_configuration.libraryManager->updatePersistentStoreHistory();
    m_configuration.libraryManager->checkAndUpdateCurrentDevice();
}

void NVLCloudDatabaseManager::removeLibraryFromCloud()
{
    log(0, QStringLiteral("Preparing to remove library from iCloud."));
    observeLibrarySetting(false);
    cancelAllOperationsWithCompletionHandler([this] {
        changeLibrary([](NVLLibrary& library, ManagedObjectContext&) { library.setStoreInCloudDatabase(false); });
        observeLibrarySetting(true);
        setShouldProcessChanges(false);
        log(0, QStringLiteral("Removing library record zone."));
        runDatabaseStep(
            QStringLiteral("Removing library record zone"),
            [](CloudDatabase& database) -> std::optional<Error> {
                auto deleted = database.deleteZone(mapping::libraryZoneID());
                return deleted ? std::nullopt : std::optional<Error>(deleted.error());
            },
            [this](const std::optional<Error>& error) { zoneDeletionEnded(error); });
    });
}

void NVLCloudDatabaseManager::zoneDeletionEnded(const std::optional<Error>& error)
{
    // Whatever became of the server's copy, the library is out of the cloud here: a failed
    // deletion is no reason to keep syncing a library the user took out. The user hears that the
    // server's copy remains; removing it again later is the user's choice.
    const bool gone = !error || error->is(cloud::ErrorDomainName, ErrorCode::ZoneNotFound) ||
                      error->is(cloud::ErrorDomainName, ErrorCode::UserDeletedZone);
    if (!gone) {
        log(0, QStringLiteral("Error removing library record zone: %1").arg(error->debugDescription()));
    }
    removeCloudDataFromLibraryWithCompletionHandler([this, gone, error] {
        if (!gone && m_delegate) {
            m_delegate->cloudDatabaseManagerServerCopyRemains(this, *error);
        }
    });
}

void NVLCloudDatabaseManager::libraryStoreInCloudSettingDidChange()
{
    if (!m_library || !m_library->isValid()) {
        return;
    }
    if (m_library->storeInCloudDatabase()) {
        if (!m_library->firstCloudStoreCompleted()) {
            storeLibraryInCloudDatabase();
        }
        return;
    }
    onMain([this] {
        // A removal that just ended leaves nothing to remove: its own change of the setting
        // arrives here too.
        if (m_library && m_library->isValid() && !m_library->storeInCloudDatabase() && m_canEnableCloudStorage &&
            (m_library->firstCloudStoreCompleted() || m_changeManager || m_firstUploadRunning ||
             !allCloudOperations().isEmpty())) {
            removeCloudDataFromLibrary();
        }
    });
}

void NVLCloudDatabaseManager::libraryGenerationChanged(const Error& error)
{
    const auto generation = error.userInfo().value(QStringLiteral("New Generation Identifier")).toString();
    log(0, QStringLiteral("Library cloud generation has changed. Doing a full merge."));
    removeCloudDataFromLibraryWithCompletionHandler([this, generation] {
        if (!m_library || !m_configuration.libraryManager) {
            return;
        }
        // The merge keeps the library in the cloud: later edits still upload.
        m_firstUploadRunning = false;
        observeLibrarySetting(false);
        changeLibrary([&](NVLLibrary& library, ManagedObjectContext&) {
            library.setCloudGenerationIdentifier(generation);
            library.setStoreInCloudDatabase(true);
        });
        observeLibrarySetting(true);
        storeLibraryInCloudDatabase();
    });
}
