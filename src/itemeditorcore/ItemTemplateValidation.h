#pragma once

#include <QHash>
#include <QString>

class NVLFeed;

// The item template's values checked by the rules of the items they go into: what a new item
// made from the feed's template would be told that a new item without it would not. Messages by
// key path below the feed's item default values ("author", "sourceURL", "podcastAttributes.author").
namespace ItemTemplateValidation {

QHash<QString, QString> errors(NVLFeed* feed);

} // namespace ItemTemplateValidation
