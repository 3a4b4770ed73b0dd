#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Lists of names kept as one string holding a compact JSON array of strings.
namespace NVLWeblogNameLists {

// The JSON text of the list; a null string for an empty list.
QString namesStringFromList(const QStringList& names);
// The list in the string; an invalid variant for an empty string or text that is no JSON array.
QVariant listFromNamesString(const QString& namesString);

} // namespace NVLWeblogNameLists
