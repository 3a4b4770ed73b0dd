#pragma once

#include <QDialog>

#include <functional>

class NVLServer;
class NVLSFTPServerSettings;
class PasswordNoteLabel;
class QCheckBox;
class QLabel;
class QLineEdit;

// The server password prompt: the user name and password (for Amazon S3 the access key and secret
// key) of a publishing server that holds none. Application-modal, opened without waiting; Save writes the typed values
// into the server given (its password is held in memory, and kept in the keyring when the box is
// ticked); when the keyring did not keep it, the prompt stays to say so beside the field and the
// next Save goes on. Cancel and Escape change nothing.
class NVLServerPasswordPanel final : public QDialog {
    Q_OBJECT

public:
    // Refused: the server refused the password it was given, and the prompt says so.
    explicit NVLServerPasswordPanel(NVLServer* server, QWidget* parent = nullptr, bool refused = false);

    // "Access Key" and "Secret Key" for Amazon S3; "User Name" and "Password" otherwise.
    static QString userNameLabel(qint64 protocol);
    static QString passwordLabel(qint64 protocol);

    // Shows the prompt application-modal without waiting; the completion gets 1 after Save, 0
    // after Cancel, and the prompt deletes itself then.
    void showPanel(std::function<void(int result)> completion);

    QLineEdit* userNameField() const { return m_userName; }
    QLineEdit* passwordField() const { return m_password; }
    QCheckBox* keepBox() const { return m_keep; }

    void accept() override;

private:
    NVLServer* m_server;
    QLineEdit* m_userName;
    QLineEdit* m_password;
    QCheckBox* m_keep;
    PasswordNoteLabel* m_note;
};

// The SSH key passphrase prompt for an SFTP server's private key file. Application-modal; Save
// writes the passphrase into the settings (kept in the keyring under the key file's path when the
// box is ticked, and said beside the field when the keyring did not keep it, as the password
// prompt does).
class NVLGetSSHKeyPassphraseController final : public QDialog {
    Q_OBJECT

public:
    explicit NVLGetSSHKeyPassphraseController(NVLSFTPServerSettings* settings, QWidget* parent = nullptr);

    // Shows the prompt application-modal without waiting; the completion gets 1 after Save, 0
    // after Cancel, and the prompt deletes itself then.
    void showPanel(std::function<void(int result)> completion);

    QLineEdit* passphraseField() const { return m_passphrase; }
    QCheckBox* keepBox() const { return m_keep; }

    void accept() override;

private:
    NVLSFTPServerSettings* m_settings;
    QLineEdit* m_passphrase;
    QCheckBox* m_keep;
    PasswordNoteLabel* m_note;
};

// The question about an SSH host key this computer has not seen: the host, the key's type and its
// SHA-256 fingerprint. Accepting keeps the key in the known-hosts file, so the question says so.
class NVLHostKeyPrompt final : public QDialog {
    Q_OBJECT

public:
    NVLHostKeyPrompt(const QString& host, const QString& keyType, const QString& fingerprint,
                     QWidget* parent = nullptr);

    // Opens the question application-modal without waiting; the answer is true after "Trust and
    // Connect", false after Cancel, and the prompt deletes itself then.
    static void ask(const QString& host, const QString& keyType, const QString& fingerprint, QWidget* parent,
                    std::function<void(bool trusted)> answer);

    QLabel* fingerprintLabel() const { return m_fingerprint; }

private:
    QLabel* m_fingerprint;
};
