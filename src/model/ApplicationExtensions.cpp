/*
 * Builds the strings that name the running application. Name and version are read from
 * QCoreApplication at each call, so they have to be set before the first one.
 */
#include "model/ApplicationExtensions.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace ApplicationExtensions {

QString versionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return versionString(QCoreApplication::applicationName(), version, version, QSysInfo::prettyProductName());
}

QString applicationNameAndVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("Nivolo %1(%2)").arg(version, version);
}

QString versionString(const QString& applicationName, const QString& shortVersion, const QString& buildNumber,
                      const QString& systemVersion)
{
    // The multi-argument arg() fills the places in one pass, so a percent sign inside a value is
    // not taken for another place.
    const QString version = QStringLiteral("%1(%2); %3").arg(shortVersion, buildNumber, systemVersion);
    return QStringLiteral("%1 %2").arg(applicationName, version);
}

} // namespace ApplicationExtensions
