/*
 * Builds the alerts and messages of the older-library import as plain values, and holds three
 * decisions that go with them: how an ended import is reported, which scripts are missing, and
 * whether the user opened the file that was asked for. Nothing is shown and no state is kept here,
 * so each result depends on the arguments, the current translation and, for scripts and access,
 * the file system. The order of an alert's buttons is part of its contract, because the answer is
 * read as a button index.
 */
#include "appcore/LegacyImportQuestions.h"

#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace LegacyImportQuestions {

namespace {

// The context string is part of the key that translations are looked up by. Changing it would
// leave these texts untranslated until the catalogues use the same context.
QString tr(const char* text)
{
    return QCoreApplication::translate("NVLLegacyLibraryImportController", text);
}

using Alert = UserInteraction::Alert;
using Role = UserInteraction::ButtonRole;

QString lastPathComponent(const QUrl& url)
{
    // fileName() takes what follows the last slash: /Feeds/News.xml gives News.xml. A folder's URL
    // therefore has to come without a trailing slash to give a name.
    return QFileInfo(url.toLocalFile()).fileName();
}

} // namespace

Alert permissionAlert(const QUrl& url, bool isFolder)
{
    Alert alert;
    alert.name = QStringLiteral("legacyImportPermissionAlert");
    alert.style = UserInteraction::AlertStyle::Informational;
    // Each case has a whole sentence of its own, since a sentence put together from parts could
    // not be translated freely. The name is filled in after translation, so a translation has to
    // keep the %1.
    alert.message = (isFolder ? tr("Nivolo needs permission to access the folder “%1”.")
                              : tr("Nivolo needs permission to access “%1”."))
                        .arg(lastPathComponent(url));
    alert.informativeText =
        isFolder ? tr("When prompted, select and open the folder to give the app permission, or cancel to stop the "
                      "import.")
                 : tr("When prompted, select and open the file to give the app permission, or cancel to stop the "
                      "import.");
    alert.buttons = {{tr("Continue"), Role::Default}, {tr("Cancel"), Role::Cancel}};
    return alert;
}

QString permissionPanelMessage(const QUrl& url)
{
    return tr("Choose “%1” to give Nivolo permission to open it.").arg(lastPathComponent(url));
}

Alert missingFeedAlert(const QString& feedName)
{
    Alert alert;
    alert.name = QStringLiteral("legacyImportMissingFeedAlert");
    alert.message = tr("The XML file for “%1” cannot be found.").arg(feedName);
    alert.informativeText = tr("Continue the import?");
    alert.buttons = {{tr("Continue"), Role::Default}, {tr("Cancel"), Role::Cancel}};
    return alert;
}

// No buttons are set, so the alert keeps whatever buttons a new Alert starts with.
Alert errorAlert(const nvl::Error& error)
{
    Alert alert;
    alert.name = QStringLiteral("legacyImportErrorAlert");
    alert.style = UserInteraction::AlertStyle::Critical;
    alert.message = tr("The library could not be imported.");
    alert.informativeText = error.localizedDescription();
    return alert;
}

Alert instructionsAlert()
{
    Alert alert;
    alert.name = QStringLiteral("legacyImportInstructionsAlert");
    alert.style = UserInteraction::AlertStyle::Informational;
    alert.message = tr("Import cancelled.");
    // The command's place in this build's menus.
    alert.informativeText = tr("To import from Nivolo 3, choose File > Import Older Library… from the menu.");
    return alert;
}

Alert missingScriptsAlert()
{
    Alert alert;
    alert.name = QStringLiteral("legacyImportMissingScriptsAlert");
    alert.style = UserInteraction::AlertStyle::Informational;
    alert.message = tr("Publishing scripts need to be copied manually.");
    alert.informativeText = tr("Some scripts used after feeds are published will need to be copied manually.");
    // The default button comes second here, unlike in the other alerts, so Continue is index 1.
    // Code that reads the answer must not take index 0 for going on.
    alert.buttons = {{tr("Show Instructions"), Role::Other}, {tr("Continue"), Role::Default}};
    return alert;
}

Alert libraryFolderAlert(const nvl::Error& error)
{
    Alert alert;
    alert.name = QStringLiteral("legacyImportLibraryFolderAlert");
    alert.message = error.localizedDescription();
    // An error without a recovery suggestion leaves this text empty, and the alert then shows its
    // description alone.
    alert.informativeText = error.userInfo().value(nvl::ErrorKey::LocalizedRecoverySuggestion).toString();
    alert.buttons = {{tr("Try Again"), Role::Default}, {tr("Cancel"), Role::Cancel}};
    return alert;
}

QString accessoryInfoMessage(bool importingCustomLibraryAtStartup)
{
    return importingCustomLibraryAtStartup
               ? tr("Nivolo wants to import your Nivolo 3 library. Choose the folder that contains Nivolo 3's "
                    "library file to give it permission.")
               : tr("To locate your library, choose Nivolo > Library > Show in Finder from the menu in Nivolo 3. "
                    "Then choose the folder that holds the .nvlib file above to give access to the entire library "
                    "folder.");
}

Outcome outcome(bool cancelled, bool failed, bool importingDefaultLibrary)
{
    // Cancelling outranks failing: with cancelled and failed both true, the result is one of the
    // two cancelled outcomes and no failure is reported.
    if (cancelled) {
        return importingDefaultLibrary ? Outcome::CancelledWithInstructions : Outcome::Cancelled;
    }
    return failed ? Outcome::Failed : Outcome::Succeeded;
}

QStringList missingPostPublishingScripts(const QList<NVLFeed*>& feeds, const QUrl& scriptsFolderURL)
{
    const QDir folder(scriptsFolderURL.toLocalFile());
    QStringList missing;
    for (NVLFeed* feed : feeds) {
        // A null feed, a feed without publishing settings and an empty script name all end up as
        // an empty name, which is skipped below.
        NVLFeedPublishingSettings* settings = feed ? feed->publishingSettings() : nullptr;
        const QString name = settings ? settings->postPublishingScriptFilename() : QString();
        // If the feeds name a.sh, b.sh and a.sh, and the folder holds only b.sh, the result is
        // a.sh once.
        if (!name.isEmpty() && !missing.contains(name) && !QFileInfo::exists(folder.filePath(name))) {
            missing.append(name);
        }
    }
    return missing;
}

bool allowsAccess(const QUrl& askedURL, const std::optional<QUrl>& chosenURL)
{
    if (!chosenURL || !chosenURL->isLocalFile() || !askedURL.isLocalFile()) {
        return false;
    }
    const QString asked = QFileInfo(askedURL.toLocalFile()).canonicalFilePath();
    // canonicalFilePath() resolves links, so a link and its target compare equal. It is empty for
    // a path that does not exist; without the check for that, two missing files would count as the
    // same one.
    return !asked.isEmpty() && QFileInfo(chosenURL->toLocalFile()).canonicalFilePath() == asked;
}

} // namespace LegacyImportQuestions
