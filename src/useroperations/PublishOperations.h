#pragma once

#include "connections/NVLPublishFileUpload.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class LibraryAccess;
class NVLDevice;
class NVLFeed;
class NVLPublishOperation;
class NVLPublishingManager;

// A person's "Publish" of a feed, for the windows and the automation service alike: one set of
// checks, each caller only shows the answer.
namespace PublishOperations {

enum class Refusal {
    // Publishing is suspended for lack of network (a window's publish; a script's waits in the queue).
    Offline,
    // The feed is being published or waits in the publishing queue.
    AlreadyBeingPublished,
    // The feed (a missing one included) has validation errors.
    FailedToValidate,
    // Its publishing settings cannot publish (a script's publish; a window shows the setup sheet).
    NotSetUp,
};

enum class Caller {
    // A script or an intent: asks nobody, never waits, and takes no typed password.
    Automation,
    // The window's Publish command (menu, shortcut): publishes a feed again while it publishes.
    Window,
    // The window's toolbar button: a running publish is refused, the window shows its progress.
    ToolbarButton,
};

struct Options {
    Caller caller = Caller::Automation;
    // Alt held with the click: the publish sheet even when the feed does not ask for it.
    bool confirm = false;
    // What the publish sheet confirmed: its jobs, and the secrets it gathered (server identifier
    // or key path -> secret), which go to the operation alone. No confirmation is asked again.
    std::optional<NVLPublishFileUploads> confirmedUploads;
    QHash<QString, QString> passwords;
};

struct Answer {
    enum class Kind { Refused, NeedsSetup, NeedsConfirmation, Queued };
    Kind kind = Kind::Refused;
    // Why, when refused.
    Refusal reason = Refusal::FailedToValidate;
    // What the publish would upload, when it waits for confirmation.
    NVLPublishFileUploads uploads;
    // The queued publish.
    std::shared_ptr<NVLPublishOperation> operation;
};

// What the checks weigh, as read off the manager and the feed.
struct Facts {
    bool offline = false;
    bool publishing = false;
    bool valid = true;
    bool canPublish = true;
    bool showConfirmation = false;
};

// The step the checks take, in this order: offline (windows), already publishing (scripts and the
// toolbar's button), validation, setup, confirmation (windows), queue. Only kind and reason are set.
Answer decide(const Facts& facts, const Options& options);

// Checks the feed and, when nothing stops it, queues its publish (a window's publish may ask
// about an unknown host key; a script's asks nothing). Building the upload list for a
// confirmation writes the feed file. Never waits for the publish.
Answer publishFeed(NVLPublishingManager& manager, NVLFeed* feed, Options options = {});

// The computer that publishes the library's scheduled feeds from now on, saved.
nvl::Result<void> scheduleFeedsOn(LibraryAccess& library, NVLDevice* device);

} // namespace PublishOperations
