/*
 * Shows the list found at a key path of one root object as an editable table, one row per object
 * and one column per configured key. setRoot fills the rows and starts two watches, one on the
 * list itself and one on changes in the context. Both lead to refresh, which turns the old rows
 * into the new ones by single removals, moves and insertions, so views keep their selection and
 * scroll position. Edits go the other way: setData writes to the object inside an undo group. Rows
 * are plain pointers that the model does not own.
 */
#include "feedsettingscore/ObjectListTableModel.h"

#include "model/NVLFeedValidation.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

#include <QSet>

#include <algorithm>

namespace nvl::feedsettings {

ObjectListTableModel::ObjectListTableModel(QString listKeyPath, QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_listKeyPath(std::move(listKeyPath)), m_columns(std::move(columns))
{
}

ObjectListTableModel::~ObjectListTableModel()
{
    disconnect(m_changes);
}

void ObjectListTableModel::setRoot(nvl::ManagedObject* root)
{
    if (root == m_root) {
        return;
    }
    // The watches on the old root end before m_root changes, so no callback can refill the rows
    // halfway through the switch.
    m_observation.reset();
    disconnect(m_changes);
    m_root = root;
    // Without a root the context is null and the list empty, so the code below removes all rows
    // and observe() starts nothing.
    m_context = root ? root->managedObjectContext() : nullptr;
    // Refilled in place: the rows both lists have show the new objects, the rest are removed or
    // inserted at the end, so a view keeps its rows instead of laying them all out again.
    const QList<nvl::ManagedObject*> objects = currentList();
    const int before = int(m_objects.size());
    const int after = int(objects.size());
    // Going from 5 objects to 3 removes rows 3 to 4 and reuses rows 0 to 2; going from 3 to 5
    // reuses those three and inserts rows 3 to 4.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_objects.resize(after);
        endRemoveRows();
    }
    const int common = std::min(before, after);
    for (int row = 0; row < common; ++row) {
        m_objects[row] = objects.at(row);
    }
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_objects.append(objects.mid(before));
        endInsertRows();
    }
    // The reused rows changed their objects without any row signal, so views have to be told to
    // read those cells again.
    if (common > 0 && !m_columns.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(common - 1, int(m_columns.size()) - 1));
    }
    observe();
}

void ObjectListTableModel::observe()
{
    if (!m_root || !m_context) {
        return;
    }
    m_observation = m_context->observe(m_root, m_listKeyPath, [this] { refresh(); });
    // Cells follow changes of their objects; a merge or refresh may also have changed the list.
    m_changes = connect(m_context, &nvl::ManagedObjectContext::objectsDidChange, this,
                        [this](const nvl::ManagedObjectContext::ObjectsDidChange& changes) {
                            // The rows are brought up to date first, since objectsDidChange looks
                            // up row numbers and emits indexes that must fit the current list.
                            refresh();
                            objectsDidChange(changes);
                        });
}

QList<nvl::ManagedObject*> ObjectListTableModel::currentList() const
{
    if (!m_root) {
        return {};
    }
    QList<nvl::ManagedObject*> list = m_root->value(m_listKeyPath).value<QList<nvl::ManagedObject*>>();
    // Deleted objects are left out here, which is how their rows disappear at the next refresh.
    list.removeIf([](const nvl::ManagedObject* object) { return !object || object->isDeleted(); });
    return list;
}

void ObjectListTableModel::refresh()
{
    const QList<nvl::ManagedObject*> target = currentList();
    // Both watches can report the same change; the second call finds equal lists and stops here.
    if (target == m_objects) {
        return;
    }
    // Rows whose objects left the list go first, from the bottom up.
    const QSet<nvl::ManagedObject*> kept(target.cbegin(), target.cend());
    // Going upwards, a removal shifts only rows that were already checked.
    for (int row = int(m_objects.size()) - 1; row >= 0; --row) {
        if (!kept.contains(m_objects.at(row))) {
            beginRemoveRows({}, row, row);
            m_objects.removeAt(row);
            endRemoveRows();
        }
    }
    // Then, position by position, the object that belongs there moves up or is inserted.
    for (int row = 0; row < int(target.size()); ++row) {
        // Rows above this one already match the target. With rows A, B, C and the target C, A, D,
        // B has been removed before; C then moves from row 1 to row 0, A fits at row 1, and D is
        // inserted at row 2.
        nvl::ManagedObject* wanted = target.at(row);
        if (row < m_objects.size() && m_objects.at(row) == wanted) {
            continue;
        }
        const int from = int(m_objects.indexOf(wanted, row));
        // The search starts at this row, where the object is known not to be, so it gives a later
        // row or -1. Since the move always goes upwards, the destination row needs none of the
        // adjustment Qt asks for in downward moves.
        if (from > row) {
            beginMoveRows({}, from, from, {}, row);
            m_objects.move(from, row);
            endMoveRows();
        } else {
            beginInsertRows({}, row, row);
            m_objects.insert(row, wanted);
            endInsertRows();
        }
    }
}

