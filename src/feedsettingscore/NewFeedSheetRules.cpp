/*
 * Maps the choices of the new-feed sheet to their visible state and to result codes, and decides
 * when the first run can end by itself. These functions depend only on their arguments, so the
 * caller supplies the mode and the state of the library. discardFeed is the exception: it changes
 * the context it is given.
 */
#include "feedsettingscore/NewFeedSheetRules.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

namespace NewFeedSheetRules {

ActionState actionState(Action action, bool firstRun, bool defaultLegacyLibraryFound)
{
    switch (action) {
    case Action::Cancel:
        // The first run has no cancel: the window is never left empty without the sheet.
        return {!firstRun, !firstRun, {}};
    case Action::Quit:
    case Action::ImportFile:
    case Action::DownloadFeed:
        return {firstRun, firstRun, {}};
    case Action::ImportDefaultLegacyLibrary:
        // Outside the first run this is neither offered nor enabled, whatever was found. In the
        // first run a missing library still leaves the action visible, but disabled and with a
        // reason.
        if (!firstRun || defaultLegacyLibraryFound) {
            return {firstRun, firstRun, {}};
        }
        return {true, false,
                QCoreApplication::translate("NewFeedSheetRules", "There is no older library in its default place.")};
    case Action::ImportLegacyLibrary:
        return {firstRun, firstRun, {}};
    }
    return {};
}

Code codeForAction(Action action)
{
    switch (action) {
    // Both choices end the sheet with the same code, so a caller that must tell them apart cannot
    // do it by the code.
    case Action::Cancel:
    case Action::Quit:
        return Cancelled;
    case Action::ImportFile:
        return ImportFile;
    case Action::DownloadFeed:
        return DownloadFeed;
    case Action::ImportDefaultLegacyLibrary:
        return ImportDefaultLegacyLibrary;
    case Action::ImportLegacyLibrary:
        return ImportLegacyLibrary;
    }
    return Cancelled;
}

bool libraryGainedFeeds(bool firstRun, bool sheetVisible, qsizetype rootFolderChildren)
{
    return firstRun && sheetVisible && rootFolderChildren > 0;
}

void discardFeed(nvl::ManagedObjectContext& context, const nvl::ManagedObjectID& feed)
{
    // Looked up by its identifier, so a feed that is no longer there is simply passed over.
    if (auto object = context.existingObjectWithID(feed)) {
        (void)context.deleteObject(*object);
    }
}

} // namespace NewFeedSheetRules
