#pragma once

#include "feedsettingscore/ServerViewRules.h"
#include "widgets/FieldBinding.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class NVLChooseS3BucketController;
class NVLServer;
class NVLServerBrowserController;
class PasswordNoteLabel;
class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class NVLPathControl;

namespace nvl {
class UserDefaults;
} // namespace nvl

// The base of the protocol forms under a server view's protocol pop-up. Each form binds its fields
// to the server shown (replaced without rebuilding the form), lines its label column up with the
// host's, and may offer an option sheet.
class NVLServerDetailsViewController : public QWidget {
    Q_OBJECT

public:
    using PathCompletion = std::function<void(int result, const QString& path)>;
    using URLCompletion = std::function<void(int result, const QUrl& url)>;

    explicit NVLServerDetailsViewController(QWidget* parent = nullptr);

    // The form for a protocol: the first kind that handles it.
    // defaults: the run's, which the SFTP options remember key files in.
    static NVLServerDetailsViewController* makeForProtocol(qint64 protocol, nvl::UserDefaults& defaults,
                                                           QWidget* parent);
    virtual nvl::feedsettings::ServerDetailsKind kind() const = 0;
    bool handlesProtocol(qint64 protocol) const
    {
        return nvl::feedsettings::detailsKindForProtocol(protocol) == kind();
    }

    NVLServer* server() const { return m_server; }
    // Commits pending text to the old server first.
    void setServer(NVLServer* server);

    virtual bool hasServerOptions() const { return false; }
    // The protocol's option sheet for the server, a new one each time; none without options.
    virtual QDialog* makeOptionsViewController(QWidget* parent);

    QWidget* initialFirstResponder() const { return m_initialFirstResponder; }
    // The field whose width hosts keep equal to their own fields'.
    QWidget* equalWidthView() const { return m_equalWidthView; }
    QGridLayout* grid() const { return m_grid; }
    int naturalLabelColumnWidth() const;
    void setLabelColumnWidth(int width);

    // Writes every field's pending text; false when a field refused its text.
    virtual bool commitEditing();
    // A folder below the site folder, chosen on the server in the remote folder browser (which
    // may create folders and stays inside the site folder): 1 and the path relative to the site
    // folder, else the browser's result and an empty path.
    virtual void choosePathOnServer(const QString& startPath, const PathCompletion& completion);
    // The site folder, chosen in the browser (which may leave the home folder): the server's path
    // becomes the choice, one undo step.
    void chooseSiteFolder();
    // Made on first use and kept.
    NVLServerBrowserController* serverBrowserController();

    QLineEdit* passwordField() const { return m_passwordField; }
    // What is said beside the password: where it is kept, or that it is missing.
    QLabel* passwordNote() const;

Q_SIGNALS:
    void serverChanged(NVLServer* server);

protected:
    FieldBinding* bind(QWidget* widget, const QString& keyPath, const FieldBinding::Options& options = {});
    FieldStateBinding* bindState(QWidget* widget, const QString& keyPath, FieldStateBinding::Apply apply);
    QLabel* addRow(const QString& label, QWidget* field);
    QLineEdit* addLineEdit(const QString& label, const QString& keyPath, const QString& placeholder = {},
                           const FieldBinding::Options& options = {});
    // The account rows: user name, password (password echo, written when editing ends, never
    // read back from the keyring) and the switch that keeps it in the keyring.
    void addAccountRows(const QString& userLabel, const QString& passwordLabel, const QString& keepTitle = {});
    // A row with a field and a Choose… button that picks the site folder in the server browser.
    QLineEdit* addFolderRowWithBrowser(const QString& label, const QString& keyPath, const QString& placeholder);
    void setInitialFirstResponder(QWidget* widget) { m_initialFirstResponder = widget; }
    void setEqualWidthView(QWidget* widget) { m_equalWidthView = widget; }
    virtual void serverDidChange() {}
    bool event(QEvent* event) override;

private:
    void passwordEditingFinished();
    void showPasswordPlaceholder();
    void showPasswordNote();

