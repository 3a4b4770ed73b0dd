/*
 * Handles a file directly and a folder as a whole; copyItem calls itself for each entry and stops
 * at the first failure.
 */
#include "appcore/FileItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace FileItems {

bool copyItem(const QString& source, const QString& destination)
{
    const QFileInfo info(source);
    if (info.isSymLink()) {
        // A skipped link counts as copied, so it does not fail the folder around it.
        return true;
    }
    if (!info.isDir()) {
        return QFile::copy(source, destination);
    }
    if (!QDir().mkpath(destination)) {
        return false;
    }
    for (const QFileInfo& entry :
         QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!copyItem(entry.absoluteFilePath(), destination + u'/' + entry.fileName())) {
            return false;
        }
    }
    return true;
}

bool removeItem(const QString& path)
{
    const QFileInfo info(path);
    // isDir() follows links: without the second test, removing a link to a folder would empty the
    // folder it points to.
    if (info.isDir() && !info.isSymLink()) {
        return QDir(path).removeRecursively();
    }
    return QFile::remove(path) || !QFileInfo(path).exists();
}

} // namespace FileItems
