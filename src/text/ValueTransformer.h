#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace nvl {

// A conversion between what the model stores and what a control shows, looked up by name by the editors
// and settings panes. "Forward" goes from the model to the control, "reverse" from the control to the
// model. Subclasses override what differs from the defaults (identity both ways, reversible). Transformers
// are immutable once registered and may be used from any thread.
class ValueTransformer {
public:
    virtual ~ValueTransformer();

    // The type of the forward value; an invalid QMetaType stands for any type.
    virtual QMetaType transformedValueClass() const;
    virtual bool allowsReverseTransformation() const;
    virtual QVariant transformedValue(const QVariant& value) const;
    virtual QVariant reverseTransformedValue(const QVariant& value) const;

    // Registration replaces an earlier transformer of the same name; a null transformer removes it.
    static void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString& name);
    // Null when nothing is registered under the name.
    static std::shared_ptr<const ValueTransformer> valueTransformerForName(const QString& name);
    static QStringList valueTransformerNames();
};

} // namespace nvl
