/*
 * Works on objects through their entity descriptions, so the same loops serve entities with
 * different attributes. Both filling functions pass over transient attributes and the names in one
 * exclusion list, and write through setValue with its result dropped, so a refused value does not
 * stop the rest. The length check reports its findings in a map and changes nothing.
 */
#include "model/ElementObjectSupport.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/AttributeDescription.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUrl>

namespace {

bool isExcludedForDefaultValues(const QString& name)
{
    static const QStringList excluded{QStringLiteral("identifier"), QStringLiteral("cloudRecord"),
                                      QStringLiteral("cloudRecordData"), QStringLiteral("dateRecordChanged")};
    return excluded.contains(name);
}

// Decides what filling may overwrite. An empty but non-null string counts as a value, as do 0 and
// false, so these survive on the object; an empty URL does not.
bool hasValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return false;
    }
    // A QVariant that holds a null QString is not itself null in Qt 6, so the string has to be
    // asked.
    if (value.typeId() == QMetaType::QString) {
        return !value.toString().isNull();
    }
    if (value.typeId() == QMetaType::QUrl) {
        return !value.toUrl().isEmpty();
    }
    return true;
}

} // namespace

namespace ElementObjectSupport {

void setAllAttributesToInitialDefaultValues(nvl::ManagedObject& object)
{
    for (const nvl::AttributeDescription* attribute : object.entity().attributes()) {
        if (attribute->isTransient() || isExcludedForDefaultValues(attribute->name())) {
            continue;
        }
        (void)object.setValue(attribute->name(), attribute->defaultValue());
    }
}

void populateFromDefaultValuesObject(nvl::ManagedObject& object, const nvl::ManagedObject& defaultValues)
{
    // Walks the attributes of the default-values object, whose entity may differ from the
    // receiver's; names the receiver lacks are skipped before its value is read.
    for (const nvl::AttributeDescription* attribute : defaultValues.entity().attributes()) {
        const QString& name = attribute->name();
        if (attribute->isTransient() || isExcludedForDefaultValues(name) ||
            object.entity().attributeNamed(name) == nullptr) {
            continue;
        }
        const QVariant defaultValue = defaultValues.value(name);
        if (!hasValue(object.value(name)) && hasValue(defaultValue)) {
            (void)object.setValue(name, defaultValue);
        }
    }
}

QVariantMap validatePodcastAttributeLengths(const nvl::ManagedObject& object, const QStringList& keys,
                                            const QStringList& names)
{
    constexpr qsizetype MaximumLength = 255;
    QVariantMap errors;
    if (!nvl::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"))) {
        return errors;
    }
    const QLocale locale;
    // Keys and names pair up by position, and the shorter list ends the check, so a key without a
    // name goes unchecked.
    for (qsizetype index = 0; index < keys.size() && index < names.size(); ++index) {
        const QVariant value = object.value(keys.at(index));
        // A URL is measured in its percent-encoded form, where one "é" counts as six characters
        // (%C3%A9).
        const QString text =
            value.typeId() == QMetaType::QUrl ? value.toUrl().toString(QUrl::FullyEncoded) : value.toString();
        // A text of exactly 255 passes; 256 is the first length reported.
        if (text.size() > MaximumLength) {
            errors.insert(
                keys.at(index),
                QCoreApplication::translate(
                    "Localizable", "%1$@ is too long (%2$ld characters). The maximum length is %3$ld characters.")
                    .replace(QStringLiteral("%1$@"), names.at(index))
                    .replace(QStringLiteral("%2$ld"), locale.toString(text.size()))
                    .replace(QStringLiteral("%3$ld"), locale.toString(MaximumLength)));
        }
    }
    return errors;
}

bool validatesAfterSave(const nvl::ManagedObject& object)
{
    // An object that has left its context answers false.
    const nvl::ManagedObjectContext* context = object.managedObjectContext();
    return context != nullptr && context->concurrencyType() == nvl::ManagedObjectContext::ConcurrencyType::MainQueue;
}

} // namespace ElementObjectSupport
