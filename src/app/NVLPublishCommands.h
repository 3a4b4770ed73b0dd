#pragma once

#include "platform/foundation/ObserverToken.h"
#include "publishing/NVLPublishingManager.h"
#include "useroperations/PublishOperations.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class NVLFeed;
class NVLLibraryController;
class NVLPublishOperation;
class NVLPublishPanelController;
class NVLPublishingManager;

// The library window's publishing commands: Publish with every step before the publish operation
// is queued (the network check, the running publish's progress, the invalid-feed alert, the setup
// sheet, the publish sheet), the offer to submit a podcast after its first publish, Submit to
// Apple Podcasts and Subscribe.
class NVLPublishCommands final : public QObject {
    Q_OBJECT

public:
    NVLPublishCommands(NVLLibraryController* window, NVLPublishingManager* publishing);
    ~NVLPublishCommands() override;

    NVLPublishingManager* publishingManager() const { return m_publishing; }
    // The publish of the feed still running; none when none runs.
    std::shared_ptr<NVLPublishOperation> operationForFeed(NVLFeed* feed) const;

    // Publish the selected feed; from the toolbar's button a running publish shows its progress
    // instead, and Alt held with the click brings up the publish sheet.
    void publish(bool fromToolbarButton);
    void submitToApple();
    void subscribeToFeed();

    NVLPublishPanelController* publishPanel();
    // The setup sheet with Continue, run before a feed that cannot publish yet; 1 when it saved.
    // Without one, an alert names Feed ▸ Publish Setup….
    std::function<void(NVLFeed* feed, std::function<void(int code)> completion)> showSetupSheet;
    // Shows the running publish's progress over the toolbar's button.
    std::function<void(const std::shared_ptr<NVLPublishOperation>& operation)> showProgress;
    // Opens an address in the desktop's handler (QDesktopServices unless a test replaces it).
    std::function<void(const QUrl& url)> openURL;

private:
    // The password prompt over the window for a publish's server; the answer goes to `answer`.
    void askForPassword(const nvl::ManagedObjectID& serverID, bool refused,
                        NVLPublishingManager::PasswordAnswer answer);
    // Publishes the selected feed as the options say and shows the answer: a notice, the running
    // publish's progress, the setup sheet or the publish sheet.
    void publishSelected(PublishOperations::Options options);
    void showRefusal(NVLFeed* feed, PublishOperations::Refusal reason);
    // A podcast's first publish from the sheet offers submission once it succeeded.
    void watchFirstPublish(NVLFeed* feed, const std::shared_ptr<NVLPublishOperation>& operation, bool fromSheet);
    void continueWithSetupSheet(NVLFeed* feed);
    void podcastFirstTimePublishOperationDidEnd(NVLPublishOperation* operation);
    void askToSubmit(const QString& informativeText, const QUrl& url);
    // The feed's address, as a URL and as text, for Podcasts Connect.
    static void copyToClipboard(const QUrl& source);
    // An alert with OK alone.
    void showNotice(const QString& name, const QString& message, const QString& informativeText);

    NVLLibraryController* m_window;
    NVLPublishingManager* m_publishing;
    NVLPublishPanelController* m_panel = nullptr;
    std::map<const void*, nvl::ObserverToken> m_firstPublishObservers;
    std::vector<nvl::ObserverToken> m_observers;
};
