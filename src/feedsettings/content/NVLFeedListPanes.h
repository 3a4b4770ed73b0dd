#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "feedsettingscore/ObjectListTableModel.h"

class NVLFeedSectionInfoViewController;
class NVLTableView;
class QToolButton;

namespace nvl {
class ManagedObject;
}

// A pane that edits an ordered list of small objects of the feed in an editable table with add and
// remove buttons. The table never scrolls: it is exactly as tall as its header, 2 points and its
// rows (or one empty row). Adding appends an object, selects its row alone and edits its first
// column; Delete and Forward Delete remove the selected rows, as the remove button does, one undo
// step each.
class NVLFeedObjectTableViewController : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    NVLTableView* tableView() const { return m_tableView; }
    nvl::feedsettings::ObjectListTableModel* model() const { return m_model; }
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* removeButton() const { return m_removeButton; }
    // Whether rows are selected; the remove button follows it.
    bool canRemove() const { return m_canRemove; }
    // The height the table is given now.
    int tableViewHeight() const;

    void addObject();
    void removeSelectedObjects();

protected:
    NVLFeedObjectTableViewController(const QString& listKeyPath,
                                     const QList<nvl::feedsettings::ObjectListTableModel::Column>& columns,
                                     const QString& addTitle, const QString& removeTitle, QWidget* parent);
    // The list's model calls, each inside the one undo step of the add or the removal.
    virtual nvl::ManagedObject* insertNewObject() = 0;
    virtual void removeObjects(const QList<nvl::ManagedObject*>& objects) = 0;
    virtual QString addActionName() const = 0;
    virtual QString removeActionName(qsizetype count) const = 0;
    void feedDidChange() override;

private:
    void reload();
    void updateTableViewHeight();
    void updateCanRemove();

    nvl::feedsettings::ObjectListTableModel* m_model;
    NVLTableView* m_tableView;
    QToolButton* m_addButton;
    QToolButton* m_removeButton;
    bool m_canRemove = false;
};

// The channel's categories: name and domain.
class NVLFeedCategoriesViewController final : public NVLFeedObjectTableViewController {
    Q_OBJECT

public:
    explicit NVLFeedCategoriesViewController(QWidget* parent = nullptr);

    // The note that Apple Podcasts does not read channel categories; it shows while the feed uses
    // the podcasts extension until the person hides it for that feed.
    NVLFeedSectionInfoViewController* infoViewController() const { return m_info; }
    QList<QWidget*> infoViews() const override;

    void addCategory() { addObject(); }
    void removeSelectedCategories() { removeSelectedObjects(); }

protected:
    nvl::ManagedObject* insertNewObject() override;
    void removeObjects(const QList<nvl::ManagedObject*>& objects) override;
    QString addActionName() const override;
    QString removeActionName(qsizetype count) const override;

private:
    void updateInfo();

    NVLFeedSectionInfoViewController* m_info;
};

// The feed's xml-stylesheet instructions: address, type and media.
class NVLFeedXMLStylesheetsViewController final : public NVLFeedObjectTableViewController {
    Q_OBJECT

public:
    explicit NVLFeedXMLStylesheetsViewController(QWidget* parent = nullptr);

    void addStylesheet() { addObject(); }
    void removeSelectedStylesheets() { removeSelectedObjects(); }

protected:
    nvl::ManagedObject* insertNewObject() override;
    void removeObjects(const QList<nvl::ManagedObject*>& objects) override;
    QString addActionName() const override;
    QString removeActionName(qsizetype count) const override;
};
