#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QUrl>

#include <functional>

class NVLPodcastAttributes;
class QWidget;

// The one routine every screen that sets podcast artwork hands a refused image to: it explains
// the refusal in an alert over the caller's window and, when a conversion mends every problem,
// offers "Fix Image", which makes a compliant copy through the attributes and uses it as the
// artwork. The completion (may be empty) is called exactly once: yes when a converted image was
// set, no on every other way out (Cancel, OK, an unreadable file, a failed conversion).
namespace NVLPodcastArtworkFixUp {

using Completion = std::function<void(bool converted)>;

// The explanation alert, window-modal over the caller's window. The image is the refused file or
// web address and its data when the caller has it (else a local file is read when converting).
void handlePodcastArtworkError(QWidget* caller, const nvl::Error& error, NVLPodcastAttributes* attributes,
                               const QUrl& imageURL, const QByteArray& imageData, Completion completion);

// The conversion: reads a local file when no data was given (one regular file within the
// artwork data limit; anything else is refused unread), converts, and reports the outcome; a
// failure shows "The image could not be converted." and answers no at once.
void attemptToConvertImageURL(QWidget* caller, const QUrl& imageURL, const QByteArray& imageData,
                              NVLPodcastAttributes* attributes, Completion completion);

} // namespace NVLPodcastArtworkFixUp
