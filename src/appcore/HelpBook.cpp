/*
 * Turns an anchor into a local file and hands that to the desktop. openAnchor relies on pageURL's
 * default argument, which runs searchFolders anew at each call, so no list of folders is kept.
 */
#include "appcore/HelpBook.h"

#include "appcore/BuildTree.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace HelpBook {

QStringList searchFolders()
{
    QStringList folders;
    // applicationDirPath() needs the application object; without one this folder is left out.
    if (QCoreApplication::instance()) {
        folders.append(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/nivolo/help")));
    }
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        folders.append(QDir(data).filePath(QStringLiteral("nivolo/help")));
    }
#ifdef NIVOLO_HELP_SOURCE_DIR
    if (BuildTree::isRunningFromBuildTree()) {
        folders.append(QStringLiteral(NIVOLO_HELP_SOURCE_DIR));
    }
#endif
    return folders;
}

QUrl pageURL(const QString& anchor, const QStringList& folders)
{
    // An anchor is a plain name: nothing of it may lead out of the help folder.
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9-]+$"));
    // "../x", "a/b", capitals and an empty anchor all end here, before any path is built.
    if (!plainName.match(anchor).hasMatch()) {
        return {};
    }
    for (const QString& folder : folders) {
        const QFileInfo page(QDir(folder).filePath(anchor + QStringLiteral(".html")));
        if (page.isFile()) {
            return QUrl::fromLocalFile(page.canonicalFilePath());
        }
    }
    return {};
}

bool openAnchor(const QString& anchor)
{
    const QUrl page = pageURL(anchor);
    // The empty test comes first, so the desktop is never asked to open an empty address; its own
    // refusal also gives false.
    return !page.isEmpty() && QDesktopServices::openUrl(page);
}

} // namespace HelpBook
