/*
 * Decides whether a feed can be published now and, if so, queues the publish. publishFeed reads
 * the facts off the manager and the feed, and decide turns them into an answer without touching
 * either. publishFeed then completes that answer with the upload list to confirm or with the
 * queued operation.
 */
#include "useroperations/PublishOperations.h"

#include "library/LibraryAccess.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishingManager.h"

#include <utility>

namespace PublishOperations {

namespace {

Answer refused(Refusal reason)
{
    Answer answer;
    answer.kind = Answer::Kind::Refused;
    answer.reason = reason;
    return answer;
}

Answer step(Answer::Kind kind)
{
    Answer answer;
    answer.kind = kind;
    return answer;
}

} // namespace

// The first check that applies wins, so their order shapes the answer: an invalid feed while
// offline is Offline to a window but FailedToValidate to a script.
Answer decide(const Facts& facts, const Options& options)
{
    const bool person = options.caller != Caller::Automation;
    if (person && facts.offline) {
        return refused(Refusal::Offline);
    }
    // From the menu a feed publishes again while it publishes; the new publish queues behind.
    if (facts.publishing && options.caller != Caller::Window) {
        return refused(Refusal::AlreadyBeingPublished);
    }
    if (!facts.valid) {
        return refused(Refusal::FailedToValidate);
    }
    if (!facts.canPublish) {
        return person ? step(Answer::Kind::NeedsSetup) : refused(Refusal::NotSetUp);
    }
    // Uploads confirmed in the sheet end the question, so the second call goes on to Queued even
    // when the feed asks for confirmation.
    if (person && !options.confirmedUploads && (facts.showConfirmation || options.confirm)) {
        return step(Answer::Kind::NeedsConfirmation);
    }
    return step(Answer::Kind::Queued);
}

Answer publishFeed(NVLPublishingManager& manager, NVLFeed* feed, Options options)
{
    NVLFeedPublishingSettings* settings = feed ? feed->publishingSettings() : nullptr;
    Facts facts;
    facts.offline = manager.arePublishOperationsSuspended();
    facts.publishing = feed && manager.operationForFeed(feed->objectID()) != nullptr;
    // A null feed counts as invalid, so it is refused before the cases below that use the feed.
    facts.valid = feed && feed->isValid();
    facts.canPublish = settings && settings->canPublishFeed();
    facts.showConfirmation = settings && settings->showConfirmation();
    Answer answer = decide(facts, options);
    switch (answer.kind) {
    case Answer::Kind::Refused:
    case Answer::Kind::NeedsSetup:
        break;
    case Answer::Kind::NeedsConfirmation:
        answer.uploads = manager.publishFileUploadsForFeed(feed);
        break;
    case Answer::Kind::Queued: {
        // Confirmed uploads are used exactly as the sheet returned them; the list is built only
        // when there are none.
        const NVLPublishFileUploads uploads =
            options.confirmedUploads ? *options.confirmedUploads : manager.publishFileUploadsForFeed(feed);
        // A script's publish takes no typed password.
        const QHash<QString, QString> passwords =
            options.caller == Caller::Automation ? QHash<QString, QString>() : std::exchange(options.passwords, {});
        answer.operation = manager.publishOperationForFeed(feed, uploads, passwords);
        // Someone pressed Publish: an unknown host key may be asked about.
        answer.operation->setCanAskUser(options.caller != Caller::Automation);
        // The operation is queued last, when its passwords and its permission to ask are already
        // set.
        manager.addPublishOperation(answer.operation);
        break;
    }
    }
    // Reached for every answer, so passwords that were not handed to an operation are dropped from
    // this copy of the options too.
    options.passwords.clear();
    return answer;
}

nvl::Result<void> scheduleFeedsOn(LibraryAccess& library, NVLDevice* device)
{
    // The device is set only when it differs, which avoids a needless edit, but the library is
    // saved in either case.
    if (NVLLibrary* current = library.library(); current && device && current->scheduledFeedsDevice() != device) {
        current->setScheduledFeedsDevice(device);
    }
    return library.saveLibrary();
}

} // namespace PublishOperations
