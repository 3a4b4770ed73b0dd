#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

// What the podcast artwork fix-up asks, without a display: the texts and buttons of the alert
// that explains why artwork was refused, and of the one shown when a conversion fails.
namespace PodcastArtworkFixUpRules {

struct AlertText {
    QString message;
    QString informativeText;
    // In order; none shows the single OK.
    QStringList buttons;
};

// Whether the error says that a conversion mends every problem of the refused image (its
// recoverable flag; missing is no).
bool isRecoverable(const nvl::Error& error);

// The explanation: with a recovery suggestion (several problems listed) the description is the
// headline and the suggestion the detail; otherwise a fixed headline over the description. "Fix
// Image" (first, the default) and "Cancel" only for a recoverable error.
AlertText explanation(const nvl::Error& error);
// The index of "Fix Image" among the explanation's buttons.
constexpr int FixImageButton = 0;

// A conversion that failed: a fixed headline over the error's description, one OK.
AlertText conversionFailure(const nvl::Error& error);

} // namespace PodcastArtworkFixUpRules
