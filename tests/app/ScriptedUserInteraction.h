#pragma once

#include "useroperations/UserInteraction.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

// The tests' UserInteraction: answers from a script, by alert name, and records every question.
// An alert nobody scripted is answered with its cancel button (or its first); a login is cancelled,
// an unknown host key refused, a crash report not sent.
class ScriptedUserInteraction final : public UserInteraction {
public:
    QList<Alert> alertsShown;
    QHash<QString, AlertAnswer> alertAnswers;
    // Alerts named here stay unanswered, their completions in heldAlerts, until the test answers
    // them (as a person who takes a while does).
    QSet<QString> holdAlerts;
    QList<std::pair<Alert, AlertCompletion>> heldAlerts;
    QList<QString> crashLogsShown;
    QList<CVNAboutPanel::Contents> aboutShown;

    void showAlert(const Alert& alert, QObject*, AlertCompletion completion) override
    {
        alertsShown.append(alert);
        if (holdAlerts.contains(alert.name)) {
            heldAlerts.append({alert, std::move(completion)});
            return;
        }
        AlertAnswer answer;
        if (alertAnswers.contains(alert.name)) {
            answer = alertAnswers.value(alert.name);
        } else {
            answer.button = 0;
            for (qsizetype index = 0; index < alert.buttons.size(); ++index) {
                if (alert.buttons.at(index).role == ButtonRole::Cancel) {
                    answer.button = int(index);
                }
            }
            answer.checkBoxChecked = alert.checkBoxChecked;
        }
        if (completion) {
            later([completion, answer] { completion(answer); });
        }
    }
    void askForLogin(const QString&, const nvl::HTTPAuthenticationChallenge&, LoginAnswer answer) override
    {
        later([answer] { answer(std::nullopt); });
    }
    void askForKeyPassphrase(const QString&, PassphraseAnswer answer) override
    {
        later([answer] { answer({}); });
    }
    void askToTrustHostKey(const QString&, const QString&, const QString&, HostKeyAnswer answer) override
    {
        later([answer] { answer(false); });
    }
    void askToSendCrashReport(const QString& crashLog, const CVNCrashReportController::Answered& answered) override
    {
        crashLogsShown.append(crashLog);
        answered({});
    }
    void showAbout(const CVNAboutPanel::Contents& contents) override { aboutShown.append(contents); }

private:
    // As a window would: the answer comes later, on the event loop.
    static void later(std::function<void()> answer) { QTimer::singleShot(0, std::move(answer)); }
};
