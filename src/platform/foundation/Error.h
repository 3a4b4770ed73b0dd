#pragma once

#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

#include <expected>

namespace nvl {

// The platform's error domains that Nivolo's callers check by name.
namespace ErrorDomain {
inline const QString Cocoa = QStringLiteral("NSCocoaErrorDomain");
inline const QString URL = QStringLiteral("NSURLErrorDomain");
inline const QString POSIX = QStringLiteral("NSPOSIXErrorDomain");
inline const QString OSStatus = QStringLiteral("NSOSStatusErrorDomain");
} // namespace ErrorDomain

// Well-known codes of the Cocoa domain.
namespace CocoaError {
constexpr int FileNoSuchFile = 4;
constexpr int FileReadUnknown = 256;
constexpr int FileReadNoPermission = 257;
constexpr int FileReadCorruptFile = 259;
constexpr int FileReadNoSuchFile = 260;
constexpr int FileReadTooLarge = 263;
constexpr int FileWriteUnknown = 512;
constexpr int FileWriteNoPermission = 513;
constexpr int FileWriteOutOfSpace = 640;
constexpr int UserCancelled = 3072;
constexpr int PropertyListReadCorrupt = 3840;
constexpr int PropertyListWriteInvalid = 3851;
constexpr int Coder = 4864;
constexpr int CoderValueNotFound = 4865;
constexpr int Validation = 1550;
} // namespace CocoaError

// User-info keys the platform defines.
namespace ErrorKey {
inline const QString LocalizedDescription = QStringLiteral("NSLocalizedDescription");
inline const QString LocalizedFailureReason = QStringLiteral("NSLocalizedFailureReason");
inline const QString LocalizedRecoverySuggestion = QStringLiteral("NSLocalizedRecoverySuggestion");
inline const QString FilePath = QStringLiteral("NSFilePath");
inline const QString URL = QStringLiteral("NSURL");
} // namespace ErrorKey

// A failure: domain, integer code, localized description, user info and an optional underlying
// error. Plain value type; copying is cheap.
class Error final {
public:
    Error() = default;
    Error(QString domain, int code, QString localizedDescription = {}, QVariantMap userInfo = {});

    static Error cancelled();
    // An error of the POSIX domain for errno (or the given value) with the system's text.
    static Error posix(int errorNumber, const QString& context = {});

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    // The description given at construction, else NSLocalizedDescription of the user info, else
    // a generic text naming domain and code.
    QString localizedDescription() const;
    QString localizedFailureReason() const;
    const QVariantMap& userInfo() const { return m_userInfo; }
    const Error* underlyingError() const { return m_underlying.get(); }

    Error& setUserInfoValue(const QString& key, const QVariant& value);
    Error& setUnderlyingError(const Error& underlying);

    bool isCancellation() const;
    bool is(const QString& domain, int code) const { return m_domain == domain && m_code == code; }

    // "Domain (code): description", with the underlying chain; for logs.
    QString debugDescription() const;

    bool operator==(const Error& other) const;

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    QVariantMap m_userInfo;
    QSharedPointer<const Error> m_underlying;
};

template <class T>
using Result = std::expected<T, Error>;
using Unexpected = std::unexpected<Error>;

// For Result<void>: `return ok();`
[[nodiscard]] inline Result<void> ok()
{
    return {};
}

} // namespace nvl

Q_DECLARE_METATYPE(nvl::Error)
