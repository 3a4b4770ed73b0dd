#pragma once

#include "legacyimport/NVLLegacyLibraryImportOperation.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// The import of an older library that the first launch offers, run without the import window:
// the older library in its default location is imported into the loaded library. Questions get
// the answers that need no one at the screen: everything inside the older library is imported; a
// file outside it is not read, and its upload (or its feed, when the feed's own file lies outside)
// is left out and listed; a publishing folder outside it keeps its path (nothing in it is read); a
// feed whose file is gone is left out. Each answer is logged.
//
// An import that fails stays pending: later launches offer it again until it succeeds or the user
// declines.
class NVLLegacyLibraryFirstRunImport final : public NVLLegacyLibraryImportDelegate {
public:
    static inline const QString PendingKey = QStringLiteral("NVLLegacyLibraryFirstRunImportPending");

    struct Report {
        bool succeeded = false;
        qsizetype importedFeedCount = 0;
        QList<QUrl> leftOutURLs;
        QString errorDescription;
    };
    using Completion = std::function<void(const Report& report)>;

    // On a first run, or on a later one whose first-run import is pending, with an older library
    // in the default location: starts its import on a queue of its own and answers true;
    // completion then runs on the main queue after the end, whatever the outcome. Otherwise
    // answers false and does nothing.
    static bool startAtLaunch(LibraryAccess& library, bool firstRun, Completion completion);
    // Whether an earlier launch's import failed and the older library is still there to import.
    static bool isPendingFromEarlierLaunch();
    // The user declined to try again: later launches no longer offer it.
    static void decline();
    // Runs the operation with these answers; completion runs on the main queue after the end.
    static void start(const std::shared_ptr<NVLLegacyLibraryImportOperation>& operation, Completion completion);

    bool allowAccessOutsideLibrary(const QUrl& url, bool isFolder) override;
    bool leavesOutRefusedFiles() const override { return true; }
    bool continueWithoutMissingFeed(const QString& feedName) override;
};
