#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QFileDialog;
class QLabel;
class UserInteraction;

// The accessory of the dialog in which the user picks the folder that holds an older library: it
// says why the folder is asked for, and finds the library file in the chosen folder.
class NVLLegacyImportAccessoryViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLLegacyImportAccessoryViewController(QWidget* parent = nullptr);

    bool importingCustomLibraryAtStartup() const { return m_importingCustomLibraryAtStartup; }
    void setImportingCustomLibraryAtStartup(bool atStartup);
    QString infoMessage() const;

    // What getLibraryFileURL answers.
    enum Answer { Found = 0, Cancelled = 1, TryAgain = 2 };
    // Finds the library file in the folder; when there is none, asks (application-modal) whether
    // to try again. The completion gets the answer and, when found, the file.
    static void getLibraryFileURL(UserInteraction& interaction, const QUrl& folderURL,
                                  std::function<void(Answer answer, const QUrl& fileURL)> completion);

    // A folder dialog (Qt's own, so that the accessory fits in) with the accessory under it.
    static QFileDialog* libraryFolderPanel(bool importingCustomLibraryAtStartup, const QUrl& startFolder,
                                           QWidget* parent);

private:
    bool m_importingCustomLibraryAtStartup = false;
    QLabel* m_label;
};
