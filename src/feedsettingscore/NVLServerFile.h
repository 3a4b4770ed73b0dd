#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// One node of a remote tree as the server browser shows it: a file, folder or link of a listing,
// or a folder of the chain of parents. A plain record held by shared pointers: a folder owns its
// files; a node names its parent without keeping it (the chain and the history keep folders), and
// knows its own path from the moment it gets its parent.
class NVLServerFile final : public std::enable_shared_from_this<NVLServerFile> {
public:
    using Pointer = std::shared_ptr<NVLServerFile>;

    // A node of the given name and file type (NVLFileType), below parent (none for a root).
    static Pointer make(const QString& filename, const QString& fileType, const Pointer& parent = {});
    // A node from a file-list entry (NVLFileListEntry keys; the others are ignored).
    static Pointer fromEntry(const QVariantMap& entry, const Pointer& parent);

    const QString& filename() const { return m_filename; }
    // The stored display name, else the file name.
    QString displayName() const { return m_displayName.isEmpty() ? m_filename : m_displayName; }
    void setDisplayName(const QString& name) { m_displayName = name; }
    const QString& fileType() const { return m_fileType; }
    // Bytes; none for a folder.
    std::optional<qint64> fileSize() const;
    const QDateTime& dateModified() const { return m_dateModified; }
    const QString& linkDestination() const { return m_linkDestination; }

    bool isDirectory() const;
    bool isLink() const;

    Pointer parent() const { return m_parent.lock(); }
    // Where the node is on the server: a link's destination resolved against its folder (an
    // absolute destination as it stands), "." and ".." resolved, never above "/".
    const QString& path() const { return m_path; }

    const QList<Pointer>& files() const { return m_files; }
    // Replaces the contents, makes this node the parent of each and marks the folder as listed.
    void setFiles(const QList<Pointer>& files);
    bool filesRetrieved() const { return m_filesRetrieved; }

    // The path with "." and ".." resolved and no empty or trailing components; "/" for the root.
    // A relative path stays relative.
    static QString normalizedPath(const QString& path);
    // Whether path is folder itself or lies below it, on normalised paths ("/a/bc" is not in "/a/b").
    static bool isPathInside(const QString& path, const QString& folder);

    NVLServerFile(const QString& filename, const QString& fileType);

private:
    void setParent(const Pointer& parent);
    void updatePath();

    QString m_filename;
    QString m_displayName;
    QString m_fileType;
    qint64 m_fileSize = -1;
    QDateTime m_dateModified;
    QString m_linkDestination;
    std::weak_ptr<NVLServerFile> m_parent;
    QString m_path;
    QList<Pointer> m_files;
    bool m_filesRetrieved = false;
};
