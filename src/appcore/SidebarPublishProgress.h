#pragma once

#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

class NVLPublishOperation;

namespace nvl {
class NotificationCenter;
}

// The publish operations the sidebar's rows follow: for each feed, the last operation the
// publishing manager announced for it, until that operation finishes. A second publish of a feed
// replaces the first one as the followed operation. Announcements and progress reports may come
// from any thread; what the rows read is kept on this object's thread.
class SidebarPublishProgress final : public QObject {
    Q_OBJECT

public:
    struct Progress {
        std::optional<double> fraction; // none while the size is not known
        QString description;            // "Uploading “name” (x of y)", ...
    };

    explicit SidebarPublishProgress(nvl::NotificationCenter& center, QObject* parent = nullptr);
    ~SidebarPublishProgress() override;

    // The followed operation of the feed; null when it has none.
    std::shared_ptr<NVLPublishOperation> operationForFeed(const nvl::ManagedObjectID& feedID) const;
    std::optional<Progress> progressForFeed(const nvl::ManagedObjectID& feedID) const;

Q_SIGNALS:
    // The feed's followed operation, or its progress, changed.
    void feedProgressChanged(const nvl::ManagedObjectID& feedID);

private:
    void follow(const std::shared_ptr<NVLPublishOperation>& operation);
    void operationDidChange(const NVLPublishOperation* operation);

    nvl::ObserverToken m_token;
    QHash<nvl::ManagedObjectID, std::shared_ptr<NVLPublishOperation>> m_operations;
    QSet<nvl::ManagedObjectID> m_pendingRedraws;
};
