/*
 * Finds the computer's name and tells listeners when to ask for it again. localizedName reads its
 * sources afresh on each call and keeps no copy, so a change needs no more than the signal from
 * fileChanged. The watcher covers those of the two files that exist at construction.
 */
#include "platform/system/SystemHostName.h"

#include "platform/foundation/FileUtilities.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStringList>
#include <QSysInfo>

namespace nvl {

namespace {

// Where the pretty host name lives on systemd systems, beside the plain host name.
const QString MachineInfoPath = QStringLiteral("/etc/machine-info");
const QString HostNamePath = QStringLiteral("/etc/hostname");
constexpr qint64 MaximumMachineInfoSize = 64 * 1024;

} // namespace

SystemHostName::SystemHostName(QObject* parent) : HostName(parent), m_watcher(new QFileSystemWatcher(this))
{
    for (const QString& path : {HostNamePath, MachineInfoPath}) {
        if (QFileInfo::exists(path)) {
            m_watcher->addPath(path);
        }
    }
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &SystemHostName::fileChanged);
}

QString SystemHostName::localizedName() const
{
    // An unreadable file, or one that sets no name, falls through to the kernel's name.
    if (auto contents = FileUtilities::readFile(MachineInfoPath, MaximumMachineInfoSize)) {
        if (QString pretty = prettyHostName(QString::fromUtf8(*contents)); !pretty.isEmpty()) {
            return pretty;
        }
    }
    return QSysInfo::machineHostName();
}

QString SystemHostName::prettyHostName(const QString& machineInfo)
{
    for (const QString& line : machineInfo.split(u'\n')) {
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) {
            continue;
        }
        QString value = line.mid(16).trimmed();
        // One matching pair of quotes is dropped: "Den" with its quotes has size 5 and mid(1, 3)
        // leaves Den. The size test keeps a lone quote from serving as both ends.
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        if (!value.isEmpty()) {
            return value;
        }
    }
    return {};
}

void SystemHostName::fileChanged(const QString& path)
{
    // Files replaced by rename drop out of the watch list.
    if (QFileInfo::exists(path) && !m_watcher->files().contains(path)) {
        m_watcher->addPath(path);
    }
    Q_EMIT hostNameMightHaveChanged();
}

} // namespace nvl
