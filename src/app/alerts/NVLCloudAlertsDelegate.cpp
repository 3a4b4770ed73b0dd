/*
 * Turns the cloud manager's callbacks into questions for the user, and the answers into calls on
 * the library, the cloud manager or the handler that came with the callback. The questions go
 * through ask(), which keeps them in a list until they are answered or dismissQuestions() ends
 * them. The offer to use the cloud can come too early; it is then noted in
 * askToEnableCloudOnLibraryLoad and storedCloudLibraryExists, and askAfterLibraryLoad() takes it
 * up. Replacing the local feeds is a chain of its own: copy to the Trash, ask again on failure,
 * then remove.
 */
#include "app/alerts/NVLCloudAlertsDelegate.h"

#include "appcore/CloudAlerts.h"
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
#include "useroperations/SharingOperations.h"

#include <QCoreApplication>

NVLCloudAlertsDelegate::NVLCloudAlertsDelegate(Services services) : m_services(std::move(services))
{
    Q_ASSERT_X(m_services.defaults, "NVLCloudAlertsDelegate", "the defaults are required");
    // An empty folder stands for the library manager's own one; a caller can name another, which
    // is then the folder copied to the Trash.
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

// No library, or one without a root folder, counts as having no children, so callers need no check
// of their own.
bool NVLCloudAlertsDelegate::rootFolderHasChildren() const
{
    const NVLLibrary* current = library();
    return current && current->rootFolder() && !current->rootFolder()->children().isEmpty();
}

// True only once the library window has been shown; before that an empty library does not hold a
// question back.
bool NVLCloudAlertsDelegate::awaitsFirstFeed() const
{
    return libraryWindowShown && !rootFolderHasChildren();
}

// Kept by shared pointer, as both the list and the alert's callback refer to it; removeOne() finds
// it by that pointer, so two questions with the same text stay distinct.
struct NVLCloudAlertsDelegate::Question {
    AnswerHandler then;
};

void NVLCloudAlertsDelegate::ask(const UserInteraction::Alert& alert, AnswerHandler then)
{
    auto question = std::make_shared<Question>(Question{std::move(then)});
    // Must be in the list before the alert is shown: an answer that came during showAlert() would
    // otherwise not find its question and be dropped.
    m_questions->append(question);
    // Weak, so that an alert does not keep the list alive. Handlers capture the delegate, and an
    // answer that arrives after the list is gone must not run them.
    const std::weak_ptr<Questions> questions = m_questions;
    m_services.interaction->showAlert(alert, nullptr, [questions, question](const UserInteraction::AlertAnswer& given) {
        // Answered once: a question dismissed while its alert was shown is over already.
        const std::shared_ptr<Questions> waiting = questions.lock();
        if (!waiting || !waiting->removeOne(question)) {
            return;
        }
        question->then(given);
    });
}

bool NVLCloudAlertsDelegate::dismissQuestions()
{
    // The list is emptied before the handlers run. A question asked by one of them, such as merge
    // or replace, goes into the fresh list and is not dismissed in this pass.
    const Questions waiting = std::exchange(*m_questions, {});
    for (const std::shared_ptr<Question>& question : waiting) {
        // The handler runs with a default answer instead of being dropped, so a dismissed question
        // takes the same branches as an answered one.
        question->then(UserInteraction::AlertAnswer{});
    }
    // Tells whether questions were open at the call, not whether new ones have come since.
    return !waiting.isEmpty();
}

void NVLCloudAlertsDelegate::showActivity() const
{
    if (m_services.showActivity) {
        m_services.showActivity();
    }
}

void NVLCloudAlertsDelegate::askToUseCloudWithExistingLibrary(bool existing, std::function<void(bool useCloud)> answer)
{
    // With a library in the cloud and no feeds here there is nothing to merge or replace, so the
    // answer is yes without an alert.
    if (existing && !rootFolderHasChildren()) {
        answer(true);
        return;
    }
    // The stored enclosure preference goes into the alert. Its check box is read back only for a
    // new library; for an existing one the answer leads on to the second question.
    ask(CloudAlerts::useCloudSync(
            existing, m_services.defaults->boolForKey(PreferencesPanes::StoreEnclosuresInCloudByDefaultKey)),
        [this, existing, answer](const UserInteraction::AlertAnswer& given) {
            if (given.button != CloudAlerts::UseCloudSyncButton) {
                answer(false);
                return;
            }
            if (!existing) {
                turnOnCloudForNewLibrary(given.checkBoxChecked);
                answer(true);
                return;
            }
            askMergeOrReplace(answer);
        });
}

void NVLCloudAlertsDelegate::turnOnCloudForNewLibrary(bool storeEnclosures)
{
    NVLLibrary* current = library();
    // Without a library only the enclosure preference can be kept, and nothing is switched on
    // here.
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

void NVLCloudAlertsDelegate::askMergeOrReplace(std::function<void(bool useCloud)> answer)
{
    // Looked at again because the feeds may have gone while the first alert was open; the second
    // question is then needless.
    if (!rootFolderHasChildren()) {
        showActivity();
        answer(true);
        return;
    }
    ask(CloudAlerts::mergeOrReplace(), [this, answer](const UserInteraction::AlertAnswer& given) {
        switch (CloudAlerts::mergeAnswer(given.button)) {
        case CloudAlerts::MergeAnswer::Merge:
            answer(true);
            break;
        case CloudAlerts::MergeAnswer::Cancel:
            answer(false);
            break;
        case CloudAlerts::MergeAnswer::Replace:
            // The outcome comes later, perhaps after several tries. If the copy fails and the user
            // gives up, the answer is false: the feeds stay and the cloud is not used.
            replaceLocalFeeds([this, answer](bool replaced) {
                if (replaced) {
                    showActivity();
                }
                answer(replaced);
            });
            break;
        }
    });
}

void NVLCloudAlertsDelegate::replaceLocalFeeds(std::function<void(bool replaced)> answer)
{
    qInfo("Replacing data on this computer with Cloud Sync.");
    // The open library's store is copied through its own connection.
    std::optional<LibraryFolderCopy::OpenStore> store;
    // Stays empty when no store is open. The lambda holds the shared pointer, so the store lives
    // as long as a try may still need it, even while an alert is waiting.
    if (std::shared_ptr<nvl::PersistentStore> open =
            m_services.libraryManager ? m_services.libraryManager->libraryPersistentStore() : nullptr) {
        store =
            LibraryFolderCopy::OpenStore{open->path(), [open](const QString& target) { return open->copyTo(target); }};
    }
    trashCopyThenRemoveFeeds(std::move(store), std::move(answer));
}

void NVLCloudAlertsDelegate::trashCopyThenRemoveFeeds(std::optional<LibraryFolderCopy::OpenStore> store,
                                                      std::function<void(bool replaced)> answer)
{
    // The feeds go only once their copy is in the Trash, from where the user can take them back.
    const nvl::Result<QString> trashed =
        m_services.trash ? LibraryFolderCopy::trashCopyOfFolder(m_services.libraryFolder, *m_services.trash, store)
                         : nvl::Result<QString>(nvl::Unexpected(nvl::Error(
                               nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                               QCoreApplication::translate("NVLAppDelegate", "There is no Trash to put it in."))));
    // A missing trash service takes this path too, as an error made above. The local feeds are
    // untouched here, and Try Again starts the whole step anew with the same store.
    if (!trashed) {
        qWarning("Couldn't put copy of library folder in Trash: %s",
                 qUtf8Printable(trashed.error().debugDescription()));
        ask(CloudAlerts::replaceCopyFailed(trashed.error()),
            [this, store, answer](const UserInteraction::AlertAnswer& given) {
                if (given.button != CloudAlerts::TryAgainButton) {
                    answer(false);
                    return;
                }
                trashCopyThenRemoveFeeds(store, answer);
            });
        return;
    }
    qInfo("Trashed existing library folder: %s", qUtf8Printable(*trashed));
    if (m_services.libraryManager) {
        LibraryFolderCopy::removeLocalFeeds(*m_services.libraryManager);
    }
    answer(true);
}

// Goes on only if a question was put off, the import is over and, for a new library, there is a
// feed or the window has not been shown. An early return leaves both flags as they are, so a later
// call can still ask.
void NVLCloudAlertsDelegate::askAfterLibraryLoad()
{
    // A library in the cloud still fills an empty library without a question.
    if (!askToEnableCloudOnLibraryLoad || initialImportInProgress || (!storedCloudLibraryExists && awaitsFirstFeed())) {
        return;
    }
    // Both flags are cleared before asking, so a second call while the alert is open does not ask
    // twice.
    askToEnableCloudOnLibraryLoad = false;
    const bool existing = std::exchange(storedCloudLibraryExists, false);
    askToUseCloudWithExistingLibrary(existing, [this, existing](bool useCloud) {
        // A new library has already been switched on by turnOnCloudForNewLibrary() when the answer
        // arrives; only an existing one still has to be stored here.
        if (useCloud && existing) {
            (void)SharingOperations::storeLibraryInCloud(library());
        }
    });
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerShouldPerformInitialFetch(NVLCloudDatabaseManager*,
                                                                           InitialFetchAnswer answer)
{
    // The manager gets its no at once instead of waiting for the import. The flags record that a
    // library exists in the cloud, and if the user later agrees, askAfterLibraryLoad() stores the
    // library itself rather than through this answer.
    if (initialImportInProgress) {
        askToEnableCloudOnLibraryLoad = true;
        storedCloudLibraryExists = true;
        answer(false);
        return;
    }
    askToUseCloudWithExistingLibrary(true, [answer](bool useCloud) { answer(useCloud); });
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerCloudDatabaseIsAvailable(NVLCloudDatabaseManager*,
                                                                          bool storedLibraryExists)
{
    // A library in the cloud fills an empty one without a question (the first-run sheet shows its
    // download); only the new library's question waits for the first feed.
    if (initialImportInProgress || (!storedLibraryExists && awaitsFirstFeed())) {
        // There is no handler to answer here, so noting the question is enough. For example, a new
        // library with an empty root folder and its window shown ends here, while a stored one
        // with the same empty folder goes on and is accepted without an alert.
        askToEnableCloudOnLibraryLoad = true;
        storedCloudLibraryExists = storedLibraryExists;
        return;
    }
    askToUseCloudWithExistingLibrary(storedLibraryExists, [this](bool useCloud) {
        if (useCloud) {
            (void)SharingOperations::storeLibraryInCloud(library());
        }
    });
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
    // Some statuses have no alert; retryHandler is then not called. It is not called after Quit
    // either, so a caller cannot count on an answer.
    const std::optional<UserInteraction::Alert> alert = CloudAlerts::invalidAccountStatus(status, error);
    if (!alert) {
        return;
    }
    ask(*alert, [this, retryHandler](const UserInteraction::AlertAnswer& given) {
        switch (CloudAlerts::accountAnswer(given.button)) {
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
    });
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDidEncounterError(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    // Whether an error is worth an alert depends on the library being in the cloud at this moment,
    // not when the failed work began.
    if (!CloudAlerts::reportsError(libraryInCloud(), error)) {
        return;
    }
    // The false says that no retry is offered. errorAnswer() must get the same value as
    // cloudError(), since it reads the button against the alert that was shown.
    ask(CloudAlerts::cloudError(error, false), [this](const UserInteraction::AlertAnswer& given) {
        if (CloudAlerts::errorAnswer(false, given.button) == CloudAlerts::ErrorAnswer::TurnOff && m_services.cloud) {
            m_services.cloud->removeLibraryFromCloud();
        }
    });
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDidEncounterErrorWithRetry(NVLCloudDatabaseManager*,
                                                                            const nvl::Error& error,
                                                                            RetryHandler retryHandler)
{
    // An error that is not reported still needs an answer, as the caller is waiting: no retry.
    if (!CloudAlerts::reportsError(libraryInCloud(), error)) {
        retryHandler(false);
        return;
    }
    ask(CloudAlerts::cloudError(error, true), [this, retryHandler](const UserInteraction::AlertAnswer& given) {
        switch (CloudAlerts::errorAnswer(true, given.button)) {
        case CloudAlerts::ErrorAnswer::Retry:
            retryHandler(true);
            break;
        case CloudAlerts::ErrorAnswer::Ignore:
            retryHandler(false);
            break;
        case CloudAlerts::ErrorAnswer::TurnOff:
            // Turning off calls neither form of retryHandler; the cloud data is removed from the
            // library instead.
            if (m_services.cloud) {
                m_services.cloud->removeCloudDataFromLibrary();
            }
            break;
        }
    });
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerInitialSaveDidFail(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    // Asked without the reportsError() check used for other errors. Try Again hands the library to
    // the manager as if it had just loaded; any other button takes it out of the cloud.
    ask(CloudAlerts::initialSaveFailed(error), [this](const UserInteraction::AlertAnswer& given) {
        if (!m_services.cloud) {
            return;
        }
        if (given.button == CloudAlerts::TryAgainButton) {
            m_services.cloud->libraryDidLoad(library());
        } else {
            m_services.cloud->removeLibraryFromCloud();
        }
    });
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDatabaseRemovedRemotely(NVLCloudDatabaseManager*)
{
    // Only Turn On acts. The library is looked up when the answer comes, so it is the one open
    // then, not the one open when the alert appeared.
    ask(CloudAlerts::removedRemotely(), [this](const UserInteraction::AlertAnswer& given) {
        if (given.button == CloudAlerts::TurnOnButton) {
            (void)SharingOperations::storeLibraryInCloud(library());
        }
    });
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerServerCopyRemains(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    // Only logged: no question is asked and no state changes.
    qWarning("The library is no longer in Cloud Sync here, but its copy on the server remains: %s",
             qPrintable(error.debugDescription()));
}

void NVLCloudAlertsDelegate::cloudDatabaseManagerDidEncounterErrorAcceptingShare(NVLCloudDatabaseManager*,
                                                                                 const nvl::Error& error,
                                                                                 const QUrl& invitationURL)
{
    // A share that was never accepted has no title to read here; the invitation names its feed.
    const auto invitation = nvl::cloud::sharing::invitationFromURL(invitationURL);
    // When the link cannot be read as an invitation, the link itself serves as the title, so the
    // alert still names something.
    const QString title = invitation ? invitation->feedIdentifier : invitationURL.toDisplayString();
    // Nothing follows from the answer, yet going through ask() lets dismissQuestions() count this
    // alert and end it like the others.
    ask(CloudAlerts::shareNotAccepted(title, error), [](const UserInteraction::AlertAnswer&) {});
}
