#pragma once

#include "connections/NVLSecureFTPConnection.h"
#include "connections/NVLServerConnection.h"
#include "feedsettingscore/ServerBrowserState.h"

#include <QWidget>

#include <functional>
#include <memory>

class NVLServer;
class NVLServerBrowserViewController;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;
class ServerFilesModel;
class ServerFilesProxyModel;

// What the browser's view tells the window that holds it.
class NVLServerBrowserViewControllerDelegate {
public:
    virtual void serverBrowserViewControllerDidEncounterError(NVLServerBrowserViewController*, const nvl::Error&) = 0;
    virtual void serverBrowserViewControllerDidCancel(NVLServerBrowserViewController*) = 0;
    virtual void serverBrowserViewControllerDidChoosePath(NVLServerBrowserViewController*) = 0;

protected:
    ~NVLServerBrowserViewControllerDelegate() = default;
};

// The remote folder browser's content: back and forward, the path pop-up of parent folders, up,
// New Folder, the search field, the list of the current folder and the status line. It drives one
// connection per browse (listing on the connection's worker, answers on the GUI thread); the rules
// live in ServerBrowserState.
class NVLServerBrowserViewController final : public QWidget,
                                             public NVLServerConnectionDelegate,
                                             public NVLSecureFTPConnectionDelegate {
    Q_OBJECT

public:
    // Asked on the GUI thread while the connection's worker waits.
    using HostKeyQuestion = NVLHostKeyQuestion;
    using ConnectionSetup = std::function<void(NVLServerConnection&)>;

    explicit NVLServerBrowserViewController(QWidget* parent = nullptr);
    ~NVLServerBrowserViewController() override;

    void setDelegate(NVLServerBrowserViewControllerDelegate* delegate) { m_delegate = delegate; }
    void setHostKeyQuestion(HostKeyQuestion question) { m_hostKeyQuestion = std::move(question); }
    // Called on each new connection before it starts (tests make pages small or time-outs short).
    void setConnectionSetup(ConnectionSetup setup) { m_connectionSetup = std::move(setup); }

    ServerBrowserState& state() { return m_state; }
    const ServerBrowserState& state() const { return m_state; }
    NVLServer* server() const { return m_server; }
    const std::shared_ptr<NVLServerConnection>& connection() const { return m_connection; }

    // Asks for a missing password or key passphrase, connects and lists the start folder. A
    // cancelled prompt fails with the user-cancel error.
    // The password and key passphrase the server lacks, asked without waiting; the completion
    // hears false after a Cancel.
    void askForSecrets(NVLServer* server, std::function<void(bool answered)> completion);
    [[nodiscard]] nvl::Result<void> setupForServer(NVLServer* server, const QString& initialPath);

    void setCurrentFolder(const NVLServerFile::Pointer& folder);
    void showParent();
    void goBack();
    void goForward();
    void newFolder();
    void choose();
    void cancelOperation();
    // The chosen row's path (the current folder's without one), as the state hands it back.
    QString selectedPath() const;

    bool transferInProgress() const { return m_transferInProgress; }
    QString statusMessage() const;
    QTableView* filesTable() const { return m_table; }
    ServerFilesModel* filesModel() const { return m_files; }
    ServerFilesProxyModel* filesProxy() const { return m_proxy; }
    QComboBox* pathPopup() const { return m_pathPopup; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* chooseButton() const { return m_chooseButton; }
    QToolButton* newFolderButton() const { return m_newFolderButton; }
    void clearSearch();
    // Ends the browse's connection (the sheet has ended).
    void closeConnection();

    // A listing of path arrived (the connection's answer; home is its login folder, empty when it
    // has none): the list, the chain and the status follow.
    void showListing(const QList<QVariantMap>& files, const QString& path, const QString& home);

    // Connection answers (GUI thread; the host-key question on the connection's worker).
    void connectionDidOpen(NVLServerConnection* connection) override;
    void connectionDidEncounterError(NVLServerConnection* connection, const nvl::Error& error) override;
    void connectionDidCancel(NVLServerConnection* connection) override;
    void connectionDidRetrieveFileList(NVLServerConnection* connection, const QList<QVariantMap>& files,
                                       const QString& path) override;
    bool secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection* connection, const QString& host,
                                                const QString& keyType, const QString& fingerprint) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setStatus(const QString& status);
    void setTransferInProgress(bool busy);
    void showItemCount();
    void refresh();
    void rebuildPathPopup();
    void pathPopupActivated(int index);
    void rowActivated(const QModelIndex& proxyIndex);
    void applySortOrder();
    void sortOrderChanged(int column, Qt::SortOrder order);
    NVLServerFile::Pointer selectedFile() const;
    void showAlert(const QString& name, const QString& message, const QString& informative);
    // The name the new-folder panel was answered with: checked, then made on the server.
    void createFolderNamed(const QString& name);

    NVLServerBrowserViewControllerDelegate* m_delegate = nullptr;
    HostKeyQuestion m_hostKeyQuestion;
    ConnectionSetup m_connectionSetup;
    ServerBrowserState m_state;
    NVLServer* m_server = nullptr;
    std::shared_ptr<NVLServerConnection> m_connection;
    bool m_transferInProgress = false;
    QString m_status;
    QString m_nameOfNewFolder;

    QToolButton* m_backButton;
    QToolButton* m_forwardButton;
    QComboBox* m_pathPopup;
    QToolButton* m_upButton;
    QToolButton* m_newFolderButton;
    QLineEdit* m_search;
    QTableView* m_table;
    ServerFilesModel* m_files;
    ServerFilesProxyModel* m_proxy;
    QProgressBar* m_progress;
    QLabel* m_statusLabel;
    QPushButton* m_chooseButton;
    QPushButton* m_cancelButton;
};