void ObjectListTableModel::objectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes)
{
    if (m_objects.isEmpty() || m_columns.isEmpty()) {
        return;
    }
    // Only the cells whose values changed: the stamp a save writes, or an edit of another column,
    // reaches no other cell.
    for (auto updated = changes.updated.cbegin(); updated != changes.updated.cend(); ++updated) {
        const int row = rowOfObject(updated.key());
        // The context reports changes of objects that are not in this table too; they have no row.
        if (row < 0) {
            continue;
        }
        for (int column = 0; column < int(m_columns.size()); ++column) {
            // An empty set of keys does not say what changed, so every column of the row is then
            // announced.
            if (updated.value().isEmpty() || updated.value().contains(m_columns.at(column).key)) {
                Q_EMIT dataChanged(index(row, column), index(row, column));
            }
        }
    }
    // A merge or refresh replaced every value of the object.
    for (nvl::ManagedObject* object : changes.refreshed) {
        const int row = rowOfObject(object);
        if (row >= 0) {
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        }
    }
}

void ObjectListTableModel::errorsDidChange()
{
    // Error texts can change without any value changing, so only their role is announced, for all
    // cells at once.
    if (!m_objects.isEmpty() && !m_columns.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(int(m_objects.size()) - 1, int(m_columns.size()) - 1),
                           {ErrorMessageRole});
    }
}

nvl::ManagedObject* ObjectListTableModel::objectAt(int row) const
{
    return row >= 0 && row < m_objects.size() ? m_objects.at(row) : nullptr;
}

int ObjectListTableModel::rowOfObject(const nvl::ManagedObject* object) const
{
    // The cast only matches the list's element type for the comparison; the object is not changed.
    // The result is -1 when the object has no row.
    return int(m_objects.indexOf(const_cast<nvl::ManagedObject*>(object)));
}

int ObjectListTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_objects.size());
}

int ObjectListTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ObjectListTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !checkIndex(index)) {
        return {};
    }
    const nvl::ManagedObject* object = m_objects.at(index.row());
    if (role == ErrorMessageRole) {
        const QString& key = m_columns.at(index.column()).errorKey;
        const auto* validation = dynamic_cast<const NVLFeedValidation*>(object);
        // A column without an error key, an object that does not offer validation and a deleted
        // object all give an empty text.
        return key.isEmpty() || !validation || object->isDeleted() ? QString()
                                                                   : validation->errors().value(key).toString();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    // An object may be deleted before refresh removes its row, so its values are not read in
    // between.
    return object->isDeleted() ? QVariant() : object->value(m_columns.at(index.column()).key);
}

bool ObjectListTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !checkIndex(index) || role != Qt::EditRole) {
        return false;
    }
    nvl::ManagedObject* object = m_objects.at(index.row());
    const Column& column = m_columns.at(index.column());
    // Compared as text, since text is also what gets written. Closing an editor without a change
    // thus counts as success and leaves no empty undo step behind.
    if (object->value(column.key).toString() == value.toString()) {
        return true;
    }
    {
        // The inner block ends the undo group before dataChanged is emitted, so whatever a view
        // does in response falls outside this step.
        UndoGroup group(m_context, column.actionName);
        if (!object->setValue(column.key, value.toString())) {
            // A refused value leaves the cell as it was, and no change is announced.
            return false;
        }
    }
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags ObjectListTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || !checkIndex(index)) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant ObjectListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        return m_columns.at(section).title;
    }
    // Row headers and the other roles get Qt's defaults, such as row numbers counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace nvl::feedsettings
