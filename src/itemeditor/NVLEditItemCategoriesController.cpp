/*
 * Edits a feed's categories in a scratch context, so nothing reaches the library before Done. The
 * dialog looks up the feed's counterpart there, sorts its categories when the sheet opens and
 * hands them to the table model, which keeps plain pointers and writes cell edits straight into
 * the objects. Moving to another row, adding a row and Done all apply the same rowCommit check,
 * with m_committedRow remembering the row to check when the selection moves on. Done commits the
 * open edit first and saves second; Cancel empties the table first and rolls back second.
 */
#include "itemeditor/NVLEditItemCategoriesController.h"

#include "itemeditorcore/ItemCategoryNames.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UserInteraction.h"
#include "useroperations/ValueOperations.h"
#include "widgets/NVLTableView.h"
#include "widgets/Sheet.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the selection handler and commitEditing, so both refuse a row with the same words.
// presentError shows the description as the alert's message and takes the recovery suggestion out
// of the user info. A free function has no tr(), hence the explicit translation context.
nvl::Error nameRequiredError()
{
    return nvl::Error(NVLCategory::ErrorDomain, NVLCategory::NameRequiredError,
                      QCoreApplication::translate("EditItemCategories", "Category Name is required."),
                      {{nvl::ErrorKey::LocalizedRecoverySuggestion,
                        QCoreApplication::translate("EditItemCategories", "Enter a name for the category.")}});
}

} // namespace

NVLItemCategoriesTableModel::NVLItemCategoriesTableModel(QObject* parent) : QAbstractTableModel(parent)
{
}

void NVLItemCategoriesTableModel::setCategories(const QList<NVLCategory*>& categories)
{
    beginResetModel();
    m_categories = categories;
    endResetModel();
}

void NVLItemCategoriesTableModel::insertCategory(NVLCategory* category, int row)
{
    // The size itself is a valid position and means append: with 3 rows, -1 becomes 0 and 9
    // becomes 3. The list may change only between the begin and end calls, which let the view
    // shift its selection and indexes.
    row = std::clamp(row, 0, int(m_categories.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_categories.insert(row, category);
    endInsertRows();
}

// Forgets the pointer without deleting the category, which is left to the caller. A row out of
// range is ignored.
void NVLItemCategoriesTableModel::removeCategoryAt(int row)
{
    if (row < 0 || row >= m_categories.size()) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_categories.removeAt(row);
    endRemoveRows();
}

int NVLItemCategoriesTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_categories.size());
}

int NVLItemCategoriesTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant NVLItemCategoriesTableModel::data(const QModelIndex& index, int role) const
{
    // checkIndex refuses an invalid index, one of another model and one out of range, so at()
    // cannot run past the list. Display and edit roles share one text, so an editor opens with
    // what the cell shows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    const NVLCategory* category = m_categories.at(index.row());
    return index.column() == NameColumn ? category->name() : category->domain();
}

bool NVLItemCategoriesTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole) {
        return false;
    }
    NVLCategory* category = m_categories.at(index.row());
    const QString text = value.toString();
    // Unchanged text is not written, so closing an editor without typing leaves the category
    // untouched. Null and empty strings compare equal here, so a null name is not replaced by an
    // empty one either.
    if (text == data(index, Qt::EditRole).toString()) {
        return false;
    }
    if (index.column() == NameColumn) {
        ItemCategoryNames::setName(category, text);
    } else {
        ItemCategoryNames::setDomain(category, text);
    }
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags NVLItemCategoriesTableModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QVariant NVLItemCategoriesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == NameColumn ? tr("Name") : tr("Domain");
}

