#pragma once

#include <QDBusConnection>
#include <QList>
#include <QUrl>

#include <functional>

namespace nvl {

// Shows files in the desktop's file manager, selected in their folders, through the freedesktop
// file-manager interface (org.freedesktop.FileManager1 ShowItems). When no file manager answers
// (none runs, there is no session bus, or the call fails), the folder of the first file is opened
// instead through openFolder. The call does not wait for the answer.
class FileManagerReveal final {
public:
    using OpenFolder = std::function<void(const QUrl& folder)>;

    explicit FileManagerReveal(OpenFolder openFolder, QDBusConnection bus = QDBusConnection::sessionBus(),
                               QString service = QStringLiteral("org.freedesktop.FileManager1"));

    // Local files only; others are passed over. Does nothing for an empty list.
    void reveal(const QList<QUrl>& files) const;
    // The folder that holds the file (the folder itself for a folder URL ending in "/").
    static QUrl folderOf(const QUrl& file);

private:
    OpenFolder m_openFolder;
    QDBusConnection m_bus;
    QString m_service;
};

} // namespace nvl
