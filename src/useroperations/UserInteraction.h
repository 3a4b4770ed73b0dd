#pragma once

#include "corvantine/CVNAboutPanel.h"
#include "corvantine/CVNCrashReportController.h"
#include "platform/net/HTTPAuthenticationChallenge.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// Everything the application asks of a person, in one place: alerts, login and passphrase prompts,
// the SSH host-key question, the crash-report question and the about panel. The application gives
// one built on widgets; tests give a scripted answerer. The modules below keep their own narrow
// interfaces, which ApplicationServices fills from this one.
class UserInteraction {
public:
    enum class AlertStyle { Informational, Warning, Critical };
    enum class ButtonRole { Default, Cancel, Destructive, Other };
    struct AlertButton {
        QString title;
        ButtonRole role = ButtonRole::Default;
    };
    struct Alert {
        // Names the alert for tests and accessibility ("removeFeedAlert").
        QString name;
        AlertStyle style = AlertStyle::Warning;
        // The window's title; the message when empty.
        QString title;
        QString message;
        QString informativeText;
        // In order; none shows one "OK".
        QList<AlertButton> buttons;
        // A check box under the text ("Delete weblog posts"); none when empty.
        QString checkBoxTitle;
        QString checkBoxName;
        bool checkBoxChecked = false;
        // What the first button reads while the check box is ticked ("Save Draft" for "Save to
        // Feed"); unticked it reads its own title. Empty: the title stays.
        QString firstButtonWhenChecked;
    };
    struct AlertAnswer {
        // The index of the button chosen; -1 when the alert was dismissed without one.
        int button = -1;
        bool checkBoxChecked = false;
    };
    using AlertCompletion = std::function<void(const AlertAnswer& answer)>;

    virtual ~UserInteraction() = default;

    // Shows the alert over the window (window-modal; application-modal without one) and calls the
    // completion once, on the main thread, with the answer.
    virtual void showAlert(const Alert& alert, QObject* window, AlertCompletion completion) = 0;
    // The questions open without waiting and answer once, later, on the main thread, through
    // their completion: nothing waits in a nested event loop for a person.
    using LoginAnswer = std::function<void(const std::optional<nvl::HTTPCredential>& credential)>;
    using PassphraseAnswer = std::function<void(const QString& passphrase)>;
    using HostKeyAnswer = std::function<void(bool trusted)>;
    // A user name and password for the challenge's host and realm; none when the person cancels.
    virtual void askForLogin(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                             LoginAnswer answer) = 0;
    // The passphrase of the private key the server's settings name; empty for none.
    virtual void askForKeyPassphrase(const QString& serverName, PassphraseAnswer answer) = 0;
    // Whether a host key this computer has not seen for the host is to be trusted.
    virtual void askToTrustHostKey(const QString& host, const QString& keyType, const QString& fingerprint,
                                   HostKeyAnswer answer) = 0;
    // Shows the crash report without waiting for it (launch and scripts go on); answered is
    // called once the user has said whether and with what to send it, and not at all when the
    // application ends first.
    virtual void askToSendCrashReport(const QString& crashLog, const CVNCrashReportController::Answered& answered) = 0;
    virtual void showAbout(const CVNAboutPanel::Contents& contents) = 0;
};
