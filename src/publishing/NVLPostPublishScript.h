#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>

#include <chrono>

class NVLPublishLog;

// The user's script run after a feed was published: a file named in the feed's publishing
// settings, inside the user scripts folder. Only a single file name is accepted; the file is
// resolved with its links and must stay inside the folder, be a regular file and be executable.
// It runs directly (never through a shell) with the feed's URL as its one argument, for at most
// the time-out; its output goes to the publish log.
//
// AppleScript handlers and Automator workflows do not exist on this system: every script is an
// executable file.
class NVLPostPublishScript final {
public:
    NVLPostPublishScript() = delete;

    // The script's file, checked as above.
    [[nodiscard]] static nvl::Result<QString> resolveScript(const QUrl& scriptsFolder, const QString& scriptFilename);
    // Blocks until the script ends or the time-out kills it; every outcome goes to the log.
    static void run(const QUrl& scriptsFolder, const QString& scriptFilename, const QString& feedURL,
                    std::chrono::milliseconds timeout, NVLPublishLog* log);
};
