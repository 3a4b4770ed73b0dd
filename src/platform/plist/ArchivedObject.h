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

    // The object's place in the archive it was decoded from (-1 for an object made in memory): what
    // an ArchivedObjectReference inside its own values names.
    qint64 archiveIndex() const { return m_archiveIndex; }
    void setArchiveIndex(qint64 index) { m_archiveIndex = index; }

    // Equal in class and values; where an object came from is not part of its value.
    bool operator==(const ArchivedObject& other) const
    {
        return m_className == other.m_className && m_superclassNames == other.m_superclassNames &&
               m_values == other.m_values;
    }

private:
    qint64 m_archiveIndex = -1;
    QString m_className;
    QStringList m_superclassNames;
    QVariantMap m_values;
};

// A reference to an object that was still being decoded when the reference was met: the object
// holds, through its own values, a reference back to itself (a child naming its parent). The
// platform unarchiver resolves these because it allocates an object before decoding its values;
// here the reference names the enclosing ArchivedObject by its archiveIndex, and the reader of
// that object resolves it.
struct ArchivedObjectReference {
    qint64 archiveIndex = -1;

    bool operator==(const ArchivedObjectReference& other) const = default;
};

} // namespace nvl

Q_DECLARE_METATYPE(nvl::ArchivedObject)
Q_DECLARE_METATYPE(nvl::ArchivedObjectReference)
