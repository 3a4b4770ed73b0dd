/*
 * Works out who this computer and this library instance are, and compares device rows with the
 * former. The device identifier comes from the first machine-id file that yields one, hashed with
 * a key; failing that, from a random identifier kept in a file. The client identifier goes
 * straight to such a file of its own. Both files are read and made by one helper under one mutex,
 * and an empty string means that no identifier could be had.
 */
#include "model/NVLDevice.h"

#include "platform/crypto/Digest.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/FileUtilities.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <mutex>

using namespace nvl;

Q_LOGGING_CATEGORY(lcDevice, "nivolo.model.device")

namespace {

// Keyed, so that the machine id itself, which is meant to stay private, never leaves the computer
// and other applications cannot match their identifiers with ours.
const QByteArray DeviceIdentifierKey = QByteArrayLiteral("com.corvantine.Nivolo.DeviceIdentifier");
// Both files lie in the container directory, so the two names must differ; with one name, the
// fallback device identifier and the client identifier would be the same.
const QString StoredDeviceIdentifierFileName = QStringLiteral("DeviceIdentifier");
const QString StoredClientIdentifierFileName = QStringLiteral("CloudClientIdentifier");
// Size limit given to the reads of the machine-id files and of the stored identifier files alike.
constexpr qint64 MaximumMachineIDSize = 4096;
// Gives 32 hex digits. With another value, identifiers already stored fail the length check and
// are replaced by new ones, and the hashed device identifier changes too.
constexpr int IdentifierBytes = 16;

// Makes reading and creating a stored identifier one step within this process. Without it, two
// first callers could each generate an identifier, and one would return a value that the other
// then overwrites.
std::mutex& storedIdentifierMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool isUsableMachineID(const QByteArray& machineID)
{
    // systemd writes "uninitialized" until the first boot has completed.
    return !machineID.isEmpty() && machineID != "uninitialized";
}

// Accepts exactly 32 hex digits of either case. The cast is needed because isxdigit is undefined
// for negative char values.
bool isWellFormedIdentifier(const QByteArray& identifier)
{
    return identifier.size() == IdentifierBytes * 2 &&
           std::all_of(identifier.begin(), identifier.end(),
                       [](char character) { return std::isxdigit(static_cast<unsigned char>(character)) != 0; });
}

QString storedRandomIdentifier(const QString& storedIdentifierPath);

} // namespace

QString NVLDevice::currentDeviceIdentifier()
{
    return deviceIdentifierFromMachineIDFiles(
        {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")},
        containerDirectory() + u'/' + StoredDeviceIdentifierFileName);
}

QString NVLDevice::deviceIdentifierFromMachineIDFiles(const QStringList& machineIDPaths,
                                                      const QString& storedIdentifierPath)
{
    for (const QString& path : machineIDPaths) {
        auto contents = FileUtilities::readFile(path, MaximumMachineIDSize);
        if (!contents) {
            // An unreadable file, an unusable id or a failed hash moves on to the next path; the
            // random identifier is reached only after the last one.
            continue;
        }
        const QByteArray machineID = contents->trimmed();
        if (!isUsableMachineID(machineID)) {
            continue;
        }
        const auto digest = Digest::hmacSHA256(DeviceIdentifierKey, machineID);
        if (!digest) {
            qCWarning(lcDevice, "Cannot derive the device identifier: %s",
                      qUtf8Printable(digest.error().debugDescription()));
            continue;
        }
        // The first 16 of the 32 digest bytes become 32 upper-case digits, the same form as the
        // random identifier; a digest starting with the bytes 0a ff gives "0AFF…".
        return QString::fromLatin1(digest->left(IdentifierBytes).toHex()).toUpper();
    }

    // No machine id: a random identifier, made once and kept.
    return storedRandomIdentifier(storedIdentifierPath);
}

QString NVLDevice::currentClientIdentifier()
{
    return clientIdentifierStoredAt(containerDirectory() + u'/' + StoredClientIdentifierFileName);
}

QString NVLDevice::clientIdentifierStoredAt(const QString& storedIdentifierPath)
{
    return storedRandomIdentifier(storedIdentifierPath);
}

bool NVLDevice::isCurrentDevice() const
{
    // Looks the identifier up afresh on each call, which reads files; to check many rows, fetch it
    // once and use the overload.
    return isCurrentDevice(currentDeviceIdentifier());
}

bool NVLDevice::isCurrentDevice(const QString& currentIdentifier) const
{
    // Without the empty check, a row with no identifier would pass for this computer whenever none
    // can be determined.
    return !currentIdentifier.isEmpty() && deviceIdentifier() == currentIdentifier;
}

QString NVLDevice::displayName() const
{
    return displayName(currentDeviceIdentifier());
}

QString NVLDevice::displayName(const QString& currentIdentifier) const
{
    if (!isCurrentDevice(currentIdentifier)) {
        return name();
    }
    return QCoreApplication::translate("NVLDevice", "%1 (This Computer)").arg(name());
}

namespace {

QString storedRandomIdentifier(const QString& storedIdentifierPath)
{
    std::lock_guard lock(storedIdentifierMutex());
    if (auto stored = FileUtilities::readFile(storedIdentifierPath, MaximumMachineIDSize)) {
        // Trimming drops the newline written below, and upper-casing lets a lower-case file give
        // the same identifier. Malformed content falls through and is replaced.
        const QByteArray identifier = stored->trimmed().toUpper();
        if (isWellFormedIdentifier(identifier)) {
            return QString::fromLatin1(identifier);
        }
    }
    QByteArray random(IdentifierBytes, Qt::Uninitialized);
    for (char& byte : random) {
        // The upper bound is exclusive, so each byte lies between 0 and 255.
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    const QByteArray identifier = random.toHex().toUpper();
    if (auto written = FileUtilities::writeFileAtomically(storedIdentifierPath, identifier + '\n'); !written) {
        qCWarning(lcDevice, "Cannot store the device identifier: %s",
                  qUtf8Printable(written.error().debugDescription()));
        // An identifier that was not saved is not handed out, since the next call would make a
        // different one.
        return {};
    }
    return QString::fromLatin1(identifier);
}

} // namespace
