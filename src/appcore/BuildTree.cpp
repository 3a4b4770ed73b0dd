/*
 * Tells whether the running executable lies in the compiled-in build folder.
 */
#include "appcore/BuildTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace BuildTree {

bool isRunningFromBuildTree()
{
#ifdef NIVOLO_BUILD_DIR
    if (!QCoreApplication::instance()) {
        return false;
    }
    const QString build = QFileInfo(QStringLiteral(NIVOLO_BUILD_DIR)).canonicalFilePath();
    const QString program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    // The added slash keeps /src/build-old from passing as part of /src/build; a missing folder
    // gives an empty path.
    return !build.isEmpty() && (program == build || program.startsWith(build + QLatin1Char('/')));
#else
    return false;
#endif
}

} // namespace BuildTree
