/*
 * Answers D-Bus calls from this user's processes on one tree of objects. handleMessage checks the
 * caller, holds calls while the service was started that way, and passes the rest to the
 * application object or to the library object the path names. Intents, commands and properties
 * have handlers of their own there, and failures leave as D-Bus errors named by
 * automationErrorName. Work that may end later keeps its handler or command in a pending list.
 * start() comes first, answerHeldCalls() releases what was held, and stop() takes the service off
 * the bus. Beside the calls, a window observer announces selection changes.
 */
#include "automation/AutomationService.h"

#include "automation/AutomationWindowState.h"
#include "automation/IntentParameters.h"
#include "automation/NVLIntentHandler.h"
#include "automation/ObjectPaths.h"
#include "automation/ScriptingCommands.h"
#include "automation/ScriptingModel.h"

#include "library/LibraryAccess.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "useroperations/ScriptedChangeScope.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <unistd.h>

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void initAutomationResources()
{
    Q_INIT_RESOURCE(NivoloAutomation);
}

// The order name, mimeType, data is the layout on the bus. The reading operator below takes the
// fields in the same order, so the two must change together.
QDBusArgument& operator<<(QDBusArgument& argument, const AutomationFile& file)
{
    argument.beginStructure();
    argument << file.name << file.mimeType << file.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AutomationFile& file)
{
    argument.beginStructure();
    argument >> file.name >> file.mimeType >> file.data;
    argument.endStructure();
    return argument;
}

namespace {

// interfaceBlock looks these names up as exact text in the interface definitions, and the handlers
// compare incoming calls with them. A name changed here but not in the definitions would vanish
// from introspection.
const QString IntentsInterface = QStringLiteral("com.corvantine.Nivolo.Intents");
const QString ScriptingInterface = QStringLiteral("com.corvantine.Nivolo.Scripting");
const QString LibraryObjectInterface = QStringLiteral("com.corvantine.Nivolo.LibraryObject");
const QString FolderInterface = QStringLiteral("com.corvantine.Nivolo.Folder");
const QString FeedInterface = QStringLiteral("com.corvantine.Nivolo.Feed");
const QString FeedItemInterface = QStringLiteral("com.corvantine.Nivolo.FeedItem");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString IntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

void registerTypes()
{
    // The static initializer runs once per process, however many services are made. QtDBus can
    // marshal these two types only after they are registered.
    static const bool registered = [] {
        qDBusRegisterMetaType<AutomationFile>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return true;
    }();
    (void)registered;
}

// Plain values into what the bus sends: nested dictionaries, lists of dictionaries and files as
// their D-Bus types.
QVariant marshalled(const QVariant& value)
{
    // Works from the inside out: a dictionary's values are converted first, so a URL or a list two
    // levels down is reached too.
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            it.value() = marshalled(it.value());
        }
        return map;
    }
    // D-Bus has no URL type, so a URL travels as its fully encoded text, and an empty one as an
    // empty string.
    if (value.typeId() == QMetaType::QUrl) {
        return value.toUrl().isEmpty() ? QString() : value.toUrl().toString(QUrl::FullyEncoded);
    }
    if (value.userType() == qMetaTypeId<QList<QVariantMap>>()) {
        QList<QVariantMap> list = value.value<QList<QVariantMap>>();
        // Each dictionary goes back through the map branch above. The list keeps its registered
        // type, so it is sent as an array of dictionaries and not as an array of variants.
        for (QVariantMap& map : list) {
            map = marshalled(map).toMap();
        }
        return QVariant::fromValue(list);
    }
    // Whole numbers are widened to 64 bits, so that a caller meets one integer type: an int 3 and
    // an unsigned 3 both arrive as a signed 64-bit 3. The widest unsigned int still fits.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::UInt) {
        return QVariant(value.toLongLong());
    }
    return value;
}

QVariantMap marshalledMap(const QVariantMap& map)
{
    return marshalled(map).toMap();
}

QString interfaceBlock(const QString& name)
{
    const QString all = AutomationService::interfaceDefinitions();
    // The closing quote and bracket belong to the search text: without them, a search for
    // com.corvantine.Nivolo.Feed could stop at com.corvantine.Nivolo.FeedItem. It also means that
    // the definitions must write the tag exactly so, with no further attribute.
    const QString start = QStringLiteral("<interface name=\"%1\">").arg(name);
    const qsizetype from = all.indexOf(start);
    if (from < 0) {
        return {};
    }
    const QString end = QStringLiteral("</interface>");
    const qsizetype to = all.indexOf(end, from);
    // The length runs from the opening tag through the closing one. With from at 100 and to at
    // 400, the 12 characters of the closing tag make it 312.
    return all.mid(from, to + end.size() - from) + QLatin1Char('\n');
}

QVariant pathValue(const QString& path)
{
    return QVariant::fromValue(QDBusObjectPath(path));
}

QVariant pathListValue(const QList<NVLLibraryObject*>& objects)
{
    // The paths are wrapped one by one so that the value has the D-Bus type ao. A list of plain
    // strings would go out as strings, and an empty list would have the wrong type as well.
    QList<QDBusObjectPath> paths;
    for (const QString& path : ScriptingModel::objectPaths(objects)) {
        paths.append(QDBusObjectPath(path));
    }
    return QVariant::fromValue(paths);
}

