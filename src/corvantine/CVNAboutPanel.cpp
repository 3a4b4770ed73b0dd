/*
 * Builds the texts of the about panel and passes them to the presenter given at construction.
 * showWindow gathers them anew on each call through currentContents, which reads the application's
 * name and version and the system's name and leaves the formatting to contents. Without a
 * presenter nothing happens.
 */
#include "corvantine/CVNAboutPanel.h"

#include <QCoreApplication>
#include <QDate>
#include <QSysInfo>

void CVNAboutPanel::showWindow()
{
    if (m_presenter) {
        m_presenter(currentContents());
    }
}

CVNAboutPanel::Contents CVNAboutPanel::contents(const QString& applicationName, const QString& shortVersion,
                                                const QString& buildNumber, const QString& systemVersion)
{
    Contents contents;
    contents.applicationName = applicationName;
    // The build number is left out when it is empty or repeats the version: 5.0.0 with build 512
    // gives "Version 5.0.0 (512)", 5.0.0 with 5.0.0 gives "Version 5.0.0".
    contents.versionLine =
        buildNumber.isEmpty() || buildNumber == shortVersion
            ? QCoreApplication::translate("CVNAboutPanel", "Version %1").arg(shortVersion)
            : QCoreApplication::translate("CVNAboutPanel", "Version %1 (%2)").arg(shortVersion, buildNumber);
    contents.copyright = QCoreApplication::translate("CVNAboutPanel", "© Corvantine. All rights reserved.");
    contents.systemLine = systemVersion;
    return contents;
}

CVNAboutPanel::Contents CVNAboutPanel::currentContents()
{
    const QString name =
        QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Nivolo") : QCoreApplication::applicationName();
    return contents(name, QCoreApplication::applicationVersion(), QCoreApplication::applicationVersion(),
                    QSysInfo::prettyProductName());
}
