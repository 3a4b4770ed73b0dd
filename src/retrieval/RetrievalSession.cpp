#include "retrieval/RetrievalSession.h"

#include "retrieval/HTTPCredentialStorage.h"
#include "retrieval/NVLAuthenticationPanel.h"

#include "platform/foundation/GuiThreadQuestion.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace RetrievalSession {

nvl::HTTPSessionConfiguration configuration(qint64 maximumBodySize)
{
    nvl::HTTPSessionConfiguration result;
    result.maximumBodySize = maximumBodySize;
    // A server that trickles a byte now and then never stalls; these end it.
    result.minimumRate = MinimumRate;
    result.overallTimeout = OverallTimeout;
    return result;
}

std::optional<nvl::HTTPCredential>
ChallengeHandler::credentialForChallenge(const nvl::HTTPAuthenticationChallenge& challenge)
{
    if (challenge.previousFailureCount == 0 && challenge.proposedCredential.hasPassword()) {
        return challenge.proposedCredential;
    }
    NVLAuthenticationPanel* panel = m_panel;
    HTTPCredentialStorage* storage = panel ? panel->credentialStorage() : nullptr;
    // A kept login of the same scheme, host, port and realm goes first, once; refused, it is
    // forgotten for the run and the person is asked.
    if (storage && challenge.previousFailureCount == 0) {
        if (std::optional<nvl::HTTPCredential> stored = storage->credentialForChallenge(challenge)) {
            return stored;
        }
    } else if (storage) {
        storage->removeSessionCredential(challenge);
    }
    if (!panel) {
        return std::nullopt;
    }
    // The request's worker waits for the person; the prompt answers on the GUI thread.
    const std::optional<nvl::HTTPCredential> answer = nvl::askOnGuiThread<std::optional<nvl::HTTPCredential>>(
        [panel, challenge](std::function<void(std::optional<nvl::HTTPCredential>)> answered) {
            const QString message =
                QCoreApplication::translate("Localizable", "Enter the user name and password to access this file:");
            panel->showPanelWithMessage(
                message, challenge,
                [answered = std::move(answered)](const std::optional<nvl::HTTPCredential>& credential) {
                    answered(credential);
                });
        },
        std::nullopt);
    if (answer && storage) {
        // A keychain that cannot be written leaves the login to this request; the person is asked
        // again next time.
        (void)storage->setCredential(*answer, challenge);
    }
    return answer;
}

nvl::Result<nvl::HTTPResponse> getAnsweringChallenges(nvl::HTTPSession& session, const QUrl& url,
                                                      nvl::HTTPBodySink& sink, NVLAuthenticationPanel* panel,
                                                      int& status)
{
    ChallengeHandler challenges;
    challenges.setPanel(panel);
    session.setDelegate(&challenges);
    status = 0;
    nvl::HTTPRequest request(url);
    request.responseHandler = [&status](const nvl::HTTPResponse& response) {
        status = response.statusCode;
        return response.statusCode < 400 || response.statusCode == 401;
    };
    nvl::Result<nvl::HTTPResponse> response = session.send(request, sink);
    session.setDelegate(nullptr);
    return response;
}

QByteArray pageAsUTF8(const QByteArray& data, const QString& textEncodingName)
{
    if (textEncodingName.isEmpty()) {
        return data;
    }
    QStringDecoder decoder(textEncodingName.toLatin1().constData());
    if (!decoder.isValid()) {
        return data;
    }
    return QString(decoder.decode(data)).toUtf8();
}

} // namespace RetrievalSession
