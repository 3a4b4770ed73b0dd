#include "app/alerts/NVLCloudAlertsDelegate.h"

#include "appcore/CloudAlerts.h"
#include "appcore/LibraryFolderCopy.h"
#include "appcore/PreferencesPanes.h"
#include "cloud/CloudRetryPolicy.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

NVLCloudAlertsDelegate::NVLCloudAlertsDelegate(Services services) : m_services(std::move(services))
{
    if (!m_services.defaults) {
        m_services.defaults = &nvl::UserDefaults::standardUserDefaults();
    }
    if (m_services.libraryFolder.isEmpty()) {
        m_services.libraryFolder = NVLLibraryManager::libraryFolderURL().toLocalFile();
    }
}

NVLLibrary* NVLCloudAlertsDelegate::library() const
{
    return m_services.libraryManager ? m_services.libraryManager->library() : nullptr;
}

bool NVLCloudAlertsDelegate::libraryInCloud() const
{
    const NVLLibrary* current = library();
    return current && current->storeInCloudDatabase();
}

bool NVLCloudAlertsDelegate::rootFolderHasChildren() const
{
    const NVLLibrary* current = library();
    return current && current->rootFolder() && !current->rootFolder()->children().isEmpty();
}

bool NVLCloudAlertsDelegate::awaitsFirstFeed() const
{
    return libraryWindowShown && !rootFolderHasChildren();
}

UserInteraction::AlertAnswer NVLCloudAlertsDelegate::ask(const UserInteraction::Alert& alert) const
{
    // The coordinator's questions are answered before its call returns, as a modal alert's are.
    auto answer = std::make_shared<std::optional<UserInteraction::AlertAnswer>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    m_services.interaction->showAlert(alert, nullptr, [answer, waiting](const UserInteraction::AlertAnswer& given) {
        *answer = given;
        if (waiting) {
            waiting->quit();
        }
    });
    if (!answer->has_value()) {
        m_waiting.append(waiting);
        loop.exec(QEventLoop::DialogExec);
        m_waiting.removeAll(waiting);
    }
    return answer->value_or(UserInteraction::AlertAnswer{});
}

bool NVLCloudAlertsDelegate::dismissQuestions()
{
    bool waiting = false;
    for (const QPointer<QEventLoop>& loop : std::as_const(m_waiting)) {
        if (loop) {
            loop->quit();
            waiting = true;
        }
    }
    return waiting;
}

void NVLCloudAlertsDelegate::showActivity() const
{
    if (m_services.showActivity) {
        m_services.showActivity();
    }
}

bool NVLCloudAlertsDelegate::askToUseCloudWithExistingLibrary(bool existing)
{
    if (existing && !rootFolderHasChildren()) {
        return true;
    }
    const UserInteraction::AlertAnswer answer = ask(CloudAlerts::useCloudSync(
        existing, m_services.defaults->boolForKey(PreferencesPanes::StoreEnclosuresInCloudByDefaultKey)));
    if (answer.button != CloudAlerts::UseCloudSyncButton) {
        return false;
    }
    if (!existing) {
        turnOnCloudForNewLibrary(answer.checkBoxChecked);
        return true;
    }
    return askMergeOrReplace();
}

void NVLCloudAlertsDelegate::turnOnCloudForNewLibrary(bool storeEnclosures)
{
    NVLLibrary* current = library();
    if (!current) {
        m_services.defaults->setValue(PreferencesPanes::StoreEnclosuresInCloudByDefaultKey, storeEnclosures);
        return;
    }
    // As the General pane's switch does: the setting, the own feeds' enclosures, the library.
    PreferencesPanes::startUsingCloud(*current, *m_services.defaults, storeEnclosures);
    if (rootFolderHasChildren()) {
        showActivity();
    }
}

