/*
 * Shows lists of objects that belong to a feed as editable tables, here its channel's categories
 * and its XML stylesheets. The shared base pairs a table model with add and remove buttons; a
 * subclass supplies the key path and columns, inserts and detaches its own kind of object and
 * names the undo steps. When the feed changes the model gets a new root, and the model's signals
 * then resize the table and update the remove button. Adding and removing do nothing unless the
 * feed has a managed object context.
 */
#include "feedsettings/content/NVLFeedListPanes.h"

#include "feedsettings/framework/NVLFeedSectionInfoViewController.h"
#include "feedsettingscore/FeedObjectLists.h"
#include "feedsettingscore/FeedValueEdits.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLTableView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using nvl::feedsettings::ObjectListTableModel;

namespace {

// Pixels added to the header's height in tableViewHeight(), also when the header is hidden.
constexpr int TableExtraHeight = 2;
// Room around a row's text, for its editor's frame.
constexpr int RowPadding = 10;

// A tool button shows only its icon by default, so the text is also set as tooltip and accessible
// name. The object name tells the two buttons of a pane apart.
QToolButton* makeButton(QWidget* parent, const QString& iconName, const QString& text, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(NVLIcons::icon(iconName));
    button->setText(text);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// The two titles label the buttons only. The undo steps take their names from addActionName() and
// removeActionName(), the latter depending on how many objects go.
NVLFeedObjectTableViewController::NVLFeedObjectTableViewController(const QString& listKeyPath,
                                                                   const QList<ObjectListTableModel::Column>& columns,
                                                                   const QString& addTitle, const QString& removeTitle,
                                                                   QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_model(new ObjectListTableModel(listKeyPath, columns, this)),
      m_tableView(new NVLTableView(this)),
      m_addButton(makeButton(this, QStringLiteral("list-add"), addTitle, QStringLiteral("addButton"))),
      m_removeButton(makeButton(this, QStringLiteral("list-remove"), removeTitle, QStringLiteral("removeButton")))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    // This has to come before the selection model is connected below: setModel() gives the view a
    // new selection model, and a connection to an earlier one would miss this table's selection.
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    // The table is always made tall enough for its rows, so it needs no scroll bar of its own.
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->verticalHeader()->hide();
    // Rows of one height: the table's height is a sum, not a pass over its rows.
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height follows the pane's font: a font 16 pixels high gives rows of 26.
    m_tableView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + RowPadding);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Delete and Backspace remove the selected rows and return false. With nothing selected they
    // return true like any other key.
    m_tableView->setShouldHandleKeyEvent([this](NVLTableView* view, QKeyEvent* event) {
        const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
        if (deleteKey && view->selectionModel()->hasSelection()) {
            removeSelectedObjects();
            return false;
        }
        return true;
    });
    layout->addWidget(m_tableView);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_addButton, &QToolButton::clicked, this, &NVLFeedObjectTableViewController::addObject);
    connect(m_removeButton, &QToolButton::clicked, this, &NVLFeedObjectTableViewController::removeSelectedObjects);

    // Any change of the list, made here or elsewhere, sizes the table again.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(m_model, signal, this, &NVLFeedObjectTableViewController::updateTableViewHeight);
    }
    // A reset clears the selection without a selectionChanged signal, so this goes to reload(),
    // which checks the remove button as well as the height.
    connect(m_model, &QAbstractItemModel::modelReset, this, &NVLFeedObjectTableViewController::reload);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NVLFeedObjectTableViewController::updateCanRemove);
    // Checked again once the rows are gone, when the selection covers only rows that are left.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &NVLFeedObjectTableViewController::updateCanRemove);
    setInitialFirstResponder(m_tableView);
    // Gives the table its height and the remove button its state before any signal has arrived.
    reload();
}

void NVLFeedObjectTableViewController::feedDidChange()
{
    // A cell being edited is written to the object it belongs to (the model still holds the old
    // feed's rows), then the rows show the new feed's list with nothing selected.
    m_tableView->setCurrentIndex(QModelIndex());
    m_model->setRoot(feed());
    m_tableView->clearSelection();
    // Called directly too, so that height and button fit the new list whatever signals the model
    // sent.
    reload();
}

