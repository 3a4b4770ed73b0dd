#pragma once

#include "feedsettings/newfeed/NVLChooseNewFeedKindViewController.h"

#include "platform/foundation/ObserverToken.h"
#include "useroperations/EditorServices.h"

#include <QHash>

#include <memory>

class NVLCloudDatabaseManager;
class NVLCloudOperation;
class QLabel;
class QProgressBar;

// The new-feed chooser of a first run: the kind tiles, and besides making a feed, importing a feed
// file, downloading a feed, importing an older library (not in this build: shown disabled with the
// reason) or quitting, each ending the sheet with its code. While the cloud downloads a library
// its progress shows under the tiles.
class NVLFirstRunNewFeedController final : public NVLChooseNewFeedKindViewController {
    Q_OBJECT

public:
    // The cloud's job notices come from the services' centre.
    explicit NVLFirstRunNewFeedController(EditorServices services, QWidget* parent = nullptr);
    ~NVLFirstRunNewFeedController() override;

    // Whose download is shown; none shows none.
    void setCloudCoordinator(NVLCloudDatabaseManager* coordinator) { m_cloud = coordinator; }
    QProgressBar* cloudProgress() const { return m_progress; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QPushButton* actionButton(const QString& name) const { return m_actionButtons.value(name); }

    // Shows the progress of a download of the library; other cloud jobs are not shown.
    void updateForCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation);
    void fetchOperationDidEnd();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    nvl::NotificationCenter& m_notifications;
    void showProgress();

    NVLCloudDatabaseManager* m_cloud = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressLabel = nullptr;
    QHash<QString, QPushButton*> m_actionButtons;
    nvl::ObserverToken m_willStartToken;
    nvl::ObserverToken m_didEndToken;
    std::shared_ptr<NVLCloudOperation> m_fetchOperation;
};