bool NVLCloudAlertsDelegate::askMergeOrReplace()
{
    while (true) {
        if (!rootFolderHasChildren()) {
            showActivity();
            return true;
        }
        switch (CloudAlerts::mergeAnswer(ask(CloudAlerts::mergeOrReplace()).button)) {
        case CloudAlerts::MergeAnswer::Merge:
            return true;
        case CloudAlerts::MergeAnswer::Cancel:
            return false;
        case CloudAlerts::MergeAnswer::Replace:
            if (!replaceLocalFeeds()) {
                return false;
            }
            showActivity();
            return true;
        }
    }
}

bool NVLCloudAlertsDelegate::replaceLocalFeeds()
{
    qInfo("Replacing data on this computer with Cloud Sync.");
    // The feeds go only once their copy is in the Trash, from where the user can take them back.
    nvl::Result<QString> trashed = nvl::Unexpected(nvl::Error());
    // The open library's store is copied through its own connection.
    std::optional<LibraryFolderCopy::OpenStore> store;
    if (std::shared_ptr<nvl::PersistentStore> open =
            m_services.libraryManager ? m_services.libraryManager->libraryPersistentStore() : nullptr) {
        store =
            LibraryFolderCopy::OpenStore{open->path(), [open](const QString& target) { return open->copyTo(target); }};
    }
    while (true) {
        trashed = m_services.trash
                      ? LibraryFolderCopy::trashCopyOfFolder(m_services.libraryFolder, *m_services.trash, store)
                      : nvl::Result<QString>(nvl::Unexpected(nvl::Error(
                            nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                            QCoreApplication::translate("NVLAppDelegate", "There is no Trash to put it in."))));
        if (trashed) {
            break;
        }
        qWarning("Couldn't put copy of library folder in Trash: %s",
                 qUtf8Printable(trashed.error().debugDescription()));
        if (ask(CloudAlerts::replaceCopyFailed(trashed.error())).button != CloudAlerts::TryAgainButton) {
            return false;
        }
    }
    qInfo("Trashed existing library folder: %s", qUtf8Printable(*trashed));
    NVLLibrary* current = library();
    NVLRootFolder* root = current ? current->rootFolder() : nullptr;
    if (!root) {
        return true;
    }
    const QList<NVLFolderItem*> children = root->children();
    root->setChildren({});
    for (NVLFolderItem* child : children) {
        if (auto deleted = current->managedObjectContext()->deleteObject(child); !deleted) {
            qWarning("Cannot delete %s: %s", qUtf8Printable(child->name()),
                     qUtf8Printable(deleted.error().debugDescription()));
        }
    }
    if (auto saved = m_services.libraryManager->saveLibrary(); !saved) {
        qWarning("Cannot save the library after replacing its feeds: %s",
                 qUtf8Printable(saved.error().debugDescription()));
    }
    return true;
}

void NVLCloudAlertsDelegate::askAfterLibraryLoad()
{
    // A library in the cloud still fills an empty library without a question.
    if (!askToEnableCloudOnLibraryLoad || initialImportInProgress || (!storedCloudLibraryExists && awaitsFirstFeed())) {
        return;
    }
    askToEnableCloudOnLibraryLoad = false;
    const bool existing = std::exchange(storedCloudLibraryExists, false);
    if (askToUseCloudWithExistingLibrary(existing) && existing) {
        if (NVLLibrary* current = library()) {
            current->setStoreInCloudDatabase(true);
        }
    }
}