void NVLFeedObjectTableViewController::reload()
{
    updateTableViewHeight();
    updateCanRemove();
}

// Adds up header, rows and the frame's two edges. With a header of 24, rows of 26 and a frame of
// 1, three rows give 24 + 2 + 78 + 2 = 106, and an empty list gives 24 + 2 + 27 + 2 = 55. The
// header's size hint is used because its real height depends on a layout that may not have run
// yet.
int NVLFeedObjectTableViewController::tableViewHeight() const
{
    const QHeaderView* header = m_tableView->horizontalHeader();
    int height = (header->isHidden() ? 0 : header->sizeHint().height()) + TableExtraHeight;
    const int rows = m_model->rowCount();
    const int rowHeight = m_tableView->verticalHeader()->defaultSectionSize();
    // Room for one empty row when there is none.
    height += rows > 0 ? rows * rowHeight : rowHeight + m_tableView->frameWidth();
    return height + 2 * m_tableView->frameWidth();
}

void NVLFeedObjectTableViewController::updateTableViewHeight()
{
    m_tableView->setFixedHeight(tableViewHeight());
}

void NVLFeedObjectTableViewController::updateCanRemove()
{
    m_canRemove = m_tableView->selectionModel()->hasSelection();
    m_removeButton->setEnabled(m_canRemove);
}

// Inserts an object as one undo step, then selects its row and opens the first cell for typing.
void NVLFeedObjectTableViewController::addObject()
{
    if (!feed() || !feed()->managedObjectContext()) {
        return;
    }
    nvl::ManagedObject* object = nullptr;
    FeedValueEdits::performAsOneStep(feed()->managedObjectContext(), addActionName(),
                                     [&] { object = insertNewObject(); });
    // The model has to list the new object before its row can be looked up.
    m_model->refresh();
    const int row = m_model->rowOfObject(object);
    // An object that is not in the list leaves the selection as it was and opens no editor.
    if (row < 0) {
        return;
    }
    const QModelIndex first = m_model->index(row, 0);
    // The old selection is replaced, so a remove right after an add takes only the new row.
    m_tableView->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tableView->setCurrentIndex(first);
    m_tableView->setFocus(Qt::OtherFocusReason);
    m_tableView->edit(first);
}

// Reached from the remove button and from the delete keys.
void NVLFeedObjectTableViewController::removeSelectedObjects()
{
    if (!feed() || !feed()->managedObjectContext()) {
        return;
    }
    QList<int> rows;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    // selectedRows() promises no order; sorting puts the objects in list order, so rows 4, 1, 2
    // become 1, 2, 4.
    std::sort(rows.begin(), rows.end());
    // Objects are collected before anything is removed, because row numbers shift: once row 1 is
    // gone, the old row 2 is row 1.
    QList<nvl::ManagedObject*> objects;
    for (int row : std::as_const(rows)) {
        // Rows without an object are skipped, so the action name counts objects and not selected
        // rows.
        if (nvl::ManagedObject* object = m_model->objectAt(row)) {
            objects.append(object);
        }
    }
    (void)FeedValueEdits::removeObjects(feed()->managedObjectContext(), objects, removeActionName(objects.size()),
                                        [this](const QList<nvl::ManagedObject*>& removed) { removeObjects(removed); });
}

