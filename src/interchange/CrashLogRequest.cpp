/*
 * Writes and parses the one-line JSON request and builds the paths of the log folders. decode() is
 * stricter than encoded(): it refuses an empty application name, which encoded() would write
 * without complaint.
 */
#include "interchange/CrashLogRequest.h"

#include "platform/foundation/ContainerDirectory.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace nvl::interchange {

namespace {

const QString AppNameKey = QStringLiteral("appName");
const QString LastReportIntervalKey = QStringLiteral("lastReportInterval");

} // namespace

QByteArray CrashLogRequest::encoded() const
{
    const QJsonObject object{{AppNameKey, appName}, {LastReportIntervalKey, lastReportInterval}};
    // JSON escapes line breaks inside strings and the compact form adds none, so the closing line
    // feed is the only one and marks the end of the request.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<CrashLogRequest> CrashLogRequest::decode(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(AppNameKey);
    const QJsonValue interval = object.value(LastReportIntervalKey);
    // A missing key gives an undefined value, which fails the type checks, so a request lacking
    // either field is refused as well.
    if (!name.isString() || name.toString().isEmpty() || !interval.isDouble() || !std::isfinite(interval.toDouble())) {
        return std::nullopt;
    }
    return CrashLogRequest{name.toString(), interval.toDouble()};
}

namespace CrashLogFolders {

QString logFolder()
{
    return containerDirectory() + u'/' + LogFolderName;
}

QStringList crashLogFolders(const QString& logFolder)
{
    return {logFolder + u'/' + CrashReporterFolderName, logFolder + u'/' + DiagnosticReportsFolderName};
}

} // namespace CrashLogFolders

} // namespace nvl::interchange
