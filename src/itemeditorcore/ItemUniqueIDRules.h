#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QDateTime>
#include <QVariantList>

// What the unique-ID row decides, without a widget.
namespace ItemUniqueIDRules {

// The defaults key that turns the warning before editing the ID off.
inline constexpr char16_t SuppressEditWarningKey[] = u"NVLSuppressUniqueIDEditWarning";

struct EditFacts {
    bool warningSuppressed = false;
    QDateTime itemDateLastPublished;
    QDateTime feedDateLastReloaded;
    QDateTime itemPubDate;
};
// Whether Make Editable warns first: not when suppressed; when the item was published, or the feed
// was reloaded and the item is dated before that (an item without a date in a reloaded feed too).
bool warnsBeforeEditing(const EditFacts& facts);

// What the warning's answer does: the first button makes the field editable and, with the check
// box ticked, turns the warning off; Cancel changes nothing, ticked or not.
struct WarningOutcome {
    bool makeEditable = false;
    bool suppressFromNowOn = false;
    bool operator==(const WarningOutcome&) const = default;
};
WarningOutcome outcomeOfWarning(int button, bool checkBoxChecked);

// The feed's message for the item's ID among the feed's item errors (its validation's "items"
// list of maps with "objectID"); empty when there is none.
QString feedMessageForItem(const QVariantList& itemErrors, const nvl::ManagedObjectID& itemID);

} // namespace ItemUniqueIDRules
