#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

class NVLFeed;
class NVLPublishFileUpload;
class NVLServer;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that asks where a file inserted into an item's HTML description is uploaded: to the
// feed's server, the enclosures' or the images' server, into which folder and under which name,
// with the web address it will have. OK builds the upload job (with that address as its
// published URL); the description then uploads it with the upload progress sheet. A server without
// a web address would give the file no link: the sheet says so and OK stays off. One controller
// per description, reused:
//     m_upload->showSheetOnWindow(window(), fileURL, feed, [this](int result) {
//         if (result == 1) { ... m_upload->upload() ... }
//     });
class NVLHTMLUploadWindowController final : public QDialog {
    Q_OBJECT

public:
    // Shows the remote folder browser for the server over the window, starting at the path; the
    // completion gets 1 and the chosen folder, or 0 (the upload settings sheet's kind).
    using ServerFolderBrowser = std::function<void(NVLServer* server, QWidget* window, const QString& startPath,
                                                   std::function<void(int result, const QString& path)> completion)>;

    explicit NVLHTMLUploadWindowController(QWidget* parent = nullptr);
    ~NVLHTMLUploadWindowController() override;

    // Proposes the server, folder and name for the file and shows the sheet over the window; the
    // completion gets 1 after OK (upload() is then the job), 0 after Cancel.
    void showSheetOnWindow(QWidget* window, const QUrl& fileURL, NVLFeed* feed,
                           std::function<void(int result)> completion);
    void setServerFolderBrowser(ServerFolderBrowser browser) { m_serverFolderBrowser = std::move(browser); }

    NVLFeed* feed() const { return m_feed; }
    QUrl fileURL() const { return m_fileURL; }
    quint64 serverKind() const { return m_serverKind; }
    // Another kind replaces the folder by that kind's default folder.
    void setServerKind(quint64 kind);
    QString serverPath() const;
    QString serverFilename() const;
    NVLServer* effectiveServer() const;
    // The address the file will have; empty when the server has no web address.
    QUrl previewServerURL() const;
    std::shared_ptr<NVLPublishFileUpload> upload() const { return m_upload; }

    void uploadFile();
    void cancelOperation();
    void choosePath();

    QButtonGroup* serverChoice() const { return m_serverChoice; }
    QLineEdit* serverPathField() const { return m_serverPath; }
    QLineEdit* serverFilenameField() const { return m_serverFilename; }
    QLabel* previewLabel() const { return m_preview; }
    // Why OK is off (no web address, so no link; a folder or name leading out of the site folder;
    // no name); empty when the file can be uploaded.
    QString uploadProblem() const;
    QLabel* noteLabel() const { return m_note; }
    QPushButton* okButton() const { return m_okButton; }

protected:
    void reject() override;

private:
    void updateControls();
    void finish(int result);

    NVLFeed* m_feed = nullptr;
    QUrl m_fileURL;
    quint64 m_serverKind = 0;
    std::shared_ptr<NVLPublishFileUpload> m_upload;
    ServerFolderBrowser m_serverFolderBrowser;
    std::function<void(int)> m_completion;
    QButtonGroup* m_serverChoice;
    QLineEdit* m_serverPath;
    QLineEdit* m_serverFilename;
    QPushButton* m_choosePath;
    QLabel* m_preview;
    QLabel* m_note;
    QPushButton* m_okButton;
};
