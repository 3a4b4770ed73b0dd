#pragma once

#include <QString>

namespace nvl {
class ManagedObjectContext;
class ManagedObjectID;
} // namespace nvl

// What the new-feed sheet offers in its two modes (the new-feed command, and the first run on an
// empty library), which result code each choice ends it with, and when the first run's library
// watch ends it.
namespace NewFeedSheetRules {

enum Code {
    Cancelled = 0,
    Created = 1,
    ImportFile = 1001,
    DownloadFeed = 1002,
    ImportDefaultLegacyLibrary = 1003,
    ImportLegacyLibrary = 1004,
    LibraryGainedFeeds = 1005,
};

enum class Action { Cancel, Quit, ImportFile, DownloadFeed, ImportDefaultLegacyLibrary, ImportLegacyLibrary };

struct ActionState {
    // Shown at all in this mode.
    bool offered = false;
    bool enabled = false;
    // Why an offered action is disabled.
    QString reason;
};

// defaultLegacyLibraryFound: an older library is in its default place.
ActionState actionState(Action action, bool firstRun, bool defaultLegacyLibraryFound);
// The code the sheet ends with when the action is taken.
Code codeForAction(Action action);
// The first run's library watch, on every save of the library's main context: the sheet ends
// with LibraryGainedFeeds once it shows and the root folder has a child.
bool libraryGainedFeeds(bool firstRun, bool sheetVisible, qsizetype rootFolderChildren);

// A feed the sheet began and the person turned away from: deleted from the sheet's scratch
// context, when it is still there.
void discardFeed(nvl::ManagedObjectContext& context, const nvl::ManagedObjectID& feed);

} // namespace NewFeedSheetRules
