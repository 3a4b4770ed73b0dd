#pragma once

#include "feedsettings/publishing/NVLUploadSettingsController.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

class NVLFeed;
class NVLPublishFileUpload;
class NVLServer;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The HTML upload sheet: before a local file goes into an item's HTML description, where it is to
// be uploaded (the feed's server, the enclosures' or the images' own server), into which folder and
// under which name, with the web address it will have. OK builds the upload job (its published URL
// that address) for the upload progress sheet. A server without a web address would give the file
// no link: the sheet says so and OK stays off. One controller serves every file of its editor:
//
//     m_htmlUpload->showSheetOnWindow(window(), fileURL, feed, [this](int result) {
//         if (result == 1) { m_progress->showSheetOnWindow(window(), m_htmlUpload->upload(), ...); }
//     });
// and, once uploaded, nvl::feedsettings::htmlForUploadedFile(upload->publishedURL, ...) is inserted.
class NVLHTMLUploadWindowController final : public QDialog {
    Q_OBJECT

public:
    explicit NVLHTMLUploadWindowController(QWidget* parent = nullptr);
    ~NVLHTMLUploadWindowController() override;

    // Shows the sheet over the window for the local file and the item's feed; the completion gets
    // 1 (upload() holds the job) or 0.
    void showSheetOnWindow(QWidget* window, const QUrl& fileURL, NVLFeed* feed,
                           std::function<void(int result)> completion);
    void setServerFolderBrowser(NVLUploadSettingsController::ServerFolderBrowser browser);

    void uploadFile();
    void cancelOperation();
    void choosePath();

    NVLFeed* feed() const { return m_feed; }
    QUrl fileURL() const { return m_fileURL; }
    quint64 serverKind() const { return m_serverKind; }
    // A different kind resets the folder to that kind's default.
    void setServerKind(quint64 kind);
    QString serverPath() const { return m_serverPath; }
    void setServerPath(const QString& path);
    QString serverFilename() const { return m_serverFilename; }
    void setServerFilename(const QString& name);
    std::shared_ptr<NVLPublishFileUpload> upload() const { return m_upload; }

    NVLServer* effectiveServer() const;
    QString defaultServerPath() const;
    bool canManuallyEditPath() const;
    bool enableImagesServer() const;
    bool enableEnclosuresServer() const;
    QUrl previewServerURL() const;

    QRadioButton* serverChoice(quint64 kind) const;
    QLineEdit* serverPathField() const { return m_pathField; }
    QLineEdit* serverFilenameField() const { return m_nameField; }
    QLabel* previewLabel() const { return m_preview; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* choosePathButton() const { return m_choosePath; }

protected:
    void reject() override;

private:
    void updateControls();
    void finish(int result);

    NVLFeed* m_feed = nullptr;
    QUrl m_fileURL;
    quint64 m_serverKind = 0;
    QString m_serverPath;
    QString m_serverFilename;
    std::shared_ptr<NVLPublishFileUpload> m_upload;
    QList<QRadioButton*> m_serverChoices;
    QLineEdit* m_pathField;
    QLineEdit* m_nameField;
    QPushButton* m_choosePath;
    QLabel* m_preview;
    QLabel* m_note;
    QPushButton* m_okButton;
    NVLUploadSettingsController::ServerFolderBrowser m_serverFolderBrowser;
    std::function<void(int)> m_completion;
    bool m_updating = false;
};
