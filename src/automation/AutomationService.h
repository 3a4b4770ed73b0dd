#pragma once

#include "automation/AutomationEnvironment.h"

#include "platform/foundation/Error.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>

#include <vector>

#include <memory>

class NVLIntentHandler;
class NVLCreateCommand;
class NVLLibraryObject;

// The automation service on the session bus: the ten intents, the scripting properties and
// look-ups of the application, the script properties of folders, feeds and items, and the
// commands, all under one object registered for the whole subtree (a library of 100,000 items is
// not 100,000 registered objects). Calls run on the GUI thread against the library's main
// context; those that wait for a download or a media probe answer later, and nothing blocks.
//
// Only the user's own processes reach the session bus (it authenticates with EXTERNAL); each
// caller's user is checked once more against this process's before its first call is answered.
class AutomationService final : public QDBusVirtualObject {
    Q_OBJECT

public:
    AutomationService(AutomationEnvironment environment, QDBusConnection connection, QObject* parent = nullptr);
    ~AutomationService() override;

    // Registers the object tree and claims the bus name. Started holding, the service answers
    // introspection only and keeps every call until answerHeldCalls(): launch claims the name
    // first (a start by bus activation must own it soon) and answers once the library has loaded.
    enum class Calls { Answer, Hold };
    nvl::Result<void> start(Calls calls = Calls::Answer);
    void answerHeldCalls();
    // Releases the name and the tree (before the library closes); held calls are refused.
    void stop();
    bool isRunning() const { return m_running; }
    // What the windows show; null answers that the library window is not open. A change of the
    // selected feed, the selected items or the current item is signalled as PropertiesChanged.
    void setWindowState(AutomationWindowState* window);

    // The interface definitions (the resource that stands in for the intents and scripting
    // definitions).
    static QString interfaceDefinitions();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    bool callerIsThisUser(const QDBusMessage& message);
    bool handleApplication(const QDBusMessage& message);
    bool handleObject(const QDBusMessage& message, NVLLibraryObject* object);
    void handleIntent(const QDBusMessage& message);
    void handleResolve(const QDBusMessage& message, bool options);
    void handleMake(const QDBusMessage& message);
    bool handleProperties(const QDBusMessage& message, NVLLibraryObject* object);
    // The application's scripting properties.
    nvl::Result<QVariant> applicationProperty(const QString& name) const;
    nvl::Result<void> setApplicationProperty(const QString& name, const QVariant& value);
    // The library object a path names in the main context; null for a malformed or unknown path.
    NVLLibraryObject* objectAtPath(const QString& path) const;
    void sendError(const QDBusMessage& message, const nvl::Error& error);
    // The window-state properties as Get answers them (those it cannot answer left out).
    QVariantMap windowStateValues() const;
    void observeWindowState();
    void announceWindowStateChanges();
    void send(const QDBusMessage& reply);

    AutomationEnvironment m_environment;
    QDBusConnection m_connection;
    bool m_running = false;
    bool m_registered = false;
    QHash<QString, bool> m_checkedCallers;
    bool m_holding = false;
    QList<QDBusMessage> m_heldCalls;
    // The window-state values last announced, and whether a look is already due.
    QVariantMap m_announcedWindowState;
    bool m_windowStateCheckPending = false;
    // Handlers and commands that answer later, kept until they have.
    std::vector<std::shared_ptr<NVLIntentHandler>> m_pendingHandlers;
    std::vector<std::shared_ptr<NVLCreateCommand>> m_pendingCommands;
};

// The D-Bus error name of an error of the service: the intents' domains as
// "com.corvantine.Nivolo.<domain>.E<code>", script errors, refused values and bad arguments.
QString automationErrorName(const nvl::Error& error);
