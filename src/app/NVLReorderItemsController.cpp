/*
 * Asks for a sort key and a direction and stores the feed's items in the resulting order.
 * showSheetOnWindow must come first, as it sets the feed that reorder works on. The order itself
 * is computed by LibraryWindowSheetRules from plain copies of title, date and draft state, and
 * ItemOperations then applies and saves it. The sheet reports its end once through the completion
 * handler.
 */
#include "app/NVLReorderItemsController.h"

#include "appcore/LibraryWindowSheetRules.h"
#include "library/LibraryAccess.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "useroperations/ItemOperations.h"
#include "widgets/Alert.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

NVLReorderItemsController::NVLReorderItemsController(LibraryAccess& libraryManager, QWidget* parent)
    : QDialog(parent), m_libraryManager(libraryManager), m_byTitle(new QRadioButton(tr("Title"), this)),
      m_byDate(new QRadioButton(tr("Publication date"), this)), m_ascending(new QRadioButton(tr("Ascending"), this)),
      m_descending(new QRadioButton(tr("Descending"), this))
{
    setObjectName(QStringLiteral("reorderItemsSheet"));
    setWindowTitle(tr("Reorder Items"));
    setWindowModality(Qt::WindowModal);
    // Radio buttons with the same parent exclude one another by default. The two groups keep the
    // pairs independent; without them, choosing a direction would clear the sort key.
    auto* byGroup = new QButtonGroup(this);
    byGroup->addButton(m_byTitle);
    byGroup->addButton(m_byDate);
    auto* directionGroup = new QButtonGroup(this);
    directionGroup->addButton(m_ascending);
    directionGroup->addButton(m_descending);
    m_byTitle->setChecked(true);
    m_descending->setChecked(true);

    auto* explanation =
        new QLabel(tr("Sorts the feed's items and stores the new order in the feed. Drafts stay at the top."), this);
    explanation->setWordWrap(true);
    auto* by = new QVBoxLayout;
    by->addWidget(m_byTitle);
    by->addWidget(m_byDate);
    auto* direction = new QVBoxLayout;
    direction->addWidget(m_ascending);
    direction->addWidget(m_descending);
    auto* form = new QFormLayout;
    form->addRow(tr("Sort by:"), by);
    form->addRow(tr("Order:"), direction);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->addButton(tr("Reorder"), QDialogButtonBox::AcceptRole)->setDefault(true);
    // Closes only after a successful reorder. After a failure the sheet stays open behind the
    // alert, so the user can try again or cancel.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (reorder()) {
            done(1);
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    // Runs for each way of closing, Escape included. The handler is emptied before it is called,
    // so it runs once per showing and may itself show the sheet again with a new handler.
    connect(this, &QDialog::finished, this, [this](int code) {
        if (m_completionHandler) {
            std::exchange(m_completionHandler, nullptr)(code);
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Returns at once; the result arrives later through the handler.
void NVLReorderItemsController::showSheetOnWindow(NVLFeed* feed, std::function<void(int)> completionHandler)
{
    m_feed = feed;
    m_completionHandler = std::move(completionHandler);
    open();
}

bool NVLReorderItemsController::reorder()
{
    if (!m_feed) {
        return false;
    }
    // The entries are built in the same order as this list, so a position returned by the rules is
    // also an index into it. With items A, B, C and positions 2, 0, 1, the new order is C, A, B.
    const QList<NVLFeedItem*> items = m_feed->items();
    QList<LibraryWindowSheetRules::ReorderEntry> entries;
    for (const NVLFeedItem* item : items) {
        entries.append({item->title(), item->pubDate(), item->isDraft()});
    }
    QList<NVLFeedItem*> reordered;
    // One button of each pair is enough to read: if Title is not checked, the date is the key, and
    // if Ascending is not checked, the order is descending.
    for (qsizetype position :
         LibraryWindowSheetRules::reorderedPositions(entries, m_byTitle->isChecked(), m_ascending->isChecked())) {
        reordered.append(items.at(position));
    }
    if (const nvl::Result<void> saved =
            ItemOperations::reorderItems(m_feed, reordered, ItemOperations::savingLibrary(m_libraryManager));
        !saved) {
        const QString description = saved.error().localizedDescription();
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("reorderItemsAlert");
        alert.message = tr("The items could not be reordered.");
        alert.informativeText = description.isEmpty() ? tr("An unknown error occurred.") : description;
        Alert::show(alert, this, {});
        return false;
    }
    return true;
}
