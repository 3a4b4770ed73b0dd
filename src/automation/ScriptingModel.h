#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class NVLFeed;
class NVLFeedItem;
class NVLFolder;
class NVLLibraryObject;
namespace nvl {
class ManagedObjectContext;
}

// The scripting object model: the properties folders, feeds and items show to scripts, what each
// reads and writes, the refusals, and the name and identifier look-ups of the application. Values
// are in their D-Bus form: texts, 64-bit numbers, flags, object paths and lists of object paths.
namespace ScriptingModel {

inline const QString ScriptExceptionName = QStringLiteral("NVLScriptException");
inline const QString InvalidArgumentsDomain = QStringLiteral("InvalidArgs");

struct Property {
    QString name;
    // "s", "x", "b", "o" or "ao".
    QString signature;
    bool writable = false;
};

enum class Interface { Folder, Feed, FeedItem };

const QList<Property>& properties(Interface interface);
// The interface of a library object: feeds Feed, items FeedItem, folders (the root too) Folder.
std::optional<Interface> interfaceOf(const NVLLibraryObject* object);
// The object's path on the bus; "/" for null.
QString objectPath(const NVLLibraryObject* object);
QStringList objectPaths(const QList<NVLLibraryObject*>& objects);

// An unknown property answers the InvalidArgs domain.
nvl::Result<QVariant> value(NVLLibraryObject* object, const QString& name);
// The value must be of the property's type (InvalidArgs otherwise); a value the property refuses
// answers an error of domain NVLScriptException with the refusal's text, and nothing changes.
nvl::Result<void> setValue(NVLLibraryObject* object, const QString& name, const QVariant& value);

// The look-ups. Names match like the wildcard comparison: "*" any run, "?" one character, case
// and diacritics ignored; items match by title. Folder look-ups leave the root folder out by name
// but find it by the identifier "RootFolder".
QList<NVLLibraryObject*> foldersWithName(const QString& pattern, nvl::ManagedObjectContext* context);
QList<NVLLibraryObject*> feedsWithName(const QString& pattern, nvl::ManagedObjectContext* context);
QList<NVLLibraryObject*> itemsWithName(const QString& pattern, nvl::ManagedObjectContext* context);
NVLLibraryObject* folderWithUniqueIdentifier(const QString& identifier, nvl::ManagedObjectContext* context);
NVLLibraryObject* feedWithUniqueIdentifier(const QString& identifier, nvl::ManagedObjectContext* context);
NVLLibraryObject* itemWithUniqueIdentifier(const QString& identifier, nvl::ManagedObjectContext* context);
// Every folder but the root, every feed, every item; in store order.
QList<NVLLibraryObject*> allFolders(nvl::ManagedObjectContext* context);
QList<NVLLibraryObject*> allFeeds(nvl::ManagedObjectContext* context);
QList<NVLLibraryObject*> allItems(nvl::ManagedObjectContext* context);

// Whether the text matches the wildcard pattern, ignoring case and diacritics.
bool matchesWildcardPattern(const QString& text, const QString& pattern);

} // namespace ScriptingModel
