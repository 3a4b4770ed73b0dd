/*
 * Derives the library's paths from one another: the exchange folder leads to the package, and the
 * package to the database and the autosave folder. A change to an earlier step therefore moves all
 * that follow. The scripts folder is independent of this chain. Paths are computed anew at each
 * call.
 */
#include "model/LibraryLocations.h"

#include "interchange/ExchangeFolder.h"

#include <QStandardPaths>

namespace {

const QString LibraryPackageName = QStringLiteral("Nivolo Library.nvllib");
const QString LibraryStoreName = QStringLiteral("Nivolo");

} // namespace

QUrl LibraryLocations::libraryFolderURL()
{
    return QUrl::fromLocalFile(nvl::interchange::ExchangeFolder::path());
}

QUrl LibraryLocations::libraryFileURL()
{
    return QUrl::fromLocalFile(libraryFolderURL().toLocalFile() + u'/' + LibraryPackageName);
}

QUrl LibraryLocations::libraryDatabaseFileURL()
{
    return QUrl::fromLocalFile(libraryFileURL().toLocalFile() + u'/' + LibraryStoreName + QStringLiteral(".sqlite"));
}

QString LibraryLocations::libraryStoreName()
{
    return LibraryStoreName;
}

QUrl LibraryLocations::autosaveFolderURL()
{
    return QUrl::fromLocalFile(libraryFileURL().toLocalFile() + QStringLiteral("/Autosave"));
}

QUrl LibraryLocations::userScriptsFolderURL()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without this check an empty base would give "/Scripts", a folder at the root of the file
    // system.
    if (base.isEmpty()) {
        return {};
    }
    return QUrl::fromLocalFile(base + QStringLiteral("/Scripts"));
}
