#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace nvl {

// An object of a keyed archive that is not one of the platform's value classes: its class name, its
// superclass names and its values by key. When archived, numbers and booleans are stored inline in the
// object; every other value (strings, data, dates, collections, nested objects) is stored as a reference.
// A null value stands for nil.
class ArchivedObject final {
public:
    ArchivedObject() = default;
    explicit ArchivedObject(QString className, QVariantMap values = {},
                            QStringList superclassNames = {QStringLiteral("NSObject")});

    const QString& className() const { return m_className; }
    const QStringList& superclassNames() const { return m_superclassNames; }
    // The class name followed by its superclass names, as "$classes" lists them.
    QStringList classNames() const;

    const QVariantMap& values() const { return m_values; }
    QVariant value(const QString& key) const { return m_values.value(key); }
    bool contains(const QString& key) const { return m_values.contains(key); }
    void setValue(const QString& key, const QVariant& value) { m_values.insert(key, value); }

    bool operator==(const ArchivedObject& other) const = default;

private:
    QString m_className;
    QStringList m_superclassNames;
    QVariantMap m_values;
};

} // namespace nvl

Q_DECLARE_METATYPE(nvl::ArchivedObject)