std::optional<bool> NVLCloudAlertsDelegate::cloudDatabaseManagerShouldPerformInitialFetch(NVLCloudDatabaseManager*)
{
    if (initialImportInProgress) {
        askToEnableCloudOnLibraryLoad = true;
        storedCloudLibraryExists = true;
        return false;
    }
    return askToUseCloudWithExistingLibrary(true);
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerCloudDatabaseIsAvailable(NVLCloudDatabaseManager*,
                                                                          bool storedLibraryExists)
{
    // A library in the cloud fills an empty one without a question (the first-run sheet shows its
    // download); only the new library's question waits for the first feed.
    if (initialImportInProgress || (!storedLibraryExists && awaitsFirstFeed())) {
        askToEnableCloudOnLibraryLoad = true;
        storedCloudLibraryExists = storedLibraryExists;
        return;
    }
    if (askToUseCloudWithExistingLibrary(storedLibraryExists)) {
        if (NVLLibrary* current = library()) {
            current->setStoreInCloudDatabase(true);
        }
    }
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDidAddOperation(NVLCloudDatabaseManager*,
                                                                 const std::shared_ptr<NVLCloudOperation>& operation)
{
    if (m_services.showOperation && operation) {
        m_services.showOperation(operation);
    }
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerInvalidCloudAccountStatus(NVLCloudDatabaseManager*,
                                                                           nvl::cloud::AccountStatus status,
                                                                           const std::optional<nvl::Error>& error,
                                                                           RetryHandler retryHandler)
{
    const std::optional<UserInteraction::Alert> alert = CloudAlerts::invalidAccountStatus(status, error);
    if (!alert) {
        return;
    }
    switch (CloudAlerts::accountAnswer(ask(*alert).button)) {
    case CloudAlerts::AccountAnswer::TryAgain:
        retryHandler(true);
        break;
    case CloudAlerts::AccountAnswer::TurnOff:
        retryHandler(false);
        break;
    case CloudAlerts::AccountAnswer::Quit:
        if (m_services.quit) {
            m_services.quit();
        }
        break;
    }
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDidEncounterError(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    if (!CloudAlerts::reportsError(libraryInCloud(), error)) {
        return;
    }
    if (CloudAlerts::errorAnswer(false, ask(CloudAlerts::cloudError(error, false)).button) ==
            CloudAlerts::ErrorAnswer::TurnOff &&
        m_services.cloud) {
        m_services.cloud->removeLibraryFromCloud();
    }
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDidEncounterErrorWithRetry(NVLCloudDatabaseManager*,
                                                                            const nvl::Error& error,
                                                                            RetryHandler retryHandler)
{
    if (!CloudAlerts::reportsError(libraryInCloud(), error)) {
        retryHandler(false);
        return;
    }
    switch (CloudAlerts::errorAnswer(true, ask(CloudAlerts::cloudError(error, true)).button)) {
    case CloudAlerts::ErrorAnswer::Retry:
        retryHandler(true);
        break;
    case CloudAlerts::ErrorAnswer::Ignore:
        retryHandler(false);
        break;
    case CloudAlerts::ErrorAnswer::TurnOff:
        if (m_services.cloud) {
            m_services.cloud->removeCloudDataFromLibrary();
        }
        break;
    }
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerInitialSaveDidFail(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    const bool tryAgain = ask(CloudAlerts::initialSaveFailed(error)).button == CloudAlerts::TryAgainButton;
    if (!m_services.cloud) {
        return;
    }
    if (tryAgain) {
        m_services.cloud->libraryDidLoad(library());
    } else {
        m_services.cloud->removeLibraryFromCloud();
    }
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDatabaseRemovedRemotely(NVLCloudDatabaseManager*)
{
    if (ask(CloudAlerts::removedRemotely()).button == CloudAlerts::TurnOnButton) {
        if (NVLLibrary* current = library()) {
            current->setStoreInCloudDatabase(true);
        }
    }
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerServerCopyRemains(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    qWarning("The library is no longer in Cloud Sync here, but its copy on the server remains: %s",
             qPrintable(error.debugDescription()));
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDidEncounterErrorAcceptingShare(NVLCloudDatabaseManager*,
                                                                                 const nvl::Error& error,
                                                                                 const QUrl& invitationURL)
{
    // A share that was never accepted has no title to read here; the invitation names its feed.
    const auto invitation = nvl::cloud::sharing::invitationFromURL(invitationURL);
    const QString title = invitation ? invitation->feedIdentifier : invitationURL.toDisplayString();
    ask(CloudAlerts::shareNotAccepted(title, error));
}
