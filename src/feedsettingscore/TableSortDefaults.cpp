/*
 * Keeps a table's sort order in the user defaults as an archived list holding one sort descriptor.
 * read() and write() both encode through archive(), and decoding uses the same named value
 * transformer, looked up on each call. When that transformer is not found, nothing is stored and
 * read() answers the default order.
 */
#include "feedsettingscore/TableSortDefaults.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/plist/ArchivedObject.h"
#include "text/NVLSecureUnarchiveSortDescriptorsFromDataTransformer.h"
#include "text/NVLValueTransformers.h"

namespace TableSortDefaults {

namespace {

std::shared_ptr<const nvl::ValueTransformer> transformer()
{
    return nvl::ValueTransformer::valueTransformerForName(
        QString::fromUtf16(NVLValueTransformers::SecureUnarchiveSortDescriptorsFromDataName));
}

QByteArray archive(const Order& order)
{
    const auto archiver = transformer();
    if (!archiver) {
        return {};
    }
    // The localized standard comparison: "File 2" before "File 10".
    const nvl::ArchivedObject descriptor = NVLSecureUnarchiveSortDescriptorsFromDataTransformer::sortDescriptor(
        order.key, order.ascending, QStringLiteral("localizedStandardCompare:"));
    // The descriptor is wrapped in a list because read() takes the decoded value as one. An empty
    // result tells both callers to leave the user defaults untouched.
    return archiver->reverseTransformedValue(QVariantList{QVariant::fromValue(descriptor)}).toByteArray();
}

} // namespace

Order read(const QString& defaultsKey, const Order& defaultOrder)
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    const QVariant stored = defaults.value(defaultsKey);
    // A stored value that does not convert to bytes, such as a list, counts as missing too and is
    // overwritten. Once the default is stored, a later call that passes another default still gets
    // the stored order.
    if (!stored.isValid() || stored.toByteArray().isEmpty()) {
        if (const QByteArray data = archive(defaultOrder); !data.isEmpty()) {
            defaults.setValue(defaultsKey, data);
        }
        return defaultOrder;
    }
    const auto unarchiver = transformer();
    if (!unarchiver) {
        return defaultOrder;
    }
    const QVariantList descriptors = unarchiver->transformedValue(stored).toList();
    if (descriptors.isEmpty()) {
        return defaultOrder;
    }
    const nvl::ArchivedObject first = descriptors.constFirst().value<nvl::ArchivedObject>();
    const QString key = first.value(QStringLiteral("NSKey")).toString();
    // An order without a key could not name a column, so it is treated like unreadable data.
    if (key.isEmpty()) {
        return defaultOrder;
    }
    return Order{key, first.value(QStringLiteral("NSAscending")).toBool()};
}

void write(const QString& defaultsKey, const Order& order)
{
    if (const QByteArray data = archive(order); !data.isEmpty()) {
        nvl::UserDefaults::standardUserDefaults().setValue(defaultsKey, data);
    }
}

} // namespace TableSortDefaults
