/*
 * Takes a library into the cloud and out of it again. Going in is a chain of jobs: find or create
 * the zone, upload the full library, save the library record, download everything, then fetch the
 * shared records. Each link starts the next on the main thread. Going out cancels the jobs,
 * switches the setting off, drops the change manager and strips the cloud data from the store. The
 * steps share m_firstUploadRunning, which keeps a second upload from starting, and
 * m_canEnableCloudStorage, which is false while a removal runs.
 */
#include "cloud/CloudLibraryStorage.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRetryPolicy.h"
#include "cloud/CloudSubscriptions.h"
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

namespace nvl::cloud {

namespace {

// The library record is asked for this one field when only its generation matters, which keeps the
// request small.
const QString GenerationField = QStringLiteral("cloudGenerationIdentifier");

} // namespace

RecordID CloudLibraryStorage::libraryRecordID()
{
    return RecordID{QStringLiteral("Library|Library"), mapping::libraryZoneID()};
}

// The flag is written only when the zones could be listed. After an error it keeps the caller's
// value, so the error has to be looked at first.
std::optional<Error> CloudLibraryStorage::libraryZoneExists(CloudDatabase& database, bool& exists)
{
    // Listing the zones turns a missing zone into a plain false instead of an error.
    auto zones = database.fetchAllZones();
    if (!zones) {
        return zones.error();
    }
    exists = zones->contains(mapping::libraryZoneID());
    return std::nullopt;
}

CloudLibraryStorage::CloudLibraryStorage(Owner& owner, CloudOperationQueues& queues, CloudChangeFetches& fetches,
                                         Clock& clock, NVLLibraryManager* libraryManager)
    : m_owner(owner), m_queues(queues), m_fetches(fetches), m_clock(clock), m_libraryManager(libraryManager)
{
}

CloudLibraryStorage::~CloudLibraryStorage()
{
    *m_alive = false;
    m_settingObserver.remove();
}

// Asking to observe while there is no library also ends the old observation. Code here that writes
// the setting itself switches the observation off before the write and on again after it.
void CloudLibraryStorage::observeLibrarySetting(bool observe)
{
    auto* library = m_owner.library();
    if (!observe || !library) {
        m_settingObserver.remove();
        return;
    }
    auto alive = std::weak_ptr<bool>(m_alive);
    m_settingObserver = NotificationCenter::defaultCenter().addObserver(
        NVLLibrary::StoreInCloudSettingDidChangeNotification, library, nullptr, [this, alive](const Notification&) {
            if (alive.lock()) {
                m_owner.onMain([this] { libraryStoreInCloudSettingDidChange(); });
            }
        });
}

std::optional<std::chrono::steady_clock::time_point> CloudLibraryStorage::libraryRecordStoredSince() const
{
    auto* library = m_owner.library();
    if (!library || !library->isValid() || !library->firstCloudStoreCompleted() || m_firstUploadRunning) {
        return std::nullopt;
    }
    const auto storedAt = m_libraryRecordStoredAt.load();
    // The largest time point marks a library record whose save is due but has not succeeded.
    // saveFullLibraryForNewZone sets it, and the completion block in saveLibraryRecord replaces it
    // with the real time.
    if (storedAt == std::chrono::steady_clock::time_point::max()) {
        return std::nullopt;
    }
    return storedAt;
}

// The change runs synchronously, so it may capture the caller's locals by reference. It is skipped
// without notice when there is no context or library, and a failed save is only logged, so callers
// cannot tell whether their change was kept.
void CloudLibraryStorage::changeLibrary(
    const std::function<void(NVLLibrary& library, ManagedObjectContext& context)>& change)
{
    auto context = m_owner.newContext();
    if (!context || !m_owner.library()) {
        return;
    }
    // Whatever the main context holds goes first, so that the two saves never overlap. The
    // change is made on a fresh copy of the library: a main context that has not merged the jobs'
    // saves yet would write over theirs.
    if (auto* main = m_libraryManager->mainContext(); main->hasChanges()) {
        if (auto saved = main->save(); !saved) {
            m_owner.log(0, QStringLiteral("Error: %1").arg(saved.error().debugDescription()));
        }
    }
    context->performAndWait([&] {
        // The library is looked up again in this context, because the owner's object belongs to
        // the main context and must not be changed from here.
        auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
            QStringLiteral("Library"), context.get(), QStringLiteral("Library")));
        if (!library) {
            return;
        }
        change(*library, *context);
        if (context->hasChanges()) {
            if (auto saved = context->save(); !saved) {
                m_owner.log(0, QStringLiteral("Error: %1").arg(saved.error().debugDescription()));
            }
        }
    });
    // The main context picks up the save before this returns, and callers count on that. For
    // example, initialFetchSucceeded sets the fetch flag and then switches processing on, which
    // makes a change manager only if the library shows that flag.
    m_libraryManager->updatePersistentStoreHistory();
}

