#include "retrieval/RetrievalSession.h"

#include "retrieval/NVLAuthenticationPanel.h"

#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>

namespace RetrievalSession {

nvl::HTTPSessionConfiguration configuration(qint64 maximumBodySize)
{
    nvl::HTTPSessionConfiguration result;
    result.maximumBodySize = maximumBodySize;
    return result;
}

std::optional<nvl::HTTPCredential> ChallengeHandler::credentialForChallenge(
    const nvl::HTTPAuthenticationChallenge& challenge)
{
    if (challenge.previousFailureCount == 0 && challenge.proposedCredential.hasPassword()) {
        return challenge.proposedCredential;
    }
    std::optional<nvl::HTTPCredential> answer;
    nvl::OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished([&answer, &challenge] {
        NVLAuthenticationPanel* panel = NVLAuthenticationPanel::sharedPanel();
        if (!panel) {
            return;
        }
        const QString message =
            QCoreApplication::translate("Localizable", "Enter the user name and password to access this file:");
        if (panel->showPanelWithMessage(message, challenge)) {
            answer = panel->credential();
        }
    });
    return answer;
}

} // namespace RetrievalSession
