/*
 * Keeps the durations that probes read from local files in one table keyed by path, so that
 * editors sharing the object find each other's results. Storing a result emits nothing; listeners
 * hear of it only through notifyFileProbed. A read of the duration alone is bracketed by
 * beginDurationRead and endDurationRead, which hold the file in a second set meanwhile.
 */
#include "itemeditorcore/EnclosureProbeNotifier.h"

#include "itemeditorcore/EnclosureEditing.h"

#include <QFileInfo>

namespace {
// One key per file, however its address was spelled.
QString durationKey(const QUrl& fileURL)
{
    // The canonical path is empty for a file that does not exist; the plain path then keeps
    // missing files from all sharing the empty key.
    const QString canonical = QFileInfo(fileURL.toLocalFile()).canonicalFilePath();
    return canonical.isEmpty() ? fileURL.toLocalFile() : canonical;
}
} // namespace

EnclosureProbeNotifier::EnclosureProbeNotifier(QObject* parent) : QObject(parent)
{
}

std::optional<qint64> EnclosureProbeNotifier::probedDuration(const QUrl& fileURL) const
{
    // An absent key gives an empty optional too, so a file not yet probed and one without a
    // duration look alike here; hasProbed tells them apart.
    return m_durations.value(durationKey(fileURL));
}

bool EnclosureProbeNotifier::hasProbed(const QUrl& fileURL) const
{
    return m_durations.contains(durationKey(fileURL));
}

void EnclosureProbeNotifier::recordProbe(const QUrl& fileURL, const QVariantMap& attributes)
{
    m_durations.insert(durationKey(fileURL), attributes.contains(QStringLiteral("duration"))
                                                 ? std::optional(EnclosureEditing::durationFromAttributes(attributes))
                                                 : std::nullopt);
}

void EnclosureProbeNotifier::recordUnreadable(const QUrl& fileURL)
{
    m_durations.insert(durationKey(fileURL), std::nullopt);
}

bool EnclosureProbeNotifier::beginDurationRead(const QUrl& fileURL)
{
    const QString key = durationKey(fileURL);
    // Refusing a key found in either table keeps two editors from reading the same file at once,
    // or again after a probe.
    if (!fileURL.isLocalFile() || m_durations.contains(key) || m_durationReads.contains(key)) {
        return false;
    }
    m_durationReads.insert(key);
    return true;
}

void EnclosureProbeNotifier::endDurationRead(const QUrl& fileURL)
{
    m_durationReads.remove(durationKey(fileURL));
}
