#pragma once

#include "platform/foundation/Error.h"

#include <QLocale>
#include <QString>

// What the download sheet decides without a window: its error, the progress it shows and how the
// finished file gets to the place the person chose.
namespace DownloadFileRules {

inline const QString ErrorDomain = QStringLiteral("NVLDownloadFileErrorDomain");
// The server answered with an HTTP error status.
constexpr int HTTPStatusError = 10001;

// Whether an answer of that status ends the download as an error (400 and above).
constexpr bool isFailureStatus(int status)
{
    return status >= 400;
}
// The error for such an answer, described by the status's reason phrase.
nvl::Error statusError(int status);

// Only http and https are downloaded.
bool isDownloadableURL(const QUrl& url);

// What the bar and the byte label show for the bytes received so far and the length announced
// (-1 or 0: none): a fraction with "%1$@ of %2$@", or, without a total, a busy bar and the bytes
// so far alone.
struct Progress {
    bool busy = true;
    // 0 to 1000 of the bar when not busy.
    int permille = 0;
    QString text;
};
Progress progress(qint64 received, qint64 expected, const QLocale& locale = QLocale());
// The bytes received and the length announced as the sheet counts them for an answer of that
// status (0 before the answer's head has come): an error answer's body is the server's page, not
// the file, and counts as nothing, its length as none.
struct Count {
    qint64 received = 0;
    qint64 expected = -1;
};
Count counted(int status, qint64 received, qint64 expected);

// Moves the finished download to the chosen path, replacing a file there only in one step: a
// rename when both are on one file system, else a copy to a temporary name in the target folder
// (no sync per file) renamed over the target. The source is gone afterwards on success; on failure
// the target is as it was and nothing temporary is left in its folder.
[[nodiscard]] nvl::Result<void> moveFileIntoPlace(const QString& source, const QString& target);

} // namespace DownloadFileRules