// True also covers having nothing to save; only a failed save gives false. The text in `during`
// completes the logged sentence, as in "Error saving the library before removing cloud data".
bool CloudLibraryStorage::saveChanges(ManagedObjectContext* context, const QString& during) const
{
    if (!context || !context->hasChanges()) {
        return true;
    }
    if (auto saved = context->save(); !saved) {
        m_owner.log(0, QStringLiteral("Error saving the library %1: %2").arg(during, saved.error().debugDescription()));
        return false;
    }
    return true;
}

// ---- the first upload

void CloudLibraryStorage::storeLibraryInCloudDatabase()
{
    if (m_firstUploadRunning) {
        return; // the setting's notice and a retry can both ask; one upload serves both
    }
    m_firstUploadRunning = true;
    // Change sets stay off while the whole library goes up. initialFetchSucceeded switches them on
    // again after the download that follows.
    m_owner.setShouldProcessChanges(false);
    const auto zoneName = mapping::libraryZoneID().zoneName;
    m_owner.log(1, QStringLiteral("Checking whether the library zone exists: %1").arg(zoneName));
    // The step and its completion run after this function has returned, so the values they pass
    // between them live in shared storage.
    auto exists = std::make_shared<bool>(false);
    auto generation = std::make_shared<QString>();
    const auto libraryID = libraryRecordID();
    m_owner.runDatabaseStep(
        QStringLiteral("Checking whether the library zone exists"),
        [exists, generation, libraryID](CloudDatabase& database) -> std::optional<Error> {
            if (auto failed = libraryZoneExists(database, *exists)) {
                return failed;
            }
            if (*exists) {
                // A failure to read the generation does not fail the step. The string stays empty,
                // and the library then keeps whatever generation it has.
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

void CloudLibraryStorage::zoneFetchedForFirstUpload(const Result<bool>& exists, const QString& serverGeneration)
{
    const auto zoneName = mapping::libraryZoneID().zoneName;
    const auto retry = [this] {
        m_owner.log(1, QStringLiteral("Retrying storeLibraryInCloudDatabase"));
        storeLibraryInCloudDatabase();
    };
    if (!exists) {
        // The flag is cleared before the error is handed on, because storeLibraryInCloudDatabase
        // returns at once while it is set and the retry would do nothing.
        m_firstUploadRunning = false;
        m_owner.log(0, QStringLiteral("Error retrieving record zone with ID %1: %2")
                           .arg(zoneName, exists.error().debugDescription()));
        m_owner.handleError(exists.error(), retry);
        return;
    }
    if (*exists) {
        m_owner.log(1, QStringLiteral("Zone %1 exists.").arg(zoneName));
        // A library joining the cloud copy joins its generation; without one its upload would
        // blank the copy's and every later download would call for a full merge.
        changeLibrary([&](NVLLibrary& library, ManagedObjectContext&) {
            // Only an empty generation is filled in: with "" here and "A" on the server the
            // library takes "A", while a library that already has "B" keeps it.
            if (library.cloudGenerationIdentifier().isEmpty() && !serverGeneration.isEmpty()) {
                library.setCloudGenerationIdentifier(serverGeneration);
            }
        });
        saveFullLibraryForNewZone(false, 0);
        return;
    }
    m_owner.log(1, QStringLiteral("Zone %1 doesn't exist, creating.").arg(zoneName));
    // Records can be saved only into a zone that exists, so the upload starts from this step's
    // completion and not beside it.
    m_owner.runDatabaseStep(
        QStringLiteral("Saving record zone"),
        [](CloudDatabase& database) -> std::optional<Error> {
            auto saved = database.saveZone(mapping::libraryZoneID());
            return saved ? std::nullopt : std::optional<Error>(saved.error());
        },
        [this, zoneName, retry](const std::optional<Error>& error) {
            if (error) {
                m_firstUploadRunning = false;
                m_owner.log(
                    0,
                    QStringLiteral("Error saving record zone with ID %1: %2").arg(zoneName, error->debugDescription()));
                m_owner.handleError(*error, retry);
                return;
            }
            m_owner.log(1, QStringLiteral("Zone %1 saved.").arg(zoneName));
            saveFullLibraryForNewZone(true, 0);
        });
}

void CloudLibraryStorage::prepareLibraryForFullUpload(bool newZone)
{
    if (!m_owner.library() || !m_libraryManager) {
        return;
    }
    const auto device = m_owner.currentDeviceIdentifier();
    changeLibrary([&](NVLLibrary& library, ManagedObjectContext& context) {
        // For an existing zone the change is empty, but the call still matters: changeLibrary
        // first saves what the main context holds, so the upload's own context can read those
        // edits from the store.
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
        // The device was fetched from the same context as the library, as a relationship between
        // two objects requires. If no device matches, null is set and no machine is named.
        library.setScheduledFeedsDevice(current);
    });
}

void CloudLibraryStorage::saveFullLibraryForNewZone(bool newZone, int retryAttemptCount)
{
    // Retries and saveFullLibrary come straight here without passing through
    // storeLibraryInCloudDatabase, so the flag is set again.
    m_firstUploadRunning = true;
    // From here until the new record is saved, libraryRecordStoredSince gives no time, even if an
    // earlier upload had left one.
    m_libraryRecordStoredAt = std::chrono::steady_clock::time_point::max();
    prepareLibraryForFullUpload(newZone);
    auto context = m_owner.newContext();
    if (!context) {
        m_firstUploadRunning = false;
        return;
    }
    auto operation = std::make_shared<NVLStoreFullLibraryOperation>(m_owner.databases(), context.get(), m_clock);
    operation->setOwnedContext(std::move(context));
    // A zone just created holds no records to compare with, so the job can skip fetching them. In
    // an existing zone it has to look first.
    operation->setSkipRecordFetch(newZone);
    operation->setSavingToExistingZone(!newZone);
    operation->setRetryAttemptCount(retryAttemptCount);
    m_owner.prepareOperation(*operation);
    // The address serves only as a key for the question below and is not dereferenced. Capturing
    // the shared pointer instead would make the job keep itself alive.
    const void* key = operation.get();
    operation->setCloudOperationCompletionBlock(
        [this, key, newZone, retryAttemptCount](const std::optional<Error>& error) {
            // This is asked before the hop to the main thread, while the job still exists and its
            // address cannot belong to another one.
            const bool offline = m_queues.wasCancelledByGoingOffline(key);
            m_owner.onMain([this, newZone, retryAttemptCount, error, offline] {
                fullUploadFinished(newZone, retryAttemptCount, error, offline);
            });
        });
    m_owner.addCloudOperation(operation);
}

// Success goes on to the library record. A cancel either queues the upload again or takes the
// library out of the cloud, a retryable error or a timeout goes to the owner's error policy, and
// the rest is reported as a failed first save.
void CloudLibraryStorage::fullUploadFinished(bool newZone, int retryAttemptCount, const std::optional<Error>& error,
                                             bool cancelledByGoingOffline)
{
    m_initialSaveInProgress = false;
    // On success m_firstUploadRunning stays set, because the upload counts as running until the
    // library record has been saved too.
    if (!error) {
        saveLibraryRecord(newZone);
        return;
    }
    m_firstUploadRunning = false;
    m_owner.log(0, QStringLiteral("Store full library error: %1").arg(error->debugDescription()));
    const auto retry = [this, newZone, retryAttemptCount] {
        m_owner.log(1, QStringLiteral("Retrying saveFullLibraryForNewZone:"));
        // The count grows with each failed attempt: a first run with 0 is followed by one with 1,
        // then 2. The rerun after going offline keeps its count, since that was no failed attempt.
        saveFullLibraryForNewZone(newZone, retryAttemptCount + 1);
    };
    if (error->is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError)) {
        // Going offline cancels the upload too; that is no reason to leave the cloud, so it runs
        // again once the queues are back. A cancel while online is the user's.
        if (!m_canEnableCloudStorage) {
            return; // a removal cancelled it
        }
        if (auto* library = m_owner.library(); cancelledByGoingOffline && library && library->storeInCloudDatabase()) {
            // The flag is set again for the time the block waits in the queue, so a notice of the
            // setting cannot start a second upload meanwhile.
            m_firstUploadRunning = true;
            m_queues.operationQueue().addOperationWithBlock([this, newZone, retryAttemptCount] {
                m_owner.onMain(
                    [this, newZone, retryAttemptCount] { saveFullLibraryForNewZone(newZone, retryAttemptCount); });
            });
            return;
        }
        // This also switches the library's cloud setting off, so a cancelled first upload leaves
        // the library purely local.
        removeCloudDataFromLibraryWithCompletionHandler({});
    } else if (retry::shouldRetryCloudDatabaseOperation(*error) ||
               error->is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::TimedOutError)) {
        m_owner.handleError(*error, retry);
    } else {
        m_owner.initialSaveDidFail(*error);
    }
}

void CloudLibraryStorage::saveLibraryRecord(bool newZone)
{
    if (!m_owner.library() || !m_libraryManager) {
        m_firstUploadRunning = false;
        return;
    }
    // The flag is saved before the next context is made and the record is built from it, so the
    // uploaded record already says that the library is in the cloud.
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) { library.setFirstCloudStoreCompleted(true); });
    auto context = m_owner.newContext();
    Record record;
    context->performAndWait([&] {
        if (auto* library = NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("Library"), context.get(),
                                                                         QStringLiteral("Library"))) {
            record = mapping::cloudRecord(*library);
        }
    });
    auto operation = NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(m_owner.databases(), context.get(),
                                                                                 {record}, m_clock);
    operation->setOwnedContext(std::move(context));
    m_owner.prepareOperation(*operation);
    operation->setCloudOperationCompletionBlock([this, newZone](const std::optional<Error>& error) {
        if (!error) {
            // The time is noted before the main thread clears m_firstUploadRunning. In the other
            // order, libraryRecordStoredSince could for a moment miss a record that is already
            // stored.
            m_libraryRecordStoredAt = std::chrono::steady_clock::now();
        }
        m_owner.onMain([this, newZone, error] {
            m_firstUploadRunning = false;
            if (!error) {
                fetchFullLibrary();
                return;
            }
            m_owner.handleError(*error, [this, newZone] {
                m_owner.log(1, QStringLiteral("Retrying saveFullLibraryForNewZone"));
                // The retry goes back to the full upload, not just to the record, and its count
                // starts from 0 again.
                saveFullLibraryForNewZone(newZone, 0);
            });
        });
    });
    m_owner.addCloudOperation(operation);
}

