#include "app/NVLItemsController.h"

#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int PreviewMinimumWidth = 300;

QString itemTitle(const NVLFeedItem* item)
{
    const QString title = item->title().trimmed();
    return title.isEmpty() ? QCoreApplication::translate("NVLItemsController", "Untitled") : title;
}

} // namespace

QVariantMap NVLItemsController::defaultPreferences()
{
    return {{ShowDraftsKey, true}};
}

qsizetype NVLItemsController::duplicateInsertionIndex(qsizetype position)
{
    return position <= 1 ? 0 : position - 1;
}

NVLItemsController::NVLItemsController(NVLLibrary* library, QWidget* parent)
    : QWidget(parent), m_library(library), m_splitter(new QSplitter(Qt::Horizontal, this)),
      m_listView(new QTreeView(m_splitter)), m_model(new QStandardItemModel(this)), m_preview(new QLabel(m_splitter))
{
    m_splitter->setObjectName(QStringLiteral("NVLDetailSplitView"));
    m_model->setHorizontalHeaderLabels({tr("Title"), tr("Date")});
    m_listView->setObjectName(QStringLiteral("itemsList"));
    m_listView->setModel(m_model);
    m_listView->setRootIsDecorated(false);
    m_listView->setUniformRowHeights(true);
    m_listView->setAlternatingRowColors(true);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->header()->setStretchLastSection(false);
    m_listView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_listView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_listView->setAccessibleName(tr("Items"));
    m_preview->setObjectName(QStringLiteral("itemsPreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumWidth(PreviewMinimumWidth);
    m_preview->setEnabled(false);
    m_splitter->addWidget(m_listView);
    m_splitter->addWidget(m_preview);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updatePreview();
        Q_EMIT selectionChanged();
    });
    updatePreview();
}

void NVLItemsController::setSelectedFeed(NVLFeed* feed)
{
    if (feed == m_selectedFeed) {
        return;
    }
    m_selectedFeed = feed;
    reloadItems();
}

bool NVLItemsController::showDrafts() const
{
    return nvl::UserDefaults::standardUserDefaults().boolForKey(ShowDraftsKey);
}

void NVLItemsController::setShowDrafts(bool showDrafts)
{
    nvl::UserDefaults::standardUserDefaults().setValue(ShowDraftsKey, showDrafts);
    reloadItems();
}

void NVLItemsController::setShowErrorsOnly(bool showErrorsOnly)
{
    m_showErrorsOnly = showErrorsOnly;
    reloadItems();
}

bool NVLItemsController::canShowErrorsOnly() const
{
    return m_showErrorsOnly || (m_selectedFeed && m_selectedFeed->numberOfItemErrors() > 0);
}

void NVLItemsController::setSearchString(const QString& searchString)
{
    if (searchString == m_searchString) {
        return;
    }
    m_searchString = searchString;
    reloadItems();
}

bool NVLItemsController::isShown(NVLFeedItem* item) const
{
    if (item->isDraft() && !showDrafts()) {
        return false;
    }
    if (m_showErrorsOnly && item->errors().isEmpty()) {
        return false;
    }
    return m_searchString.isEmpty() || item->title().contains(m_searchString, Qt::CaseInsensitive);
}

void NVLItemsController::reloadItems()
{
    const QList<NVLFeedItem*> selected = selectedItems();
    const QSignalBlocker blocker(m_listView->selectionModel());
    m_model->removeRows(0, m_model->rowCount());
    m_rowItems.clear();
    if (m_selectedFeed) {
        const QLocale locale;
        for (NVLFeedItem* item : m_selectedFeed->items()) {
            if (!isShown(item)) {
                continue;
            }
            auto* title = new QStandardItem(itemTitle(item));
            const QDateTime date = item->pubDate();
            auto* dateCell =
                new QStandardItem(date.isValid() ? locale.toString(date.toLocalTime(), QLocale::ShortFormat)
                                                 : (item->isDraft() ? tr("Draft") : QString()));
            m_model->appendRow({title, dateCell});
            m_rowItems.append(item);
        }
    }
    selectItems(selected);
    updatePreview();
    Q_EMIT selectionChanged();
}

QList<NVLFeedItem*> NVLItemsController::selectedItems() const
{
    QList<NVLFeedItem*> items;
    const QModelIndexList rows = m_listView->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows) {
        items.append(m_rowItems.value(row.row()));
    }
    std::sort(items.begin(), items.end(),
              [this](NVLFeedItem* a, NVLFeedItem* b) { return m_rowItems.indexOf(a) < m_rowItems.indexOf(b); });
    return items;
}

void NVLItemsController::selectItems(const QList<NVLFeedItem*>& items)
{
    QItemSelection selection;
    for (NVLFeedItem* item : items) {
        const qsizetype row = m_rowItems.indexOf(item);
        if (row >= 0) {
            selection.select(m_model->index(static_cast<int>(row), 0),
                             m_model->index(static_cast<int>(row), m_model->columnCount() - 1));
        }
    }
    m_listView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty()) {
        m_listView->scrollTo(selection.first().topLeft());
    }
}

void NVLItemsController::duplicateSelection()
{
    const QList<NVLFeedItem*> selected = selectedItems();
    if (selected.size() != 1 || !m_selectedFeed) {
        return;
    }
    NVLFeedItem* original = selected.first();
    const qsizetype position = m_selectedFeed->items().indexOf(original);
    const nvl::Result<NVLFeedItem*> copy = m_selectedFeed->addCopyOfItem(original, duplicateInsertionIndex(position));
    if (!copy) {
        QMessageBox::warning(window(), tr("The item couldn't be duplicated."), copy.error().localizedDescription());
        return;
    }
    (*copy)->setDateLastEdited(QDateTime::currentDateTimeUtc());
    (*copy)->generateUniqueID();
    m_selectedFeed->validate();
    reloadItems();
    selectItems({*copy});
}

void NVLItemsController::removeSelection()
{
    const QList<NVLFeedItem*> selected = selectedItems();
    if (selected.isEmpty() || !m_selectedFeed) {
        return;
    }
    const QString message = selected.size() == 1
                                ? tr("Are you sure you want to remove “%1”?").arg(itemTitle(selected.first()))
                                : tr("Are you sure you want to remove %n items?", nullptr, int(selected.size()));
    auto* box =
        new QMessageBox(QMessageBox::Warning, message, tr("You can undo this."), QMessageBox::NoButton, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* removeButton = box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, removeButton, selected] {
        if (box->clickedButton() != removeButton || !m_selectedFeed) {
            return;
        }
        m_selectedFeed->removeAndDeleteItems(selected);
        reloadItems();
    });
    box->open();
}

QWidget* NVLItemsController::firstResponderView() const
{
    return m_listView;
}

void NVLItemsController::updatePreview()
{
    const qsizetype count = m_listView->selectionModel()->selectedRows().size();
    if (count == 0) {
        m_preview->setText(tr("No Selection"));
    } else if (count == 1) {
        m_preview->setText(itemTitle(selectedItems().first()));
    } else {
        m_preview->setText(tr("%n Items Selected", nullptr, int(count)));
    }
}
