#pragma once

#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The parameters of one intent as a caller sent them (a dictionary of D-Bus values), checked
// against the intent's table before anything changes: an unknown key, a value of the wrong type,
// an address that does not parse or a file that is not an absolute path is refused with the key
// named. A key that is present is a given parameter (an empty text counts); an enumeration is
// given when it is not 0.
class IntentParameters final {
public:
    enum class Type { Text, URL, Number, Flag, Enumeration, DateComponents, Object, ObjectList, File, TextList };
    using Table = QHash<QString, Type>;

    // The intents this service handles, by name, and the table of each.
    static const QHash<QString, Table>& intentTables();
    // Checks and normalises values (D-Bus arguments become plain values). An error names the key
    // (domain "InvalidArgs").
    static nvl::Result<IntentParameters> parse(const QString& intent, const QVariantMap& values);

    static inline const QString InvalidArgumentsDomain = QStringLiteral("InvalidArgs");

    const QString& intent() const { return m_intent; }
    bool has(const QString& key) const { return m_values.contains(key); }
    QString text(const QString& key) const { return m_values.value(key).toString(); }
    QUrl url(const QString& key) const { return m_values.value(key).toUrl(); }
    qint64 number(const QString& key) const { return m_values.value(key).toLongLong(); }
    bool flag(const QString& key) const { return m_values.value(key).toBool(); }
    // 0 when absent.
    qint64 enumeration(const QString& key) const { return m_values.value(key).toLongLong(); }
    QStringList texts(const QString& key) const { return m_values.value(key).toStringList(); }
    // The identifier of the object the parameter names (empty when absent).
    QString identifier(const QString& key) const { return m_values.value(key).toString(); }
    // The identifiers of an object list.
    QStringList identifiers(const QString& key) const { return m_values.value(key).toStringList(); }
    // An absolute path.
    QString path(const QString& key) const { return m_values.value(key).toString(); }
    std::optional<QDateTime> date(const QString& key) const;
    QVariantMap dateComponents(const QString& key) const { return m_values.value(key).toMap(); }
    // The keys the caller gave.
    QStringList keys() const { return m_values.keys(); }
    // A text as its resolution answers it (trimmed, say).
    void setText(const QString& key, const QString& text) { m_values.insert(key, text); }

    // A value of the table's type from a D-Bus value, or what is wrong with it.
    static nvl::Result<QVariant> normalise(Type type, const QVariant& value, const QString& key);
    // D-Bus arguments (nested dictionaries and lists) as plain values.
    static QVariant demarshal(const QVariant& value);

private:
    QString m_intent;
    QVariantMap m_values;
};
