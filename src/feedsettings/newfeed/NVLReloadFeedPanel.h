#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/OperationGroup.h"
#include "useroperations/EditorServices.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class NVLAuthenticationPanel;
class NVLFeed;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

// Brings a feed up to date from its source address, which the person may change for this reload
// (the reload stores the address it read from only when it succeeds). Ends with 1 once reloaded,
// 0 when cancelled or after a failure's alert, 10001 to reload from a file instead. Kept by the
// window and shown again for each reload.
class NVLReloadFeedPanel final : public QDialog {
    Q_OBJECT

public:
    static constexpr int ReloadFromFile = 10001;

    // mainContext: the library's main context.
    // The sheet's downloads go on the services' queue.
    NVLReloadFeedPanel(nvl::ManagedObjectContext* mainContext, EditorServices services, QWidget* parent);
    ~NVLReloadFeedPanel() override;

    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_authenticationPanel = panel; }
    void showSheetOnWindow(NVLFeed* feed, std::function<void(int code)> completion);

    NVLFeed* feed() const { return m_feed; }
    QUrl feedURL() const;
    bool isTransferInProgress() const { return m_transferInProgress; }
    QLineEdit* urlField() const { return m_urlField; }

    void reloadFeed();
    void reloadFromFile();
    void cancelOperation();
    void reject() override;

private:
    void setTransferInProgress(bool inProgress);
    void reportError(const nvl::Error& error);

    nvl::ManagedObjectContext* m_mainContext;
    NVLAuthenticationPanel* m_authenticationPanel = nullptr;
    nvl::OperationGroup m_operations;
    NVLFeed* m_feed = nullptr;
    std::function<void(int)> m_completion;
    QLineEdit* m_urlField = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_feedName = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_fromFile = nullptr;
    bool m_transferInProgress = false;
};
