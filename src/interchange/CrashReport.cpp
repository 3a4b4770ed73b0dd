/*
 * Builds the form body for a crash log and the person's answer; empty fields are still included,
 * and the `send` choice is not consulted.
 */
#include "interchange/CrashReport.h"

#include <QByteArrayList>
#include <QList>
#include <QUrl>

#include <utility>

namespace nvl::interchange {

QByteArray crashReportRequestBody(const QString& crashLog, const CrashReportAnswer& answer)
{
    const QList<std::pair<QByteArray, QString>> fields{
        {"crashlog", crashLog}, {"comment", answer.comment}, {"email", answer.emailAddress}};
    QByteArrayList pairs;
    for (const auto& [name, value] : fields) {
        // Encoding keeps separators inside a value apart from real ones: "a&b=c" becomes
        // "a%26b%3Dc".
        pairs.append(name + '=' + QUrl::toPercentEncoding(value));
    }
    return pairs.join('&');
}

} // namespace nvl::interchange
