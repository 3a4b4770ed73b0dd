/*
 * Hides nothing in the file tree; it takes the enabled and selectable flags from entries that do
 * not lead to the asked-for URL. When a view asks for an entry's flags, flags() reads the path
 * from the source model and hands it to shouldEnablePath() with the current URL. Until
 * setCurrentURL() gets a local file, every entry is disabled.
 */
#include "appcore/NVLLegacyImportPermissionProxyModel.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>

NVLLegacyImportPermissionProxyModel::NVLLegacyImportPermissionProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void NVLLegacyImportPermissionProxyModel::setCurrentURL(const QUrl& url)
{
    // The flags depend on the URL, so the reset makes attached views ask for them again.
    beginResetModel();
    m_currentURL = url;
    endResetModel();
}

bool NVLLegacyImportPermissionProxyModel::shouldEnablePath(const QString& candidatePath, const QUrl& currentURL)
{
    if (candidatePath.isEmpty() || !currentURL.isLocalFile()) {
        return false;
    }
    const QString asked = QDir::cleanPath(currentURL.toLocalFile());
    const QFileInfo candidate(candidatePath);
    if (QDir::cleanPath(candidate.absoluteFilePath()) == asked) {
        return true;
    }
    // canonicalFilePath() is empty for a path that does not exist, so a missing entry can match
    // only by the text comparison above.
    const QString canonicalAsked = QFileInfo(asked).canonicalFilePath();
    const QString canonicalCandidate = candidate.canonicalFilePath();
    if (canonicalAsked.isEmpty() || canonicalCandidate.isEmpty()) {
        return false;
    }
    if (canonicalCandidate == canonicalAsked) {
        return true;
    }
    if (!candidate.isDir()) {
        return false;
    }
    // A folder on the way down, by the path as asked or as the links resolve.
    const auto holds = [](const QString& folder, const QString& path) {
        // The added slash keeps "/home/al" from holding "/home/alice/x"; the root already ends in
        // one.
        return folder == QLatin1String("/") ? path.startsWith(folder) : path.startsWith(folder + QLatin1Char('/'));
    };
    return holds(QDir::cleanPath(candidate.absoluteFilePath()), asked) || holds(canonicalCandidate, canonicalAsked);
}

Qt::ItemFlags NVLLegacyImportPermissionProxyModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
    if (!index.isValid()) {
        return flags;
    }
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    if (!shouldEnablePath(path, m_currentURL)) {
        flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    return flags;
}
