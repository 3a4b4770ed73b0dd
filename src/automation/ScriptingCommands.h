#pragma once

#include "automation/AutomationEnvironment.h"

#include "platform/foundation/Error.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class NVLFeed;
class NVLFeedItem;
class NVLFolder;
class NVLLibraryObject;
namespace nvl {
class OperationQueue;
}

// The commands scripts send to the library: make a feed item, move feeds and folders, delete feeds
// and items, and publish, save and reload a feed. A refused command answers an error of domain
// ScriptError with the command's error number (-1, -2 or -100) and text; a value a property
// refuses answers one of domain NVLScriptException.
namespace ScriptingCommands {

inline const QString ScriptErrorDomain = QStringLiteral("ScriptError");
constexpr int Failed = -1;
constexpr int NotAFolder = -2;
constexpr int NotPermitted = -100;

nvl::Error scriptError(int number, const QString& text);

// The object itself once moved (or already there).
nvl::Result<NVLLibraryObject*> move(const AutomationEnvironment& environment, NVLLibraryObject* object,
                                    NVLLibraryObject* destination);
// The object path the deleted object had.
nvl::Result<QString> deleteObject(const AutomationEnvironment& environment, NVLLibraryObject* object);
nvl::Result<void> publish(const AutomationEnvironment& environment, NVLFeed* feed);
// Writes the feed's RSS document to the path (replaced atomically); answers the path.
nvl::Result<QString> save(NVLFeed* feed, const QString& path);
nvl::Result<void> reload(const AutomationEnvironment& environment, NVLFeed* feed, const QString& path);

} // namespace ScriptingCommands

// make: a new feed item. Its properties are checked against the item's script properties before
// the item is made; with an enclosure file in a podcast feed the file's duration and chapters are
// read on the command's queue and set on the GUI thread before the command answers (nothing
// waits). Lives until it has answered.
class NVLCreateCommand final {
public:
    using Completion = std::function<void(const nvl::Result<NVLFeedItem*>& item)>;

    explicit NVLCreateCommand(AutomationEnvironment environment);
    ~NVLCreateCommand();

    // className: "feed item" only. location: the feed (or null); properties: "feed" (an object
    // path, taken before the location), "title", "scriptEnclosureUploadFile" and the item's
    // writable script properties.
    void perform(const QString& className, NVLLibraryObject* location, const QVariantMap& properties,
                 const Completion& completion);

    nvl::OperationQueue& attributesQueue();

private:
    AutomationEnvironment m_environment;
    std::unique_ptr<nvl::OperationQueue> m_attributesQueue;
};