void CloudLibraryStorage::fetchFullLibraryAfterLibraryRecordCheck()
{
    // The flag goes into the library record, so it is set here before the record's save ends: a
    // launch that quit in between, or whose save failed, left a record that does not tell the
    // other machines that the library is in the cloud. It is saved now, before the download.
    m_firstUploadRunning = true;
    auto stored = std::make_shared<bool>(false);
    const auto libraryID = libraryRecordID();
    m_owner.runDatabaseStep(
        QStringLiteral("Checking the library record"),
        [stored, libraryID](CloudDatabase& database) -> std::optional<Error> {
            auto fetched = database.fetchRecords({libraryID}, QStringList{subscriptions::FirstCloudStoreCompletedKey});
            if (!fetched) {
                return fetched.error();
            }
            // The request can succeed while this one record fails. An unknown record is no error
            // here: `stored` stays false and the completion saves the record. Other errors of the
            // record end the step and go to the retry.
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
                m_owner.handleError(*error, [this] {
                    m_owner.log(1, QStringLiteral("Retrying fetchFullLibraryAfterLibraryRecordCheck"));
                    fetchFullLibraryAfterLibraryRecordCheck();
                });
                return;
            }
            if (*stored) {
                m_firstUploadRunning = false;
                fetchFullLibrary();
                return;
            }
            m_owner.log(0, QStringLiteral("The library record was not saved after the library's upload; saving it."));
            // saveLibraryRecord does not set this mark itself. On the usual path
            // saveFullLibraryForNewZone has done so, but that step is skipped here.
            m_libraryRecordStoredAt = std::chrono::steady_clock::time_point::max();
            saveLibraryRecord(false);
        });
}

