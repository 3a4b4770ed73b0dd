#pragma once

#include <QHash>
#include <QString>

namespace nvl {

class EntityDescription;

// What attributes and relationships share. Descriptions belong to their model and never change
// after it is loaded.
class PropertyDescription {
public:
    virtual ~PropertyDescription() = default;

    const QString& name() const { return m_name; }
    // The entity that declares the property; sub-entities inherit the same description.
    const EntityDescription* entity() const { return m_entity; }
    bool isOptional() const { return m_optional; }
    bool isTransient() const { return m_transient; }
    const QHash<QString, QString>& userInfo() const { return m_userInfo; }
    const QString& renamingIdentifier() const { return m_renamingIdentifier; }
    // Position in the value vector of the declaring entity and all its sub-entities.
    int index() const { return m_index; }

    virtual bool isAttribute() const { return false; }
    virtual bool isRelationship() const { return false; }

protected:
    PropertyDescription() = default;

private:
    friend class ManagedObjectModel;
    QString m_name;
    const EntityDescription* m_entity = nullptr;
    bool m_optional = true;
    bool m_transient = false;
    QHash<QString, QString> m_userInfo;
    QString m_renamingIdentifier;
    int m_index = -1;
};

} // namespace nvl
