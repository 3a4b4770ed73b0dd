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
};
