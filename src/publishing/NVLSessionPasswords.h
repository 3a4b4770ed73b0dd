#pragma once

#include "connections/NVLPublishFileUpload.h"

#include <QHash>
#include <QString>

class NVLFeed;

namespace nvl {
class ManagedObjectContext;
} // namespace nvl

// What an operation on a server of its own context is handed of the passwords this run holds:
// its copy of a server holds no password but the keyring's, so one typed in the server's settings
// or a password prompt (kept in the keyring or not) goes with the operation. Publishes and single
// uploads take them alike.
namespace NVLSessionPasswords {

// The passwords held in memory for the servers of the jobs, by server identifier, looked up in
// `context` (the one the person types into; GUI thread), on top of `known`, which wins.
QHash<QString, QString> forUploads(nvl::ManagedObjectContext* context, const NVLPublishFileUploads& uploads,
                                   QHash<QString, QString> known = {});

// The same for a publish of the feed: its servers', and its weblog's by the weblog's identifier.
QHash<QString, QString> forPublish(NVLFeed* feed, const NVLPublishFileUploads& uploads,
                                   QHash<QString, QString> known = {});

} // namespace NVLSessionPasswords
