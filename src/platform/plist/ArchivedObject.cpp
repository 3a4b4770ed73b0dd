/*
 * Constructs archived objects and joins their class name with their superclass names.
 */
#include "platform/plist/ArchivedObject.h"

namespace nvl {

ArchivedObject::ArchivedObject(QString className, QVariantMap values, QStringList superclassNames)
    : m_className(std::move(className)), m_superclassNames(std::move(superclassNames)), m_values(std::move(values))
{
}

QStringList ArchivedObject::classNames() const
{
    // The object's own class comes first: "Foo" with the default superclasses gives "Foo",
    // "NSObject".
    return QStringList{m_className} + m_superclassNames;
}

} // namespace nvl
