/*
 * Builds the nodes of a remote file tree and works out where each one lies on the server. The
 * factory functions fill a node and then give it its parent, which computes its path from the
 * parent's path and its own name or link destination. The path is stored, not computed on demand,
 * so a change to anything it depends on has to be followed by updatePath. The static path
 * functions work on text alone and do not touch the server.
 */
#include "feedsettingscore/NVLServerFile.h"

#include "connections/NVLFileListEntry.h"

NVLServerFile::NVLServerFile(const QString& filename, const QString& fileType)
    : m_filename(filename), m_fileType(fileType)
{
    updatePath();
}

NVLServerFile::Pointer NVLServerFile::make(const QString& filename, const QString& fileType, const Pointer& parent)
{
    auto node = std::make_shared<NVLServerFile>(filename, fileType);
    node->setParent(parent);
    return node;
}

NVLServerFile::Pointer NVLServerFile::fromEntry(const QVariantMap& entry, const Pointer& parent)
{
    auto node = std::make_shared<NVLServerFile>(entry.value(NVLFileListEntry::FileName).toString(),
                                                entry.value(NVLFileListEntry::FileType).toString());
    node->m_linkDestination = entry.value(NVLFileListEntry::LinkDestination).toString();
    const QVariant size = entry.value(NVLFileListEntry::FileSize);
    // An entry without a size is kept as -1, which fileSize() reports as none, so an empty file of
    // 0 bytes stays distinct from an unknown size.
    node->m_fileSize = size.isValid() ? size.toLongLong() : -1;
    node->m_dateModified = entry.value(NVLFileListEntry::DateModified).toDateTime();
    // The parent comes last because the path of a link is built from m_linkDestination, which must
    // be filled by then.
    node->setParent(parent);
    return node;
}

std::optional<qint64> NVLServerFile::fileSize() const
{
    if (isDirectory() || m_fileSize < 0) {
        return std::nullopt;
    }
    return m_fileSize;
}

bool NVLServerFile::isDirectory() const
{
    return m_fileType == NVLFileType::Directory;
}

bool NVLServerFile::isLink() const
{
    return m_fileType == NVLFileType::SymbolicLink;
}

void NVLServerFile::setFiles(const QList<Pointer>& files)
{
    // shared_from_this() needs the node to be held by a shared pointer already, as the nodes from
    // make and fromEntry are. It throws std::bad_weak_ptr otherwise.
    const Pointer self = shared_from_this();
    m_files = files;
    for (const Pointer& file : std::as_const(m_files)) {
        // Nodes made below this folder already have its path.
        if (file->m_parent.lock() != self) {
            file->setParent(self);
        }
    }
    m_filesRetrieved = true;
}

void NVLServerFile::setParent(const Pointer& parent)
{
    // Only this node's path is recomputed; nodes already listed below it keep theirs.
    m_parent = parent;
    updatePath();
}

void NVLServerFile::updatePath()
{
    const Pointer parent = m_parent.lock();
    if (!parent) {
        if (m_filename.isEmpty()) {
            m_path = QStringLiteral("/");
        } else if (m_filename.startsWith(u'/')) {
            m_path = normalizedPath(m_filename);
        } else {
            m_path = normalizedPath(u'/' + m_filename);
        }
        return;
    }
    // In the folder "/a/b", a link to "../c" gets the path "/a/c", and a link to "/x" gets "/x". A
    // link without a known destination is placed by its own name.
    const QString component = isLink() && !m_linkDestination.isEmpty() ? m_linkDestination : m_filename;
    // An absolute destination is where the link points, not a folder below the parent.
    if (component.startsWith(u'/')) {
        m_path = normalizedPath(component);
    } else if (!component.isEmpty() && !component.contains(u'/') && component != u"." && component != u"..") {
        // A plain name below a path that is normalised already (a node's path always is).
        const QString& base = parent->path();
        m_path = base.endsWith(u'/') ? base + component : base + u'/' + component;
    } else {
        m_path = normalizedPath(parent->path() + u'/' + component);
    }
}

QString NVLServerFile::normalizedPath(const QString& path)
{
    const bool absolute = path.startsWith(u'/');
    QStringList kept;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".") {
            continue;
        }
        // ".." takes back the last kept part. With none left, an absolute path drops it and a
        // relative one keeps it: "/a/../../b" becomes "/b", while "a/../../b" becomes "../b".
        if (part == u"..") {
            if (!kept.isEmpty() && kept.constLast() != u"..") {
                kept.removeLast();
            } else if (!absolute) {
                kept.append(part);
            }
            continue;
        }
        kept.append(part);
    }
    const QString joined = kept.join(u'/');
    return absolute ? u'/' + joined : joined;
}

bool NVLServerFile::isPathInside(const QString& path, const QString& folder)
{
    const QString candidate = normalizedPath(path);
    const QString base = normalizedPath(folder);
    if (base.isEmpty() || candidate.isEmpty()) {
        return false;
    }
    // The root is handled apart because adding a slash to it would give "//", which no normalised
    // path starts with. Every absolute path is inside it, a relative one is not.
    if (candidate == base || base == u"/") {
        return candidate.startsWith(u'/') || candidate == base;
    }
    return candidate.startsWith(base + u'/');
}
