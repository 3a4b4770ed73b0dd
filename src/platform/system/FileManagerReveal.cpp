/*
 * Turns a list of URLs into one asynchronous ShowItems call, with a fallback that opens the first
 * local file's folder. The fallback runs at once when the bus is not connected, otherwise from the
 * watcher if the reply is an error, so reveal() can return before the outcome is known.
 */
#include "platform/system/FileManagerReveal.h"

#include "platform/system/SystemLogging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>

namespace nvl {

FileManagerReveal::FileManagerReveal(OpenFolder openFolder, QDBusConnection bus, QString service)
    : m_openFolder(std::move(openFolder)), m_bus(std::move(bus)), m_service(std::move(service))
{
}

QUrl FileManagerReveal::folderOf(const QUrl& file)
{
    const QString path = file.toLocalFile();
    if (path.endsWith(QLatin1Char('/'))) {
        return QUrl::fromLocalFile(path);
    }
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

void FileManagerReveal::reveal(const QList<QUrl>& files) const
{
    QStringList uris;
    for (const QUrl& file : files) {
        if (file.isLocalFile()) {
            // Percent-encoded for the bus: a space in a file name travels as %20.
            uris.append(QString::fromUtf8(file.toEncoded()));
        }
    }
    if (uris.isEmpty()) {
        return;
    }
    const QUrl folder = folderOf(QUrl(uris.first()));
    // A copy of the callback, so that the lambda does not capture this: the reply may come after
    // this object is gone.
    const OpenFolder openFolder = m_openFolder;
    const auto fallBack = [openFolder, folder](const QString& why) {
        qCInfo(systemLog).noquote() << "No file manager showed the file (" << why << "); opening its folder";
        if (openFolder) {
            openFolder(folder);
        }
    };
    if (!m_bus.isConnected()) {
        fallBack(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_service, QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The URIs and the startup notification's identifier (none).
    call << uris << QString();
    // A file manager that is not running may be started by the bus; a few seconds are its due.
    const QDBusPendingCall pending = m_bus.asyncCall(call, 5000);
    // The watcher has no parent and is its own context below, so it does not depend on this
    // object's lifetime and has to delete itself once the reply is handled.
    auto* watcher = new QDBusPendingCallWatcher(pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallBack] {
        const QDBusPendingReply<> reply = *watcher;
        if (reply.isError()) {
            fallBack(reply.error().name());
        }
        watcher->deleteLater();
    });
}

} // namespace nvl
