#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the activity window shows, without a display: the running jobs' rows in the order they
// came, the publish errors that outlive their rows until dismissed, the two banners (publishing
// suspended, cloud sync offline), the "No Activities" placeholder, which row draws no divider
// below it, and the window's height clamped to the screen.
class ActivityBookkeeping {
public:
    enum class Banner { PublishingSuspended, CloudOffline };
    struct ErrorRow {
        quint64 identifier = 0;
        QString title; // "Cannot publish “name”"
        QString message;
    };

    // A running job's row; its key is the job's own (an operation's address).
    void addRow(const void* job);
    // The job ended: its row goes; with an error message, an error row takes its place.
    void removeRow(const void* job, const std::optional<QString>& feedNameOfFailedPublish = {},
                   const QString& message = {});
    void dismissError(quint64 identifier);
    void setBanner(Banner banner, bool shown);

    const QList<const void*>& rows() const { return m_rows; }
    const QList<ErrorRow>& errorRows() const { return m_errors; }
    bool isBannerShown(Banner banner) const;
    bool showsPlaceholder() const;
    // Entries top to bottom: banners, error rows, job rows; the last one draws no divider.
    qsizetype entryCount() const;
    bool drawsDividerBelow(qsizetype entry) const { return entry + 1 < entryCount(); }
    // The content's height for rows of the given heights, at most the screen's available height.
    static int windowHeight(int contentHeight, int placeholderHeight, bool placeholder, int screenHeight);

private:
    QList<const void*> m_rows;
    QList<ErrorRow> m_errors;
    bool m_publishingSuspended = false;
    bool m_cloudOffline = false;
    quint64 m_nextError = 1;
};
