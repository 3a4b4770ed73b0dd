#pragma once

#include "model/generated/NVLDeviceAccessors.h"

#include <QStringList>

// The Device entity: a computer that uses the library. The library names one of them to run
// scheduled publishing.
class NVLDevice final : public NVLDeviceAccessors {
public:
    NVLDevice() = default;

    // This computer's identifier: a keyed hash of the systemd machine id, else of D-Bus's machine
    // id, else a random identifier stored once in the application-group container. Empty when
    // none can be had.
    static QString currentDeviceIdentifier();
    // The same from the given machine-id files, in order, with the random identifier kept at
    // storedIdentifierPath.
    static QString deviceIdentifierFromMachineIDFiles(const QStringList& machineIDPaths,
                                                      const QString& storedIdentifierPath);

    // The name this library instance gives itself to the record database, so that it is not told
    // of its own changes: a random identifier stored once in the application-group container.
    // Distinct for two containers on one computer (cloned machines, containers of one image share
    // the machine id, and so the device identifier). Empty when it can be neither read nor stored.
    static QString currentClientIdentifier();
    // The same, kept at storedIdentifierPath.
    static QString clientIdentifierStoredAt(const QString& storedIdentifierPath);

    // This row is this computer: its identifier equals currentDeviceIdentifier (none is when that
    // is empty).
    bool isCurrentDevice() const;
    bool isCurrentDevice(const QString& currentIdentifier) const;
    // For the current device "%1 (This Computer)" with its name; otherwise the name.
    QString displayName() const;
    QString displayName(const QString& currentIdentifier) const;
};
