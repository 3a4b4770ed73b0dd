#pragma once

#include "retrieval/NVLAuthenticationPanel.h"

#include <QDialog>

#include <utility>

class QCheckBox;
class QLabel;
class QLineEdit;

// The login prompt for a web address that asks for one: "Authentication Required", the caller's
// message, the host and realm, a warning when the page is not encrypted, the user name (filled
// from the proposed credential), the password and "Remember in keyring". Application-modal; one
// instance per run, so the keyring choice carries over to the next prompt.
class NVLAuthenticationPrompt final : public QDialog, public NVLAuthenticationPanel {
    Q_OBJECT

public:
    explicit NVLAuthenticationPrompt(QWidget* parent = nullptr);

    // The texts the prompt shows for a challenge (without a display, for tests).
    static QString detailText(const nvl::HTTPAuthenticationChallenge& challenge);
    static bool isUnencrypted(const nvl::HTTPAuthenticationChallenge& challenge);

    // Fills the prompt for the challenge: texts, the proposed user, an empty password.
    void prepare(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge);
    bool showPanelWithMessage(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge) override;
    // The credential of the last confirmed prompt, handed over once: the prompt keeps no password.
    nvl::HTTPCredential credential() const override { return std::exchange(m_credential, {}); }

    bool saveInKeychain() const;
    void setSaveInKeychain(bool save);

    QLineEdit* userNameField() const { return m_userName; }
    QLineEdit* passwordField() const { return m_password; }
    QCheckBox* keepBox() const { return m_keep; }
    QLabel* warningLabel() const { return m_warning; }

private:
    QLabel* m_message;
    QLabel* m_detail;
    QLabel* m_warning;
    QLineEdit* m_userName;
    QLineEdit* m_password;
    QCheckBox* m_keep;
    mutable nvl::HTTPCredential m_credential;
};
