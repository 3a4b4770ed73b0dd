/*
 * Carries out the repairs a user can choose before the library is loaded. Some only leave a flag
 * in the user defaults for the coming load to act on; others change the library's files or its
 * cloud zone at once and answer with an Outcome that says whether to load, quit or ask. Removing
 * the cloud data does both, in that order: the zone first, then the flag. The configuration's
 * trash and defaults are used without a null test, so both have to be set.
 */
#include "appcore/StartupUtilityActions.h"

#include "appcore/FileItems.h"

#include "cloud/NVLCloudDatabaseManager.h"
#include "interchange/ImportRecord.h"
#include "library/NVLLibraryPersistentContainer.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

Q_LOGGING_CATEGORY(startupUtilityLog, "nivolo.app.startuputility")

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("StartupUtilityActions", text);
}

UserInteraction::Alert alert(const QString& name, const QString& message, const QString& informativeText,
                             const QStringList& buttons)
{
    UserInteraction::Alert shown;
    shown.name = name;
    shown.message = message;
    shown.informativeText = informativeText;
    // The last of several buttons becomes the cancel button, and a lone button stays the default.
    // {Continue, Quit} gives Default and Cancel, {Quit} gives Default, and an empty list adds no
    // buttons.
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        shown.buttons.append({buttons.at(index), index + 1 == buttons.size() && buttons.size() > 1
                                                     ? UserInteraction::ButtonRole::Cancel
                                                     : UserInteraction::ButtonRole::Default});
    }
    return shown;
}

} // namespace

StartupUtilityActions::StartupUtilityActions(Configuration configuration) : m_configuration(std::move(configuration))
{
    // An opener passed in by the caller is kept. The fallback reads the account settings when it
    // is called, not here, and passes a failure to read them on as its own result.
    if (!m_configuration.openPrivateDatabase) {
        m_configuration.openPrivateDatabase = []() -> nvl::Result<std::unique_ptr<nvl::cloud::CloudDatabase>> {
            auto settings = nvl::cloud::CloudAccount::settings();
            if (!settings) {
                return nvl::Unexpected(settings.error());
            }
            return nvl::cloud::CloudAccount::openPrivateDatabase(*settings, QStringLiteral("Nivolo start-up utility"));
        };
    }
}

StartupUtilityActions::Outcome StartupUtilityActions::quitting(const QString& message, const QString& informativeText)
{
    return {Next::Quit, alert(QStringLiteral("startupUtilityFailedAlert"), message, informativeText, {tr("Quit")}),
            false};
}

void StartupUtilityActions::forceRebuild()
{
    qCInfo(startupUtilityLog, "Forcing snapshot rebuild at startup");
    m_configuration.defaults->setValue(NVLLibraryPersistentContainerForceRebuildOnLoadKey, true);
    m_configuration.defaults->synchronize();
}

void StartupUtilityActions::stopUsingCloud()
{
    qCInfo(startupUtilityLog, "Disabling iCloud at startup.");
    m_configuration.defaults->setValue(NVLCloudDatabaseManager::StopUsingCloudOnLibraryLoadKey, true);
    m_configuration.defaults->synchronize();
}

StartupUtilityActions::Outcome StartupUtilityActions::restoreBackup(const QUrl& backup)
{
    const QString library = m_configuration.libraryFile;
    const QFileInfo libraryInfo(library);
    // Noted before anything moves, because it decides both whether there is a library to trash and
    // what the closing alert says.
    const bool existed = libraryInfo.exists();
    // A URL that is not a local file gives an empty path and is refused in the same way as a
    // missing backup.
    const QString backupPath = backup.toLocalFile();
    if (backupPath.isEmpty() || !QFileInfo::exists(backupPath)) {
        return quitting(tr("Couldn't restore the backup."), tr("The backup is not there any more."));
    }
    // The copy is made beside the library first, so a failed copy leaves the library as it was.
    if (!QDir().mkpath(libraryInfo.absolutePath())) {
        return quitting(tr("Couldn't restore the backup."), tr("The library folder cannot be made."));
    }
    // A hidden name in the library's own folder, so that the last step is a plain rename within
    // one folder. For a library named Main.lib it looks like .Main.lib.3f2a9c01; the random part
    // keeps it apart from leftovers of other attempts.
    const QString copy = libraryInfo.absolutePath() + QStringLiteral("/.") + libraryInfo.fileName() + u'.' +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    if (!FileItems::copyItem(backupPath, copy)) {
        // A copy that failed halfway may have left something behind under the temporary name.
        FileItems::removeItem(copy);
        return quitting(tr("Couldn't restore the backup."),
                        tr("The backup could not be copied to %1.").arg(QDir::toNativeSeparators(library)));
    }
    std::optional<QString> trashed;
    if (existed) {
        // The old library has to be out of the way first, since QDir::rename does not replace an
        // existing file. Its place in the Trash is kept so that it can be brought back if the
        // rename below fails.
        auto moved = m_configuration.trash->moveToTrash(library);
        if (!moved) {
            FileItems::removeItem(copy);
            return quitting(tr("Couldn't move the current library file to the Trash."),
                            moved.error().localizedDescription());
        }
        trashed = *moved;
    }
    if (!QDir().rename(copy, library)) {
        FileItems::removeItem(copy);
        // The backup did not get into place, so the former library is renamed back from the Trash.
        // The launch quits whether or not that works; a failure is logged with the path in the
        // Trash.
        if (trashed && !QDir().rename(*trashed, library)) {
            qCWarning(startupUtilityLog, "Couldn't restore library file: %s", qUtf8Printable(*trashed));
        }
        return quitting(tr("Couldn't restore the backup."),
                        tr("The backup could not be put in place of %1.").arg(QDir::toNativeSeparators(library)));
    }
    return {Next::Load,
            alert(QStringLiteral("backupRestoredAlert"), tr("The backup has been restored."),
                  existed ? tr("The previous library was moved to the Trash.") : QString(), {}),
            false};
}