// A direct call (gdbus, nivoloctl) goes through the resolutions that an intent's own caller runs
// before it: each text given is taken as it resolves (trimmed), and a value its resolution refuses
// is refused here, with the reason.
nvl::Result<IntentParameters> resolvedForCall(NVLIntentHandler& handler, IntentParameters parameters)
{
    // The table gives the declared type of each parameter of this intent; it decides below whether
    // a resolved value may be written back.
    const IntentParameters::Table table = IntentParameters::intentTables().value(parameters.intent());
    for (const QString& key : parameters.keys()) {
        const std::optional<NVLResolutionResult> resolved = handler.resolve(key, parameters);
        // The handler has no resolution for this parameter, so the parsed value stays as it is.
        if (!resolved) {
            continue;
        }
        const auto refused = [&](const QString& reason) {
            return nvl::Unexpected(
                nvl::Error(IntentParameters::InvalidArgumentsDomain, 0, QStringLiteral("%1: %2").arg(key, reason)));
        };
        switch (resolved->kind()) {
        case NVLResolutionResult::Kind::Success:
            // Only text is written back. For other types the resolution serves as a check and the
            // caller's value is kept. Since the same parameters are passed on, later keys are
            // resolved against the trimmed text.
            if (table.value(key) == IntentParameters::Type::Text && resolved->value().typeId() == QMetaType::QString) {
                parameters.setText(key, resolved->value().toString());
            }
            break;
        case NVLResolutionResult::Kind::NeedsValue:
            return refused(AutomationService::tr("a value is needed (not only spaces)."));
        case NVLResolutionResult::Kind::Unsupported:
            return refused(resolved->value().toLongLong() == NVLResolutionResult::EnclosureFileIsFolderOrPackage
                               ? AutomationService::tr("the enclosure file is a folder or package, not a file.")
                               : AutomationService::tr("this value cannot be used here."));
        default:
            // Not required, or a choice the intent's own caller would offer: the handler decides.
            break;
        }
    }
    return parameters;
}

} // namespace

QString automationErrorName(const nvl::Error& error)
{
    const QString domain = error.domain();
    if (domain == IntentParameters::InvalidArgumentsDomain || domain == ScriptingModel::InvalidArgumentsDomain) {
        return QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    }
    if (domain == QStringLiteral("PropertyReadOnly")) {
        return QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
    }
    if (domain == QStringLiteral("UnknownObject")) {
        return QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
    }
    if (domain == QStringLiteral("NotSupported")) {
        return QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
    }
    if (domain == ScriptingModel::ScriptExceptionName) {
        return QStringLiteral("com.corvantine.Nivolo.NVLScriptException");
    }
    if (domain == ScriptingCommands::ScriptErrorDomain) {
        switch (error.code()) {
        case ScriptingCommands::NotAFolder:
            return QStringLiteral("com.corvantine.Nivolo.ScriptError.NotAFolder");
        case ScriptingCommands::NotPermitted:
            return QStringLiteral("com.corvantine.Nivolo.ScriptError.NotPermitted");
        default:
            return QStringLiteral("com.corvantine.Nivolo.ScriptError.Failed");
        }
    }
    // An element of a D-Bus error name may hold only letters, digits and underscores, and may not
    // begin with a digit, hence the E before the code. Domain AutomationServiceErrorDomain with
    // code 2 becomes com.corvantine.Nivolo.AutomationServiceErrorDomain.E2; dots or dashes in a
    // domain turn into underscores.
    QString element = domain;
    element.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return QStringLiteral("com.corvantine.Nivolo.%1.E%2").arg(element).arg(error.code());
}

// Nothing is on the bus after construction: the types are registered and the window is watched,
// but calls and signals wait for start().
AutomationService::AutomationService(AutomationEnvironment environment, QDBusConnection connection, QObject* parent)
    : QDBusVirtualObject(parent), m_environment(std::move(environment)), m_connection(std::move(connection))
{
    registerTypes();
    observeWindowState();
}

AutomationService::~AutomationService()
{
    // Held callers get their answer while the connection and the object are still whole. After
    // that the window drops the callback that refers to this service.
    stop();
    if (m_environment.window) {
        m_environment.window->setObserver({});
    }
}

// The window set before must still be alive here, because its observer is cleared through the old
// pointer. Pass null before a window goes away. Setting the same window again simply installs a
// fresh observer.
void AutomationService::setWindowState(AutomationWindowState* window)
{
    if (m_environment.window && m_environment.window != window) {
        m_environment.window->setObserver({});
    }
    m_environment.window = window;
    observeWindowState();
}

void AutomationService::observeWindowState()
{
    // The present state becomes the baseline for later comparisons, so attaching to a window does
    // not send a signal by itself.
    m_announcedWindowState = windowStateValues();
    if (!m_environment.window) {
        return;
    }
    // A selection often changes in several steps (the feed, then its items): one look once they
    // are done.
    QPointer<AutomationService> self(this);
    // The first notice queues one check and sets the flag; further notices return at once until
    // the check has run. A feed change followed by an item change thus leads to one signal with
    // both. The guarded pointer covers a notice that arrives after the service is gone.
    m_environment.window->setObserver([self] {
        if (!self || self->m_windowStateCheckPending) {
            return;
        }
        self->m_windowStateCheckPending = true;
        QMetaObject::invokeMethod(
            self, [self] { self->announceWindowStateChanges(); }, Qt::QueuedConnection);
    });
}

QVariantMap AutomationService::windowStateValues() const
{
    // A property that answers an error is left out. With a library but no window, all three fail
    // and the map is empty.
    QVariantMap values;
    for (const QString& name :
         {QStringLiteral("selectedFeed"), QStringLiteral("selectedItems"), QStringLiteral("currentItem")}) {
        if (const nvl::Result<QVariant> value = applicationProperty(name)) {
            values.insert(name, *value);
        }
    }
    return values;
}

