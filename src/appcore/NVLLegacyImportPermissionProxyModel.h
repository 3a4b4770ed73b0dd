#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QUrl>

// The permission dialog's view of the file system (over the dialog's QFileSystemModel): every
// entry stays listed, but only the file or folder asked about and the folders on the way to it
// can be chosen or opened; the rest is shown disabled.
class NVLLegacyImportPermissionProxyModel final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit NVLLegacyImportPermissionProxyModel(QObject* parent = nullptr);

    // The file or folder the dialog asks for.
    void setCurrentURL(const QUrl& url);
    const QUrl& currentURL() const { return m_currentURL; }

    // True for the asked-for entry itself (the same path, or the same file through a link) and
    // for a folder that holds it at any depth.
    static bool shouldEnablePath(const QString& candidatePath, const QUrl& currentURL);

    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QUrl m_currentURL;
};
