#pragma once

#include "feedsettingscore/ServerLoginEdits.h"
#include "platform/store/ObservationHandle.h"

#include <QDialog>

#include <memory>

class NVLAmazonS3ServerSettings;
class NVLFTPServerSettings;
class NVLPathControl;
class NVLSFTPServerSettings;
class PasswordNoteLabel;
class QCheckBox;
class QLabel;
class QLineEdit;

namespace nvl {
class ManagedObjectContext;
class UserDefaults;
} // namespace nvl

// The protocol option sheets a server view presents, each a new window-modal dialog. The FTP and
// SFTP sheets edit a copy of the settings in a child context (main queue, merging its parent's
// changes) and push it into the server's context on Save; Cancel drops the copy. Neither saves the
// server's own context: its owner does.

class NVLFTPServerOptionsViewController final : public QDialog {
    Q_OBJECT
public:
    NVLFTPServerOptionsViewController(NVLFTPServerSettings* settings, QWidget* parent);
    ~NVLFTPServerOptionsViewController() override;

    NVLFTPServerSettings* privateSettings() const { return m_privateSettings; }
    void saveSettings();
    void cancelOperation();
    // The line that warns while peer certificates are not verified.
    QLabel* verificationWarning() const { return m_warning; }

private:
    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    NVLFTPServerSettings* m_privateSettings = nullptr;
    QLabel* m_warning = nullptr;
};

class NVLSFTPServerOptionsViewController final : public QDialog {
    Q_OBJECT
public:
    // The defaults keys of the key files last chosen in any SFTP sheet.
    static inline const QString& LastUsedPublicKeyDataKey = ServerLoginEdits::LastUsedPublicKeyDataKey;
    static inline const QString& LastUsedPrivateKeyDataKey = ServerLoginEdits::LastUsedPrivateKeyDataKey;

    // defaults: where the key files chosen last are remembered.
    NVLSFTPServerOptionsViewController(NVLSFTPServerSettings* settings, nvl::UserDefaults& defaults, QWidget* parent);
    ~NVLSFTPServerOptionsViewController() override;

    NVLSFTPServerSettings* privateSettings() const { return m_privateSettings; }
    bool performsLiveValidation() const { return m_performLiveValidation; }
    // Passwordless SSH switched on: the key files last chosen fill in what is missing.
    void toggleUsePasswordLessSSH(bool on);
    // A key file chosen (in the panel, or by a test): kept in the copy and remembered.
    void setPublicKeyFile(const QUrl& url);
    void setPrivateKeyFile(const QUrl& url);
    void saveSettings();
    void cancelOperation();
    QCheckBox* passwordlessSwitch() const { return m_passwordless; }
    QLineEdit* passphraseField() const { return m_passphraseField; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseKeyFile(bool isPublic);
    void validateLive();
    // In view: the person stays in the sheet and sees it, so Save need not stay up to show it.
    void showPassphraseNote(bool inView);

    nvl::UserDefaults* m_defaults;
    NVLSFTPServerSettings* m_settings;
    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    NVLSFTPServerSettings* m_privateSettings = nullptr;
    bool m_performLiveValidation = false;
    QCheckBox* m_passwordless = nullptr;
    QLineEdit* m_passphraseField = nullptr;
    PasswordNoteLabel* m_passphraseNote = nullptr;
    // The keyring's note the person has seen (a Save stayed up for it, or it showed while they
    // went on in the sheet); a Save with it goes on.
    QString m_stayedForNote;
    nvl::ObservationHandle m_liveValidation[3];
};

// The S3 sheet keeps the custom endpoint and its scheme in the sheet and writes them into the
// settings on Save; the endpoint is cleaned as it is typed.
class NVLAmazonS3ServerOptionsViewController final : public QDialog {
    Q_OBJECT
public:
    NVLAmazonS3ServerOptionsViewController(NVLAmazonS3ServerSettings* settings, QWidget* parent);

    QString customEndpoint() const { return m_customEndpoint; }
    bool useHTTPSForEndpoint() const { return m_useHTTPSForEndpoint; }
    QLineEdit* endpointField() const { return m_endpointField; }
    QCheckBox* httpsSwitch() const { return m_https; }
    // The typed endpoint, cleaned: the scheme taken off (and into the HTTPS switch), the public
    // endpoint cleared.
    void commitEndpoint();
    void saveSettings();

private:
    NVLAmazonS3ServerSettings* m_settings;
    QString m_customEndpoint;
    bool m_useHTTPSForEndpoint = true;
    QLineEdit* m_endpointField;
    QCheckBox* m_https;
};
