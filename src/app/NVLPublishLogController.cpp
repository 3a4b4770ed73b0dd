/*
 * Shows the publish log as it grows and lets the user clear it or save it to a file. The
 * constructor copies what the log already holds and then follows its textAppended signal, so the
 * view is a second copy of the text. Clearing therefore has to empty both, while saving goes to
 * the log itself and not to the view. The log is held by a guarded pointer, and the methods here
 * check it before use.
 */
#include "app/NVLPublishLogController.h"

#include "connections/NVLPublishLog.h"
#include "model/ApplicationExtensions.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/Alert.h"
#include "widgets/NVLIcons.h"
#include "widgets/WindowExtensions.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

NVLPublishLogController::NVLPublishLogController(NVLPublishLog* log, nvl::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, Qt::Window), m_log(log)
{
    setObjectName(QStringLiteral("PublishLogWindow"));
    setWindowTitle(tr("Publish Log"));
    WindowExtensions::addCloseShortcuts(this);
    auto* layout = new QVBoxLayout(this);
    // Spacing and window size follow the font height. With a height of 16 pixels, the margins are
    // 8 and the window opens at 768 by 512.
    const int unit = fontMetrics().height();
    layout->setContentsMargins(0, 0, 0, unit / 2);
    layout->setSpacing(unit / 2);
    m_logTextView = new QPlainTextEdit(this);
    m_logTextView->setObjectName(QStringLiteral("logTextView"));
    m_logTextView->setAccessibleName(tr("Publish log"));
    m_logTextView->setReadOnly(true);
    m_logTextView->setFrameShape(QFrame::NoFrame);
    m_logTextView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_logTextView->document()->setDocumentMargin(unit / 2);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    m_logTextView->setFont(font);
    layout->addWidget(m_logTextView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(unit / 2, 0, unit / 2, 0);
    auto* clear = new QPushButton(NVLIcons::icon(QStringLiteral("edit-clear")), tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clearLog"));
    auto* save = new QPushButton(NVLIcons::icon(QStringLiteral("document-save-as")), tr("Save As…"), this);
    save->setObjectName(QStringLiteral("saveDocumentAs"));
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(clear, &QPushButton::clicked, this, &NVLPublishLogController::clearLog);
    connect(save, &QPushButton::clicked, this, &NVLPublishLogController::saveDocumentAs);
    auto* saveShortcut = new QAction(this);
    saveShortcut->setShortcut(QKeySequence::SaveAs);
    connect(saveShortcut, &QAction::triggered, this, &NVLPublishLogController::saveDocumentAs);
    // A QAction's shortcut works only once the action has been added to a widget; creating it with
    // this window as its parent is not enough.
    addAction(saveShortcut);
    resize(unit * 48, unit * 32);

    qInfo("Server debug: %s", defaults.boolForKey(QStringLiteral("ServerDebug")) ? "YES" : "NO");
    // With this window as the context object, the connection ends when the window is destroyed.
    // Changes to other keys are ignored.
    connect(&defaults, &nvl::UserDefaults::valueChanged, this, [store = &defaults](const QString& key) {
        if (key == QLatin1String("ServerDebug")) {
            qInfo("Server debug changed: %s", store->boolForKey(key) ? "YES" : "NO");
        }
    });
    if (m_log) {
        // The window exists from launch on, so nothing written before it is shown is lost.
        appendText(m_log->text());
        // Connected after the existing text is copied and before the version line is written. This
        // way the old text is taken over once, and the version line can reach the view through the
        // signal like later text.
        connect(m_log, &NVLPublishLog::textAppended, this, &NVLPublishLogController::appendText);
        if (m_log->text().isEmpty()) {
            m_log->writeStringToLog(ApplicationExtensions::versionString() + QLatin1Char('\n'));
        }
    }
}

// Inserts through a cursor of its own, so the user's selection and caret in the view are not used
// as the insertion point. The text goes in as it comes, with no line break added, and the view
// then scrolls to the bottom even if the user had scrolled up.
void NVLPublishLogController::appendText(const QString& text)
{
    QTextCursor cursor(m_logTextView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    m_logTextView->verticalScrollBar()->setValue(m_logTextView->verticalScrollBar()->maximum());
}

void NVLPublishLogController::showWindow()
{
    show();
    raise();
    activateWindow();
}

// The view is cleared separately, so it is emptied even when the log no longer exists.
void NVLPublishLogController::clearLog()
{
    if (m_log) {
        m_log->clearLog();
    }
    m_logTextView->clear();
}

// open() returns at once, so the dialog lives on the heap and deletes itself on closing. The
// writing happens later, when fileSelected reports the chosen path; a cancelled dialog writes
// nothing.
void NVLPublishLogController::saveDocumentAs()
{
    auto* dialog = new QFileDialog(this, tr("Save Publish Log"));
    dialog->setObjectName(QStringLiteral("savePublishLogPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({tr("Plain text (*.txt)"), tr("Log file (*.log)")});
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->selectFile(tr("Nivolo Publish Log") + QStringLiteral(".txt"));
    dialog->setWindowModality(Qt::WindowModal);
    // Keeps the suffix in step with the chosen filter. After choosing the *.log filter, a typed
    // name such as "today" is completed to "today.log".
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(filter.contains(QLatin1String("*.log")) ? QStringLiteral("log")
                                                                         : QStringLiteral("txt"));
    });
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { writeLogToFile(path); });
    dialog->open();
}

bool NVLPublishLogController::writeLogToFile(const QString& path)
{
    const nvl::Result<void> written =
        m_log ? m_log->writePublishLogToURL(QUrl::fromLocalFile(path)) : nvl::Result<void>(nvl::ok());
    if (written) {
        return true;
    }
    // Kept apart from the alert text because it may be empty: the user then sees a general
    // sentence, while the warning in the program's output carries the description as it is.
    const QString description = written.error().localizedDescription();
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("savePublishLogAlert");
    alert.style = UserInteraction::AlertStyle::Warning;
    alert.title = tr("Publish Log");
    alert.message = tr("An error occurred when attempting to save the feed to %1").arg(QFileInfo(path).fileName());
    alert.informativeText = description.isEmpty() ? tr("An unknown error occurred.") : description;
    qWarning("Error saving file %s: %s", qUtf8Printable(path), qUtf8Printable(description));
    Alert::show(alert, this, [](const UserInteraction::AlertAnswer&) {});
    return false;
}
