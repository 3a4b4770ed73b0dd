/*
 * Supplies the pass-through defaults of the base class and a process-wide table of transformers by
 * name. Storing, finding and listing all go through the one registry and hold its mutex while they
 * use the hash.
 */
#include "text/ValueTransformer.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace nvl {

namespace {

struct Registry {
    QMutex mutex;
    QHash<QString, std::shared_ptr<const ValueTransformer>> transformers;
};

Registry& registry()
{
    // Built on first use, so a registration made during static initialisation elsewhere still
    // finds a constructed table.
    static Registry instance;
    return instance;
}

} // namespace

ValueTransformer::~ValueTransformer() = default;

QMetaType ValueTransformer::transformedValueClass() const
{
    return QMetaType();
}

bool ValueTransformer::allowsReverseTransformation() const
{
    return true;
}

QVariant ValueTransformer::transformedValue(const QVariant& value) const
{
    return value;
}

QVariant ValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    return value;
}

void ValueTransformer::setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString& name)
{
    Registry& shared = registry();
    QMutexLocker locker(&shared.mutex);
    if (transformer) {
        shared.transformers.insert(name, std::move(transformer));
    } else {
        shared.transformers.remove(name);
    }
}

std::shared_ptr<const ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name)
{
    Registry& shared = registry();
    QMutexLocker locker(&shared.mutex);
    // The shared pointer is copied while the lock is held, so the caller's transformer stays alive
    // even if another thread then replaces or removes the entry.
    return shared.transformers.value(name);
}

QStringList ValueTransformer::valueTransformerNames()
{
    Registry& shared = registry();
    QMutexLocker locker(&shared.mutex);
    QStringList names = shared.transformers.keys();
    // A hash has no stable key order; sorting gives callers the same list each time.
    names.sort();
    return names;
}

} // namespace nvl
