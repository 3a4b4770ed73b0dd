#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

// What the start-up utility window decides: one of a group of exclusive repair choices, the backup
// to restore, and the code the window returns for the launch to carry out.
class LibraryUtilityChoices final {
public:
    enum Action : int {
        DoNothing = 0,
        SendSupportRequest = 1,
        RebuildLibrary = 2,
        RestoreBackup = 3,
        TrashFiles = 4,
        DisableCloud = 5,
        RemoveFromCloud = 6,
        Quit = 7,
    };

    // The backups as the backup manager lists them (newest first); whether a snapshot exists to
    // rebuild from.
    LibraryUtilityChoices(QList<QUrl> backupFileURLs, bool canRebuildLibrary);

    int action() const { return m_action; }

    bool doNothing() const { return m_doNothing; }
    bool rebuildLibrary() const { return m_rebuildLibrary; }
    bool restoreBackup() const { return m_restoreBackup; }
    bool trashFiles() const { return m_trashFiles; }
    bool disableCloud() const { return m_disableCloud; }
    bool removeFromCloud() const { return m_removeFromCloud; }
    void setDoNothing(bool chosen);
    void setRebuildLibrary(bool chosen);
    // Refused without a backup to restore.
    void setRestoreBackup(bool chosen);
    void setTrashFiles(bool chosen);
    void setDisableCloud(bool chosen);
    void setRemoveFromCloud(bool chosen);

    bool canRebuildLibrary() const { return m_canRebuildLibrary; }
    bool canRestoreBackup() const { return !m_backupFileURLs.isEmpty(); }

    // The pop-up's entries, oldest backup first (file names without extension), or "No Backups".
    QStringList backupTitles() const;
    int selectedBackup() const { return m_selectedBackup; }
    void selectBackup(int entry);
    // The backup the selected entry names; empty without backups.
    QUrl backupFileURL() const;

    // Continue: the code to return, or nothing when the rebuild must be confirmed first.
    bool continueNeedsConfirmation() const { return m_rebuildLibrary; }
    // The rebuild's confirmation was cancelled: back to doing nothing.
    void cancelRebuild() { setDoNothing(true); }

private:
    // Clears every choice but the one named, through its setter.
    void clearOthers(bool LibraryUtilityChoices::*keep);

    QList<QUrl> m_backupFileURLs;
    bool m_canRebuildLibrary = false;
    int m_selectedBackup = 0;
    int m_action = DoNothing;
    bool m_doNothing = true;
    bool m_rebuildLibrary = false;
    bool m_restoreBackup = false;
    bool m_trashFiles = false;
    bool m_disableCloud = false;
    bool m_removeFromCloud = false;
};
