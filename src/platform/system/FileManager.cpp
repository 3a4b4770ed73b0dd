/*
 * Asks the file manager over D-Bus to open a folder, and launches xdg-open instead when there is
 * no session bus or the call brings back an error.
 */
#include "platform/system/FileManager.h"

#include "platform/system/SystemLogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QUrl>

namespace nvl::FileManager {

bool showFolder(const QString& path)
{
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
        call << QStringList{uri} << QString();
        // Blocks the calling thread for at most five seconds; a timeout comes back as an error
        // message and so leads to xdg-open.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return true;
        }
        qCInfo(systemLog, "No file manager on the bus (%s); opening %s", qUtf8Printable(reply.errorName()),
               qUtf8Printable(path));
    }
    // True here means only that xdg-open was started, not that a folder appeared.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

} // namespace nvl::FileManager
