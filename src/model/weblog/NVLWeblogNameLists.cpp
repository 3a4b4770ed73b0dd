/*
 * Converts name lists to compact JSON text and back; the empty list and the null string stand for
 * each other, so "[]" is not written.
 */
#include "model/weblog/NVLWeblogNameLists.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace NVLWeblogNameLists {

QString namesStringFromList(const QStringList& names)
{
    if (names.isEmpty()) {
        return {};
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

QVariant listFromNamesString(const QString& namesString)
{
    if (namesString.isEmpty()) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(namesString.toUtf8(), &error);
    // Text that parses as a JSON object is refused like broken text.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QStringList names;
    for (const QJsonValue& value : document.array()) {
        names.append(value.toString());
    }
    return names;
}

} // namespace NVLWeblogNameLists
