/*
 * Packs an absolute local path and a computer identifier into compact JSON, and gives the path
 * back only when the caller's identifier equals the stored one. The forms without an identifier
 * pass the current device's to the forms that do the work. Writing and reading apply the same path
 * test, and failures come back as errors in one domain.
 */
#include "model/NVLSecurityScopedBookmark.h"

#include "model/NVLDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString PathKey = QStringLiteral("path");
const QString DeviceIdentifierKey = QStringLiteral("deviceIdentifier");

nvl::Error bookmarkError(int code, const char* text)
{
    return nvl::Error(NVLSecurityScopedBookmark::ErrorDomain, code, QCoreApplication::translate("Localizable", text));
}

bool isAbsoluteLocalPath(const QString& path)
{
    // A NUL is refused because C file calls stop at it and would reach a different path than the
    // one shown.
    return path.startsWith(u'/') && !path.contains(QChar(u'\0'));
}

} // namespace

nvl::Result<QByteArray> NVLSecurityScopedBookmark::bookmarkDataWithURL(const QUrl& url)
{
    return bookmarkDataWithURL(url, NVLDevice::currentDeviceIdentifier());
}

nvl::Result<QByteArray> NVLSecurityScopedBookmark::bookmarkDataWithURL(const QUrl& url, const QString& deviceIdentifier)
{
    if (!url.isLocalFile() || !isAbsoluteLocalPath(url.toLocalFile())) {
        return nvl::Unexpected(bookmarkError(NotAFileURLError, "The location is not a file on this computer.")
                                   .setUserInfoValue(nvl::ErrorKey::URL, url));
    }
    if (deviceIdentifier.isEmpty()) {
        return nvl::Unexpected(bookmarkError(NoDeviceIdentifierError, "This computer has no identifier."));
    }
    // cleanPath works on the text alone: "/a/./b/../c" becomes "/a/c" without a look at the disk.
    const QJsonObject object{{PathKey, QDir::cleanPath(url.toLocalFile())}, {DeviceIdentifierKey, deviceIdentifier}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

nvl::Result<QUrl> NVLSecurityScopedBookmark::URLByResolvingBookmarkData(const QByteArray& data)
{
    return URLByResolvingBookmarkData(data, NVLDevice::currentDeviceIdentifier());
}

nvl::Result<QUrl> NVLSecurityScopedBookmark::URLByResolvingBookmarkData(const QByteArray& data,
                                                                        const QString& deviceIdentifier)
{
    const auto malformed = [] {
        return nvl::Unexpected(bookmarkError(MalformedDataError, "The bookmark data is not valid."));
    };
    if (data.isEmpty() || data.size() > MaximumDataSize) {
        return malformed();
    }
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject()) {
        return malformed();
    }
    const QJsonObject object = document.object();
    // toString gives an empty string for a missing or non-string value, so both cases are rejected
    // as malformed below.
    const QString path = object.value(PathKey).toString();
    const QString mark = object.value(DeviceIdentifierKey).toString();
    if (!isAbsoluteLocalPath(path) || mark.isEmpty()) {
        return malformed();
    }
    if (deviceIdentifier.isEmpty() || mark != deviceIdentifier) {
        // The path goes into the error's user info for reporting, but is not returned as a usable
        // URL.
        return nvl::Unexpected(bookmarkError(OtherComputerError, "The file was chosen on another computer.")
                                   .setUserInfoValue(nvl::ErrorKey::FilePath, path));
    }
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}
