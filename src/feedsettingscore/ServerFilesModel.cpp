/*
 * Presents one folder's listing as a table and lets a proxy sort and filter it. setFiles takes
 * over a listing and derives a collation key and a folded name for each row; data and flags then
 * answer the view from the nodes and the selection rule. The proxy reads the per-row lists
 * directly, by source row, so its source must be a ServerFilesModel. Icons are looked up on demand
 * and stay cached from one listing to the next, because the cache goes by kind of node and not by
 * node.
 */
#include "feedsettingscore/ServerFilesModel.h"

#include "text/ImageExtensions.h"

#include <QCollator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeDatabase>
#include <QPalette>

#include <algorithm>

namespace {

constexpr int IconSize = 16;

// Gives the first of the names that the icon theme can supply, so callers list them from most to
// least specific. A null icon means that none was found, and iconFor then turns to the fallbacks.
QIcon themeIcon(const QStringList& names)
{
    for (const QString& name : names) {
        if (QIcon icon = QIcon::fromTheme(name); !icon.isNull()) {
            return icon;
        }
    }
    return {};
}

} // namespace

ServerFilesModel::ServerFilesModel(QObject* parent) : QAbstractTableModel(parent)
{
}

QLocale ServerFilesModel::collationLocale()
{
    // The C locale collates by code point and ignores the numeric mode: English collation then.
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

void ServerFilesModel::setFallbackIcons(const QIcon& folder, const QIcon& file, const QIcon& server)
{
    m_fallbackFolder = folder;
    m_fallbackFile = file;
    m_fallbackServer = server;
    // Icons cached so far may have been made from the earlier fallbacks, so they are dropped and
    // iconFor makes them again.
    m_icons.clear();
}

void ServerFilesModel::setSelectable(std::function<bool(const NVLServerFile&)> rule)
{
    m_selectable = std::move(rule);
    // Flags and text colour both depend on the rule, so every cell is reported as changed. An
    // empty list has no last row to name, hence the check.
    if (!m_files.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(int(m_files.size()) - 1, ColumnCount - 1));
    }
}

void ServerFilesModel::setFiles(const QList<NVLServerFile::Pointer>& files)
{
    // The nodes, sort keys and folded names are parallel lists with one entry per row. They are
    // replaced inside a single reset, so that views and the proxy do not read rows while the lists
    // differ in length. The nodes must not be null, as each is asked for its name.
    beginResetModel();
    m_files = files;
    QCollator collator(ServerFilesModel::collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_sortKeys.clear();
    m_sortKeys.reserve(std::size_t(files.size()));
    m_foldedNames.clear();
    m_foldedNames.reserve(files.size());
    for (const NVLServerFile::Pointer& file : files) {
        const QString name = file->displayName();
        m_sortKeys.push_back(collator.sortKey(name));
        m_foldedNames.append(folded(name));
    }
    endResetModel();
}

NVLServerFile::Pointer ServerFilesModel::fileAt(int row) const
{
    // A row outside the list gives null, which data and flags answer with an empty value and no
    // flags.
    return row >= 0 && row < m_files.size() ? m_files.at(row) : nullptr;
}

int ServerFilesModel::columnForSortKey(const QString& key)
{
    if (key == u"dateModified") {
        return DateColumn;
    }
    if (key == u"fileSize") {
        return SizeColumn;
    }
    // An unknown or empty key falls back to sorting by name, just as sortKeyForColumn gives
    // "displayName" for any other column.
    return NameColumn;
}

QString ServerFilesModel::sortKeyForColumn(int column)
{
    switch (column) {
    case DateColumn:
        return QStringLiteral("dateModified");
    case SizeColumn:
        return QStringLiteral("fileSize");
    default:
        return QStringLiteral("displayName");
    }
}

QString ServerFilesModel::folded(const QString& text)
{
    // Plain ASCII has no accents to take off.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar character) { return character.unicode() < 0x80; })) {
        return text.toLower();
    }
    // Decomposition splits an accented letter into its base and a combining mark, and the loop
    // then drops the mark. "Café" becomes "Cafe" plus U+0301, then "Cafe", and case folding gives
    // "cafe". Search text and names both go through here, so either may carry the accent.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing) {
            result.append(character);
        }
    }
    return result.toCaseFolded();
}

