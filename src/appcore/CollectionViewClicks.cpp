/*
 * Decides from plain numbers and flags what a click or arrow key should do, leaving the caller to
 * apply it.
 */
#include "appcore/CollectionViewClicks.h"

namespace CollectionViewClicks {

Outcome outcome(int clickCount, bool hasModifiers, qsizetype selectedCount, bool clickedOnItem,
                bool clickedItemIsTheSelection)
{
    if (clickCount == 2) {
        return {SelectionChange::None, Report::DoubleClicked};
    }
    // A count of 0, or 3 and more, changes and reports nothing.
    if (clickCount != 1) {
        return {};
    }
    Outcome result{SelectionChange::None, Report::Clicked};
    if (!hasModifiers && selectedCount > 1) {
        if (!clickedOnItem) {
            result.selection = SelectionChange::DeselectAll;
        } else if (!clickedItemIsTheSelection) {
            result.selection = SelectionChange::SelectOnlyClickedItem;
        }
    }
    return result;
}

bool arrowKeySelectsFirstItem(qsizetype selectedCount, qsizetype sectionCount, qsizetype itemsInFirstSection)
{
    // Only the first section counts: if it is empty, items in later sections do not help.
    return selectedCount == 0 && sectionCount > 0 && itemsInFirstSection > 0;
}

} // namespace CollectionViewClicks
