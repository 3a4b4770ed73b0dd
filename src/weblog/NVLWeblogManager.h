#pragma once

#include "weblog/NVLWeblogOperation.h"

#include "platform/foundation/OperationQueue.h"

#include <QObject>
#include <QStringList>

namespace nvl {
class NotificationCenter;
} // namespace nvl

inline const QString NVLWeblogManagerDidAddOperationNotification =
    QStringLiteral("NVLWeblogManagerDidAddOperationNotification");

// The owner of the weblog jobs for the run: the category refresh at start-up and the deletion of
// posts whose items the user removed. Made on the GUI thread and used there.
class NVLWeblogManager final : public QObject {
    Q_OBJECT

public:
    struct Configuration {
        // The main context and background contexts of the library.
        LibraryAccess* libraryManager = nullptr;
        NVLPublishLog* log = nullptr;
        // The default center when null.
        nvl::NotificationCenter* notificationCenter = nullptr;
        nvl::HTTPSessionConfiguration sessionConfiguration = NVLWeblogConnection::defaultSessionConfiguration();
    };

    explicit NVLWeblogManager(Configuration configuration, QObject* parent = nullptr);
    ~NVLWeblogManager() override;

    nvl::OperationQueue& operationQueue() { return m_operationQueue; }
    // Queues the operation and posts the did-add notification with it.
    void addOperation(const std::shared_ptr<NVLWeblogOperation>& operation);
    // One refresh for each feed of the main context that posts to a weblog that validates.
    void refreshBlogCategoriesAtStartup();
    // A weblog of the main context.
    std::shared_ptr<NVLWeblogOperation> deletePostsFromWeblog(NVLWeblog* weblog, const QStringList& postIDs);

private:
    NVLWeblogOperation::Environment environment() const;

    Configuration m_configuration;
    nvl::OperationQueue m_operationQueue;
};
