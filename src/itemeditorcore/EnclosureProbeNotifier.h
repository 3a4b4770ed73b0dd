#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// What the probes of one editing session read from local files, shared by the item's enclosure
// editors (the upload editor shows the duration its manual twin's probe found), and the word that
// a file was probed. A few numbers per attached file.
class EnclosureProbeNotifier final : public QObject {
    Q_OBJECT

public:
    explicit EnclosureProbeNotifier(QObject* parent = nullptr);

    // The duration in whole seconds the last probe of this local file read; nothing before one or
    // when the media had none.
    std::optional<qint64> probedDuration(const QUrl& fileURL) const;
    // A probe of the file was taken in, whether or not it read a duration.
    bool hasProbed(const QUrl& fileURL) const;
    // Keeps the duration of a probe's attributes (none when they hold none).
    void recordProbe(const QUrl& fileURL, const QVariantMap& attributes);
    // A file that cannot be read has no duration to show.
    void recordUnreadable(const QUrl& fileURL);

    // The reads of a duration alone: false when the file was probed or is being read already.
    bool beginDurationRead(const QUrl& fileURL);
    void endDurationRead(const QUrl& fileURL);

    void notifyFileProbed(const QUrl& fileURL) { Q_EMIT fileProbed(fileURL); }

Q_SIGNALS:
    void fileProbed(const QUrl& fileURL);

private:
    // An entry without a value: the file was read and has none.
    QHash<QString, std::optional<qint64>> m_durations;
    QSet<QString> m_durationReads;
};
