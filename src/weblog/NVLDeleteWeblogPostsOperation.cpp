/*
 * Works through a list of post IDs with one delete request in flight at a time. startRequests
 * fills the pending list and sends the first delete; each delete callback counts the post and
 * sends the next, until the list is empty and the operation finishes without an error.
 */
#include "weblog/NVLDeleteWeblogPostsOperation.h"

#include "model/weblog/NVLWeblog.h"

#include <QCoreApplication>

NVLDeleteWeblogPostsOperation::NVLDeleteWeblogPostsOperation(NVLWeblog* weblog, const QStringList& postIDs,
                                                             Environment environment)
    : NVLWeblogOperation(weblog, std::move(environment),
                         QCoreApplication::translate("Localizable", "Deleting posts from “%1”").arg(weblog->name()),
                         -1),
      m_postIDs(postIDs)
{
}

void NVLDeleteWeblogPostsOperation::startRequests()
{
    // The pending copy is used up by takeFirst, while m_postIDs stays whole as the progress total:
    // three posts report 0, 1, 2 and 3 of 3.
    m_pendingPostIDs = m_postIDs;
    setAdditionalDescription(QString());
    setProgress(0, m_postIDs.size());
    // Refreshes the weblog's stored categories on the way; its answer is not waited for.
    if (started(m_connection->getCategories())) {
        startNextPost();
    }
}

void NVLDeleteWeblogPostsOperation::startNextPost()
{
    // An empty list of posts also ends here, right after the categories request has started.
    if (m_pendingPostIDs.isEmpty()) {
        finishAndReportError(std::nullopt);
        return;
    }
    (void)started(m_connection->deletePostWithID(m_pendingPostIDs.takeFirst()));
}

void NVLDeleteWeblogPostsOperation::weblogConnectionDidDeletePostWithID(NVLWeblogConnection*, const QString&)
{
    // The client has deleted the post's entry with it.
    setProgress(++m_deleted, m_postIDs.size());
    startNextPost();
}
