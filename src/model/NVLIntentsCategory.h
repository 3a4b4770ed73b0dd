#pragma once

#include <QString>

// The automation interface's object for a category. Its identifier is the category's library
// identifier, so an automation request can find the category again.
class NVLIntentsCategory final {
public:
    NVLIntentsCategory() = default;
    NVLIntentsCategory(QString identifier, QString displayString);

    const QString& identifier() const { return m_identifier; }
    const QString& displayString() const { return m_displayString; }

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& domain() const { return m_domain; }
    void setDomain(const QString& domain) { m_domain = domain; }

    bool operator==(const NVLIntentsCategory&) const = default;

private:
    QString m_identifier;
    QString m_displayString;
    QString m_name;
    QString m_domain;
};
