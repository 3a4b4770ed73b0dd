/*
 * Decides what a change to the item limit should lead to and words the questions asked before
 * items or stored enclosures are deleted. The functions work on plain values and change nothing,
 * so the caller carries out the decision they return. Both ways of changing the limit end in the
 * same comparison with the number of published items.
 */
#include "feedsettingscore/ItemsSettingsRules.h"

#include <QCoreApplication>

namespace nvl::feedsettings {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("NVLFeedItemsSettingsViewController", text);
}

ItemLimitDecision limitTo(qint64 maximum, qint64 publishedCount)
{
    using Action = ItemLimitDecision::Action;
    // With 25 published items a maximum of 10 asks first, while 25 or more applies directly. A
    // maximum of 0 or less never asks.
    return {maximum > 0 && maximum < publishedCount ? Action::AskThenApply : Action::Apply, maximum};
}

} // namespace

ItemLimitDecision limitCheckboxChanged(bool on, qint64 maximum, qint64 publishedCount)
{
    if (!on) {
        return {ItemLimitDecision::Action::ClearLimit, maximum};
    }
    return limitTo(maximum, publishedCount);
}

ItemLimitDecision maximumChanged(bool limitOn, qint64 typed, qint64 currentMaximum, qint64 publishedCount)
{
    if (typed <= 0) {
        return {ItemLimitDecision::Action::Nothing, currentMaximum};
    }
    // With the limit on at 50 and 30 items published, typing 20 asks first, and typing 50 again
    // goes straight to Apply.
    if (limitOn && typed != currentMaximum) {
        return limitTo(typed, publishedCount);
    }
    // Without a limit (or unchanged) the number is only stored: nothing is deleted.
    return {ItemLimitDecision::Action::Apply, typed};
}

QString itemLimitMessage(qint64 maximum)
{
    return tr("Are you sure you want to limit the feed to including the %1 most recent items?").arg(maximum);
}

StoreEnclosuresQuestion storeEnclosuresQuestion(bool currentlyStored)
{
    // The question offers the opposite of the present state, so valueWritten is true only when
    // nothing is stored yet.
    if (!currentlyStored) {
        return {tr("Are you sure you want to store unpublished enclosures in Cloud Sync?"),
                tr("Any unpublished enclosures will be stored in Cloud Sync immediately."), tr("Store"), true};
    }
    return {tr("Are you sure you want to remove unpublished enclosures from Cloud Sync?"),
            tr("Any unpublished enclosures will be removed from Cloud Sync immediately. Make sure you have a copy of "
               "the files."),
            tr("Remove"), false};
}

} // namespace nvl::feedsettings