    NVLServer* m_server = nullptr;
    NVLServerBrowserController* m_browser = nullptr;
    QGridLayout* m_grid;
    QList<QPointer<FieldBinding>> m_fields;
    QList<QPointer<FieldStateBinding>> m_states;
    QPointer<QWidget> m_initialFirstResponder;
    QPointer<QWidget> m_equalWidthView;
    QLineEdit* m_passwordField = nullptr;
    PasswordNoteLabel* m_passwordNote = nullptr;
    // What the keyring answered when the form was shown.
    bool m_keyringHoldsPassword = false;
    bool m_keyringUnreachable = false;
};

// FTP, SFTP and FTP with SSL/TLS: address, port, account, site folder and web address; the
// password is offered unless SFTP logs in with keys alone.
class NVLFTPServerViewController final : public NVLServerDetailsViewController {
    Q_OBJECT
public:
    explicit NVLFTPServerViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);
    nvl::feedsettings::ServerDetailsKind kind() const override { return nvl::feedsettings::ServerDetailsKind::FTP; }
    bool hasServerOptions() const override { return true; }
    QDialog* makeOptionsViewController(QWidget* parent) override;
    bool canEnterPassword() const;

private:
    nvl::UserDefaults* m_defaults;
};

// A local site folder and the web address it is served under; folders inside it are chosen in a
// folder panel that refuses anything outside the site folder.
class NVLFileExportServerViewController final : public NVLServerDetailsViewController {
    Q_OBJECT
public:
    explicit NVLFileExportServerViewController(QWidget* parent = nullptr);
    nvl::feedsettings::ServerDetailsKind kind() const override
    {
        return nvl::feedsettings::ServerDetailsKind::FileExport;
    }
    // The site folder, chosen in a folder panel.
    void choosePathURL();
    // A folder inside the site folder (the start URL, or the site folder); not called when the
    // site folder is missing (an alert says so).
    void chooseURLOnServer(const QUrl& startURL, const URLCompletion& completion);
    NVLPathControl* siteFolderPath() const { return m_siteFolder; }

private:
    NVLPathControl* m_siteFolder;
};

// Amazon S3 (or a compatible store): access key, secret key, bucket and its public URLs.
class NVLAmazonS3ServerViewController final : public NVLServerDetailsViewController {
    Q_OBJECT
public:
    explicit NVLAmazonS3ServerViewController(QWidget* parent = nullptr);
    nvl::feedsettings::ServerDetailsKind kind() const override
    {
        return nvl::feedsettings::ServerDetailsKind::AmazonS3;
    }
    bool hasServerOptions() const override { return true; }
    QDialog* makeOptionsViewController(QWidget* parent) override;
    // The bucket, chosen from the account's list: one undo step.
    void chooseBucket();
    NVLChooseS3BucketController* chooseBucketController();

private:
    NVLChooseS3BucketController* m_chooseBucket = nullptr;
};

// A WebDAV collection's address, the account and the web address.
class NVLWebDAVServerViewController final : public NVLServerDetailsViewController {
    Q_OBJECT
public:
    explicit NVLWebDAVServerViewController(QWidget* parent = nullptr);
    nvl::feedsettings::ServerDetailsKind kind() const override { return nvl::feedsettings::ServerDetailsKind::WebDAV; }
};

// A protocol this version does not know: says so.
class NVLUnknownServerViewController final : public NVLServerDetailsViewController {
    Q_OBJECT
public:
    explicit NVLUnknownServerViewController(QWidget* parent = nullptr);
    nvl::feedsettings::ServerDetailsKind kind() const override { return nvl::feedsettings::ServerDetailsKind::Unknown; }
};

// The folder panel of a File Export server (non-native): accepting refuses, with the reason in an
// alert, a folder that is neither the site folder nor inside it (on canonical paths).
class NVLSiteFolderDialog final : public QFileDialog {
    Q_OBJECT
public:
    NVLSiteFolderDialog(const QString& siteFolder, QWidget* parent);
    // Whether the folder may be chosen, and the refusal's texts when not.
    bool validateFolder(const QString& folder, QString* message = nullptr, QString* informative = nullptr) const;

public Q_SLOTS:
    void accept() override;

private:
    QString m_siteFolder;
};
