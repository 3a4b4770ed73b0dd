#include "platform/foundation/ContainerDirectory.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/FoundationLogging.h"

#include <QDir>
#include <QFileInfo>

namespace nvl {

namespace {

const char ContainerOverrideVariable[] = "NIVOLO_CONTAINER_DIR";
const char ContainerName[] = "K3P9T2M5QZ.com.corvantine.Nivolo";

} // namespace

QString containerDirectory()
{
    QString path = qEnvironmentVariable(ContainerOverrideVariable);
    if (path.isEmpty())
        path = FileUtilities::xdgDataHome() + u'/' + QLatin1String(ContainerName);
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // On failure the path is still answered: what is then written into it fails with an error
    // that names it, where an empty answer would send the files to the root folder.
    if (!QDir().mkpath(path))
        qCWarning(foundationLog) << "Cannot create the container folder" << path;
    return path;
}

} // namespace nvl
