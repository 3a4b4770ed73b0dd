#pragma once

#include "weblog/NVLXMLRPCStructValue.h"

#include <QStringList>
#include <QVariantMap>

class NVLWeblogEntry;

// What both weblog clients write into and read from post structs.
namespace WeblogPostValues {

// The "enclosure" struct (url, type, length) of the entry; null when the entry has no enclosure URL.
std::shared_ptr<NVLXMLRPCStructValue> enclosureStruct(const NVLWeblogEntry* entry);
// Sets the entry's enclosure from the post's "enclosure" struct when it has at least three members,
// else from the last custom field keyed "enclosure" (lines: URL, length, type) when it has more
// than two lines; otherwise leaves it.
void readEnclosure(NVLWeblogEntry* entry, const QVariantMap& post);
// The tags of an "mt_keywords" text: split at ", ", trimmed, empty pieces dropped.
QStringList tagsFromKeywords(const QString& keywords);
// A string value that is written even when the text is null (as an empty string).
NVLXMLRPCValuePtr stringValue(const QString& text);
// A member's text, or a null string when the member is missing.
QString text(const QVariantMap& post, const QString& key);
// The URL of a member's text; none when it is empty.
QUrl url(const QVariantMap& post, const QString& key);

} // namespace WeblogPostValues
