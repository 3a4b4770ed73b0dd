#pragma once

#include "platform/cloudkit/CloudTypes.h"

#include <QSet>

#include <utility>

class NVLFeed;

namespace nvl {
class ManagedObjectContext;
}

// What moving a feed between zones (into its share zone, and back when sharing ends) works with.
namespace nvl::cloud::feedzone {

// The feed and what it owns: their record IDs as their cached system fields or zone say.
QSet<RecordID> subtreeRecordIDs(const NVLFeed& feed);
// Drops the cached system fields of those records' objects, so that they are sent as new records.
void forgetCachedRecords(const QSet<RecordID>& ids, ManagedObjectContext* context);
// Of the records below a feed whose share has just changed, those whose zone changes with it
// (objects it refers to, such as servers, stay where they are): their old IDs and their new ones.
std::pair<QSet<RecordID>, QSet<RecordID>> movingRecords(const QSet<RecordID>& before, ManagedObjectContext* context);
// Records that stay where they are but would go with a moving record (a delete-self reference to
// it): saved again before the old records go, their references no longer cascading.
QSet<RecordID> stayingDependents(const QSet<RecordID>& moved, ManagedObjectContext* context);

} // namespace nvl::cloud::feedzone
