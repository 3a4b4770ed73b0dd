#pragma once

#include <QString>

#include <optional>

// The object paths of the library's folders, feeds and items on the bus. Identifiers are arbitrary
// texts (an imported item keeps its file's identifier), so a path element is an injective escape of
// the identifier: ASCII letters and digits are kept, every other byte of the UTF-8 form becomes "_"
// and two lower-case hex digits, and the empty identifier is "_" alone.
namespace ObjectPaths {

inline const QString ServiceName = QStringLiteral("com.corvantine.Nivolo");
inline const QString ApplicationPath = QStringLiteral("/com/corvantine/Nivolo");
// "/" names nothing (no feed, no item).
inline const QString NothingPath = QStringLiteral("/");

enum class Kind { Application, RootFolder, Folder, Feed, Item };

struct Target {
    Kind kind = Kind::Application;
    // The identifier of the folder, feed or item; empty for the application and the root folder.
    QString identifier;
};

QString escape(const QString& identifier);
// Nothing when the element is not one escape() can have made.
std::optional<QString> unescape(const QString& element);

QString folderPath(const QString& identifier);
QString feedPath(const QString& identifier);
QString itemPath(const QString& identifier);
QString rootFolderPath();
// What a path under the application object names; nothing when it is malformed.
std::optional<Target> parse(const QString& path);

} // namespace ObjectPaths