void AutomationService::announceWindowStateChanges()
{
    // Cleared before the values are read, so a notice that arrives from here on queues a new check
    // and is not lost.
    m_windowStateCheckPending = false;
    const QVariantMap values = windowStateValues();
    QVariantMap changed;
    // Compares the present values with those last recorded. If the feed is the same and only the
    // current item has moved, the signal carries currentItem alone. A key that is missing from the
    // present values is not reported.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (m_announcedWindowState.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    // The baseline moves on even when nothing is sent, so changes made while the service is
    // stopped are not announced later.
    m_announcedWindowState = values;
    if (!m_running || changed.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPaths::ApplicationPath, PropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    // PropertiesChanged carries the interface name, the changed properties with their new values,
    // and the names of properties whose values are not sent. New values are sent here, so the last
    // list is empty.
    signal << ScriptingInterface << changed << QStringList();
    m_connection.send(signal);
}

QString AutomationService::interfaceDefinitions()
{
    // Read once and kept for the life of the process. The resource must be registered before the
    // file is opened, and without the definitions the program ends, because introspection would
    // have nothing to answer.
    static const QString definitions = [] {
        initAutomationResources();
        QFile file(QStringLiteral(":/automation/com.corvantine.Nivolo.xml"));
        if (!file.open(QIODevice::ReadOnly)) {
            qFatal("The automation interface definitions are missing from the resources.");
        }
        return QString::fromUtf8(file.readAll());
    }();
    return definitions;
}

// Calling it again while running does nothing, not even with Calls::Hold. After a failure it may
// be called again: the steps already done are remembered.
nvl::Result<void> AutomationService::start(Calls calls)
{
    // Set before the object goes on the bus, so that even the first call to arrive is held.
    if (calls == Calls::Hold && !m_running) {
        m_holding = true;
    }
    if (m_running) {
        return {};
    }
    if (!m_connection.isConnected()) {
        return nvl::Unexpected(
            nvl::Error(QStringLiteral("AutomationServiceErrorDomain"), 1,
                       QStringLiteral("No session bus: %1").arg(m_connection.lastError().message())));
    }
    // The object is registered before the name is taken: a caller that finds the name then also
    // finds the object behind it. If taking the name fails, the object stays registered, and the
    // flag keeps the next attempt from registering it twice.
    if (!m_registered) {
        if (!m_connection.registerVirtualObject(ObjectPaths::ApplicationPath, this, QDBusConnection::SubPath)) {
            return nvl::Unexpected(
                nvl::Error(QStringLiteral("AutomationServiceErrorDomain"), 2,
                           QStringLiteral("The object path %1 is taken.").arg(ObjectPaths::ApplicationPath)));
        }
        m_registered = true;
    }
    // Taken anew before the name is ours, so that the first signal tells only of what changed
    // after the start.
    m_announcedWindowState = windowStateValues();
    if (!m_connection.registerService(ObjectPaths::ServiceName)) {
        return nvl::Unexpected(nvl::Error(QStringLiteral("AutomationServiceErrorDomain"), 3,
                                          QStringLiteral("The bus name %1 is taken: %2")
                                              .arg(ObjectPaths::ServiceName, m_connection.lastError().message())));
    }
    m_running = true;
    return {};
}

void AutomationService::answerHeldCalls()
{
    // The flag is cleared before the calls are handled; otherwise handleMessage would put each of
    // them back in the queue. A second call finds it false and returns.
    if (!std::exchange(m_holding, false)) {
        return;
    }
    // The list is moved out first, so the loop runs over a copy of its own and the member is
    // already empty. Calls are answered in the order in which they arrived.
    const QList<QDBusMessage> held = std::exchange(m_heldCalls, {});
    for (const QDBusMessage& message : held) {
        // The reply is this service's to send: QtDBus answered "later" for it when it was held.
        if (!handleMessage(message, m_connection)) {
            // handleMessage answers false only for messages it turns away before the point where
            // calls are held, so this reply is a fallback that keeps a held caller from waiting in
            // vain.
            send(message.createErrorReply(QDBusError::UnknownMethod,
                                          QStringLiteral("No method %1 of %2 at %3.")
                                              .arg(message.member(), message.interface(), message.path())));
        }
    }
}

// May be called more than once, and the destructor calls it too: each step tests its own flag or
// works on an emptied list.
void AutomationService::stop()
{
    m_holding = false;
    // Held callers were promised a later reply, so they get an error now and need not wait for
    // their timeout.
    for (const QDBusMessage& message : std::exchange(m_heldCalls, {})) {
        send(message.createErrorReply(QDBusError::ServiceUnknown, tr("Nivolo is quitting.")));
    }
    if (m_running) {
        // The name goes before the object, the reverse of start(), so that no one finds the name
        // with nothing behind it.
        m_connection.unregisterService(ObjectPaths::ServiceName);
        m_running = false;
    }
    if (m_registered) {
        m_connection.unregisterObject(ObjectPaths::ApplicationPath, QDBusConnection::UnregisterTree);
        m_registered = false;
    }
}

// QtDBus asks for this text when a caller introspects a path; it is the inner XML of the node. An
// empty answer means that the path has nothing of its own to describe.
QString AutomationService::introspect(const QString& path) const
{
    nvl::ManagedObjectContext* context = m_environment.library ? m_environment.library->mainContext() : nullptr;
    if (path == ObjectPaths::ApplicationPath) {
        return interfaceBlock(IntentsInterface) + interfaceBlock(ScriptingInterface) +
               QStringLiteral("  <node name=\"rootFolder\"/>\n  <node name=\"folders\"/>\n  <node name=\"feeds\"/>\n"
                              "  <node name=\"items\"/>\n");
    }
    // Feed and folder nodes are listed; the items are too many to list.
    auto children = [&](const QList<NVLLibraryObject*>& objects) {
        QString nodes;
        for (const NVLLibraryObject* object : objects) {
            // Identifiers may hold characters that an object path does not allow, so the node name
            // is the escaped form.
            nodes += QStringLiteral("  <node name=\"%1\"/>\n")
                         .arg(ObjectPaths::escape(object->value(QStringLiteral("identifier")).toString()));
        }
        return nodes;
    };
    if (path == ObjectPaths::ApplicationPath + QStringLiteral("/feeds")) {
        return children(ScriptingModel::allFeeds(context));
    }
    if (path == ObjectPaths::ApplicationPath + QStringLiteral("/folders")) {
        return children(ScriptingModel::allFolders(context));
    }
    NVLLibraryObject* object = objectAtPath(path);
    const std::optional<ScriptingModel::Interface> interface = ScriptingModel::interfaceOf(object);
    if (!interface) {
        return {};
    }
    // The root folder and ordinary folders share the Folder interface. Each kind also carries
    // LibraryObject, which holds what handleObject offers to them all: Move and Delete.
    const QString own = *interface == ScriptingModel::Interface::Feed       ? FeedInterface
                        : *interface == ScriptingModel::Interface::FeedItem ? FeedItemInterface
                                                                            : FolderInterface;
    return interfaceBlock(own) + interfaceBlock(LibraryObjectInterface);
}

// Null covers several cases alike: a path that does not parse, a library that is not loaded, the
// application object itself and an identifier that matches nothing. Callers turn null into the
// error that suits them.
NVLLibraryObject* AutomationService::objectAtPath(const QString& path) const
{
    nvl::ManagedObjectContext* context = m_environment.library ? m_environment.library->mainContext() : nullptr;
    const std::optional<ObjectPaths::Target> target = ObjectPaths::parse(path);
    if (!target || !context || !m_environment.library->library()) {
        return nullptr;
    }
    switch (target->kind) {
    case ObjectPaths::Kind::Application:
        return nullptr;
    case ObjectPaths::Kind::RootFolder:
        return m_environment.library->library()->rootFolder();
    case ObjectPaths::Kind::Folder: {
        // The lookup answers a general library object, so the cast makes sure that it is a folder.
        // The root folder is turned away here to give it one path and not two.
        auto* folder =
            dynamic_cast<NVLFolder*>(ScriptingModel::folderWithUniqueIdentifier(target->identifier, context));
        // The root folder has a path of its own.
        return folder && !folder->isRootFolder() ? folder : nullptr;
    }
    case ObjectPaths::Kind::Feed:
        return ScriptingModel::feedWithUniqueIdentifier(target->identifier, context);
    case ObjectPaths::Kind::Item:
        return ScriptingModel::itemWithUniqueIdentifier(target->identifier, context);
    }
    return nullptr;
}

// Asks the bus which user owns the sender's connection and keeps the answer. The bus does not give
// a unique name to a second connection during its lifetime, so a kept answer stays true. A failed
// lookup counts as another user.
bool AutomationService::callerIsThisUser(const QDBusMessage& message)
{
    const QString sender = message.service();
    if (const auto known = m_checkedCallers.constFind(sender); known != m_checkedCallers.cend()) {
        return *known;
    }
    const QDBusReply<uint> uid = m_connection.interface()->serviceUid(sender);
    const bool same = uid.isValid() && uid.value() == ::getuid();
    m_checkedCallers.insert(sender, same);
    return same;
}

void AutomationService::send(const QDBusMessage& reply)
{
    m_connection.send(reply);
}

void AutomationService::sendError(const QDBusMessage& message, const nvl::Error& error)
{
    send(message.createErrorReply(automationErrorName(error), error.localizedDescription()));
}

// True means that the call has been answered or will be; false leaves the message to QtDBus. Every
// branch that returns true must therefore see to one reply.
bool AutomationService::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    // Introspection is answered by QtDBus from introspect().
    if (message.interface() == IntrospectableInterface) {
        return false;
    }
    // Comes before the holding below, so that calls of other users are refused at once and never
    // fill the queue.
    if (!callerIsThisUser(message)) {
        send(
            message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Only this user's processes may call.")));
        return true;
    }
    if (m_holding) {
        // Tells QtDBus that the reply comes later. From here either answerHeldCalls() or stop()
        // owes the caller an answer.
        message.setDelayedReply(true);
        m_heldCalls.append(message);
        return true;
    }
    // What the call changes is a script's change for the windows it reaches.
    const ScriptedChangeScope scripted;
    if (message.path() == ObjectPaths::ApplicationPath) {
        return handleApplication(message);
    }
    // Looked up afresh for each call and not kept between calls, since objects may be deleted in
    // the meantime.
    NVLLibraryObject* object = objectAtPath(message.path());
    if (!object) {
        send(message.createErrorReply(QDBusError::UnknownObject,
                                      QStringLiteral("No object at %1.").arg(message.path())));
        return true;
    }
    return handleObject(message, object);
}

bool AutomationService::handleApplication(const QDBusMessage& message)
{
    const QString member = message.member();
    const QString signature = message.signature();
    if (message.interface() == PropertiesInterface) {
        return handleProperties(message, nullptr);
    }
    // D-Bus lets a caller leave the interface out. The member and signature then decide, with
    // intents tried before scripting. The signature is part of each test, so a known member with
    // other arguments falls through to the unknown-method reply at the end.
    if (message.interface() == IntentsInterface || message.interface().isEmpty()) {
        if (IntentParameters::intentTables().contains(member) && signature == QStringLiteral("a{sv}")) {
            handleIntent(message);
            return true;
        }
        if ((member == QStringLiteral("Resolve") || member == QStringLiteral("ProvideOptions")) &&
            signature == QStringLiteral("ssa{sv}")) {
            handleResolve(message, member == QStringLiteral("ProvideOptions"));
            return true;
        }
    }
    if (message.interface() == ScriptingInterface || message.interface().isEmpty()) {
        // Null until the library is loaded. The name lookups then answer an empty list and the
        // identifier lookups the path for no object, while Publish reports an error.
        nvl::ManagedObjectContext* context =
            m_environment.library && m_environment.library->library() ? m_environment.library->mainContext() : nullptr;
        const QString argument = message.arguments().value(0).toString();
        using Lookup = QList<NVLLibraryObject*> (*)(const QString&, nvl::ManagedObjectContext*);
        using Single = NVLLibraryObject* (*)(const QString&, nvl::ManagedObjectContext*);
        // The tables map a method name to the model function with the same signature, so a new
        // lookup of this kind needs an entry here and in the interface definitions.
        static const QHash<QString, Lookup> byName = {
            {QStringLiteral("FoldersWithName"), ScriptingModel::foldersWithName},
            {QStringLiteral("FeedsWithName"), ScriptingModel::feedsWithName},
            {QStringLiteral("ItemsWithName"), ScriptingModel::itemsWithName}};
        static const QHash<QString, Single> byIdentifier = {
            {QStringLiteral("FolderWithUniqueIdentifier"), ScriptingModel::folderWithUniqueIdentifier},
            {QStringLiteral("FeedWithUniqueIdentifier"), ScriptingModel::feedWithUniqueIdentifier},
            {QStringLiteral("ItemWithUniqueIdentifier"), ScriptingModel::itemWithUniqueIdentifier}};
        if (byName.contains(member) && signature == QStringLiteral("s")) {
            send(message.createReply(
                pathListValue(context ? byName.value(member)(argument, context) : QList<NVLLibraryObject*>())));
            return true;
        }
        if (byIdentifier.contains(member) && signature == QStringLiteral("s")) {
            NVLLibraryObject* found = context ? byIdentifier.value(member)(argument, context) : nullptr;
            // No match is not an error: the reply is the path that objectPath gives for null.
            send(message.createReply(pathValue(ScriptingModel::objectPath(found))));
            return true;
        }
        if (member == QStringLiteral("Make") && signature == QStringLiteral("soa{sv}")) {
            handleMake(message);
            return true;
        }
        if (member == QStringLiteral("Publish") && signature == QStringLiteral("o")) {
            auto* feed =
                dynamic_cast<NVLFeed*>(objectAtPath(message.arguments().value(0).value<QDBusObjectPath>().path()));
            // The cast fails for a folder, an item or a path with no object. The context tells
            // whether the cause is the argument or a library that is not loaded.
            if (!feed) {
                sendError(message, ScriptingCommands::scriptError(ScriptingCommands::Failed,
                                                                  context ? tr("No feed specified.")
                                                                          : tr("Library not loaded.")));
                return true;
            }
            if (const nvl::Result<void> published = ScriptingCommands::publish(m_environment, feed); !published) {
                sendError(message, published.error());
                return true;
            }
            send(message.createReply());
            return true;
        }
    }
    // A reply is sent here and true returned, so that QtDBus does not add an error of its own.
    send(message.createErrorReply(
        QDBusError::UnknownMethod,
        QStringLiteral("No method %1.%2(%3) on the application object.").arg(message.interface(), member, signature)));
    return true;
}

void AutomationService::handleIntent(const QDBusMessage& message)
{
    // The values pass through three stages before the handler sees them: out of their D-Bus
    // wrapping, parsed against the intent's parameters, then resolved. A failure at any stage
    // answers the error at once, and the intent is not carried out.
    const QString intent = message.member();
    const QVariantMap values = IntentParameters::demarshal(message.arguments().value(0)).toMap();
    const nvl::Result<IntentParameters> parameters = IntentParameters::parse(intent, values);
    if (!parameters) {
        sendError(message, parameters.error());
        return;
    }
    std::shared_ptr<NVLIntentHandler> handler = NVLIntentHandler::handlerForIntent(intent, m_environment);
    const nvl::Result<IntentParameters> resolved = resolvedForCall(*handler, *parameters);
    if (!resolved) {
        sendError(message, resolved.error());
        return;
    }
    // Must be set before the handler runs, because the response may come during handle() or long
    // after this method has returned.
    message.setDelayedReply(true);
    bool answered = false;
    QPointer<AutomationService> self(this);
    // The callback holds a plain pointer to tell the handlers apart. A shared one would let a
    // handler that stores its callback keep itself alive.
    NVLIntentHandler* raw = handler.get();
    // Keeps the handler alive after this method returns. It must be in the list before handle() is
    // called, since the response queues its removal.
    m_pendingHandlers.push_back(handler);
    handler->handle(*resolved, [self, message, raw, &answered](const NVLIntentResponse& response) {
        answered = true;
        if (!self) {
            return;
        }
        // The reply has two values: the response code and the dictionary of properties.
        self->send(message.createReply({QVariant(response.code()), marshalledMap(response.properties())}));
        // Not from within the handler's own call: it is dropped once the event loop has it back.
        QMetaObject::invokeMethod(
            self,
            [self, raw] {
                // The queued call is tied to the service, so Qt drops it if the service is
                // destroyed first, and self is valid here.
                auto& pending = self->m_pendingHandlers;
                pending.erase(std::remove_if(pending.begin(), pending.end(),
                                             [raw](const auto& kept) { return kept.get() == raw; }),
                              pending.end());
            },
            Qt::QueuedConnection);
    });
    (void)answered;
}

// Answers what a parameter would resolve to, or which choices it has, without carrying out the
// intent.
void AutomationService::handleResolve(const QDBusMessage& message, bool options)
{
    const QList<QVariant> arguments = message.arguments();
    const QString intent = arguments.value(0).toString();
    const QString parameter = arguments.value(1).toString();
    const nvl::Result<IntentParameters> parameters =
        IntentParameters::parse(intent, IntentParameters::demarshal(arguments.value(2)).toMap());
    if (!parameters) {
        sendError(message, parameters.error());
        return;
    }
    // The handler lives just for this call, as both questions are answered directly and need no
    // place in the pending list.
    const std::unique_ptr<NVLIntentHandler> handler = NVLIntentHandler::handlerForIntent(intent, m_environment);
    const QString refusal =
        QStringLiteral("%1 has no %2 for %3.").arg(intent, options ? tr("options") : tr("resolution"), parameter);
    if (options) {
        // Three outcomes: no value when the parameter has no options, an error when finding them
        // failed, or the options themselves. Hence the two tests and the double dereference.
        const std::optional<NVLIntentHandler::Options> offered = handler->provideOptions(parameter, *parameters);
        if (!offered) {
            send(message.createErrorReply(QDBusError::NotSupported, refusal));
            return;
        }
        if (!*offered) {
            sendError(message, offered->error());
            return;
        }
        send(message.createReply(marshalled(QVariant::fromValue(**offered))));
        return;
    }
    const std::optional<NVLResolutionResult> result = handler->resolve(parameter, *parameters);
    if (!result) {
        send(message.createErrorReply(QDBusError::NotSupported, refusal));
        return;
    }
    // A D-Bus variant must hold something, so a result without a value sends an empty string
    // beside its kind.
    const QVariant value = result->value().isValid() ? marshalled(result->value()) : QVariant(QString());
    // The kind comes first and tells the caller how to read the variant that follows.
    send(message.createReply({result->kindName(), QVariant::fromValue(QDBusVariant(value))}));
}

// Makes an object of the named class at a location, with initial properties. The reply is the path
// of the new item and is sent when the command is done, which may be after this method has
// returned.
void AutomationService::handleMake(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    const QString className = arguments.value(0).toString();
    const QString locationPath = arguments.value(1).value<QDBusObjectPath>().path();
    // The nothing path is how a caller says that it gives no location; the command then receives
    // null.
    NVLLibraryObject* location = locationPath == ObjectPaths::NothingPath ? nullptr : objectAtPath(locationPath);
    const QVariantMap properties = IntentParameters::demarshal(arguments.value(2)).toMap();
    auto command = std::make_shared<NVLCreateCommand>(m_environment);
    NVLCreateCommand* raw = command.get();
    // As with intents, the command must outlive this method, so it is listed before perform() is
    // called.
    m_pendingCommands.push_back(command);
    message.setDelayedReply(true);
    QPointer<AutomationService> self(this);
    command->perform(className, location, properties, [self, message, raw](const nvl::Result<NVLFeedItem*>& item) {
        if (!self) {
            return;
        }
        if (item) {
            self->send(message.createReply(pathValue(ScriptingModel::objectPath(*item))));
        } else {
            self->sendError(message, item.error());
        }
        QMetaObject::invokeMethod(
            self,
            [self, raw] {
                // Removed from the event loop and not from the callback itself, because there the
                // command would be destroyed while its own code is still running.
                auto& pending = self->m_pendingCommands;
                pending.erase(std::remove_if(pending.begin(), pending.end(),
                                             [raw](const auto& kept) { return kept.get() == raw; }),
                              pending.end());
            },
            Qt::QueuedConnection);
    });
}

bool AutomationService::handleObject(const QDBusMessage& message, NVLLibraryObject* object)
{
    const QString member = message.member();
    const QString signature = message.signature();
    const QString interface = message.interface();
    if (interface == PropertiesInterface) {
        return handleProperties(message, object);
    }
    // Move and Delete are tested before the feed methods because they apply to library objects of
    // each kind.
    if ((interface == LibraryObjectInterface || interface.isEmpty()) && member == QStringLiteral("Move") &&
        signature == QStringLiteral("o")) {
        NVLLibraryObject* destination = objectAtPath(message.arguments().value(0).value<QDBusObjectPath>().path());
        const nvl::Result<NVLLibraryObject*> moved = ScriptingCommands::move(m_environment, object, destination);
        if (moved) {
            // The path is taken from the object the move returned, not from the one in the call.
            send(message.createReply(pathValue(ScriptingModel::objectPath(*moved))));
        } else {
            sendError(message, moved.error());
        }
        return true;
    }
    if ((interface == LibraryObjectInterface || interface.isEmpty()) && member == QStringLiteral("Delete") &&
        signature.isEmpty()) {
        // The reply is built from the path the command returns; the object itself is not used
        // after this line.
        const nvl::Result<QString> deleted = ScriptingCommands::deleteObject(m_environment, object);
        if (deleted) {
            send(message.createReply(pathValue(*deleted)));
        } else {
            sendError(message, deleted.error());
        }
        return true;
    }
    // Null for folders and items, so Publish, Save and Reload on them end in the unknown-method
    // reply.
    auto* feed = dynamic_cast<NVLFeed*>(object);
    if (feed && (interface == FeedInterface || interface.isEmpty())) {
        if (member == QStringLiteral("Publish") && signature.isEmpty()) {
            if (const nvl::Result<void> published = ScriptingCommands::publish(m_environment, feed); !published) {
                sendError(message, published.error());
            } else {
                // Answers true, unlike Publish on the application object, whose reply is empty.
                send(message.createReply(QVariant(true)));
            }
            return true;
        }
        if (member == QStringLiteral("Save") && signature == QStringLiteral("s")) {
            const nvl::Result<QString> saved = ScriptingCommands::save(feed, message.arguments().value(0).toString());
            if (saved) {
                send(message.createReply(*saved));
            } else {
                sendError(message, saved.error());
            }
            return true;
        }
        if (member == QStringLiteral("Reload") && signature == QStringLiteral("s")) {
            // A failed reload answers the error: the bus cannot answer false and an error at once.
            const nvl::Result<void> reloaded =
                ScriptingCommands::reload(m_environment, feed, message.arguments().value(0).toString());
            if (reloaded) {
                send(message.createReply(QVariant(true)));
            } else {
                sendError(message, reloaded.error());
            }
            return true;
        }
    }
    send(message.createErrorReply(
        QDBusError::UnknownMethod,
        QStringLiteral("No method %1.%2(%3) on %4.").arg(interface, member, signature, message.path())));
    return true;
}

// Serves the standard Properties interface for the application, when the object is null, and for
// library objects. The first argument names the interface that the caller asks about.
bool AutomationService::handleProperties(const QDBusMessage& message, NVLLibraryObject* object)
{
    const QList<QVariant> arguments = message.arguments();
    const QString member = message.member();
    const QString interface = arguments.value(0).toString();
    QString ownInterface = ScriptingInterface;
    if (object) {
        // The object must be of a kind that has a scripting interface, because the result is
        // dereferenced directly.
        switch (*ScriptingModel::interfaceOf(object)) {
        case ScriptingModel::Interface::Folder:
            ownInterface = FolderInterface;
            break;
        case ScriptingModel::Interface::Feed:
            ownInterface = FeedInterface;
            break;
        case ScriptingModel::Interface::FeedItem:
            ownInterface = FeedItemInterface;
            break;
        }
    }
    auto get = [&](const QString& name) {
        return object ? ScriptingModel::value(object, name) : applicationProperty(name);
    };
    if (member == QStringLiteral("GetAll") && message.signature() == QStringLiteral("s")) {
        QVariantMap all;
        // GetAll for an interface other than the object's own answers an empty dictionary, while
        // Get and Set refuse it with an error. An empty name stands for the own interface.
        if (interface == ownInterface || interface.isEmpty()) {
            // A library object's names come from the model. The application's are listed by hand,
            // so a new property in applicationProperty must be added here too.
            const QStringList names =
                object ? [&] {
                    QStringList list;
                    for (const ScriptingModel::Property& property :
                         ScriptingModel::properties(*ScriptingModel::interfaceOf(object))) {
                        list.append(property.name);
                    }
                    return list;
                }()
                       : QStringList{QStringLiteral("selectedFeed"),   QStringLiteral("selectedItems"),
                                     QStringLiteral("currentItem"),    QStringLiteral("rootFolder"),
                                     QStringLiteral("allFoldersArray"), QStringLiteral("allFeedsArray"),
                                     QStringLiteral("allItemsArray")};
            for (const QString& name : names) {
                // A window key without a window is left out of GetAll rather than failing it.
                if (const nvl::Result<QVariant> value = get(name)) {
                    all.insert(name, *value);
                }
            }
        }
        send(message.createReply(QVariant(all)));
        return true;
    }
    const QString name = arguments.value(1).toString();
    if (member == QStringLiteral("Get") && message.signature() == QStringLiteral("ss")) {
        if (!interface.isEmpty() && interface != ownInterface) {
            send(message.createErrorReply(QDBusError::UnknownInterface,
                                          QStringLiteral("No interface %1 here.").arg(interface)));
            return true;
        }
        // Unlike GetAll, asking for one property passes its error on: selectedFeed without a
        // window answers that the window is not open.
        const nvl::Result<QVariant> value = get(name);
        if (!value) {
            sendError(message, value.error());
            return true;
        }
        // The Properties interface defines the reply of Get as a variant, so the value is wrapped
        // once more.
        send(message.createReply(QVariant::fromValue(QDBusVariant(*value))));
        return true;
    }
    if (member == QStringLiteral("Set") && message.signature() == QStringLiteral("ssv")) {
        if (!interface.isEmpty() && interface != ownInterface) {
            send(message.createErrorReply(QDBusError::UnknownInterface,
                                          QStringLiteral("No interface %1 here.").arg(interface)));
            return true;
        }
        // QtDBus hands over nested values still packed; they are unpacked before the setters test
        // their types.
        const QVariant value = IntentParameters::demarshal(arguments.value(2));
        const nvl::Result<void> set =
            object ? ScriptingModel::setValue(object, name, value) : setApplicationProperty(name, value);
        if (!set) {
            sendError(message, set.error());
            return true;
        }
        send(message.createReply());
        return true;
    }
    send(message.createErrorReply(QDBusError::UnknownMethod,
                                  QStringLiteral("No method %1 of %2.").arg(member, PropertiesInterface)));
    return true;
}

nvl::Result<QVariant> AutomationService::applicationProperty(const QString& name) const
{
    // The owner may exist before its library is loaded, so both are tested, and the context is
    // taken only with a loaded library.
    NVLLibrary* library = m_environment.library ? m_environment.library->library() : nullptr;
    nvl::ManagedObjectContext* context = library ? m_environment.library->mainContext() : nullptr;
    const nvl::Error noWindow(QStringLiteral("NotSupported"), 0, tr("The library window is not open."));
    if (name == QStringLiteral("rootFolder")) {
        return pathValue(ScriptingModel::objectPath(library ? library->rootFolder() : nullptr));
    }
    if (name == QStringLiteral("allFoldersArray")) {
        return pathListValue(ScriptingModel::allFolders(context));
    }
    if (name == QStringLiteral("allFeedsArray")) {
        return pathListValue(ScriptingModel::allFeeds(context));
    }
    if (name == QStringLiteral("allItemsArray")) {
        return pathListValue(ScriptingModel::allItems(context));
    }
    if (name == QStringLiteral("selectedFeed") || name == QStringLiteral("selectedItems") ||
        name == QStringLiteral("currentItem")) {
        AutomationWindowState* window = m_environment.window;
        // Tested before the window: without a library nothing can be selected, so the answer is an
        // empty selection and not an error. The missing window counts only once there is a
        // library.
        if (!library) {
            return name == QStringLiteral("selectedItems") ? pathListValue({}) : pathValue(ObjectPaths::NothingPath);
        }
        if (!window) {
            return nvl::Unexpected(noWindow);
        }
        if (name == QStringLiteral("selectedFeed")) {
            return pathValue(ScriptingModel::objectPath(window->selectedFeed()));
        }
        if (name == QStringLiteral("currentItem")) {
            return pathValue(ScriptingModel::objectPath(window->currentItem()));
        }
        // A list of item pointers does not convert to a list of base pointers, so the items are
        // copied over one by one.
        QList<NVLLibraryObject*> items;
        for (NVLFeedItem* item : window->selectedItems()) {
            items.append(item);
        }
        return pathListValue(items);
    }
    return nvl::Unexpected(nvl::Error(IntentParameters::InvalidArgumentsDomain, 0,
                                      QStringLiteral("No property %1 of %2.").arg(name, ScriptingInterface)));
}

nvl::Result<void> AutomationService::setApplicationProperty(const QString& name, const QVariant& value)
{
    static const QStringList readOnly = {QStringLiteral("currentItem"), QStringLiteral("rootFolder"),
                                         QStringLiteral("allFoldersArray"), QStringLiteral("allFeedsArray"),
                                         QStringLiteral("allItemsArray")};
    // Read-only names are tested first, so writing one gives the same error whether or not a
    // library or window is there.
    if (readOnly.contains(name)) {
        return nvl::Unexpected(
            nvl::Error(QStringLiteral("PropertyReadOnly"), 0, QStringLiteral("%1 cannot be written.").arg(name)));
    }
    if (name != QStringLiteral("selectedFeed") && name != QStringLiteral("selectedItems")) {
        return nvl::Unexpected(nvl::Error(IntentParameters::InvalidArgumentsDomain, 0,
                                          QStringLiteral("No property %1 of %2.").arg(name, ScriptingInterface)));
    }
    AutomationWindowState* window = m_environment.window;
    if (!m_environment.library || !m_environment.library->library()) {
        return nvl::Unexpected(ScriptingCommands::scriptError(ScriptingCommands::Failed, tr("Library not loaded.")));
    }
    if (!window) {
        return nvl::Unexpected(nvl::Error(QStringLiteral("NotSupported"), 0, tr("The library window is not open.")));
    }
    // Gives an empty string for a value that is not an object path. selectedFeed tests the type
    // itself beforehand; list elements rely on the lookup below.
    auto pathOf = [](const QVariant& v) {
        return v.userType() == qMetaTypeId<QDBusObjectPath>() ? v.value<QDBusObjectPath>().path() : QString();
    };
    if (name == QStringLiteral("selectedFeed")) {
        if (value.userType() != qMetaTypeId<QDBusObjectPath>()) {
            return nvl::Unexpected(nvl::Error(IntentParameters::InvalidArgumentsDomain, 0,
                                              QStringLiteral("selectedFeed: expected an object path (o)")));
        }
        const QString path = pathOf(value);
        auto* feed = dynamic_cast<NVLFeed*>(objectAtPath(path));
        // The nothing path clears the selection by passing null on. Any other path must lead to a
        // feed: one that names a folder or an item is refused like an unknown one.
        if (!feed && path != ObjectPaths::NothingPath) {
            return nvl::Unexpected(
                nvl::Error(QStringLiteral("UnknownObject"), 0, QStringLiteral("No feed at %1.").arg(path)));
        }
        return window->selectFeed(feed);
    }
    if (value.typeId() != QMetaType::QVariantList) {
        return nvl::Unexpected(nvl::Error(IntentParameters::InvalidArgumentsDomain, 0,
                                          QStringLiteral("selectedItems: expected object paths (ao)")));
    }
    // All paths are looked up before the window is touched, so one bad path in the list leaves the
    // selection as it was.
    QList<NVLFeedItem*> items;
    for (const QVariant& element : value.toList()) {
        auto* item = dynamic_cast<NVLFeedItem*>(objectAtPath(pathOf(element)));
        if (!item) {
            return nvl::Unexpected(
                nvl::Error(QStringLiteral("UnknownObject"), 0, QStringLiteral("No item at %1.").arg(pathOf(element))));
        }
        items.append(item);
    }
    if (const nvl::Result<void> selected = window->selectItems(items); !selected) {
        return selected;
    }
    // The list selects only what it shows (the selected feed's items, as far as a search lets
    // them through): an item it does not show is said so, not passed over.
    const QList<NVLFeedItem*> now = window->selectedItems();
    // By now the window has changed its selection, and the error does not undo that. If A and B
    // are asked for and the list shows A alone, A stays selected and the error names B. An empty
    // list has nothing to test and succeeds.
    for (NVLFeedItem* item : std::as_const(items)) {
        if (!now.contains(item)) {
            return nvl::Unexpected(
                nvl::Error(QStringLiteral("NotSupported"), 0,
                           tr("The item %1 is not shown in the list of the selected feed.").arg(item->identifier())));
        }
    }
    return {};
}