// This takes the zone as existing: passing false means that no zone is created, the generation
// stays as it is, and the records already there are looked at first.
void CloudLibraryStorage::saveFullLibrary()
{
    m_owner.log(1, QStringLiteral("Preparing to save full library."));
    m_initialSaveInProgress = true;
    saveFullLibraryForNewZone(false, 0);
}

// ---- downloads

void CloudLibraryStorage::fetchFullLibrary()
{
    if (!m_owner.library() || !m_libraryManager) {
        return;
    }
    // A fetch without a token gets everything in the database and not just the changes since the
    // last one, which is what makes this a full download.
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
        m_owner.onMain([this, error] {
            m_initialFetchInProgress = false;
            if (error) {
                m_owner.handleError(*error, [this] { fetchFullLibrary(); });
                return;
            }
            initialFetchSucceeded();
        });
    });
    // The flag and the owner's notice come before the job is queued, so the download cannot end
    // before either has taken effect.
    m_initialFetchInProgress = true;
    m_owner.initialFetchWillStart(operation);
    m_owner.addCloudOperation(operation);
}

void CloudLibraryStorage::initialFetchSucceeded()
{
    if (!m_owner.library() || !m_libraryManager) {
        return;
    }
    // Both flags must be set before processing is switched on below, because no change manager is
    // made until the first fetch counts as complete. The store flag is set as well for a library
    // that came down from the cloud without an upload of its own.
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) {
        library.setFirstCloudFetchCompleted(true);
        library.setFirstCloudStoreCompleted(true);
    });
    m_libraryManager->checkAndUpdateCurrentDevice();
    m_owner.setShouldProcessChanges(true);
    m_owner.initialFetchDidEnd();
    m_owner.registerForPushNotifications();
    m_owner.checkForLibraryRecordSubscription();
    m_owner.checkForDatabaseSubscriptionInDatabase(DatabaseScope::Private);
    fetchAllSharedRecords();
}

