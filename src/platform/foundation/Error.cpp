/*
 * Builds error values and words them for users and logs. The description is looked up on demand,
 * and comparison and the log text go through that same lookup, so they see what the user would
 * see.
 */
#include "platform/foundation/Error.h"

#include <QCoreApplication>

#include <cstring>

namespace nvl {

Error::Error(QString domain, int code, QString localizedDescription, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_description(std::move(localizedDescription)),
      m_userInfo(std::move(userInfo))
{
}

Error Error::cancelled()
{
    return Error(ErrorDomain::Cocoa, CocoaError::UserCancelled,
                 QCoreApplication::translate("Error", "The operation was cancelled."));
}

// The context goes in front of the system's text: "open" with ENOENT gives "open: No such file or
// directory" in an English locale.
Error Error::posix(int errorNumber, const QString& context)
{
    QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    return Error(ErrorDomain::POSIX, errorNumber, text);
}

QString Error::localizedDescription() const
{
    if (!m_description.isEmpty())
        return m_description;
    const QString fromInfo = m_userInfo.value(ErrorKey::LocalizedDescription).toString();
    if (!fromInfo.isEmpty())
        return fromInfo;
    return QCoreApplication::translate("Error", "The operation couldn’t be completed. (%1 error %2.)")
        .arg(m_domain)
        .arg(m_code);
}

QString Error::localizedFailureReason() const
{
    return m_userInfo.value(ErrorKey::LocalizedFailureReason).toString();
}

Error& Error::setUserInfoValue(const QString& key, const QVariant& value)
{
    m_userInfo.insert(key, value);
    return *this;
}

Error& Error::setUnderlyingError(const Error& underlying)
{
    // Stores a copy made at this moment, so later changes to the argument don't show here. Copies
    // of this error share that one const object.
    m_underlying = QSharedPointer<const Error>::create(underlying);
    return *this;
}

bool Error::isCancellation() const
{
    return m_domain == ErrorDomain::Cocoa && m_code == CocoaError::UserCancelled;
}

QString Error::debugDescription() const
{
    QString text = QStringLiteral("%1 (%2): %3").arg(m_domain).arg(m_code).arg(localizedDescription());
    if (m_underlying)
        text += QStringLiteral(" <- ") + m_underlying->debugDescription();
    return text;
}

bool Error::operator==(const Error& other) const
{
    // User info counts only where it supplies the description, and the underlying error not at
    // all: two errors that differ just in their file path are equal.
    return m_domain == other.m_domain && m_code == other.m_code &&
           localizedDescription() == other.localizedDescription();
}

} // namespace nvl
