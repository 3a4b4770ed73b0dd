#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// Our form of a security-scoped bookmark: the absolute path of a file or folder the user chose,
// marked with the identifier of the computer on which they chose it. Only data carrying this
// computer's mark resolves, so bookmark data that arrives in an imported document, a snapshot or
// a cloud record never names a local file that publishing would read, copy or delete.
class NVLSecurityScopedBookmark final {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLSecurityScopedBookmarkErrorDomain");
    enum ErrorCode {
        // Not an absolute local file URL.
        NotAFileURLError = 10001,
        // Unreadable, or not bookmark data of ours.
        MalformedDataError = 10002,
        // Chosen on another computer.
        OtherComputerError = 10003,
        // This computer has no identifier to mark the data with.
        NoDeviceIdentifierError = 10004,
    };
    // Far above any path; keeps stray data from elsewhere from being parsed.
    static constexpr qsizetype MaximumDataSize = 64 * 1024;

    // Bookmark data for a file the user chose on this computer.
    [[nodiscard]] static nvl::Result<QByteArray> bookmarkDataWithURL(const QUrl& url);
    // The same, marked with the given computer identifier.
    [[nodiscard]] static nvl::Result<QByteArray> bookmarkDataWithURL(const QUrl& url, const QString& deviceIdentifier);

    // The file the data names, when it was chosen on this computer.
    [[nodiscard]] static nvl::Result<QUrl> URLByResolvingBookmarkData(const QByteArray& data);
    // The same for the computer with the given identifier.
    [[nodiscard]] static nvl::Result<QUrl> URLByResolvingBookmarkData(const QByteArray& data,
                                                                      const QString& deviceIdentifier);
};
