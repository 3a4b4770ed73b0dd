/*
 * Plays the trash with an ordinary folder: a move is a rename into it, recorded only once it has
 * succeeded, and membership is judged by path alone.
 */
#include "platform/system/FakeTrash.h"

#include <QDir>
#include <QFileInfo>

namespace nvl {

FakeTrash::FakeTrash(QString folder) : m_folder(QDir::cleanPath(std::move(folder)))
{
    QDir().mkpath(m_folder);
}

Result<QString> FakeTrash::moveToTrash(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        return Unexpected(moveError(path, CocoaError::FileNoSuchFile));
    }
    QString target = m_folder + u'/' + file.fileName();
    // Counts up until a name is free: with "a.txt" and "a.txt 2" already there, the next a.txt
    // becomes "a.txt 3".
    for (int number = 2; QFileInfo::exists(target); ++number) {
        target = m_folder + u'/' + QStringLiteral("%1 %2").arg(file.fileName()).arg(number);
    }
    if (!QDir().rename(path, target)) {
        return Unexpected(moveError(path));
    }
    m_trashedFiles.append({file.absoluteFilePath(), target});
    return target;
}

bool FakeTrash::isInTrash(const QUrl& url) const
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    // The added slash keeps a sibling such as /t/Trash2 from counting as inside /t/Trash.
    return url.isLocalFile() && (path == m_folder || path.startsWith(m_folder + u'/'));
}

} // namespace nvl
