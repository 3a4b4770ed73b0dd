#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class NVLFeedItem;
class NVLPublishLog;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

// What a step that runs inside a publish, between the media files and the feed file, is given:
// the publish's own library context (every library read and write goes through it, and its
// changes are saved with the publish's record), the feed and the items the step is for.
struct NVLPublishStepRequest {
    nvl::ManagedObjectContext* privateContext = nullptr;
    nvl::ManagedObjectID feedID;
    QList<nvl::ManagedObjectID> itemObjectIDs;
    NVLPublishLog* log = nullptr;
    bool debugMode = false;
    // The passwords this run holds, by the identifier of what they log in to (a server, a weblog):
    // the step's copies in the private context hold none but the keyring's.
    QHash<QString, QString> passwords;
    // Reports progress: so many of the items are done.
    std::function<void(qsizetype completed, qsizetype total)> progress;
};

// A step of a publish that posts the feed's new items somewhere (a weblog) before the feed file is
// written again and uploaded. The publish operation starts it once, when the media files are up
// and items wait; the step calls done exactly once, from any thread, with an error to end the
// publish or none to go on. The operation then rewrites the feed file, so that it carries what the
// step changed in the items.
class NVLPublishStep {
public:
    virtual ~NVLPublishStep() = default;

    virtual void start(const NVLPublishStepRequest& request,
                       std::function<void(const std::optional<nvl::Error>& error)> done) = 0;
    // Stops the step; it still calls done (an error, or none).
    virtual void cancel() = 0;
};

// The kind of step a later part of the program installs in the publishing manager: which items it
// wants, and a fresh step for each publish that has some.
class NVLPublishStepProvider {
public:
    virtual ~NVLPublishStepProvider() = default;

    // Whether the item goes to the step in this publish; asked on the feed's context thread when
    // the upload list is made.
    virtual bool shouldRunForItem(const NVLFeedItem* item) const = 0;
    virtual std::unique_ptr<NVLPublishStep> makeStep() = 0;
};
