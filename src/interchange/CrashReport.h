#pragma once

#include <QByteArray>
#include <QString>

namespace nvl::interchange {

// What the person answered when asked to send a crash report.
struct CrashReportAnswer {
    bool send = false;
    QString comment;
    QString emailAddress;
};

// The crash report as it is posted to the maker's endpoint: a form body of the fields "crashlog",
// "comment" and "email", each percent-encoded.
QByteArray crashReportRequestBody(const QString& crashLog, const CrashReportAnswer& answer);

} // namespace nvl::interchange