NVLFeedCategoriesViewController::NVLFeedCategoriesViewController(QWidget* parent)
    : NVLFeedObjectTableViewController(QStringLiteral("channel.categories"),
                                       {{QStringLiteral("name"), tr("Category"), tr("Change Category")},
                                        {QStringLiteral("domain"), tr("Domain"), tr("Change Category Domain")}},
                                       tr("Add Category"), tr("Remove Category"), parent),
      m_info(new NVLFeedSectionInfoViewController(
          tr("Feed categories are not used by Apple Podcasts. See the Apple Podcasts section below.")))
{
    setObjectName(QStringLiteral("feedCategories"));
    tableView()->setAccessibleName(tr("Feed categories"));
    m_info->setObjectName(QStringLiteral("categoriesPodcastsNote"));
    // Hiding the note is stored in the channel's view settings; without a channel or view settings
    // the handler does nothing and the note stays.
    m_info->setHideViewHandler([this] {
        NVLFeedChannelAttributes* channel = feed() ? feed()->channel() : nullptr;
        if (channel && channel->viewSettings()) {
            setValueAtKeyPath(QStringLiteral("channel.viewSettings.hideCategoriesWarningForPodcasts"), true,
                              tr("Hide Note"));
        }
    });
    // The bound value is ignored because the note depends on both key paths: a change of either
    // works out the visibility from the feed again.
    const auto update = [this](QWidget*, const QVariant&) { updateInfo(); };
    bindState(m_info, QStringLiteral("settings.usePodcastsExtension"), update);
    bindState(m_info, QStringLiteral("channel.viewSettings.hideCategoriesWarningForPodcasts"), update);
    updateInfo();
}

// The note is not put in this pane's own layout, only handed out here.
QList<QWidget*> NVLFeedCategoriesViewController::infoViews() const
{
    return {m_info};
}

// The note shows while the feed uses the podcasts extension and has not hidden it. Missing view
// settings count as not hidden; no feed or no settings hides it.
void NVLFeedCategoriesViewController::updateInfo()
{
    const NVLFeed* current = feed();
    const NVLFeedChannelViewSettings* viewSettings =
        current && current->channel() ? current->channel()->viewSettings() : nullptr;
    const bool podcasts = current && current->settings() && current->settings()->usePodcastsExtension();
    m_info->setVisible(podcasts && !(viewSettings && viewSettings->hideCategoriesWarningForPodcasts()));
}

// Called inside the undo step that addObject() opens, after it has checked the feed.
nvl::ManagedObject* NVLFeedCategoriesViewController::insertNewObject()
{
    return FeedObjectLists::insertCategory(feed());
}

// Receives the objects passed back by the removal started in removeSelectedObjects(), not the
// selection itself.
void NVLFeedCategoriesViewController::removeObjects(const QList<nvl::ManagedObject*>& objects)
{
    FeedObjectLists::detachCategories(feed(), objects);
}

QString NVLFeedCategoriesViewController::addActionName() const
{
    return tr("Add Category");
}

// One object gives the singular name, three give the plural.
QString NVLFeedCategoriesViewController::removeActionName(qsizetype count) const
{
    return count == 1 ? tr("Remove Category") : tr("Remove Categories");
}

// Stylesheets hang off the feed itself, so the key path does not go through the channel as the one
// for categories does.
NVLFeedXMLStylesheetsViewController::NVLFeedXMLStylesheetsViewController(QWidget* parent)
    : NVLFeedObjectTableViewController(QStringLiteral("stylesheets"),
                                       {{QStringLiteral("href"), tr("Address"), tr("Change Stylesheet Address")},
                                        {QStringLiteral("type"), tr("Type"), tr("Change Stylesheet Type")},
                                        {QStringLiteral("media"), tr("Media"), tr("Change Stylesheet Media")}},
                                       tr("Add Stylesheet"), tr("Remove Stylesheet"), parent)
{
    setObjectName(QStringLiteral("feedStylesheets"));
    tableView()->setAccessibleName(tr("XML stylesheets"));
}

// The object returned is the one addObject() looks up in the model to select and edit.
nvl::ManagedObject* NVLFeedXMLStylesheetsViewController::insertNewObject()
{
    return FeedObjectLists::insertStylesheet(feed());
}

void NVLFeedXMLStylesheetsViewController::removeObjects(const QList<nvl::ManagedObject*>& objects)
{
    FeedObjectLists::detachStylesheets(feed(), objects);
}

QString NVLFeedXMLStylesheetsViewController::addActionName() const
{
    return tr("Add Stylesheet");
}

QString NVLFeedXMLStylesheetsViewController::removeActionName(qsizetype count) const
{
    return count == 1 ? tr("Remove Stylesheet") : tr("Remove Stylesheets");
}
