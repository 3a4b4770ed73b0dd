/*
 * Takes a crash log from the presenter's window to the crash-report server. reportCrash hands the
 * log to the presenter with a callback; the answer comes back through reportAnswered, which
 * records the time and, if the user agreed, queues sendReport on a serial queue. sendReport blocks
 * while it posts the form, so it belongs off the GUI thread. The address and the modal flag are
 * process-wide settings held without a lock.
 */
#include "corvantine/CVNCrashReportController.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HTTPSession.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

constexpr int BadURLCode = -1000;
constexpr int BadServerResponseCode = -1011;

struct Settings {
    bool runAsModal = true;
    QUrl crashReportURL;
};

Settings& settings()
{
    static Settings shared;
    return shared;
}

// The queue reports are sent on: one at a time, and kept with the application, which waits for a
// report on its way when it quits so that an answer the user gave is not lost.
nvl::OperationQueue* sendingQueue()
{
    // The queue is a child of the application object and is deleted with it; QPointer then reads
    // null instead of dangling.
    static QPointer<nvl::OperationQueue> queue;
    if (!queue) {
        queue = new nvl::OperationQueue(QCoreApplication::instance());
        queue->setName(QStringLiteral("CVNCrashReportController"));
        queue->setMaxConcurrentOperationCount(1);
    }
    return queue;
}

} // namespace

void CVNCrashReportController::setRunAsModal(bool modal)
{
    settings().runAsModal = modal;
}

bool CVNCrashReportController::runAsModal()
{
    return settings().runAsModal;
}

void CVNCrashReportController::setCrashReportURL(const QUrl& url)
{
    settings().crashReportURL = url;
}

QUrl CVNCrashReportController::crashReportURL()
{
    return settings().crashReportURL;
}

bool CVNCrashReportController::canSendToURL(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

double CVNCrashReportController::referenceDateSeconds(const QDateTime& time)
{
    // Midnight UTC on 2 January 2001 gives 86400.0; earlier times come out negative, and
    // milliseconds survive as the fraction.
    static const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(referenceDate.msecsTo(time)) / 1000.0;
}

QByteArray CVNCrashReportController::requestBody(const QString& crashLog, const Answer& answer)
{
    return nvl::interchange::crashReportRequestBody(crashLog, answer);
}

nvl::Result<void> CVNCrashReportController::sendReport(const QUrl& url, const QString& crashLog, const Answer& answer)
{
    if (!canSendToURL(url)) {
        return nvl::Unexpected(
            nvl::Error(nvl::ErrorDomain::URL, BadURLCode,
                       QStringLiteral("The crash-report address %1 is not a web address.").arg(url.toDisplayString())));
    }
    nvl::HTTPRequest request(url);
    request.method = QByteArrayLiteral("POST");
    request.headerFields.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    request.body = requestBody(crashLog, answer);
    nvl::HTTPSession session;
    QByteArray body;
    // An error here means no usable response came. An answer with a status outside 200 to 299 is
    // turned into an error below, and the body received is not looked at.
    const nvl::Result<nvl::HTTPResponse> response = session.dataForRequest(request, body);
    if (!response) {
        return nvl::Unexpected(response.error());
    }
    if (response->statusCode < 200 || response->statusCode >= 300) {
        return nvl::Unexpected(
            nvl::Error(nvl::ErrorDomain::URL, BadServerResponseCode,
                       QStringLiteral("The crash-report server answered %1.").arg(response->statusCode)));
    }
    return nvl::ok();
}

void CVNCrashReportController::reportCrash(const QString& crashLog, const Presenter& presenter)
{
    if (crashLog.isEmpty()) {
        return;
    }
    if (!presenter) {
        qWarning("A crash report was not shown (no window to show it in)");
        return;
    }
    // The log is captured by value because the presenter may call back long after reportCrash has
    // returned.
    presenter(crashLog, [crashLog](const Answer& answer) { reportAnswered(crashLog, answer); });
}

void CVNCrashReportController::reportAnswered(const QString& crashLog, const Answer& answer)
{
    // The time is stored before the choice is looked at, so declining counts as having seen the
    // report. A later failure to send is only logged and leaves this time in place.
    nvl::UserDefaults::standardUserDefaults().setValue(LastCrashReportDateKey,
                                                       referenceDateSeconds(QDateTime::currentDateTimeUtc()));
    if (!answer.send) {
        return;
    }
    // The window has closed; the report goes out off the GUI thread, and launch does not wait.
    const QUrl url = crashReportURL();
    // The address is read before queueing and captured by value with the log and the answer: the
    // worker never touches the unlocked settings, and a later setCrashReportURL does not redirect
    // a report already queued.
    sendingQueue()->addOperationWithBlock([url, crashLog, answer] {
        if (const nvl::Result<void> sent = sendReport(url, crashLog, answer); !sent) {
            qWarning("Cannot send the crash report to %s: %s", qUtf8Printable(url.toDisplayString()),
                     qUtf8Printable(sent.error().localizedDescription()));
        } else {
            qInfo("Crash report sent to %s", qUtf8Printable(url.toDisplayString()));
        }
    });
}
