#pragma once

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObservationHandle.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>

namespace nvl::feedsettings {

// The rows of a pane's editable table: the objects of an ordered to-many relationship reached by a
// key path from the pane's feed ("channel.categories", "stylesheets"), one column per attribute.
// It follows the store's change notifications with precise row inserts, removals and moves and
// changes cells in place; another feed refills the rows in place too. It never resets. An edited
// cell is one undo step.
class ObjectListTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        // The attribute of each row's object.
        QString key;
        QString title;
        // The undo step's name for an edit of this column.
        QString actionName;
        // The key of the row object's errors whose message the cell shows; none when empty.
        QString errorKey = {};
    };
    // A cell's validation message (empty when there is none).
    static constexpr int ErrorMessageRole = Qt::UserRole + 1;

    ObjectListTableModel(QString listKeyPath, QList<Column> columns, QObject* parent = nullptr);
    ~ObjectListTableModel() override;

    nvl::ManagedObject* root() const { return m_root; }
    // Another feed (or none): the rows are read anew, in place.
    void setRoot(nvl::ManagedObject* root);

    const QList<nvl::ManagedObject*>& objects() const { return m_objects; }
    nvl::ManagedObject* objectAt(int row) const;
    int rowOfObject(const nvl::ManagedObject* object) const;
    // Reads the list again and applies what changed as inserts, removals and moves.
    void refresh();
    // The rows' objects were validated again: every cell shows its message anew.
    void errorsDidChange();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<nvl::ManagedObject*> currentList() const;
    void observe();
    void objectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes);

    QString m_listKeyPath;
    QList<Column> m_columns;
    nvl::ManagedObject* m_root = nullptr;
    nvl::ManagedObjectContext* m_context = nullptr;
    QList<nvl::ManagedObject*> m_objects;
    nvl::ObservationHandle m_observation;
    QMetaObject::Connection m_changes;
};

} // namespace nvl::feedsettings
