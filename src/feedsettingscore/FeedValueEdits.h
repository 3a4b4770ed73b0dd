#pragma once

#include <QString>
#include <QVariant>

class NVLFeed;
class NVLLibraryObject;

// The panes' plain value edits, each one undo step named for the person: a value at a key path of
// the feed ("channel.viewSettings.hideImageWarningForPodcasts"), and a text typed into a field
// that is written when it is done with.
namespace FeedValueEdits {

// Sets the value on the object the path leads to (the feed itself for a plain key); false, with
// nothing changed, without a feed or where the path leads to no object.
bool setValueAtKeyPath(NVLFeed* feed, const QString& keyPath, const QVariant& value, const QString& actionName);

// Writes the text unless the object holds it already; false when nothing was written.
bool setText(NVLLibraryObject* object, const QString& key, const QString& text, const QString& actionName);

} // namespace FeedValueEdits
