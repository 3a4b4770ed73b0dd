#pragma once

#include "platform/foundation/Error.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <memory>

class NVLCategory;
class NVLFeed;
class NVLTableView;
class QPushButton;
class QToolButton;
class UserInteraction;

namespace nvl {
class ManagedObjectContext;
}

// The feed's item categories as the sheet's table shows them: name and domain, both editable.
class NVLItemCategoriesTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NameColumn, DomainColumn, ColumnCount };

    explicit NVLItemCategoriesTableModel(QObject* parent = nullptr);

    // The list shown, in order (loading a new list resets the table).
    void setCategories(const QList<NVLCategory*>& categories);
    const QList<NVLCategory*>& categories() const { return m_categories; }
    void insertCategory(NVLCategory* category, int row);
    void removeCategoryAt(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<NVLCategory*> m_categories;
};

// The category list sheet of an item window: the feed's item categories in a scratch child of the
// library's main context, added, renamed and deleted in a table (Delete and Forward Delete remove
// the selected one), saved into the library's context by Done and rolled back by Cancel or Escape.
// A row left blank is removed; a domain without a name keeps the sheet open with the error.
class NVLEditItemCategoriesController final : public QDialog {
    Q_OBJECT

public:
    // feed: in the library's main context.
    NVLEditItemCategoriesController(NVLFeed* feed, UserInteraction* interaction, QWidget* parent = nullptr);
    ~NVLEditItemCategoriesController() override;

    NVLFeed* privateFeed() const { return m_privateFeed; }
    nvl::ManagedObjectContext* managedObjectContext() const { return m_context.get(); }
    NVLItemCategoriesTableModel* model() const { return m_model; }
    NVLTableView* tableView() const { return m_table; }
    QPushButton* doneButton() const { return m_doneButton; }
    bool canRemove() const;

    // Reads the categories again and opens the sheet on its parent window (result 1 after Done).
    void showSheet(std::function<void(int result)> completion);
    void addCategory();
    void removeSelectedCategory();
    // Ends the edit in the table and checks the selected row (see the class comment).
    nvl::Result<void> commitEditing();
    // Done: commit, save into the library's context; on failure the error shows and the sheet stays.
    void done(int result) override;
    // Cancel and Escape.
    void reject() override;

private:
    void updateOrderedCategories();
    void presentError(const nvl::Error& error);
    int selectedRow() const;

    NVLFeed* m_feed;
    UserInteraction* m_interaction;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    NVLFeed* m_privateFeed = nullptr;
    NVLItemCategoriesTableModel* m_model;
    NVLTableView* m_table;
    QToolButton* m_addButton;
    QToolButton* m_removeButton;
    QPushButton* m_doneButton;
    int m_committedRow = -1;
    bool m_restoringSelection = false;
};
