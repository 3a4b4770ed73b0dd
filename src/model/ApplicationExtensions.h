#pragma once

#include <QString>

namespace ApplicationExtensions {

// "Nivolo 5.0.0(5.0.0); Debian GNU/Linux 12 (bookworm)": the application's name, its version
// followed by its build number in parentheses, and the operating system's name and version.
// The build number is the version until the build records one of its own.
QString versionString();
// "Nivolo 5.0.0(5.0.0)": the first line of the log and the subject of a support request.
QString applicationNameAndVersion();
QString versionString(const QString& applicationName, const QString& shortVersion, const QString& buildNumber,
                      const QString& systemVersion);

} // namespace ApplicationExtensions
