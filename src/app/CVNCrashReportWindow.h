#pragma once

#include "corvantine/CVNCrashReportController.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The crash-report window: the report's text, a comment and an optional address for questions,
// and the choice to send the report or not; saved or copied, it can be passed on by hand, and
// without an address to send to, the window says so. Shown during launch without holding it up.
class CVNCrashReportWindow final : public QDialog {
    Q_OBJECT

public:
    explicit CVNCrashReportWindow(const QString& crashLog, bool canSend, QWidget* parent = nullptr);

    CVNCrashReportController::Answer answer() const;
    // Shows the window and returns; answered gets what the user chose once the window closes (the
    // crash report controller's presenter).
    static void present(const QString& crashLog, const CVNCrashReportController::Answered& answered);
    // Brings a report still waiting for its answer in front of the windows launch opened after it.
    static void raiseWaitingReports();

private:
    // What Save and Copy hand on: the comment and the address above the report.
    QString reportWithComment() const;
    void saveReport();

    QPlainTextEdit* m_report;
    QPlainTextEdit* m_comment;
    QLineEdit* m_email;
    QPushButton* m_send;
};
