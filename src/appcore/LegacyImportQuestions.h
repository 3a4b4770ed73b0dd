#pragma once

#include "useroperations/UserInteraction.h"

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class NVLFeed;

// What the older-library import window asks and tells: the texts and buttons of its alerts, the
// message of its permission dialog, and what it decides once the import has ended. The window
// only shows them.
namespace LegacyImportQuestions {

// The help page the missing-scripts alert's "Show Instructions" opens.
inline const QString ScriptsHelpAnchor = QStringLiteral("runscript");

// A file or folder outside the older library: Continue (0) opens the permission dialog, Cancel (1)
// stops the import.
UserInteraction::Alert permissionAlert(const QUrl& url, bool isFolder);
// The permission dialog's message.
QString permissionPanelMessage(const QUrl& url);
// A feed whose XML file is gone: Continue (0) leaves it out, Cancel (1) stops the import.
UserInteraction::Alert missingFeedAlert(const QString& feedName);
UserInteraction::Alert errorAlert(const nvl::Error& error);
// After a cancelled import of the window forms: where the import is found later.
UserInteraction::Alert instructionsAlert();
// Show Instructions (0) opens the help page, Continue (1) goes on.
UserInteraction::Alert missingScriptsAlert();
// The library-folder accessory: a chosen folder that holds no older library. Try Again (0),
// Cancel (1).
UserInteraction::Alert libraryFolderAlert(const nvl::Error& error);
// The accessory's text, at the first start or from the menu.
QString accessoryInfoMessage(bool importingCustomLibraryAtStartup);

// How an import that has ended is reported.
enum class Outcome {
    // Cancelled; the window forms then show the instructions alert.
    Cancelled,
    CancelledWithInstructions,
    Failed,
    Succeeded,
};
Outcome outcome(bool cancelled, bool failed, bool importingDefaultLibrary);

// The post-publishing scripts that the imported feeds name and that the scripts folder lacks, in
// the feeds' order, each once.
QStringList missingPostPublishingScripts(const QList<NVLFeed*>& feeds, const QUrl& scriptsFolderURL);

// The permission dialog's answer, as the import takes it: true only when the file or folder the
// user opened is the one asked about (the same file, through any link to it).
bool allowsAccess(const QUrl& askedURL, const std::optional<QUrl>& chosenURL);

} // namespace LegacyImportQuestions
