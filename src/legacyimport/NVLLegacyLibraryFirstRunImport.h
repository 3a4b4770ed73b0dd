#pragma once

#include "legacyimport/NVLLegacyLibraryImportOperation.h"

#include <functional>
#include <memory>

// The import of an older library that the first launch offers, run without the import window:
// the older library in its default location is imported into the loaded library. Questions get
// the answers that need no one at the screen: a file or folder outside the older library is not
// read (which cancels the import, as a refusal does), and a feed whose file is gone is left out.
// Each answer is logged.
class NVLLegacyLibraryFirstRunImport final : public NVLLegacyLibraryImportDelegate {
public:
    // On a first run with an older library in the default location, starts its import on a queue
    // of its own and answers true; completion then runs on the main queue after the end, whatever
    // the outcome. Otherwise answers false and does nothing.
    static bool startAtFirstLaunch(LibraryAccess& library, bool firstRun, std::function<void()> completion);
    // Runs the operation with these answers; completion runs on the main queue after the end.
    static void start(const std::shared_ptr<NVLLegacyLibraryImportOperation>& operation,
                      std::function<void()> completion);

    bool allowAccessOutsideLibrary(const QUrl& url, bool isFolder) override;
    bool continueWithoutMissingFeed(const QString& feedName) override;
};
