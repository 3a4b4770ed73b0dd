#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>

class LibraryAccess;
class NVLFeed;
class NVLLibrary;

// What sharing a feed and keeping the library in the cloud write, for the windows and the
// automation service alike: the feed's share and the library's "store in the cloud".
namespace SharingOperations {

// Saves what sharing changed, and what the windows hold, before a cloud job reads the store.
nvl::Result<void> keepInStore(LibraryAccess& library);
// The feed keeps the share it was saved with (its record's encoded system fields); a feed that has
// it already is left alone.
void keepShare(NVLFeed* feed, const QByteArray& encodedShare);
// The library goes into the cloud (the person said yes to the cloud's question).
nvl::Result<void> storeLibraryInCloud(NVLLibrary* library);

} // namespace SharingOperations
