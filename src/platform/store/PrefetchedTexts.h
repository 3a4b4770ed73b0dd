#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QVariant>

#include <optional>

namespace nvl {

class AttributeDescription;

// Texts loaded on access that were read together with another object's text and not asked for
// yet: reading the texts of many objects one by one then costs a query per batch, not one each.
// One batch per attribute is held, and only for the store state it was read at (the store's change
// count), so that each text answers what reading it on its own would have answered. Texts are kept
// by object ID: an object let go of meanwhile must not hand its text to one made at its address.
class PrefetchedTexts final {
public:
    // The text held for the object's attribute, handed over; nullopt when none is held or the
    // store has changed since the batch was read.
    std::optional<QVariant> take(const ManagedObjectID& objectID, const AttributeDescription* attribute,
                                 quint64 changeCount);
    // Replaces the attribute's batch.
    void hold(const AttributeDescription* attribute, quint64 changeCount, QHash<ManagedObjectID, QVariant> texts);
    void clear() { m_batches.clear(); }
    bool isEmpty() const { return m_batches.isEmpty(); }

private:
    struct Batch {
        quint64 changeCount = 0;
        QHash<ManagedObjectID, QVariant> texts;
    };
    QHash<const AttributeDescription*, Batch> m_batches;
};

} // namespace nvl
