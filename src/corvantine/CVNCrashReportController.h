#pragma once

#include "interchange/CrashReport.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

// Shows a crash report to the user and, when asked to, sends it to the maker's crash-report
// endpoint. The window is the application's (the framework itself has no widgets): it is handed to
// reportCrash as a presenter, which shows it and calls back once the user has answered (launch
// goes on meanwhile).
class CVNCrashReportController final {
public:
    // What the user answered in the window.
    using Answer = nvl::interchange::CrashReportAnswer;
    using Answered = std::function<void(const Answer& answer)>;
    using Presenter = std::function<void(const QString& crashLog, const Answered& answered)>;

    // The user-defaults key of the time of the last crash report, in seconds since 2001-01-01 UTC.
    static inline const QString LastCrashReportDateKey = QStringLiteral("CVNCrashReporterLastCrashReportDate");

    static void setRunAsModal(bool modal);
    static bool runAsModal();
    static void setCrashReportURL(const QUrl& url);
    static QUrl crashReportURL();

    // Shows the report (never empty); once the user has answered, records the time of the report
    // (it is offered only until a person has seen it) and sends it when asked to. Without a
    // presenter the report goes to the log only and is offered again at the next launch.
    static void reportCrash(const QString& crashLog, const Presenter& presenter);

    // Only http and https endpoints are sent to.
    static bool canSendToURL(const QUrl& url);
    // The form body of a report: the log, the comment and the address, form-encoded.
    static QByteArray requestBody(const QString& crashLog, const Answer& answer);
    // Posts the report to the endpoint; blocks the calling thread until the answer is in.
    [[nodiscard]] static nvl::Result<void> sendReport(const QUrl& url, const QString& crashLog, const Answer& answer);
    // Seconds since 2001-01-01 UTC, as the last-report key holds them.
    static double referenceDateSeconds(const QDateTime& time);

private:
    static void reportAnswered(const QString& crashLog, const Answer& answer);
};
