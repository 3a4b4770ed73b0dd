#pragma once

#include "retrieval/NVLAuthenticationPanel.h"

#include <QDialog>

#include <deque>

class QCheckBox;
class QLabel;
class QLineEdit;

// The login prompt for a web address that asks for one: "Authentication Required", the caller's
// message, the host and realm, a warning when the page is not encrypted, the user name (filled
// from the proposed credential), the password and "Remember in keyring". Application-modal, opened
// without waiting; one instance per run, so the keyring choice carries over to the next prompt, and
// questions that come while it is up wait their turn.
class NVLAuthenticationPrompt final : public QDialog, public NVLAuthenticationPanel {
    Q_OBJECT

public:
    explicit NVLAuthenticationPrompt(QWidget* parent = nullptr);

    // The texts the prompt shows for a challenge (without a display, for tests).
    static QString detailText(const nvl::HTTPAuthenticationChallenge& challenge);
    static bool isUnencrypted(const nvl::HTTPAuthenticationChallenge& challenge);

    // Fills the prompt for the challenge: texts, the proposed user, an empty password.
    void prepare(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge);
    // The login goes to the answer alone: the prompt keeps no password once it is handed over.
    void showPanelWithMessage(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                              LoginAnswer answer) override;

    bool saveInKeychain() const;

    QLineEdit* userNameField() const { return m_userName; }
    QLineEdit* passwordField() const { return m_password; }
    QCheckBox* keepBox() const { return m_keep; }
    QLabel* warningLabel() const { return m_warning; }

    void done(int result) override;

private:
    struct Question {
        QString message;
        nvl::HTTPAuthenticationChallenge challenge;
        LoginAnswer answer;
    };
    void showNextQuestion();

    QLabel* m_message;
    QLabel* m_detail;
    QLabel* m_warning;
    QLineEdit* m_userName;
    QLineEdit* m_password;
    QCheckBox* m_keep;
    // The question shown first, the ones after it waiting.
    std::deque<Question> m_questions;
};
