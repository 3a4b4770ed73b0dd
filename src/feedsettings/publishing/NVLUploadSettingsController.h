#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class FieldBinding;
class NVLFileUpload;
class NVLServer;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nvl {
class ManagedObjectContext;
}

// The upload settings sheet: where one upload of the library (an enclosure, image or transcript)
// goes on its server, its folder and its file name. It edits the upload in a child context of the
// upload's own context, made afresh at every showing, so Cancel leaves the caller's context as it
// was and OK pushes the edits into it (the caller saves that context as usual). The folder is
// chosen on the server with the remote folder browser, or for a File Export server in a folder
// panel that refuses anything outside the site folder; a typed folder or name that would lead out
// of the site folder is refused.
//
// One controller serves every showing of its caller:
//     m_uploadSettings->showSheetOnWindow(window(), upload, [this](int result) {
//         if (result == 1) { ... upload->serverFileURL() ... }
//     });
class NVLUploadSettingsController final : public QDialog {
    Q_OBJECT

public:
    // Shows the remote folder browser for the server over the window, starting at the path; the
    // completion gets 1 and the chosen folder, or 0.
    using ServerFolderBrowser = std::function<void(NVLServer* server, QWidget* window, const QString& startPath,
                                                   std::function<void(int result, const QString& path)> completion)>;

    explicit NVLUploadSettingsController(QWidget* parent = nullptr);
    ~NVLUploadSettingsController() override;

    // Shows the sheet over the window for the upload (of any context); the completion gets 1 after
    // OK (the upload's context then holds the new folder and name), 0 after Cancel.
    void showSheetOnWindow(QWidget* window, NVLFileUpload* upload, std::function<void(int result)> completion);

    // The remote folder browser: by default the browser sheet (made on first use and kept, new
    // folders allowed, nothing above the server's site folder); none offers Choose… for File
    // Export servers only.
    void setServerFolderBrowser(ServerFolderBrowser browser);
    // That default browser, owned by the widget given.
    static ServerFolderBrowser remoteFolderBrowser(QWidget* owner);

    void save();
    void cancelOperation();
    // Browses the upload's effective server: its site folder for File Export, else the remote
    // folder browser.
    void choosePath();
    void choosePathOnServer();
    void choosePathOnFileSystem();

    nvl::ManagedObjectContext* privateContext() const { return m_privateContext.get(); }
    // The upload as the sheet's context sees it.
    NVLFileUpload* upload() const { return m_upload; }
    QLineEdit* serverPathField() const { return m_serverPath; }
    QLineEdit* serverFilenameField() const { return m_serverFilename; }
    QPushButton* choosePathButton() const { return m_choosePath; }
    QPushButton* okButton() const { return m_okButton; }
    QLabel* serverLabel() const { return m_serverLabel; }
    QLabel* addressLabel() const { return m_addressLabel; }

protected:
    void reject() override;
    // A refusal shown or gone changes the layout: the sheet then fits its wrapped text.
    bool event(QEvent* event) override;

private:
    void setUpload(NVLFileUpload* upload);
    void updateChooseButton();
    void updateAddress();
    void finish(int result);
    void setServerPath(const QString& path);

    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    NVLFileUpload* m_upload = nullptr;
    QLabel* m_serverLabel;
    QLineEdit* m_serverPath;
    QLineEdit* m_serverFilename;
    QPushButton* m_choosePath;
    QLabel* m_addressLabel;
    QLabel* m_errorLabel;
    QPushButton* m_okButton;
    FieldBinding* m_pathBinding;
    FieldBinding* m_filenameBinding;
    ServerFolderBrowser m_serverFolderBrowser;
    std::function<void(int)> m_completion;
};