void CloudLibraryStorage::fetchAllSharedRecords()
{
    auto operation = m_fetches.newFetchOperation(DatabaseScope::Shared);
    if (!operation) {
        // No database is open: the shared download runs with the next change fetch.
        sharedFetchSucceeded();
        return;
    }
    operation->setCloudOperationCompletionBlock([this](const std::optional<Error>& error) {
        m_owner.onMain([this, error] {
            if (!error) {
                sharedFetchSucceeded();
            } else {
                // A failure here is not retried by itself: the owner decides through the callback.
                // If it answers false, the shared fetch stays unfinished while the private
                // download remains valid.
                m_owner.sharedRecordFetchDidFail(*error, [this](bool retry) {
                    if (retry) {
                        fetchAllSharedRecords();
                    }
                });
            }
        });
    });
    m_owner.addCloudOperation(operation);
}

void CloudLibraryStorage::sharedFetchSucceeded()
{
    if (!m_owner.library() || !m_libraryManager) {
        return;
    }
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) { library.setFirstSharedRecordFetchCompleted(true); });
    m_owner.sharedRecordFetchDidEnd();
    m_owner.setShouldProcessChanges(true);
    m_owner.checkForDatabaseSubscriptionInDatabase(DatabaseScope::Shared);
}

// ---- out of the cloud

void CloudLibraryStorage::removeCloudDataFromLibraryWithCompletionHandler(std::function<void()> completion)
{
    // This stays false until finishRemovingCloudData has run. An upload cancelled by the removal
    // sees it in fullUploadFinished and returns, where it would otherwise begin a second removal.
    m_canEnableCloudStorage = false;
    observeLibrarySetting(false);
    m_owner.log(0, QStringLiteral("Preparing to remove cloud data from library."));
    // The clean-up waits for the cancelled jobs, since one still running could write cloud data
    // back into the store after it was cleared.
    m_queues.cancelAllOperationsWithCompletionHandler(
        [this, completion = std::move(completion)] { finishRemovingCloudData(completion); });
}

void CloudLibraryStorage::finishRemovingCloudData(std::function<void()> completion)
{
    m_firstUploadRunning = false;
    changeLibrary([](NVLLibrary& library, ManagedObjectContext&) { library.setStoreInCloudDatabase(false); });
    // The change manager goes before the store is cleared, so that the deletions below are not
    // recorded as local edits to upload.
    m_owner.removeChangeManager();
    clearCloudDataFromLibraryIncludingSharedRecords(true);
    observeLibrarySetting(true);
    m_canEnableCloudStorage = true;
    m_owner.onMain([this, completion] {
        // The exchange reads the mark and resets it in one step, so a later removal by the user is
        // not reported as one made elsewhere. The owner hears of the removal before the completion
        // runs, which may put the library back into the cloud.
        m_owner.libraryDidLeaveCloud(std::exchange(m_tellRemovedRemotely, false));
        if (completion) {
            completion();
        }
    });
}

