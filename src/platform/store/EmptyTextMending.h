#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>

namespace nvl {

class ManagedObjectModel;
class SqliteDatabase;
class StoreSchema;

// Texts that the model keeps as nil when empty (AttributeDescription::isEmptyTextAbsent) but that
// were stored empty before it said so become nil: at the first open with a model that names an
// attribute so, its empty texts (and their folded copies) are cleared in one transaction and the
// store records the model, so that later opens find nothing to do without looking at a row.
class EmptyTextMending final {
public:
    // `storedModelJson` is the model the store recorded before this open.
    [[nodiscard]] static Result<void> mend(SqliteDatabase& database, const ManagedObjectModel& model,
                                           const StoreSchema& schema, const QByteArray& storedModelJson);
};

} // namespace nvl
