#pragma once

#include "platform/foundation/Error.h"

#include <QObject>
#include <QString>
#include <QUrl>

class NVLServer;

// The one plain-text trace of everything that talks to a server: each connection opens a section
// with a header describing its server, then writes its dialogue; the publish operation writes its
// steps and the post-publish script's output; the publishing manager its pings and hub updates.
// There is no file behind it: it starts empty at every launch and only grows until cleared.
//
// Lives on the thread that created it (the GUI thread); writeLineToLog may be called from any.
class NVLPublishLog final : public QObject {
    Q_OBJECT

public:
    explicit NVLPublishLog(QObject* parent = nullptr);

    // Any thread: appends the line and a line feed on the log's thread, later, in call order per
    // thread. Never waits, also not when called on the log's own thread.
    void writeLineToLog(const QString& line);
    // The log's thread only: appends the text as it is.
    void writeStringToLog(const QString& text);
    // The header of a connection's section: the server, its addresses and options. Never the
    // password. Read the server on its context's thread.
    void startLogForServer(const NVLServer* server);

    // The log's thread only.
    QString text() const { return m_text; }
    void clearLog();
    // The whole text as UTF-8, written atomically.
    [[nodiscard]] nvl::Result<void> writePublishLogToURL(const QUrl& url) const;

Q_SIGNALS:
    // Each piece of text as it is appended.
    void textAppended(const QString& text);

private:
    QString m_text;
};
