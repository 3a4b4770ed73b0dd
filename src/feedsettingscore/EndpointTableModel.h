#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObservationHandle.h"

class NVLFeedPublishingSettings;
class NVLLibraryObject;

namespace nvl {
class ManagedObject;
}

// The rows of a feed's ping services (address and method) or WebSub hubs (address): the ordered
// list of its publishing settings, followed through the store's observation with precise row
// inserts and removals (an edit, an undo, a save merged from another context), and edits written
// into the objects as one undo step each. An address that is not http or https is refused.
class EndpointTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Kind { PingServices, WebSubHubs };
    enum Column { AddressColumn = 0, MethodColumn = 1 };

    explicit EndpointTableModel(Kind kind, QObject* parent = nullptr);
    ~EndpointTableModel() override;

    Kind kind() const { return m_kind; }
    // The list's key on the publishing settings ("pingServices", "webSubHubs").
    QString listKey() const;
    QString entityName() const;

    NVLFeedPublishingSettings* settings() const { return m_settings; }
    // Another feed's list (a reset: the view shows another list).
    void setSettings(NVLFeedPublishingSettings* settings);

    NVLLibraryObject* objectAtRow(int row) const;
    int rowOfObject(const nvl::ManagedObject* object) const;
    // The addresses listed now.
    QList<QUrl> addresses() const;

    // Appends a new row (an address and method, or an empty row), as one undo step; its row.
    int appendEndpoint(const QUrl& url, const QString& method, const QString& actionName);
    // Removes and deletes the objects of the rows, as one undo step.
    void removeRows(const QList<int>& rows, const QString& actionName);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

Q_SIGNALS:
    // A typed value was refused; the message says why.
    void editRefused(const QString& message);
    void editAccepted();

private:
    QList<NVLLibraryObject*> currentList() const;
    void listDidChange();
    void objectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes);

    Kind m_kind;
    NVLFeedPublishingSettings* m_settings = nullptr;
    QList<NVLLibraryObject*> m_rows;
    nvl::ObservationHandle m_observation;
    QMetaObject::Connection m_changes;
};
