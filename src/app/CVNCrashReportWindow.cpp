/*
 * Shows a crash log with fields for a comment and an email address, and hands the person's choice
 * to a callback. present creates the window, shows it without blocking and calls the callback with
 * the result of answer when the dialog finishes. Nothing is sent from here; the window only tells
 * whether it was accepted. Copying and saving go through reportWithComment, which reads the fields
 * at the time of the call, so later edits are included.
 */
#include "app/CVNCrashReportWindow.h"

#include "widgets/Alert.h"
#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

// canSend only decides the message and the state of the send button; the report can be read,
// copied and saved either way.
CVNCrashReportWindow::CVNCrashReportWindow(const QString& crashLog, bool canSend, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("crashReportWindow"));
    setWindowTitle(tr("Nivolo Crash Report"));
    WindowExtensions::addCloseShortcuts(this);
    const int unit = fontMetrics().height();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(unit, unit, unit, unit);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(unit * 4, unit * 4));
    icon->setAlignment(Qt::AlignTop);
    header->addWidget(icon);
    auto* message = new QLabel(this);
    message->setWordWrap(true);
    message->setObjectName(QStringLiteral("crashReportMessage"));
    message->setText(canSend ? tr("<b>Nivolo quit unexpectedly the last time it ran.</b><br>"
                                  "You can send the report below to Corvantine to help fix the problem. Describe "
                                  "what you were doing when it happened, if you remember.")
                             : tr("<b>Nivolo quit unexpectedly the last time it ran.</b><br>"
                                  "This copy of Nivolo has no address to send crash reports to, so the report "
                                  "cannot be sent from here. Save it or copy it to pass it on, with what you were "
                                  "doing when it happened, if you remember."));
    header->addWidget(message, 1);
    layout->addLayout(header);

    m_report = new QPlainTextEdit(this);
    m_report->setObjectName(QStringLiteral("crashLog"));
    m_report->setAccessibleName(tr("Crash report"));
    m_report->setReadOnly(true);
    // Without wrapping, each line of the log stays one line on screen, and the fixed font keeps
    // columns aligned.
    m_report->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_report->setPlainText(crashLog);
    m_comment = new QPlainTextEdit(this);
    m_comment->setObjectName(QStringLiteral("comment"));
    m_comment->setAccessibleName(tr("Comment"));
    m_comment->setPlaceholderText(tr("What were you doing when Nivolo quit?"));
    // The form gets the window's spare height, and this cap leaves it to the report instead of the
    // comment.
    m_comment->setMaximumHeight(unit * 5);
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("emailAddress"));
    m_email->setAccessibleName(tr("Email address"));
    m_email->setPlaceholderText(tr("Optional, for questions about the report"));
    auto* form = new QFormLayout;
    form->addRow(tr("Comment:"), m_comment);
    form->addRow(tr("Email:"), m_email);
    form->addRow(tr("Report:"), m_report);
    layout->addLayout(form, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_send = buttons->addButton(tr("Send Report"), QDialogButtonBox::AcceptRole);
    // In this window only this button leads to accept, so while it is disabled the answer cannot
    // come out as send.
    m_send->setEnabled(canSend);
    if (!canSend) {
        m_send->setToolTip(tr("No crash-report address is set."));
    }
    buttons->addButton(tr("Don't Send"), QDialogButtonBox::RejectRole);
    m_send->setDefault(canSend);
    // The report can always leave by hand, with the comment above it.
    QPushButton* save = buttons->addButton(tr("Save Report…"), QDialogButtonBox::ActionRole);
    // Save and Copy have the action role, which triggers neither accepted nor rejected, so the
    // window stays open and still waits for its answer.
    save->setObjectName(QStringLiteral("saveReport"));
    connect(save, &QPushButton::clicked, this, &CVNCrashReportWindow::saveReport);
    QPushButton* copy = buttons->addButton(tr("Copy Report"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyReport"));
    connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(reportWithComment()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(unit * 40, unit * 30);
}

// Puts the filled-in fields above the report with an empty line between. The comment "Opened a
// feed" without an email gives "Comment: Opened a feed", an empty line, then the log. With both
// fields blank the log comes back unchanged.
QString CVNCrashReportWindow::reportWithComment() const
{
    const QString comment = m_comment->toPlainText().trimmed();
    const QString email = m_email->text().trimmed();
    QString text;
    if (!comment.isEmpty()) {
        // The typed text goes in through a single arg call, so a %1 inside the comment stays as
        // typed.
        text += tr("Comment: %1").arg(comment) + u'\n';
    }
    if (!email.isEmpty()) {
        text += tr("Email: %1").arg(email) + u'\n';
    }
    return text.isEmpty() ? m_report->toPlainText() : text + u'\n' + m_report->toPlainText();
}

// Only opens the file dialog and returns; the writing happens in the slot below once a file is
// chosen. Cancelling writes nothing.
void CVNCrashReportWindow::saveReport()
{
    // No widget of ours goes inside: the desktop's own dialog.
    auto* dialog = new QFileDialog(this, tr("Save Crash Report"));
    dialog->setObjectName(QStringLiteral("saveCrashReportPanel"));
    // No pointer to the dialog is kept, so it has to delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(tr("Text files (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(tr("Nivolo Crash Report.txt"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // QSaveFile writes to a temporary file and replaces the chosen one only in commit, so a
        // failure on the way leaves an existing file as it was.
        QSaveFile file(path);
        // The order matters: write reports an error as -1, and commit is reached only after a
        // successful open and write. Any failed step falls through to the alert.
        if (file.open(QIODevice::WriteOnly) && file.write(reportWithComment().toUtf8()) >= 0 && file.commit()) {
            return;
        }
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("saveCrashReportAlert");
        alert.style = UserInteraction::AlertStyle::Warning;
        alert.message = tr("The crash report could not be saved.");
        alert.informativeText = file.errorString();
        Alert::show(alert, this, {});
    });
    dialog->open();
}

// Closing the window or pressing Escape counts as a rejection, just like Don't Send. The comment
// and address are filled in even then, so the receiver has to look at send first.
CVNCrashReportController::Answer CVNCrashReportWindow::answer() const
{
    CVNCrashReportController::Answer answer;
    answer.send = result() == QDialog::Accepted;
    answer.comment = m_comment->toPlainText().trimmed();
    answer.emailAddress = m_email->text().trimmed();
    return answer;
}

// Searches the top-level widgets because present keeps no pointer to its window. The visibility
// test passes over a report that has closed but is not deleted yet.
void CVNCrashReportWindow::raiseWaitingReports()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<CVNCrashReportWindow*>(widget); window && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}

// The callback is captured by value, so it outlives the caller's reference. It runs from the
// finished signal, while the window still exists and its fields can be read.
void CVNCrashReportWindow::present(const QString& crashLog, const CVNCrashReportController::Answered& answered)
{
    auto* window = new CVNCrashReportWindow(
        crashLog, CVNCrashReportController::canSendToURL(CVNCrashReportController::crashReportURL()));
    // The window has no parent to delete it, so this attribute is what frees it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (CVNCrashReportController::runAsModal()) {
        // Modality must be set before show, as Qt does not apply a change to a visible window.
        window->setWindowModality(Qt::ApplicationModal);
    }
    // Not exec(): launch goes on, the library loads and scripts are answered while the report
    // waits for the person. Closing it in any way is an answer; ending the application is not.
    connect(window, &QDialog::finished, window, [window, answered] { answered(window->answer()); });
    window->show();
    window->raise();
    window->activateWindow();
}