QIcon ServerFilesModel::iconFor(const NVLServerFile& file) const
{
    static const QMimeDatabase database;
    QString cacheKey;
    QString mimeName;
    if (file.isDirectory()) {
        cacheKey = file.parent() ? QStringLiteral("folder") : QStringLiteral("server");
    } else {
        const QString& destination = file.linkDestination();
        // A link takes its type from its destination if that has a suffix: "latest" pointing to
        // "show.mp3" is typed as "show.mp3". Without a suffix there, the link's own name decides.
        const QString name =
            file.isLink() && !QFileInfo(destination).suffix().isEmpty() ? destination : file.filename();
        // The type is matched by name alone, since the node stands for a file on the server whose
        // content cannot be read here.
        mimeName = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        // The prefix keeps badged and plain icons of one type apart: a text file is cached under
        // "file:text/plain", a link to one under "link:text/plain".
        cacheKey = (file.isLink() ? QStringLiteral("link:") : QStringLiteral("file:")) + mimeName;
    }
    if (auto found = m_icons.constFind(cacheKey); found != m_icons.cend()) {
        return *found;
    }
    QIcon icon;
    if (file.isDirectory()) {
        icon = file.parent() ? themeIcon({QStringLiteral("folder")})
                             : themeIcon({QStringLiteral("network-server"), QStringLiteral("folder-remote"),
                                          QStringLiteral("folder")});
    } else {
        const QMimeType type = database.mimeTypeForName(mimeName);
        icon = themeIcon({type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")});
    }
    // The theme had none of the names, so the fallback for the kind of node is used: file, folder,
    // or server for a directory without a parent.
    if (icon.isNull()) {
        icon = !file.isDirectory() ? m_fallbackFile : file.parent() ? m_fallbackFolder : m_fallbackServer;
    }
    QImage image = icon.pixmap(IconSize, IconSize).toImage();
    // The fallback may be null as well. A transparent square then stands in, so the row keeps its
    // icon space and the badge has an image to be drawn on.
    if (image.isNull()) {
        image = QImage(IconSize, IconSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (file.isLink()) {
        image = ImageExtensions::iconWithAliasBadge(image);
    }
    QIcon sized(QPixmap::fromImage(image));
    m_icons.insert(cacheKey, sized);
    return sized;
}

int ServerFilesModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows; columnCount follows the
    // same rule.
    return parent.isValid() ? 0 : int(m_files.size());
}

int ServerFilesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ServerFilesModel::data(const QModelIndex& index, int role) const
{
    const NVLServerFile::Pointer file = index.isValid() ? fileAt(index.row()) : nullptr;
    if (!file) {
        return {};
    }
    // Without a rule, every row counts as selectable; flags makes the same test.
    const bool selectable = !m_selectable || m_selectable(*file);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return file->displayName();
        case DateColumn:
            return file->dateModified().isValid()
                       ? QLocale().toString(file->dateModified().toLocalTime(), QLocale::ShortFormat)
                       : QString();
        case SizeColumn:
            return file->fileSize() ? QLocale().formattedDataSize(*file->fileSize()) : QString();
        default:
            return {};
        }
    case Qt::DecorationRole:
        return index.column() == NameColumn ? QVariant(iconFor(*file)) : QVariant();
    case Qt::ToolTipRole:
        return file->isLink() ? QVariant(file->linkDestination()) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == SizeColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ForegroundRole:
        return selectable ? QVariant() : QVariant(QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text));
    default:
        return {};
    }
}

QVariant ServerFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case NameColumn:
        return tr("Name");
    case DateColumn:
        return tr("Date Modified");
    case SizeColumn:
        return tr("Size");
    default:
        return {};
    }
}

Qt::ItemFlags ServerFilesModel::flags(const QModelIndex& index) const
{
    const NVLServerFile::Pointer file = index.isValid() ? fileAt(index.row()) : nullptr;
    if (!file) {
        return Qt::NoItemFlags;
    }
    // Greyed rows stay enabled, so that a folder can still be opened by a double click.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (!m_selectable || m_selectable(*file)) {
        flags |= Qt::ItemIsSelectable;
    }
    return flags;
}

ServerFilesProxyModel::ServerFilesProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
}

void ServerFilesProxyModel::setSearch(const QString& text)
{
    if (text == m_search) {
        return;
    }
    m_search = text;
    // The search is folded once here, not once per row in filterAcceptsRow. Invalidating the
    // filter then tests the rows again.
    m_foldedSearch = ServerFilesModel::folded(text);
    invalidateFilter();
}

bool ServerFilesProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (m_foldedSearch.isEmpty()) {
        return true;
    }
    const auto* files = static_cast<const ServerFilesModel*>(sourceModel());
    return files->foldedName(sourceRow).contains(m_foldedSearch);
}

bool ServerFilesProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* files = static_cast<const ServerFilesModel*>(sourceModel());
    const int count = files->rowCount();
    // Rows outside the current list compare as not less, which keeps the unchecked lookups below
    // within bounds.
    if (left.row() < 0 || right.row() < 0 || left.row() >= count || right.row() >= count) {
        return false;
    }
    // The nodes are looked at only for the columns they decide; names compare by their keys.
    if (left.column() == ServerFilesModel::DateColumn || left.column() == ServerFilesModel::SizeColumn) {
        const NVLServerFile& a = *files->files().at(left.row());
        const NVLServerFile& b = *files->files().at(right.row());
        if (left.column() == ServerFilesModel::DateColumn && a.dateModified() != b.dateModified()) {
            return a.dateModified() < b.dateModified();
        }
        // An unknown size counts as -1 and so sorts before an empty file: unknown, 0 and 500 bytes
        // come in that order when ascending.
        if (left.column() == ServerFilesModel::SizeColumn && a.fileSize().value_or(-1) != b.fileSize().value_or(-1)) {
            return a.fileSize().value_or(-1) < b.fileSize().value_or(-1);
        }
    }
    // Decides the name column, and also breaks ties between equal dates or sizes, so that such
    // rows still come in name order.
    return files->nameSortKey(left.row()).compare(files->nameSortKey(right.row())) < 0;
}
