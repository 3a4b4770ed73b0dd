#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// A file handed out to a caller: its name, MIME type and contents. A file handed in is an absolute
// path instead.
struct AutomationFile {
    QString name;
    QString mimeType;
    QByteArray data;
    bool operator==(const AutomationFile&) const = default;
};
Q_DECLARE_METATYPE(AutomationFile)

// The objects with which intents and their responses name library objects: the library object's
// identifier, the texts a person sees, and the intents type's properties. A caller hands one back
// by its identifier alone. A feed, item and folder are the same shape with their own properties.
class NVLIntentsObject {
public:
    NVLIntentsObject() = default;
    NVLIntentsObject(QString identifier, QString displayString, QString subtitleString = {})
        : m_identifier(std::move(identifier)), m_displayString(std::move(displayString)),
          m_subtitleString(std::move(subtitleString))
    {
    }

    const QString& identifier() const { return m_identifier; }
    const QString& displayString() const { return m_displayString; }
    const QString& subtitleString() const { return m_subtitleString; }
    QVariant value(const QString& key) const { return m_properties.value(key); }
    void setValue(const QString& key, const QVariant& value) { m_properties.insert(key, value); }
    const QVariantMap& properties() const { return m_properties; }
    // identifier, displayString, subtitleString and the properties, as one dictionary.
    QVariantMap toVariantMap() const;

private:
    QString m_identifier;
    QString m_displayString;
    QString m_subtitleString;
    QVariantMap m_properties;
};

class NVLIntentsFeed final : public NVLIntentsObject {
    using NVLIntentsObject::NVLIntentsObject;
};
class NVLIntentsFeedItem final : public NVLIntentsObject {
    using NVLIntentsObject::NVLIntentsObject;
};
class NVLIntentsFolder final : public NVLIntentsObject {
    using NVLIntentsObject::NVLIntentsObject;
};

// Lists of intents objects travel as lists of dictionaries.
template <class T>
QList<QVariantMap> intentsObjectList(const QList<T>& objects)
{
    QList<QVariantMap> result;
    result.reserve(objects.size());
    for (const T& object : objects) {
        result.append(object.toVariantMap());
    }
    return result;
}
