/*
 * Flattens an intents object into one dictionary; identifier and texts go in last and replace
 * properties under the same keys.
 */
#include "automation/NVLIntentsObjects.h"

QVariantMap NVLIntentsObject::toVariantMap() const
{
    QVariantMap map = m_properties;
    map.insert(QStringLiteral("identifier"), m_identifier);
    map.insert(QStringLiteral("displayString"), m_displayString);
    map.insert(QStringLiteral("subtitleString"), m_subtitleString);
    return map;
}
