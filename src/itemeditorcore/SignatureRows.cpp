/*
 * Decides from plain values how the DSA and EdDSA signature rows behave: which model keys they
 * use, when their commands are enabled and what a failed signing reports. The enabling rules build
 * on one another, so regenerating for an upload needs everything that signing a chosen file needs.
 */
#include "itemeditorcore/SignatureRows.h"

#include "model/extensions/NVLSparkleItemEnclosure.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SignatureRows", text);
}

} // namespace

namespace SignatureRows {

QString signatureKey(Kind kind)
{
    return kind == Kind::DSA ? QStringLiteral("dsaSignature") : QStringLiteral("edDSASignature");
}

QString modelKeyPath(Kind kind)
{
    return QStringLiteral("enclosure.sparkleEnclosure.") + signatureKey(kind);
}

// A missing DSA key is not tested here; it turns up as NoPrivateKeyFileError, for which
// failureAlert() offers to choose a key file.
bool canGenerateFromFile(Kind kind, const Context& context)
{
    if (context.signing || !context.usesAppcastExtension) {
        return false;
    }
    return kind == Kind::DSA || context.canGenerateEdDSASignatures;
}

bool canRegenerateForUpload(Kind kind, const Context& context)
{
    return canGenerateFromFile(kind, context) && context.hasUpload && context.uploadFileReachable;
}

// Reachability is left out, so an upload whose file is gone shows the command disabled.
bool showsRegenerateForUpload(const Context& context)
{
    return context.hasUpload;
}

FailureAlert failureAlert(Kind kind, const nvl::Error& error)
{
    FailureAlert alert;
    if (kind == Kind::EdDSA) {
        alert.message = tr("Could not generate EdDSA Signature.");
        alert.informativeText = error.localizedDescription();
        return alert;
    }
    const QString suggestion = error.userInfo().value(nvl::ErrorKey::LocalizedRecoverySuggestion).toString();
    if (!suggestion.isEmpty()) {
        alert.message = error.localizedDescription();
        alert.informativeText = suggestion;
    } else {
        alert.message = tr("Could not generate DSA Signature.");
        alert.informativeText = error.localizedDescription();
    }
    // Comes last so that it replaces the informative text chosen above but keeps the message.
    if (error.is(NVLSparkleItemEnclosure::ErrorDomain, NVLSparkleItemEnclosure::NoPrivateKeyFileError)) {
        alert.informativeText = tr("Choose a key file now, or choose it later in Settings.");
        alert.offersKeyFileChoice = true;
    }
    return alert;
}

} // namespace SignatureRows
