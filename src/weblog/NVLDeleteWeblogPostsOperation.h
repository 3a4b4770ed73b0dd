#pragma once

#include "weblog/NVLWeblogOperation.h"

#include <QStringList>

// Deletes posts from a weblog one after another, each after the previous one was answered; the
// first error ends the job and the posts still pending are not sent.
class NVLDeleteWeblogPostsOperation final : public NVLWeblogOperation {
    Q_OBJECT

public:
    // Made on the weblog's context thread.
    NVLDeleteWeblogPostsOperation(NVLWeblog* weblog, const QStringList& postIDs, Environment environment);

    const QStringList& postIDs() const { return m_postIDs; }

    void weblogConnectionDidDeletePostWithID(NVLWeblogConnection* connection, const QString& postID) override;

protected:
    void startRequests() override;

private:
    void startNextPost();

    QStringList m_postIDs;
    QStringList m_pendingPostIDs;
    qint64 m_deleted = 0;
};