void CloudLibraryStorage::clearCloudDataFromLibraryIncludingSharedRecords(bool includingSharedRecords)
{
    m_owner.log(0, QStringLiteral("Removing cloud data from library."));
    auto context = m_owner.newContext();
    if (!context || !m_libraryManager) {
        return;
    }
    // Unsaved main-context changes belong in the store first.
    saveChanges(m_libraryManager->mainContext(), QStringLiteral("before removing cloud data"));
    const auto device = m_owner.currentDeviceIdentifier();
    context->performAndWait([&] {
        auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
            QStringLiteral("Library"), context.get(), QStringLiteral("Library")));
        QList<ManagedObject*> doomed;
        FetchRequest shared(NVLFeed::entityName());
        shared.setPredicate(Predicate::notEqual(QStringLiteral("cloudShareData"), QVariant()));
        // The user's own shared feeds match as well as those of others. An own feed stays and only
        // loses its share data; a feed from another user is deleted. A failed fetch counts as
        // finding none.
        for (auto* object : context->fetch(shared).value_or(QList<ManagedObject*>())) {
            auto* feed = dynamic_cast<NVLFeed*>(object);
            if (feed && !feed->isLocalRecord()) {
                doomed.append(feed); // another user's feed
            }
            if (feed) {
                feed->setCloudShareData({});
            }
        }
        // The records of other machines are of use only while the library syncs, so just this
        // machine's device is kept.
        FetchRequest devices(NVLDevice::entityName());
        devices.setPredicate(Predicate::notEqual(QStringLiteral("deviceIdentifier"), device));
        doomed.append(context->fetch(devices).value_or(QList<ManagedObject*>()));
        (void)context->deleteObjects(doomed);
        // Each concrete entity of the model is walked, so an entity added to the model later is
        // covered without a change here.
        for (const auto* entity : context->persistentStore()->model()->entities()) {
            if (entity->isAbstract()) {
                continue;
            }
            for (auto* object : context->fetch(FetchRequest(entity->name())).value_or(QList<ManagedObject*>())) {
                if (auto* libraryObject = dynamic_cast<NVLLibraryObject*>(object); libraryObject) {
                    // Without its stored cloud record an object no longer refers to the copy it
                    // was synced with, and a later upload does not build on outdated server data.
                    mapping::setCloudRecord(*libraryObject, std::nullopt);
                }
            }
        }
        if (library) {
            // With the flags cleared, switching the setting on later counts as a first upload
            // again: libraryStoreInCloudSettingDidChange starts one only while the store flag is
            // false.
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
    m_libraryManager->updatePersistentStoreHistory();
    m_libraryManager->checkAndUpdateCurrentDevice();
}

void CloudLibraryStorage::removeLibraryFromCloud()
{
    m_owner.log(0, QStringLiteral("Preparing to remove library from iCloud."));
    observeLibrarySetting(false);
    // The jobs are cancelled before the zone is deleted, so that no upload is still writing into
    // it. The setting goes off first as well, whatever the deletion then brings.
    m_queues.cancelAllOperationsWithCompletionHandler([this] {
        changeLibrary([](NVLLibrary& library, ManagedObjectContext&) { library.setStoreInCloudDatabase(false); });
        observeLibrarySetting(true);
        m_owner.setShouldProcessChanges(false);
        m_owner.log(0, QStringLiteral("Removing library record zone."));
        m_owner.runDatabaseStep(
            QStringLiteral("Removing library record zone"),
            [](CloudDatabase& database) -> std::optional<Error> {
                auto deleted = database.deleteZone(mapping::libraryZoneID());
                return deleted ? std::nullopt : std::optional<Error>(deleted.error());
            },
            [this](const std::optional<Error>& error) { zoneDeletionEnded(error); });
    });
}

void CloudLibraryStorage::zoneDeletionEnded(const std::optional<Error>& error)
{
    // Whatever became of the server's copy, the library is out of the cloud here: a failed
    // deletion is no reason to keep syncing a library the user took out. The user hears that the
    // server's copy remains; removing it again later is the user's choice.
    const bool gone = !error || error->is(cloud::ErrorDomainName, ErrorCode::ZoneNotFound) ||
                      error->is(cloud::ErrorDomainName, ErrorCode::UserDeletedZone);
    // A zone that is not there, or that the user deleted elsewhere, counts as gone, because the
    // deletion has nothing left to do. Only other errors mean that a copy may remain.
    if (!gone) {
        m_owner.log(0, QStringLiteral("Error removing library record zone: %1").arg(error->debugDescription()));
    }
    // The error is copied into the handler, which runs after this method has returned. Reading it
    // there is sound because `gone` is false only when there was an error.
    removeCloudDataFromLibraryWithCompletionHandler([this, gone, error] {
        if (!gone) {
            m_owner.serverCopyRemains(*error);
        }
    });
}

void CloudLibraryStorage::libraryStoreInCloudSettingDidChange()
{
    auto* library = m_owner.library();
    if (!library || !library->isValid()) {
        return;
    }
    if (library->storeInCloudDatabase()) {
        // A library that has finished its first upload needs nothing more when the setting comes
        // on, so a repeated notice has no effect.
        if (!library->firstCloudStoreCompleted()) {
            storeLibraryInCloudDatabase();
        }
        return;
    }
    m_owner.onMain([this] {
        // A removal that just ended leaves nothing to remove: its own change of the setting
        // arrives here too.
        auto* library = m_owner.library();
        // A removal is started only if something is left to remove. After one has just ended, the
        // store flag is false, the change manager is gone and no upload runs, so with empty queues
        // nothing happens. While one is running, m_canEnableCloudStorage stops a second.
        if (library && library->isValid() && !library->storeInCloudDatabase() && m_canEnableCloudStorage &&
            (library->firstCloudStoreCompleted() || m_owner.hasChangeManager() || m_firstUploadRunning ||
             !m_queues.allCloudOperations().isEmpty())) {
            removeCloudDataFromLibraryWithCompletionHandler({});
        }
    });
}

void CloudLibraryStorage::libraryGenerationChanged(const Error& error)
{
    // The new identifier comes with the error and is read now, because the merge starts only after
    // the removal has ended.
    const auto generation = error.userInfo().value(QStringLiteral("New Generation Identifier")).toString();
    m_owner.log(0, QStringLiteral("Library cloud generation has changed. Doing a full merge."));
    removeCloudDataFromLibraryWithCompletionHandler([this, generation] {
        if (!m_owner.library() || !m_libraryManager) {
            return;
        }
        // The merge keeps the library in the cloud: later edits still upload.
        m_firstUploadRunning = false;
        // The upload is started directly below. With the observation left on, this write of the
        // setting could ask for it a second time.
        observeLibrarySetting(false);
        changeLibrary([&](NVLLibrary& library, ManagedObjectContext&) {
            // The generation is set before the upload starts, so zoneFetchedForFirstUpload finds
            // one in place and does not take another from the server's record.
            library.setCloudGenerationIdentifier(generation);
            library.setStoreInCloudDatabase(true);
        });
        observeLibrarySetting(true);
        storeLibraryInCloudDatabase();
    });
}

void CloudLibraryStorage::zoneNotFound()
{
    auto exists = std::make_shared<bool>(false);
    // The missing zone may have been some other zone, for instance one that another user shared,
    // so the zones are listed before the library is touched.
    m_owner.runDatabaseStep(
        QStringLiteral("Checking the library zone"),
        [exists](CloudDatabase& database) { return libraryZoneExists(database, *exists); },
        [this, exists](const std::optional<Error>& error) {
            // A check that fails is treated like a zone that still exists: the library stays in
            // the cloud unless the list shows that its zone is gone.
            if (error || *exists) {
                m_owner.log(0, QStringLiteral("Ignoring zone deleted as it's not our library zone."));
                return;
            }
            m_owner.log(0, QStringLiteral("Handling library zone deleted."));
            // finishRemovingCloudData passes this mark to the owner, which can then tell a removal
            // made elsewhere from one made here.
            m_tellRemovedRemotely = true;
            removeCloudDataFromLibraryWithCompletionHandler({});
        });
}

} // namespace nvl::cloud
