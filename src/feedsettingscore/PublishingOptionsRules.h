#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// What the publishing options pane decides without a display: which files of the user's scripts
// folder can run after a publish, how the script menu titles them, and what the menu selects for
// the stored script name.
class NVLFeedPublishingSettings;

namespace PublishingOptionsRules {

struct Script {
    // The name stored in the feed's publishing settings.
    QString fileName;
    // The name shown: the file name without its last extension.
    QString title;
};

// The scripts of the folder, by file name: regular executable files whose canonical path lies
// inside the folder (links are followed, one leading out is left out); hidden files are skipped.
// A missing or unreadable folder has none.
QList<Script> scriptsInFolder(const QUrl& scriptsFolder);

// The title of a script file: its name with the last extension removed.
QString scriptTitle(const QString& fileName);

struct Selection {
    // The script chosen in the list; -1 selects "No Script".
    qsizetype index = -1;
    // The stored name no longer names a listed script and is to be unset.
    bool unsetStoredName = false;
};

Selection selectionForStoredName(const QList<Script>& scripts, const QString& storedName);
// The feed forgets a script that left the folder (not an edit of the person's: no undo step).
void forgetScript(NVLFeedPublishingSettings* settings);

} // namespace PublishingOptionsRules
