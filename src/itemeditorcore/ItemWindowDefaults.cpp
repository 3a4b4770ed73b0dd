/*
 * Supplies the starting values of five item-window settings as one map, and derives from an item's
 * identifier the key for its window's frame.
 */
#include "itemeditorcore/ItemWindowDefaults.h"

namespace ItemWindowDefaults {

QVariantMap windowPreferences()
{
    return {{AutocompletesKey, true},
            {MarginsMaxWidthKey, 600.0},
            {ConstrainMarginsInFullScreenKey, true},
            {FormatBarVisibleKey, true},
            {ConfirmBeforeSavingDraftKey, true}};
}

QString frameKey(const QString& itemIdentifier)
{
    return QStringLiteral("NSWindow Frame ") + itemIdentifier;
}

} // namespace ItemWindowDefaults
