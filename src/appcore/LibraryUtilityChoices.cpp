/*
 * Keeps a group of mutually exclusive repair choices together with the action code the window
 * returns. Choosing one sets its flag and the code, then clearOthers() switches off the rest
 * through their own setters. Removing from the cloud is a refinement of disabling the cloud, not a
 * member of the group, so those two flags move together. Backups are stored in the order given and
 * offered in reverse, and the selected entry is mapped back when its URL is asked for.
 */
#include "appcore/LibraryUtilityChoices.h"

#include <QCoreApplication>
#include <QFileInfo>

LibraryUtilityChoices::LibraryUtilityChoices(QList<QUrl> backupFileURLs, bool canRebuildLibrary)
    : m_backupFileURLs(std::move(backupFileURLs)), m_canRebuildLibrary(canRebuildLibrary)
{
}

// Takes the flag to keep as a member pointer. The setters it calls with false do not come back
// here, so there is no recursion.
void LibraryUtilityChoices::clearOthers(bool LibraryUtilityChoices::*keep)
{
    const std::pair<bool LibraryUtilityChoices::*, void (LibraryUtilityChoices::*)(bool)> choices[] = {
        {&LibraryUtilityChoices::m_doNothing, &LibraryUtilityChoices::setDoNothing},
        {&LibraryUtilityChoices::m_rebuildLibrary, &LibraryUtilityChoices::setRebuildLibrary},
        {&LibraryUtilityChoices::m_restoreBackup, &LibraryUtilityChoices::setRestoreBackup},
        {&LibraryUtilityChoices::m_trashFiles, &LibraryUtilityChoices::setTrashFiles},
        {&LibraryUtilityChoices::m_disableCloud, &LibraryUtilityChoices::setDisableCloud},
    };
    // Going through the setter matters for m_disableCloud, whose setter also drops
    // m_removeFromCloud; writing the field directly would leave that one set.
    for (const auto& [field, setter] : choices) {
        if (field != keep && this->*field) {
            (this->*setter)(false);
        }
    }
}

void LibraryUtilityChoices::setDoNothing(bool chosen)
{
    m_doNothing = chosen;
    if (chosen) {
        m_action = DoNothing;
        clearOthers(&LibraryUtilityChoices::m_doNothing);
    }
}

void LibraryUtilityChoices::setRebuildLibrary(bool chosen)
{
    // Only choosing is refused; clearing must still work, because clearOthers() relies on it.
    if (chosen && !m_canRebuildLibrary) {
        return;
    }
    m_rebuildLibrary = chosen;
    if (chosen) {
        m_action = RebuildLibrary;
        clearOthers(&LibraryUtilityChoices::m_rebuildLibrary);
    }
}

void LibraryUtilityChoices::setRestoreBackup(bool chosen)
{
    if (chosen && !canRestoreBackup()) {
        return;
    }
    m_restoreBackup = chosen;
    if (chosen) {
        m_action = RestoreBackup;
        clearOthers(&LibraryUtilityChoices::m_restoreBackup);
    }
}

void LibraryUtilityChoices::setTrashFiles(bool chosen)
{
    m_trashFiles = chosen;
    if (chosen) {
        m_action = TrashFiles;
        clearOthers(&LibraryUtilityChoices::m_trashFiles);
    }
}

void LibraryUtilityChoices::setDisableCloud(bool chosen)
{
    m_disableCloud = chosen;
    if (chosen) {
        // Choosing this again while m_removeFromCloud is set keeps the stronger action.
        m_action = m_removeFromCloud ? RemoveFromCloud : DisableCloud;
        clearOthers(&LibraryUtilityChoices::m_disableCloud);
    } else {
        m_removeFromCloud = false;
    }
}

void LibraryUtilityChoices::setRemoveFromCloud(bool chosen)
{
    m_removeFromCloud = chosen;
    if (chosen) {
        // Set directly, because clearOthers() keeps this flag and removing implies disabling.
        m_disableCloud = true;
        m_action = RemoveFromCloud;
        clearOthers(&LibraryUtilityChoices::m_disableCloud);
    } else if (m_disableCloud) {
        m_action = DisableCloud;
    }
}

QStringList LibraryUtilityChoices::backupTitles() const
{
    QStringList titles;
    for (auto backup = m_backupFileURLs.crbegin(); backup != m_backupFileURLs.crend(); ++backup) {
        titles.append(QFileInfo(backup->toLocalFile()).completeBaseName());
    }
    if (titles.isEmpty()) {
        titles.append(QCoreApplication::translate("LibraryUtilityChoices", "No Backups"));
    }
    return titles;
}

void LibraryUtilityChoices::selectBackup(int entry)
{
    // Ignoring other values keeps the index valid for backupFileURL(), and makes picking the "No
    // Backups" entry harmless.
    if (entry >= 0 && entry < m_backupFileURLs.size()) {
        m_selectedBackup = entry;
    }
}

QUrl LibraryUtilityChoices::backupFileURL() const
{
    if (m_backupFileURLs.isEmpty()) {
        return {};
    }
    // Undoes the reversal in backupTitles(): with three backups, entry 0 is index 2, the last in
    // the list.
    return m_backupFileURLs.at(m_backupFileURLs.size() - 1 - m_selectedBackup);
}
