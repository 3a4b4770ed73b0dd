/*
 * Turns the version string of a library's last writer into a list of migration steps and runs them
 * in order on the library's managed object context. One helper finds objects whose relationship is
 * empty and attaches a new object to each; others fetch the feeds and read or write their
 * settings. Errors travel up as Result values, and the first one ends the run. Nothing here saves,
 * so the changes made up to that point are still pending in the context when the caller sees the
 * error.
 */
#include "library/NVLLibraryVersionUpdateManager.h"

#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace nvl;

Q_LOGGING_CATEGORY(versionUpdateLog, "nivolo.library.versionupdate")

namespace {

// Feed settings' item editing modes whose descriptions get blank lines between paragraphs:
// automatic line breaks and rich text.
const QVariantList ParagraphBreakEditingModes{qint64(0), qint64(3)};

struct VersionParts {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// Reads the first three dot-separated parts and ignores the rest. A part that is absent or no
// number counts as 0, because QStringList::value gives an empty string past the end and toInt
// gives 0 on failure: "4.6" becomes 4, 6, 0 and an empty string 0, 0, 0.
VersionParts versionParts(const QString& versionNumber)
{
    const QStringList parts = versionNumber.split(u'.');
    return {parts.value(0).toInt(), parts.value(1).toInt(), parts.size() >= 3 ? parts.at(2).toInt() : 0};
}

[[nodiscard]] Result<QList<ManagedObject*>> fetchAll(ManagedObjectContext* context, const QString& entity,
                                                     const Predicate& predicate = Predicate())
{
    FetchRequest request(entity);
    request.setPredicate(predicate);
    return context->fetch(request);
}

// Every object of the entity without a companion under key gets a new one of companionEntity.
[[nodiscard]] Result<void> addMissingCompanions(ManagedObjectContext* context, const QString& entity,
                                                const QString& key, const QString& companionEntity)
{
    // The invalid QVariant stands for null, so objects that already have a companion are not
    // fetched and keep the one they have.
    auto objects = fetchAll(context, entity, Predicate::equal(key, QVariant()));
    if (!objects) {
        return Unexpected(objects.error());
    }
    for (ManagedObject* object : std::as_const(*objects)) {
        auto companion = context->insertNewObject(companionEntity);
        if (!companion) {
            // Companions attached before the failure stay in the context, unsaved.
            return Unexpected(companion.error());
        }
        if (auto set = object->setValue(key, QVariant::fromValue(*companion)); !set) {
            return set;
        }
    }
    return ok();
}

// Gives the callers typed feeds, on which they can call settings and updateForFeedExtensions. A
// fetched object of another class is left out without an error.
[[nodiscard]] Result<QList<NVLFeed*>> allFeeds(ManagedObjectContext* context)
{
    auto objects = fetchAll(context, QStringLiteral("Feed"));
    if (!objects) {
        return Unexpected(objects.error());
    }
    QList<NVLFeed*> feeds;
    for (ManagedObject* object : std::as_const(*objects)) {
        if (auto* feed = dynamic_cast<NVLFeed*>(object)) {
            feeds.append(feed);
        }
    }
    return feeds;
}

// A feed without a settings object counts as success with nothing written, so one such feed does
// not stop the step for the others.
[[nodiscard]] Result<void> setSetting(NVLFeed* feed, const QString& key, const QVariant& value)
{
    NVLFeedSettings* settings = feed->settings();
    return settings ? settings->setValue(key, value) : ok();
}

// Reads through the dotted key path rather than settings(); an invalid or null value comes back as
// false, the same as a switch that is off.
bool setting(const NVLFeed* feed, const QString& key)
{
    return feed->value(QStringLiteral("settings.") + key).toBool();
}

} // namespace

// Only a reference is kept, so the manager has to outlive this object. Its library is looked up
// when the updates run, not here.
NVLLibraryVersionUpdateManager::NVLLibraryVersionUpdateManager(NVLLibraryManager& manager) : m_manager(manager)
{
}

// Each condition is tested on its own, so an old library collects several steps. 4.2.0 yields
// Update_4_2_2, Update_4_5, Update_4_6 and Update_4_6_1; 4.6.0 yields Update_4_6_1 alone, and
// 4.6.1 yields none.
QList<NVLLibraryVersionUpdateManager::Step>
NVLLibraryVersionUpdateManager::stepsForVersionNumber(const QString& versionNumber)
{
    const auto [major, minor, patch] = versionParts(versionNumber);
    QList<Step> steps;
    // A major version of 5 or more ends here as well.
    if (major != 4) {
        // Also no version at all (0.0.0): a library no version with migrations wrote.
        return steps;
    }
    if (minor < 2) {
        steps.append(Step::Update_4_2);
    }
    if (minor < 3 && patch < 2) {
        steps.append(Step::Update_4_2_2);
    }
    if (minor < 5) {
        steps.append(Step::Update_4_5);
    }
    if (minor < 6) {
        steps.append(Step::Update_4_6);
    }
    if (minor < 7 && patch <= 0) {
        steps.append(Step::Update_4_6_1);
    }
    return steps;
}

Result<void> NVLLibraryVersionUpdateManager::performUpdatesForVersionNumber(const QString& versionNumber,
                                                                            const QString&, const QVersionNumber&)
{
    // Worked out before the library is looked up, so a version that needs no step succeeds even
    // when no library is loaded.
    const QList<Step> steps = stepsForVersionNumber(versionNumber);
    if (steps.isEmpty()) {
        return ok();
    }
    NVLLibrary* library = m_manager.library();
    // A missing library and a library without a context end in the same error below.
    ManagedObjectContext* context = library ? library->managedObjectContext() : nullptr;
    if (!context) {
        return Unexpected(Error(
            NVLLibraryManagerErrorDomain, NVLLibraryManagerError::SaveFailed,
            QCoreApplication::translate("NVLLibraryVersionUpdateManager", "The library to update is not loaded.")));
    }
    qCInfo(versionUpdateLog, "Updating a library last written by version %s", qUtf8Printable(versionNumber));
    return performSteps(steps, context);
}

// Stops at the first step that fails and hands its error back; the steps after it do not run.
Result<void> NVLLibraryVersionUpdateManager::performSteps(const QList<Step>& steps, ManagedObjectContext* context)
{
    for (const Step step : steps) {
        Result<void> done;
        // Without a default case, a compiler that checks switches over enums can point out a new
        // step that has no branch here.
        switch (step) {
        case Step::Update_4_2:
            done = updateForVersion_4_2(context);
            break;
        case Step::Update_4_2_2:
            done = updateForVersion_4_2_2(context);
            break;
        case Step::Update_4_5:
            done = updateForVersion_4_5(context);
            break;
        case Step::Update_4_6:
            done = updateForVersion_4_6(context);
            break;
        case Step::Update_4_6_1:
            done = updateForVersion_4_6_1(context);
            break;
        }
        if (!done) {
            return done;
        }
    }
    return ok();
}

Result<void> NVLLibraryVersionUpdateManager::updateForVersion_4_2(ManagedObjectContext* context)
{
    const QString key = QStringLiteral("wordPressAttributes");
    if (auto added = addMissingCompanions(context, QStringLiteral("ItemDefaultValues"), key,
                                          QStringLiteral("WordPressItemDefaultValues"));
        !added) {
        return added;
    }
    if (auto added = addMissingCompanions(context, QStringLiteral("ItemViewSettings"), key,
                                          QStringLiteral("WordPressItemViewSettings"));
        !added) {
        return added;
    }
    return addMissingCompanions(context, QStringLiteral("FeedItem"), key, QStringLiteral("WordPressItemAttributes"));
}

Result<void> NVLLibraryVersionUpdateManager::updateForVersion_4_2_2(ManagedObjectContext* context)
{
    // The editing mode belongs to the settings object, hence the key path; feeds in other modes
    // are not fetched and their items keep their text.
    auto feeds = fetchAll(context, QStringLiteral("Feed"),
                          Predicate::in(QStringLiteral("settings.itemEditingMode"), ParagraphBreakEditingModes));
    if (!feeds) {
        return Unexpected(feeds.error());
    }
    const QString single = QStringLiteral("</p>\n<p>");
    const QString doubled = QStringLiteral("</p>\n\n<p>");
    for (ManagedObject* feed : std::as_const(*feeds)) {
        const QList<ManagedObject*> items = feed->value(QStringLiteral("items")).value<QList<ManagedObject*>>();
        for (ManagedObject* item : items) {
            const QString description = item->value(QStringLiteral("descriptionText")).toString();
            QString updated = description;
            // Ends because the doubled break no longer contains the single one. For the same
            // reason a text that already has the blank lines is not matched, and running the step
            // again changes nothing.
            while (updated.contains(single)) {
                updated.replace(single, doubled);
            }
            // Items without a single break are not written to.
            if (updated != description) {
                if (auto set = item->setValue(QStringLiteral("descriptionText"), updated); !set) {
                    return set;
                }
            }
        }
    }
    return ok();
}

Result<void> NVLLibraryVersionUpdateManager::updateForVersion_4_5(ManagedObjectContext* context)
{
    auto feeds = allFeeds(context);
    if (!feeds) {
        return Unexpected(feeds.error());
    }
    for (NVLFeed* feed : std::as_const(*feeds)) {
        Result<void> set;
        // The podcast switch is tested first and wins when the Sparkle switch is on too. A feed
        // with neither keeps the feed type it has.
        if (setting(feed, QStringLiteral("usePodcastsExtension"))) {
            set = setSetting(feed, QStringLiteral("feedType"), qint64(NVLFeedSettings::PodcastFeed));
            // The second write is tried only after the first succeeded; otherwise its result would
            // overwrite the first error.
            if (set) {
                set = setSetting(feed, QStringLiteral("useSpotifyExtension"), true);
            }
        } else if (setting(feed, QStringLiteral("useSparkleExtension"))) {
            set = setSetting(feed, QStringLiteral("feedType"), qint64(NVLFeedSettings::SoftwareUpdateFeed));
        }
        if (!set) {
            return set;
        }
        // Runs for each feed, whichever branch was taken, and after the settings are written so
        // that it works with the new values.
        feed->updateForFeedExtensions();
    }
    return ok();
}

Result<void> NVLLibraryVersionUpdateManager::updateForVersion_4_6(ManagedObjectContext* context)
{
    auto feeds = allFeeds(context);
    if (!feeds) {
        return Unexpected(feeds.error());
    }
    for (NVLFeed* feed : std::as_const(*feeds)) {
        if (setting(feed, QStringLiteral("usePodcastsExtension"))) {
            if (auto set = setSetting(feed, QStringLiteral("usePodcastIndexExtension"), true); !set) {
                return set;
            }
            feed->updateForFeedExtensions();
        }
        // A feed without publishing settings is passed over, and transcript settings that are
        // already there are kept.
        auto* publishing = feed->value(QStringLiteral("publishingSettings")).value<ManagedObject*>();
        if (publishing && !publishing->value(QStringLiteral("transcriptSettings")).value<ManagedObject*>()) {
            auto transcripts = context->insertNewObject(QStringLiteral("TranscriptPublishingSettings"));
            if (!transcripts) {
                return Unexpected(transcripts.error());
            }
            if (auto set =
                    publishing->setValue(QStringLiteral("transcriptSettings"), QVariant::fromValue(*transcripts));
                !set) {
                return set;
            }
        }
    }
    // Item view settings are fetched across the whole library, not per feed, so one call after the
    // loop covers them.
    return addMissingCompanions(context, QStringLiteral("ItemViewSettings"), QStringLiteral("podcastIndexAttributes"),
                                QStringLiteral("PodcastIndexItemViewSettings"));
}

// Repeats the item view settings part of updateForVersion_4_2, for those objects that still have
// no companion.
Result<void> NVLLibraryVersionUpdateManager::updateForVersion_4_6_1(ManagedObjectContext* context)
{
    return addMissingCompanions(context, QStringLiteral("ItemViewSettings"), QStringLiteral("wordPressAttributes"),
                                QStringLiteral("WordPressItemViewSettings"));
}
