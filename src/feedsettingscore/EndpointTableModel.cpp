/*
 * Presents the endpoints of one publishing settings object as an editable table. m_rows is the
 * model's copy of the ordered list, and currentList() reads the list afresh. listDidChange()
 * brings the copy into line and sends the row signals; it runs on store notifications and also
 * directly after appendEndpoint() and removeRows(). Cell edits are written to the objects by
 * setData(), while objectsDidChange() reports values changed elsewhere.
 */
#include "feedsettingscore/EndpointTableModel.h"

#include "feedsettingscore/EndpointPresets.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLWebSubHub.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

EndpointTableModel::EndpointTableModel(Kind kind, QObject* parent) : QAbstractTableModel(parent), m_kind(kind)
{
}

EndpointTableModel::~EndpointTableModel() = default;

QString EndpointTableModel::listKey() const
{
    return m_kind == Kind::PingServices ? QStringLiteral("pingServices") : QStringLiteral("webSubHubs");
}

QString EndpointTableModel::entityName() const
{
    return m_kind == Kind::PingServices ? NVLPingService::entityName() : NVLWebSubHub::entityName();
}

QList<NVLLibraryObject*> EndpointTableModel::currentList() const
{
    QList<NVLLibraryObject*> list;
    // Deleted settings count as an empty list, so the rows go away and the deleted object's lists
    // are not read.
    if (!m_settings || m_settings->isDeleted()) {
        return list;
    }
    if (m_kind == Kind::PingServices) {
        for (NVLPingService* service : m_settings->pingServices()) {
            list.append(service);
        }
    } else {
        for (NVLWebSubHub* hub : m_settings->webSubHubs()) {
            list.append(hub);
        }
    }
    return list;
}

void EndpointTableModel::setSettings(NVLFeedPublishingSettings* settings)
{
    // Setting the same object again must not reset the model, since a reset makes views drop their
    // selection.
    if (settings == m_settings) {
        return;
    }
    beginResetModel();
    // The old subscriptions end before m_settings changes, because their callbacks read that
    // member and would go on firing for the former feed. Disconnecting a connection that was not
    // yet made does nothing.
    m_observation = {};
    QObject::disconnect(m_changes);
    m_settings = settings;
    m_rows = currentList();
    endResetModel();
    if (nvl::ManagedObjectContext* context = settings ? settings->managedObjectContext() : nullptr) {
        m_observation = context->observe(settings, listKey(), [this] { listDidChange(); });
        m_changes = connect(context, &nvl::ManagedObjectContext::objectsDidChange, this,
                            [this](const nvl::ManagedObjectContext::ObjectsDidChange& changes) {
                                // The rows are brought up to date first, so that the object
                                // lookups in objectsDidChange() give row numbers the views already
                                // know.
                                listDidChange();
                                objectsDidChange(changes);
                            });
    }
}

void EndpointTableModel::listDidChange()
{
    const QList<NVLLibraryObject*> wanted = currentList();
    // One change can arrive here by several ways: the list's observation, the context's signal and
    // a direct call. The first call does the work and the others stop here.
    if (wanted == m_rows) {
        return;
    }
    // Removals first, from the bottom, then insertions in order; a reordering (which no pane
    // makes) shows the list anew.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        // Going upwards, a removal shifts only rows already visited. With rows A, B, C and a
        // wanted list A, C, D, this loop removes row 1 and the next one inserts D at row 2.
        if (!wanted.contains(m_rows.at(row))) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
    }
    for (int row = 0; row < int(wanted.size()); ++row) {
        if (row < m_rows.size() && m_rows.at(row) == wanted.at(row)) {
            continue;
        }
        // After the removals an object still in m_rows is also wanted, so finding it at another
        // row means it moved. Inserting it would list it twice. Going from A, B to B, A meets this
        // at row 0.
        if (m_rows.contains(wanted.at(row))) {
            beginResetModel();
            m_rows = wanted;
            endResetModel();
            return;
        }
        // The rows before this one already match, so the position is at most the size of m_rows
        // and the insertion stays in range.
        beginInsertRows({}, row, row);
        m_rows.insert(row, wanted.at(row));
        endInsertRows();
    }
}

