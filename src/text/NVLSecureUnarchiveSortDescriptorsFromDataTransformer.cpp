/*
 * Decodes archived sort orders and lets through only descriptors whose fields pass a check.
 * transformedValue() screens the input and passes the bytes to unarchivedSortDescriptors(), which
 * decodes them against the allowed classes and runs each descriptor it finds, alone or in a list,
 * through checkedSortDescriptor(). Failures travel up as Result errors and become a logged warning
 * and an invalid QVariant at the outermost call. The known keys are set in the constructor and
 * only read afterwards.
 */
#include "text/NVLSecureUnarchiveSortDescriptorsFromDataTransformer.h"

#include "platform/plist/KeyedUnarchiver.h"
#include "text/TextLogging.h"

namespace {

// sortDescriptor() writes these names and checkedSortDescriptor() reads them, so changing one
// makes archives stored earlier fail the check or lose a field to its default.
const QString SortDescriptorClass = QStringLiteral("NSSortDescriptor");
const QString KeyKey = QStringLiteral("NSKey");
const QString AscendingKey = QStringLiteral("NSAscending");
const QString SelectorKey = QStringLiteral("NSSelector");

// The reason goes under NSDebugDescription because transformedValue() reads it back from there for
// its warning.
nvl::Error sortDescriptorError(const QString& reason)
{
    nvl::Error error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Coder,
                     QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    error.setUserInfoValue(QStringLiteral("NSDebugDescription"), reason);
    return error;
}

// The exact metatype is tested first, so className() is asked only of a value that really holds an
// ArchivedObject.
bool isSortDescriptor(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<nvl::ArchivedObject>() &&
           value.value<nvl::ArchivedObject>().className() == SortDescriptorClass;
}

} // namespace

NVLSecureUnarchiveSortDescriptorsFromDataTransformer::NVLSecureUnarchiveSortDescriptorsFromDataTransformer(
    QSet<QString> knownKeys)
    : m_knownKeys(std::move(knownKeys))
{
}

QSet<QString> NVLSecureUnarchiveSortDescriptorsFromDataTransformer::allowedTopLevelClasses() const
{
    // Adds to the base set instead of replacing it, so what the base class admits still decodes.
    return SecureUnarchiveFromDataTransformer::allowedTopLevelClasses() + QSet<QString>{SortDescriptorClass};
}

nvl::ArchivedObject NVLSecureUnarchiveSortDescriptorsFromDataTransformer::sortDescriptor(const QString& key,
                                                                                         bool ascending,
                                                                                         const QString& selector)
{
    return nvl::ArchivedObject(SortDescriptorClass,
                               {{KeyKey, key}, {AscendingKey, ascending}, {SelectorKey, selector}});
}

nvl::Result<nvl::ArchivedObject>
NVLSecureUnarchiveSortDescriptorsFromDataTransformer::checkedSortDescriptor(const nvl::ArchivedObject& object) const
{
    // A missing key and a key of another type both fail here, since an invalid QVariant does not
    // have the QString type either.
    const QVariant key = object.value(KeyKey);
    if (key.metaType().id() != QMetaType::QString) {
        return nvl::Unexpected(sortDescriptorError(QStringLiteral("sort descriptor without key")));
    }
    if (!m_knownKeys.contains(key.toString())) {
        return nvl::Unexpected(sortDescriptorError(QStringLiteral("unknown sort key %1").arg(key.toString())));
    }
    // Works on a copy because the object is const; the copy differs from it only where a default
    // is filled in.
    nvl::ArchivedObject checked = object;
    const QVariant ascending = object.value(AscendingKey);
    // An absent order means ascending, but one that is present with a type other than bool is an
    // error, not a reason to use the default.
    if (!ascending.isValid()) {
        checked.setValue(AscendingKey, true);
    } else if (ascending.metaType().id() != QMetaType::Bool) {
        return nvl::Unexpected(sortDescriptorError(QStringLiteral("sort order is not a boolean")));
    }
    const QVariant selector = object.value(SelectorKey);
    if (!selector.isValid()) {
        checked.setValue(SelectorKey, QStringLiteral("compare:"));
    } else if (selector.metaType().id() != QMetaType::QString) {
        return nvl::Unexpected(sortDescriptorError(QStringLiteral("sort selector is not a string")));
    }
    return checked;
}

nvl::Result<QVariant>
NVLSecureUnarchiveSortDescriptorsFromDataTransformer::unarchivedSortDescriptors(const QByteArray& data) const
{
    nvl::Result<QVariant> decoded = nvl::KeyedUnarchiver::unarchivedObjectOfClasses(allowedTopLevelClasses(), data);
    if (!decoded) {
        return decoded;
    }
    if (isSortDescriptor(*decoded)) {
        nvl::Result<nvl::ArchivedObject> checked = checkedSortDescriptor(decoded->value<nvl::ArchivedObject>());
        if (!checked) {
            return nvl::Unexpected(checked.error());
        }
        return QVariant::fromValue(*checked);
    }
    // A result that is neither a descriptor nor a list is handed back unchanged.
    if (decoded->metaType().id() != QMetaType::QVariantList) {
        return decoded;
    }
    QVariantList list = decoded->toList();
    // Iterates by reference so that a checked descriptor, with its defaults filled in, replaces
    // the decoded one at the same position.
    for (QVariant& element : list) {
        if (!isSortDescriptor(element)) {
            continue;
        }
        nvl::Result<nvl::ArchivedObject> checked = checkedSortDescriptor(element.value<nvl::ArchivedObject>());
        // One rejected descriptor fails the whole list; a shortened list would silently be a
        // different sort order.
        if (!checked) {
            return nvl::Unexpected(checked.error());
        }
        element = QVariant::fromValue(*checked);
    }
    return QVariant(list);
}

QVariant NVLSecureUnarchiveSortDescriptorsFromDataTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    if (value.metaType().id() != QMetaType::QByteArray) {
        qCWarning(nvl::textLog) << "Sort descriptors to unarchive are not data";
        return {};
    }
    nvl::Result<QVariant> result = unarchivedSortDescriptors(value.toByteArray());
    if (!result) {
        qCWarning(nvl::textLog) << "Could not unarchive sort descriptors:"
                                << result.error().userInfo().value(QStringLiteral("NSDebugDescription")).toString();
        return {};
    }
    return *result;
}
