/*
 * Writes values into model objects for the panes, with an UndoGroup around each write.
 * setValueAtKeyPath finds the object that holds the key and passes it on to setValue; setText does
 * its own write so that it can skip unchanged text. Null objects are turned away before a group is
 * opened.
 */
#include "feedsettingscore/FeedValueEdits.h"

#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

namespace FeedValueEdits {

bool setValueAtKeyPath(NVLFeed* feed, const QString& keyPath, const QVariant& value, const QString& actionName)
{
    if (!feed) {
        return false;
    }
    // Splits at the last dot: "channel.viewSettings.hideImageWarningForPodcasts" gives the holder
    // path "channel.viewSettings" and the key after it. Without a dot the index is -1, so the feed
    // is the holder and mid(0) yields the whole path.
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    auto* holder =
        dot < 0 ? feed : dynamic_cast<NVLLibraryObject*>(feed->value(keyPath.left(dot)).value<nvl::ManagedObject*>());
    if (!holder) {
        return false;
    }
    return setValue(holder, keyPath.mid(dot + 1), value, actionName);
}

bool setValue(NVLLibraryObject* object, const QString& key, const QVariant& value, const QString& actionName)
{
    if (!object) {
        return false;
    }
    nvl::ManagedObjectContext* context = object->managedObjectContext();
    UndoGroup group(context, actionName);
    // Passes the old value along with the new one and writes even if they are equal; setText is
    // the one that compares.
    object->setValue(value, key, object->value(key), context ? context->undoManager() : nullptr);
    return true;
}

void setSpotifyEpisodeLimit(NVLSpotifyChannelAttributes* spotify, bool on, const QString& actionName)
{
    if (!spotify) {
        return;
    }
    UndoGroup group(spotify->managedObjectContext(), actionName);
    // Validation works on the variant, and what it leaves there is stored, so the flag is read
    // back from it.
    QVariant value = on;
    (void)spotify->validateLimitRecentEpisodes(value);
    spotify->setLimitRecentEpisodes(value.toBool());
}

void setSpotifyEpisodeCount(NVLSpotifyChannelAttributes* spotify, qint64 count, const QString& actionName)
{
    if (!spotify) {
        return;
    }
    UndoGroup group(spotify->managedObjectContext(), actionName);
    QVariant value = count;
    (void)spotify->validateRecentCount(value);
    spotify->setRecentCount(value.toLongLong());
}

bool setText(NVLLibraryObject* object, const QString& key, const QString& text, const QString& actionName)
{
    if (!object) {
        return false;
    }
    const QVariant original = object->value(key);
    // An unset value reads as empty text, so leaving an empty field untouched makes no undo step.
    if (original.toString() == text) {
        return false;
    }
    nvl::ManagedObjectContext* context = object->managedObjectContext();
    UndoGroup group(context, actionName);
    object->setValue(text, key, original, context ? context->undoManager() : nullptr);
    return true;
}

// The edit runs before this returns and must not be an empty function, since calling one throws.
void performAsOneStep(nvl::ManagedObjectContext* context, const QString& actionName, const std::function<void()>& edit)
{
    UndoGroup group(context, actionName);
    edit();
}

bool removeObjects(nvl::ManagedObjectContext* context, const QList<nvl::ManagedObject*>& objects,
                   const QString& actionName, const std::function<void(const QList<nvl::ManagedObject*>&)>& detach)
{
    if (!context || objects.isEmpty()) {
        return false;
    }
    UndoGroup group(context, actionName);
    // Detaching comes first, while the objects are still alive; a null detach goes straight to the
    // deletion.
    if (detach) {
        detach(objects);
    }
    (void)context->deleteObjects(objects);
    return true;
}

} // namespace FeedValueEdits