void EndpointTableModel::objectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes)
{
    // Only the cells whose values changed: the stamp a save writes, or an edit of the other
    // column, reaches no other cell.
    const QList<std::pair<int, QString>> columns{{AddressColumn, QStringLiteral("url")},
                                                 {MethodColumn, QStringLiteral("method")}};
    // The context reports changes to other objects too; those have no row and are passed over. An
    // empty set of keys is taken as a change to either column, and the column test keeps the
    // method out of the one-column hub table.
    for (auto updated = changes.updated.cbegin(); updated != changes.updated.cend(); ++updated) {
        const int row = rowOfObject(updated.key());
        if (row < 0) {
            continue;
        }
        for (const auto& [column, key] : columns) {
            if (column < columnCount() && (updated.value().isEmpty() || updated.value().contains(key))) {
                Q_EMIT dataChanged(index(row, column), index(row, column));
            }
        }
    }
    // A refresh names no keys, so the whole row is announced.
    for (nvl::ManagedObject* object : changes.refreshed) {
        if (const int row = rowOfObject(object); row >= 0) {
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
    }
}

NVLLibraryObject* EndpointTableModel::objectAtRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int EndpointTableModel::rowOfObject(const nvl::ManagedObject* object) const
{
    // Objects are matched by pointer, not by address or method, so two rows with equal values stay
    // distinct.
    for (int row = 0; row < int(m_rows.size()); ++row) {
        if (m_rows.at(row) == object) {
            return row;
        }
    }
    return -1;
}

QList<QUrl> EndpointTableModel::addresses() const
{
    QList<QUrl> urls;
    for (NVLLibraryObject* object : m_rows) {
        // A row without an address adds an empty URL, which keeps the positions equal to the row
        // numbers.
        urls.append(object->value(QStringLiteral("url")).toUrl());
    }
    return urls;
}

int EndpointTableModel::appendEndpoint(const QUrl& url, const QString& method, const QString& actionName)
{
    nvl::ManagedObjectContext* context = m_settings ? m_settings->managedObjectContext() : nullptr;
    if (!context) {
        return -1;
    }
    // The group spans the creation, the values and the entry in the list, so one undo takes back
    // the whole row.
    UndoGroup group(context, actionName);
    if (m_kind == Kind::PingServices) {
        auto* service = context->insertNewObject<NVLPingService>(NVLPingService::entityName());
        // An empty address or method is not written, so the new object keeps the value it was
        // created with.
        if (!url.isEmpty()) {
            service->setUrl(url);
        }
        if (!method.isEmpty()) {
            service->setMethod(method);
        }
        m_settings->addPingServicesObject(service);
    } else {
        auto* hub = context->insertNewObject<NVLWebSubHub>(NVLWebSubHub::entityName());
        if (!url.isEmpty()) {
            hub->setUrl(url);
        }
        m_settings->addWebSubHubsObject(hub);
    }
    // Updating here, without waiting for the notification, makes the returned number usable at
    // once: with three rows before, the result is 3.
    listDidChange();
    return int(m_rows.size()) - 1;
}

void EndpointTableModel::removeRows(const QList<int>& rows, const QString& actionName)
{
    nvl::ManagedObjectContext* context = m_settings ? m_settings->managedObjectContext() : nullptr;
    if (!context || rows.isEmpty()) {
        return;
    }
    // Row numbers are turned into objects before anything is removed, since a removal shifts the
    // rows below it. Numbers out of range and repeats drop out: 2, 0, 2 gives the objects of rows
    // 0 and 2.
    QList<NVLLibraryObject*> objects;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    for (int row : sorted) {
        if (NVLLibraryObject* object = objectAtRow(row); object && !objects.contains(object)) {
            objects.append(object);
        }
    }
    UndoGroup group(context, actionName);
    // An object leaves the settings' list before it is deleted, so the list does not go on naming
    // a deleted object.
    for (NVLLibraryObject* object : std::as_const(objects)) {
        if (auto* service = dynamic_cast<NVLPingService*>(object)) {
            m_settings->removePingServicesObject(service);
        } else if (auto* hub = dynamic_cast<NVLWebSubHub*>(object)) {
            m_settings->removeWebSubHubsObject(hub);
        }
        static_cast<void>(context->deleteObject(object));
    }
    listDidChange();
}

int EndpointTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EndpointTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return m_kind == Kind::PingServices ? 2 : 1;
}

QVariant EndpointTableModel::data(const QModelIndex& index, int role) const
{
    NVLLibraryObject* object = index.isValid() ? objectAtRow(index.row()) : nullptr;
    // The editor and accessibility tools get the same text as the display.
    if (!object || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole)) {
        return {};
    }
    if (index.column() == AddressColumn) {
        return object->value(QStringLiteral("url")).toUrl().toString();
    }
    return object->value(QStringLiteral("method")).toString();
}

QVariant EndpointTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section == AddressColumn) {
        return m_kind == Kind::PingServices ? tr("Service URL") : tr("Hub URL");
    }
    return tr("Method");
}

Qt::ItemFlags EndpointTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool EndpointTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    NVLLibraryObject* object = index.isValid() && role == Qt::EditRole ? objectAtRow(index.row()) : nullptr;
    if (!object) {
        return false;
    }
    const QString typed = value.toString().trimmed();
    // The group starts without a name; one is set only on the paths that write a value.
    UndoGroup group(object->managedObjectContext(), QString());
    if (index.column() == AddressColumn) {
        if (const auto refusal = nvl::feedsettings::refusalOfEndpointAddress(typed)) {
            Q_EMIT editRefused(*refusal);
            return false;
        }
        const QUrl url = typed.isEmpty() ? QUrl() : QUrl(typed);
        // Sent even when the address is unchanged, so a message shown for an earlier refusal can
        // be cleared.
        Q_EMIT editAccepted();
        if (url == object->value(QStringLiteral("url")).toUrl()) {
            return true;
        }
        group.setActionName(m_kind == Kind::PingServices ? tr("Change Service URL") : tr("Change Hub URL"));
        // A cleared cell stores a null value, not an empty URL.
        static_cast<void>(object->setValue(QStringLiteral("url"), url.isEmpty() ? QVariant() : QVariant(url)));
    } else {
        QVariant method = typed;
        if (auto* service = dynamic_cast<NVLPingService*>(object)) {
            // An empty method is stored as the standard one.
            static_cast<void>(service->validateMethod(method));
        }
        // Comparing after validation judges the value that would be stored, not the text as typed.
        if (method == object->value(QStringLiteral("method"))) {
            return true;
        }
        group.setActionName(tr("Change Method"));
        static_cast<void>(object->setValue(QStringLiteral("method"), method));
    }
    Q_EMIT dataChanged(index, index);
    return true;
}
