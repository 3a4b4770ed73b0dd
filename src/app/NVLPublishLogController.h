#pragma once

#include <QPointer>
#include <QWidget>

#include "connections/NVLPublishLog.h"

class QPlainTextEdit;

namespace nvl {
class UserDefaults;
} // namespace nvl

// The publish log's window: the log's text in a fixed-pitch view that follows what is appended,
// with Clear and Save As. Made at launch (so the first line is the version string) and kept for
// the whole run; closing the window only hides it.
class NVLPublishLogController final : public QWidget {
    Q_OBJECT

public:
    // defaults: where the server-debug switch the log reports on is kept.
    NVLPublishLogController(NVLPublishLog* log, nvl::UserDefaults& defaults, QWidget* parent = nullptr);

    NVLPublishLog* log() const { return m_log; }
    QPlainTextEdit* logTextView() const { return m_logTextView; }

    void showWindow();
    void clearLog();
    // Asks for a file and writes the log there.
    void saveDocumentAs();
    // Writes the log to the file; a failure is shown in an alert. Answers whether it was written.
    bool writeLogToFile(const QString& path);

private:
    void appendText(const QString& text);

    QPointer<NVLPublishLog> m_log;
    QPlainTextEdit* m_logTextView;
};
