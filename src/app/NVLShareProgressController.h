#pragma once

#include "platform/cloudkit/CloudTypes.h"
#include "platform/foundation/Error.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class NVLCloudDatabaseManager;
class NVLFeed;
class LibraryAccess;
class NVLSaveCloudShareOperation;
class QLabel;

// The sheet shown while a feed's share is saved: a message, a bar and Cancel. It queues the
// coordinator's share job for the feed and ends with 1 once the share is saved, 0 when cancelled
// or failed. Reporting errors itself it shows "Couldn't share feed."; otherwise it ends with 1 and
// the caller reads share() and error().
class NVLShareProgressController final : public QDialog {
    Q_OBJECT

public:
    NVLShareProgressController(NVLCloudDatabaseManager* cloud, LibraryAccess* libraryManager,
                               QWidget* parent = nullptr);
    ~NVLShareProgressController() override;

    bool reportErrors() const { return m_reportErrors; }
    void setReportErrors(bool report) { m_reportErrors = report; }
    // The users the share is offered to.
    void setParticipants(const QStringList& participants) { m_participants = participants; }

    void showProgressSheetToShareFeed(NVLFeed* feed, QWidget* window, std::function<void(int code)> completion);
    const std::optional<nvl::cloud::Record>& share() const { return m_share; }
    const std::optional<nvl::Error>& error() const { return m_error; }
    const std::shared_ptr<NVLSaveCloudShareOperation>& saveShareOperation() const { return m_operation; }
    QLabel* messageField() const { return m_message; }

    void cancel();
    void endWithCode(int code);
    // What a cloud job saved in its own context, now in the window's (at once, where the library
    // manager can merge; else at the store's next change notice).
    static void mergeOtherSaves(LibraryAccess& library);
    void reportError(const nvl::Error& error);

private:
    void shareDidEnd(const std::optional<nvl::cloud::Record>& share, const std::optional<nvl::Error>& error);

    NVLCloudDatabaseManager* m_cloud;
    LibraryAccess* m_libraryManager;
    QLabel* m_message;
    bool m_reportErrors = true;
    QStringList m_participants;
    QString m_feedIdentifier;
    std::function<void(int)> m_completion;
    std::shared_ptr<NVLSaveCloudShareOperation> m_operation;
    std::optional<nvl::cloud::Record> m_share;
    std::optional<nvl::Error> m_error;
    bool m_ended = true;
};
