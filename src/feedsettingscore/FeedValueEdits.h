#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class NVLFeed;
class NVLLibraryObject;
class NVLSpotifyChannelAttributes;

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
} // namespace nvl

// The panes' plain value edits, each one undo step named for the person: a value at a key path of
// the feed ("channel.viewSettings.hideImageWarningForPodcasts"), and a text typed into a field
// that is written when it is done with.
namespace FeedValueEdits {

// Sets the value on the object the path leads to (the feed itself for a plain key); false, with
// nothing changed, without a feed or where the path leads to no object.
bool setValueAtKeyPath(NVLFeed* feed, const QString& keyPath, const QVariant& value, const QString& actionName);
// Sets the object's key (through its typed setter, whatever that does besides); false without an
// object.
bool setValue(NVLLibraryObject* object, const QString& key, const QVariant& value, const QString& actionName);

// The Spotify pane's episode limit and count, as the model validates them (the limit turned on
// makes a count of at least one; a count of none turns the limit off), one step each.
void setSpotifyEpisodeLimit(NVLSpotifyChannelAttributes* spotify, bool on, const QString& actionName);
void setSpotifyEpisodeCount(NVLSpotifyChannelAttributes* spotify, qint64 count, const QString& actionName);

// Writes the text unless the object holds it already; false when nothing was written.
bool setText(NVLLibraryObject* object, const QString& key, const QString& text, const QString& actionName);

// An edit a pane makes through the object's own setters (a chosen category, an inserted row): one
// step on the context's undo manager, however many values it writes.
void performAsOneStep(nvl::ManagedObjectContext* context, const QString& actionName, const std::function<void()>& edit);

// Removes the objects as one step: `detach` takes them out of the lists that hold them, then the
// context deletes them. False, with nothing changed, without a context or objects.
bool removeObjects(nvl::ManagedObjectContext* context, const QList<nvl::ManagedObject*>& objects,
                   const QString& actionName, const std::function<void(const QList<nvl::ManagedObject*>&)>& detach);

} // namespace FeedValueEdits
