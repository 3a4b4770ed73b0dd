/*
 * Turns key presses and mouse releases in an icon grid into selection changes, a signal and calls
 * to the owner's handlers. Keys pass the owner's filter first, then the empty-selection case, then
 * the base class. A click is decided on release, where the click count kept between mouse events
 * and the selection left by the base class go into one outcome.
 */
#include "widgets/NVLCollectionView.h"

#include "appcore/CollectionViewClicks.h"

#include <QKeyEvent>
#include <QMouseEvent>

NVLCollectionView::NVLCollectionView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void NVLCollectionView::keyPressEvent(QKeyEvent* event)
{
    // A refused key is accepted so that it does not travel on to the parent widget.
    if (m_shouldHandleKeyEvent && !m_shouldHandleKeyEvent(this, event)) {
        event->accept();
        return;
    }
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_Left ||
                       event->key() == Qt::Key_Right;
    if (arrow && model() && selectionModel() &&
        CollectionViewClicks::arrowKeySelectsFirstItem(selectionModel()->selectedIndexes().size(),
                                                       model()->rowCount() > 0 ? 1 : 0, model()->rowCount())) {
        const QModelIndex first = model()->index(0, modelColumn());
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
        scrollTo(first, QAbstractItemView::PositionAtTop);
        Q_EMIT didSelectItems();
        event->accept();
        return;
    }
    // Comparing the selection around the base call keeps keys that only move the current item from
    // emitting the signal.
    const QModelIndexList before = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    QListView::keyPressEvent(event);
    if (selectionModel() && selectionModel()->selectedIndexes() != before) {
        Q_EMIT didSelectItems();
    }
}

void NVLCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends press, release, double click, release: the first release counts 1 and resets to 0,
    // then this 2 is what the second release reads.
    m_clickCount = 2;
    QListView::mouseDoubleClickEvent(event);
}

void NVLCollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (m_clickCount == 0) {
        m_clickCount = 1;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    // The last argument is true only when the clicked item is the whole selection: with items 2
    // and 3 selected, a click on 3 gives false.
    const CollectionViewClicks::Outcome outcome =
        CollectionViewClicks::outcome(m_clickCount, event->modifiers() != Qt::NoModifier, selected.size(),
                                      index.isValid(), selected.size() == 1 && selected.first() == index);
    switch (outcome.selection) {
    case CollectionViewClicks::SelectionChange::SelectOnlyClickedItem:
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        Q_EMIT didSelectItems();
        break;
    case CollectionViewClicks::SelectionChange::DeselectAll:
        clearSelection();
        Q_EMIT didSelectItems();
        break;
    case CollectionViewClicks::SelectionChange::None:
        break;
    }
    // Handlers run after the selection change, so they see the final selection.
    if (outcome.report == CollectionViewClicks::Report::Clicked && m_clicked) {
        m_clicked(this, event);
    } else if (outcome.report == CollectionViewClicks::Report::DoubleClicked && m_doubleClicked) {
        m_doubleClicked(this, event);
    }
    m_clickCount = 0;
}
