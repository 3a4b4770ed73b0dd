#pragma once

#include "appcore/LibraryFolderCopy.h"
#include "cloud/NVLCloudDatabaseManagerDelegate.h"
#include "useroperations/UserInteraction.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class NVLCloudDatabaseManager;
class NVLLibrary;
class NVLLibraryManager;

namespace nvl {
class Trash;
class UserDefaults;
} // namespace nvl

// The application's answers to the cloud coordinator: its questions and errors as
// application-modal alerts, each answered through its completion (the coordinator goes on once it
// is called; nothing waits in a loop of its own), the retry handlers called with the user's choice,
// and the jobs it queues passed on to the activity window.
class NVLCloudAlertsDelegate final : public NVLCloudDatabaseManagerDelegate {
public:
    struct Services {
        UserInteraction* interaction = nullptr;
        NVLLibraryManager* libraryManager = nullptr;
        NVLCloudDatabaseManager* cloud = nullptr;
        // Where the copy of the library folder goes before "Replace"; without one Replace refuses.
        nvl::Trash* trash = nullptr;
        // Required: where the enclosures' cloud setting is read and written.
        nvl::UserDefaults* defaults = nullptr;
        // The library folder; the library manager's when empty.
        QString libraryFolder;
        std::function<void()> showActivity;
        std::function<void(const std::shared_ptr<NVLCloudOperation>&)> showOperation;
        // Asks the application to quit through its normal sequence.
        std::function<void()> quit;
    };

    explicit NVLCloudAlertsDelegate(Services services);

    // While an older library is imported at the first launch, the cloud question waits for the
    // load's end (askAfterLibraryLoad).
    bool initialImportInProgress = false;
    // Once the library window shows, an empty library offers its first-run choices (the new-feed
    // sheet, then the import or download it leads to): the new library's question would cover
    // them, so it waits for the first feed (askAfterLibraryLoad at each library save).
    bool libraryWindowShown = false;
    bool askToEnableCloudOnLibraryLoad = false;
    bool storedCloudLibraryExists = false;

    // "Use Cloud Sync?" (and "Merge or Replace?" for an existing cloud library with local feeds);
    // answered true when the library is to use the cloud.
    void askToUseCloudWithExistingLibrary(bool existing, std::function<void(bool useCloud)> answer);
    // The question the import or the first run put off, asked now unless it is the new library's
    // and the library still awaits its first feed; both flags reset once asked.
    void askAfterLibraryLoad();
    // Every question still waiting is answered now as dismissed (no button: the safe answer), so
    // that quitting while one is shown is not held up by the coordinator waiting for it; a later
    // answer of its alert is ignored. True when one was waiting.
    bool dismissQuestions();

    void cloudDatabaseManagerInvalidCloudAccountStatus(NVLCloudDatabaseManager* manager,
                                                       nvl::cloud::AccountStatus status,
                                                       const std::optional<nvl::Error>& error,
                                                       RetryHandler retryHandler) override;
    void cloudDatabaseManagerDidEncounterError(NVLCloudDatabaseManager* manager, const nvl::Error& error) override;
    void cloudDatabaseManagerDidEncounterErrorWithRetry(NVLCloudDatabaseManager* manager, const nvl::Error& error,
                                                        RetryHandler retryHandler) override;
    void cloudDatabaseManagerInitialSaveDidFail(NVLCloudDatabaseManager* manager, const nvl::Error& error) override;
    void cloudDatabaseManagerDatabaseRemovedRemotely(NVLCloudDatabaseManager* manager) override;
    void cloudDatabaseManagerServerCopyRemains(NVLCloudDatabaseManager* manager, const nvl::Error& error) override;
    void cloudDatabaseManagerShouldPerformInitialFetch(NVLCloudDatabaseManager* manager,
                                                       InitialFetchAnswer answer) override;
    void cloudDatabaseManagerDidAddOperation(NVLCloudDatabaseManager* manager,
                                             const std::shared_ptr<NVLCloudOperation>& operation) override;
    void cloudDatabaseManagerDidEncounterErrorAcceptingShare(NVLCloudDatabaseManager* manager, const nvl::Error& error,
                                                             const QUrl& invitationURL) override;
    void cloudDatabaseManagerCloudDatabaseIsAvailable(NVLCloudDatabaseManager* manager,
                                                      bool storedLibraryExists) override;

private:
    NVLLibrary* library() const;
    bool libraryInCloud() const;
    bool rootFolderHasChildren() const;
    // The library window offers the first-run choices: the library has no feed yet.
    bool awaitsFirstFeed() const;
    struct Question;
    using Questions = QList<std::shared_ptr<Question>>;
    using AnswerHandler = std::function<void(const UserInteraction::AlertAnswer& answer)>;
    // Shows the alert application-modally; then runs once with its answer (or the dismissal's),
    // never after this delegate has gone.
    void ask(const UserInteraction::Alert& alert, AnswerHandler then);
    void showActivity() const;
    // "Merge or Replace?": answered true to use the cloud (merged, or replaced).
    void askMergeOrReplace(std::function<void(bool useCloud)> answer);
    // Puts the copy of the library folder in the Trash, then removes the local feeds; a copy that
    // fails is reported and tried again until it succeeds or the user cancels (false, nothing removed).
    void replaceLocalFeeds(std::function<void(bool replaced)> answer);
    void trashCopyThenRemoveFeeds(std::optional<LibraryFolderCopy::OpenStore> store,
                                  std::function<void(bool replaced)> answer);
    void turnOnCloudForNewLibrary(bool storeEnclosures);

    Services m_services;
    // The questions shown and not answered yet; shared with their alerts' completions, which
    // find it gone once this delegate is.
    std::shared_ptr<Questions> m_questions = std::make_shared<Questions>();
};
