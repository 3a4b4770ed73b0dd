#pragma once

#include "platform/cloudkit/CloudDatabase.h"
#include "platform/foundation/Error.h"
#include "useroperations/UserInteraction.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace nvl {
class Trash;
class UserDefaults;
} // namespace nvl

// What the start-up utility's choices do to a library that nothing has opened yet: each answers
// whether the launch goes on to load the library, and the alert to show first, if any.
class StartupUtilityActions final {
public:
    using DatabaseOpener = std::function<nvl::Result<std::unique_ptr<nvl::cloud::CloudDatabase>>()>;

    struct Configuration {
        nvl::Trash* trash = nullptr;
        nvl::UserDefaults* defaults = nullptr;
        // The library package and the folder that holds it.
        QString libraryFile;
        QString libraryFolder;
        // The user's private database; empty: the account the cloud coordinator uses.
        DatabaseOpener openPrivateDatabase;
    };

    enum class Next { Load, Quit, Ask };

    struct Outcome {
        Next next = Next::Load;
        // Shown before the launch goes on (or quits). With Next::Ask its first button continues
        // the load and its second quits.
        std::optional<UserInteraction::Alert> alert;
        // The library files went to the Trash: no older library is offered for import now.
        bool filesTrashed = false;
    };

    explicit StartupUtilityActions(Configuration configuration);

    // The load rebuilds the store from its snapshot.
    void forceRebuild();
    // The load turns cloud storage off.
    void stopUsingCloud();
    // Copies the backup beside the library first; only a complete copy replaces the library,
    // which goes to the Trash.
    Outcome restoreBackup(const QUrl& backup);
    // Moves the library folder aside as "Nivolo Files" and that into the Trash.
    Outcome trashLibraryFiles();
    // Deletes the library's zone in the private database (a zone that is not there counts as
    // deleted) and then stops using the cloud. Blocks: run it off the GUI thread.
    Outcome removeCloudData();

private:
    static Outcome quitting(const QString& message, const QString& informativeText);

    Configuration m_configuration;
};
