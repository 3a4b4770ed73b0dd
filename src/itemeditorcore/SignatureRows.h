#pragma once

#include "platform/foundation/Error.h"

#include <QString>

// What the appcast signature rows decide without a widget: when their commands are enabled, what
// a failed signing says, and where a row stands while it signs.
namespace SignatureRows {

enum class Kind { DSA, EdDSA };

// The key of the signature in the enclosure's appcast attributes, and its model key path from the
// item.
QString signatureKey(Kind kind);
QString modelKeyPath(Kind kind);

// What the enabling rules look at.
struct Context {
    bool usesAppcastExtension = false;
    bool canGenerateEdDSASignatures = false;
    // The enclosure has an upload, and its file is there on disk.
    bool hasUpload = false;
    bool uploadFileReachable = false;
    // A signing of this row is running.
    bool signing = false;
};

bool canGenerateFromFile(Kind kind, const Context& context);
bool canRegenerateForUpload(Kind kind, const Context& context);
// The popover's "Regenerate for Upload" shows only while there is an upload.
bool showsRegenerateForUpload(const Context& context);

// The alert of a failed signing: message, informative text, and whether it offers to choose the
// missing private DSA key file ("Choose File…" and "Cancel").
struct FailureAlert {
    QString message;
    QString informativeText;
    bool offersKeyFileChoice = false;
};
FailureAlert failureAlert(Kind kind, const nvl::Error& error);

} // namespace SignatureRows
