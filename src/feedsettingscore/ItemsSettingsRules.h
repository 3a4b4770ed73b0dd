#pragma once

#include <QString>

namespace nvl::feedsettings {

// What a change of the item limit does. Only published items count; drafts are never counted or
// deleted.
struct ItemLimitDecision {
    enum class Action {
        // Nothing changes (a maximum of 0 or less typed into the field).
        Nothing,
        // The checkbox went off: the limit is cleared.
        ClearLimit,
        // Set without asking: nothing beyond the limit would be deleted.
        Apply,
        // Asked first with the item-limit alert for `maximum`; "Continue" applies it and deletes the
        // published items beyond it, "Cancel" puts the controls back.
        AskThenApply
    };
    Action action = Action::Nothing;
    // The maximum written (and named in the alert).
    qint64 maximum = 0;
};

// The limit checkbox changed to on: asks while the stored maximum is above 0 and below the number
// of published items.
ItemLimitDecision limitCheckboxChanged(bool on, qint64 maximum, qint64 publishedCount);
// A maximum typed into the field while the limit is on or off.
ItemLimitDecision maximumChanged(bool limitOn, qint64 typed, qint64 currentMaximum, qint64 publishedCount);

// The item-limit alert's message for a maximum.
QString itemLimitMessage(qint64 maximum);

// The question before unpublished enclosures are stored in the cloud or removed from it, with
// the value written on the first button.
struct StoreEnclosuresQuestion {
    QString message;
    QString informativeText;
    QString button;
    bool valueWritten = false;
};
StoreEnclosuresQuestion storeEnclosuresQuestion(bool currentlyStored);

} // namespace nvl::feedsettings