StartupUtilityActions::Outcome StartupUtilityActions::trashLibraryFiles()
{
    qCInfo(startupUtilityLog, "Trashing files at startup.");
    // Cleaning drops a trailing slash, which would make absolutePath below return the folder
    // itself and not its parent. With /data/lib/ the folder becomes /data/lib and is moved aside
    // to /data/Nivolo Files.
    const QString folder = QDir::cleanPath(m_configuration.libraryFolder);
    if (!QFileInfo::exists(folder)) {
        qCInfo(startupUtilityLog, "Trashed file: (none)");
        // With no folder there is nothing left to trash, so this counts as done, and filesTrashed
        // is set as after a real move.
        return {Next::Load, std::nullopt, true};
    }
    const QString aside = QFileInfo(folder).absolutePath() + QStringLiteral("/Nivolo Files");
    QString problem;
    // A Nivolo Files folder that is there already is neither replaced nor merged into; it is
    // reported as a problem.
    if (QFileInfo::exists(aside) || !QDir().rename(folder, aside)) {
        problem = tr("The library folder could not be moved aside.");
    } else if (auto trashed = m_configuration.trash->moveToTrash(aside); !trashed) {
        problem = trashed.error().localizedDescription();
    } else {
        qCInfo(startupUtilityLog, "Trashed file: %s", qUtf8Printable(*trashed));
        return {Next::Load, std::nullopt, true};
    }
    return {Next::Ask,
            alert(QStringLiteral("trashFilesFailedAlert"), tr("There was a problem moving the files to the Trash."),
                  problem, {tr("Continue"), tr("Quit")}),
            false};
}

StartupUtilityActions::Outcome StartupUtilityActions::removeCloudData()
{
    qCInfo(startupUtilityLog, "Removing data from iCloud at startup.");
    // Opening the database and deleting the zone both report here, so that one alert covers either
    // failure.
    std::optional<nvl::Error> failure;
    auto database = m_configuration.openPrivateDatabase();
    if (!database) {
        failure = database.error();
    } else {
        const nvl::cloud::RecordZoneID zone{nvl::interchange::ImportRecord::ZoneName,
                                            nvl::cloud::CurrentUserDefaultName};
        if (const auto deleted = (*database)->deleteZone(zone); !deleted) {
            const nvl::Error& error = deleted.error();
            // A zone that was never uploaded, or is gone already, is as good as deleted.
            if (error.domain() != nvl::cloud::ErrorDomainName || error.code() != nvl::cloud::ErrorCode::ZoneNotFound) {
                failure = error;
            }
        }
    }
    if (failure) {
        qCWarning(startupUtilityLog, "Error removing zone: %s", qUtf8Printable(failure->debugDescription()));
        return {Next::Ask,
                alert(QStringLiteral("removeCloudDataFailedAlert"), tr("Couldn't remove the data from iCloud."),
                      failure->localizedDescription(), {tr("Continue"), tr("Quit")}),
                false};
    }
    qCInfo(startupUtilityLog, "Removed data from iCloud at startup.");
    // Set only once the zone is gone. After a failure the method has already returned, and the
    // cloud setting stays as it was.
    m_configuration.defaults->setValue(NVLCloudDatabaseManager::StopUsingCloudOnLibraryLoadKey, true);
    m_configuration.defaults->synchronize();
    // The default Outcome: go on to load, with no alert, and no files trashed.
    return {};
}
