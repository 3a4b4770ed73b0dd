#pragma once

#include "platform/store/PropertyDescription.h"
#include "platform/store/StoreTypes.h"

#include <QVariant>

namespace nvl {

class AttributeDescription final : public PropertyDescription {
public:
    AttributeDescription() = default;

    AttributeType attributeType() const { return m_type; }
    // The model's default as a value of the attribute's type; invalid for none.
    const QVariant& defaultValue() const { return m_defaultValue; }
    // For transient attributes decoded from a stored one: that attribute's name.
    const QString& decodedFrom() const { return m_decodedFrom; }
    bool isComputed() const { return m_computed; }
    const QString& valueClass() const { return m_valueClass; }
    // Written to the store (not transient).
    bool isStored() const { return !isTransient(); }
    // Stored in its table's narrow side table with the row version: for values that are rewritten
    // in bulk (such as a position mirrored from an ordered list), where updating the wide row costs.
    bool isStoredApart() const { return m_storedApart && isStored(); }
    // A long text that most reads only measure: a row gives its length, the text loads on first
    // access.
    bool isLoadedOnAccess() const { return m_loadedOnAccess && isStored(); }
    // A text for which the empty text means what nil means (its users tell the two apart, its
    // editors write nothing for an empty field): an empty text is kept as nil.
    bool isEmptyTextAbsent() const { return m_emptyTextAbsent; }

    bool isAttribute() const override { return true; }

    // Converts a value to this attribute's type (e.g. text to URL); invalid input gives an error.
    Result<QVariant> coerce(const QVariant& value) const;

private:
    friend class ManagedObjectModel;
    AttributeType m_type = AttributeType::String;
    QVariant m_defaultValue;
    QString m_decodedFrom;
    bool m_computed = false;
    bool m_storedApart = false;
    bool m_loadedOnAccess = false;
    bool m_emptyTextAbsent = false;
    QString m_valueClass;
};

} // namespace nvl