// The feed must not be null, as it is used at once; a null interaction only means that errors are
// not shown.
NVLEditItemCategoriesController::NVLEditItemCategoriesController(NVLFeed* feed, UserInteraction* interaction,
                                                                 QWidget* parent)
    : QDialog(parent), m_feed(feed), m_interaction(interaction),
      m_context(std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue)),
      m_model(new NVLItemCategoriesTableModel(this)), m_table(new NVLTableView(this)),
      m_addButton(new QToolButton(this)), m_removeButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("EditItemCategoriesWindow"));
    setWindowTitle(tr("Edit Categories"));
    m_context->setParentContext(feed->managedObjectContext());
    // Edits go to this context's own object for the feed, not to the one passed in. If the lookup
    // fails or gives another type, m_privateFeed stays null: the table is then empty, and adding
    // and removing do nothing.
    if (auto existing = m_context->existingObjectWithID(feed->objectID())) {
        m_privateFeed = dynamic_cast<NVLFeed*>(*existing);
    }
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(tr("The categories the feed's items can have:"), this);
    layout->addWidget(explanation);
    // The model must be set before the selection handler is connected, because setModel gives the
    // table a new selection model, and before the column width, because the header has no columns
    // until then.
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(NVLItemCategoriesTableModel::NameColumn, fontMetrics().averageCharWidth() * 28);
    m_table->setAccessibleName(tr("Categories"));
    m_table->setShouldHandleKeyEvent([this](NVLTableView*, QKeyEvent* event) {
        // Either key removes the selected row, and the false answer tells the table to leave that
        // key alone. Without a selection the table gets the key as usual.
        const bool deletes = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
        if (deletes && canRemove()) {
            removeSelectedCategory();
            return false;
        }
        return true;
    });
    layout->addWidget(m_table, 1);
    auto* buttons = new QHBoxLayout;
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAccessibleName(tr("Add Category"));
    m_removeButton->setText(QStringLiteral("−"));
    m_removeButton->setAccessibleName(tr("Remove Category"));
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_doneButton = box->button(QDialogButtonBox::Ok);
    m_doneButton->setText(tr("Done"));
    buttons->addWidget(box);
    layout->addLayout(buttons);
    connect(m_addButton, &QToolButton::clicked, this, &NVLEditItemCategoriesController::addCategory);
    connect(m_removeButton, &QToolButton::clicked, this, &NVLEditItemCategoriesController::removeSelectedCategory);
    // QDialog::accept calls the virtual done, so the Done button ends in the override below.
    // reject is virtual too, so Cancel and Escape share one path.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_removeButton->setEnabled(canRemove());
        if (m_restoringSelection) {
            return;
        }
        // Leaving a row commits it; a row the check refuses keeps the selection.
        const int previous = m_committedRow;
        // Clearing the selection gives -1, which counts as leaving the row as well.
        const int current = selectedRow();
        // Say row 2 has a domain but no name and row 4 is clicked: previous is 2 and current is 4,
        // the check answers NameRequired, row 2 is selected again and m_committedRow stays 2. The
        // upper bound skips a number that the list has since become too short for.
        if (previous >= 0 && previous != current && previous < m_model->rowCount()) {
            NVLCategory* category = m_model->categories().at(previous);
            if (ItemCategoryNames::rowCommit(category->name(), category->domain()) ==
                ItemCategoryNames::RowCommit::NameRequired) {
                // selectRow emits selectionChanged before it returns; the flag makes that nested
                // call stop once the remove button is up to date.
                m_restoringSelection = true;
                m_table->selectRow(previous);
                m_restoringSelection = false;
                presentError(nameRequiredError());
                return;
            }
        }
        m_committedRow = selectedRow();
    });
    m_removeButton->setEnabled(false);
    resize(fontMetrics().averageCharWidth() * 70, fontMetrics().height() * 22);
}

// Defined here because the header only declares ManagedObjectContext, and the unique_ptr needs the
// complete type to delete it.
NVLEditItemCategoriesController::~NVLEditItemCategoriesController() = default;

bool NVLEditItemCategoriesController::canRemove() const
{
    return m_table->selectionModel()->hasSelection();
}

// Gives -1 unless exactly one whole row is selected.
int NVLEditItemCategoriesController::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.constFirst().row() : -1;
}

// The only place that sorts, so a renamed category keeps its row until the sheet is opened again.
// The sort is stable: categories with equal names keep the order the feed gave them.
void NVLEditItemCategoriesController::updateOrderedCategories()
{
    QList<NVLCategory*> categories = m_privateFeed ? m_privateFeed->itemCategories() : QList<NVLCategory*>();
    const QLocale locale;
    std::stable_sort(categories.begin(), categories.end(), [&locale](NVLCategory* left, NVLCategory* right) {
        return ItemCategoryNames::sortsBefore(left->name(), right->name(), locale);
    });
    // Old row numbers mean nothing in the new list, and a model reset clears the selection without
    // emitting selectionChanged, so the handler would not correct this.
    m_committedRow = -1;
    m_model->setCategories(categories);
}

