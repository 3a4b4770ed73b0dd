/*
 * Turns the errors OpenSSL has queued on the calling thread into one Error, oldest first.
 */
#include "platform/crypto/OpenSSLSupport.h"

#include "platform/crypto/CryptoError.h"

#include <QStringList>

#include <openssl/err.h>

namespace nvl::OpenSSLSupport {

Error error(const QString& operation)
{
    QStringList reasons;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reasons.append(QString::fromLatin1(text));
    }
    QString description = operation + QStringLiteral(" failed");
    // The queue can be empty, as when a digest merely has the wrong length; the text then ends at
    // "failed".
    if (!reasons.isEmpty()) {
        description += QStringLiteral(": ") + reasons.join(QStringLiteral("; "));
    }
    return Error(CryptoError::Domain, CryptoError::OperationFailed, description);
}

} // namespace nvl::OpenSSLSupport
