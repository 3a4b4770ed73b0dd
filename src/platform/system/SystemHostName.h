#pragma once

#include "platform/system/HostName.h"

class QFileSystemWatcher;

namespace nvl {

// The pretty host name of systemd systems (PRETTY_HOSTNAME in /etc/machine-info) when one is set,
// else the kernel's host name; both files are watched for changes.
class SystemHostName final : public HostName {
    Q_OBJECT

public:
    explicit SystemHostName(QObject* parent = nullptr);

    QString localizedName() const override;

    // The pretty host name a machine-info file's contents set; empty when none.
    static QString prettyHostName(const QString& machineInfo);

private:
    void fileChanged(const QString& path);

    QFileSystemWatcher* m_watcher = nullptr;
};

} // namespace nvl