void NVLEditItemCategoriesController::showSheet(std::function<void(int result)> completion)
{
    updateOrderedCategories();
    Sheet::open(this, std::move(completion));
}

void NVLEditItemCategoriesController::addCategory()
{
    // A row that commitEditing refuses stops the add. A blank row is removed by the same call, so
    // pressing + twice without typing leaves one new row, not two.
    if (!m_privateFeed || !commitEditing()) {
        return;
    }
    NVLCategory* category = ItemCategoryNames::addCategory(m_privateFeed);
    if (!category) {
        return;
    }
    // A new category has no name yet and so sorts first.
    m_model->insertCategory(category, 0);
    const QModelIndex name = m_model->index(0, NVLItemCategoriesTableModel::NameColumn);
    m_table->selectRow(0);
    m_committedRow = 0;
    m_table->setCurrentIndex(name);
    m_table->edit(name);
}

void NVLEditItemCategoriesController::removeSelectedCategory()
{
    const int row = selectedRow();
    if (row < 0 || !m_privateFeed) {
        return;
    }
    NVLCategory* category = m_model->categories().at(row);
    // Cleared before the row goes, because the removal changes the selection and so runs the
    // handler. With the old number still set, a row with a domain but no name would be refused and
    // selected again instead of being deleted.
    m_committedRow = -1;
    // The row leaves the table before the category is deleted, so the view cannot ask for the name
    // of a deleted object.
    m_model->removeCategoryAt(row);
    ItemCategoryNames::deleteCategory(m_privateFeed, category);
}

nvl::Result<void> NVLEditItemCategoriesController::commitEditing()
{
    // A cell being typed into writes its text first.
    if (QWidget* editor = QApplication::focusWidget(); editor && m_table->viewport()->isAncestorOf(editor)) {
        // commitData and closeEditor are protected slots of the view, so they are called by name.
        // commitData ends in the model's setData and must come first, or the check below would
        // read the name from before the edit.
        QMetaObject::invokeMethod(m_table, "commitData", Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(m_table, "closeEditor", Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    const int row = selectedRow();
    if (row < 0) {
        return nvl::ok();
    }
    NVLCategory* category = m_model->categories().at(row);
    switch (ItemCategoryNames::rowCommit(category->name(), category->domain())) {
    case ItemCategoryNames::RowCommit::Keep:
        return nvl::ok();
    case ItemCategoryNames::RowCommit::RemoveBlank:
        // With the blank row gone nothing is left to refuse, so this counts as success.
        removeSelectedCategory();
        return nvl::ok();
    case ItemCategoryNames::RowCommit::NameRequired:
        break;
    }
    return nvl::Unexpected(nameRequiredError());
}

void NVLEditItemCategoriesController::done(int result)
{
    // Rejection skips both the check and the save, so an incomplete row cannot hold the sheet open
    // on Cancel.
    if (result == QDialog::Rejected) {
        QDialog::done(result);
        return;
    }
    if (const nvl::Result<void> committed = commitEditing(); !committed) {
        presentError(committed.error());
        return;
    }
    if (const nvl::Result<void> saved = ValueOperations::keepEdits(m_context.get()); !saved) {
        presentError(saved.error());
        return;
    }
    // Reached only when both steps succeeded; the qualified call avoids entering this override
    // again.
    QDialog::done(QDialog::Accepted);
}

void NVLEditItemCategoriesController::reject()
{
    if (QWidget* editor = QApplication::focusWidget(); editor && m_table->viewport()->isAncestorOf(editor)) {
        // Closes the editor without commitData, so the typed text is dropped and never reaches the
        // category.
        QMetaObject::invokeMethod(m_table, "closeEditor", Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::RevertModelCache));
    }
    // The table lets go of its pointers before the rollback, which undoes categories added in this
    // sheet.
    m_model->setCategories({});
    m_context->rollback();
    QDialog::done(QDialog::Rejected);
}

void NVLEditItemCategoriesController::presentError(const nvl::Error& error)
{
    if (!m_interaction) {
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("categoryErrorAlert");
    alert.message = error.localizedDescription();
    alert.informativeText = error.userInfo().value(nvl::ErrorKey::LocalizedRecoverySuggestion).toString();
    m_interaction->showAlert(alert, this, {});
}
