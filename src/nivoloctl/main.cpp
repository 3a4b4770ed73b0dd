// nivoloctl: drives a running Nivolo from shell scripts through its automation service on the
// session bus. Only Qt Core and Qt DBus: it knows the service by its interface definitions alone.

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdio>
#include <optional>
#include <utility>

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void initResources()
{
    // definitions() calls this before it opens the embedded XML.
    Q_INIT_RESOURCE(nivoloctl);
}

namespace {

// The bus name that Client::call() addresses for every request.
const QString Service = QStringLiteral("com.corvantine.Nivolo");
// The application object, and the prefix under which objectPath() builds the paths of feeds, items
// and folders. objectName() cuts the same prefix off again.
const QString ApplicationPath = QStringLiteral("/com/corvantine/Nivolo");
const QString IntentsInterface = QStringLiteral("com.corvantine.Nivolo.Intents");
const QString ScriptingInterface = QStringLiteral("com.corvantine.Nivolo.Scripting");

// Exit statuses.
constexpr int ExitSuccess = 0;
// Also the status for an intent code that has no exit status of its own.
constexpr int ExitFailure = 1;
// Given by reportError() for the service's NotAFolder error.
constexpr int ExitNotAFolder = 2;
// Shares its value with the first of the intent codes 100 to 103 that runIntent() passes through.
constexpr int ExitNotPermitted = 100;
// This and the next value follow the sysexits convention, EX_USAGE and EX_UNAVAILABLE.
constexpr int ExitUsage = 64;
constexpr int ExitUnavailable = 69;

// Thrown for wrong input by the functions that read the command line and caught in main(), which
// prints the message with the usage text and exits with 64. Each command reads all its arguments
// before its one D-Bus call, so nothing has been sent when this is thrown.
struct UsageError {
    QString message;
};

// One buffered stream for the whole run. As a function's static object it is flushed when the
// process exits, which covers the early returns of main() and the std::exit() in Client::call().
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Kept apart from out() so that a script can read the answers on standard output without the
// messages.
QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// What the options before and between the arguments say; main() fills it and Client keeps a copy
// for the run.
struct Options {
    bool json = false;
    // -1 asks Qt for its default D-Bus timeout.
    int timeoutMilliseconds = -1;
    // Absolute once set; empty sends an exported file to standard output.
    QString outputPath;
};

// The interface definitions: property types and each intent's parameter kinds.
struct Definitions {
    QHash<QString, QHash<QString, QString>> intentParameters; // intent -> key -> kind
    QHash<QString, QHash<QString, QString>> propertyTypes;    // interface -> property -> signature
};

// Reads the embedded interface XML once, on first use, and keeps it for the run. intentName(),
// intentArguments() and propertyValue() all work from it, so the commands' parameters and property
// types come from the XML and not from tables in this code.
const Definitions& definitions()
{
    static const Definitions loaded = [] {
        initResources();
        Definitions d;
        QFile file(QStringLiteral(":/nivoloctl/com.corvantine.Nivolo.xml"));
        if (!file.open(QIODevice::ReadOnly)) {
            // Ends the process: without the definitions no argument could be given its type.
            qFatal("nivoloctl: the interface definitions are missing");
        }
        QXmlStreamReader xml(&file);
        // The names of the interface and method last opened. Elements are read in document order,
        // so a property or annotation belongs to the names held at that moment.
        QString interface;
        QString method;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) {
                continue;
            }
            const auto attributes = xml.attributes();
            if (xml.name() == QLatin1String("interface")) {
                interface = attributes.value(QLatin1String("name")).toString();
            } else if (xml.name() == QLatin1String("method")) {
                method = attributes.value(QLatin1String("name")).toString();
            } else if (xml.name() == QLatin1String("property")) {
                d.propertyTypes[interface].insert(attributes.value(QLatin1String("name")).toString(),
                                                  attributes.value(QLatin1String("type")).toString());
            } else if (xml.name() == QLatin1String("annotation") &&
                       attributes.value(QLatin1String("name")) == QLatin1String("com.corvantine.Nivolo.Parameters")) {
                // The annotation lists key:kind pairs parted by single spaces: "item:object
                // title:s" gives item the kind "object" and title the kind "s".
                for (const QString& entry :
                     attributes.value(QLatin1String("value")).toString().split(QLatin1Char(' '))) {
                    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
                    d.intentParameters[method].insert(entry.left(colon), entry.mid(colon + 1));
                }
            }
        }
        return d;
    }();
    return loaded;
}

// Object names on the command line: feed:ID, item:ID, folder:ID, root, app.
QString escape(const QString& identifier)
{
    // A path element may not be empty in D-Bus, so a lone "_" stands for the empty identifier. It
    // cannot be mistaken for an escaped underscore, which is "_5f".
    if (identifier.isEmpty()) {
        return QStringLiteral("_");
    }
    QString result;
    // Works on UTF-8 bytes, since a path element may hold only ASCII letters, digits and
    // underscores: "abc-1" becomes "abc_2d1" and "é" becomes "_c3_a9".
    for (const char c : identifier.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            result.append(QLatin1Char(c));
        } else {
            // The cast keeps bytes above 127 from being formatted as negative numbers.
            result.append(QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')));
        }
    }
    return result;
}

// The reverse of escape(): for "a_2db" it takes "a", then the byte 2d, which is "-", then "b", and
// gives "a-b".
QString unescape(const QString& element)
{
    if (element == QStringLiteral("_")) {
        return {};
    }
    // Bytes are gathered first and decoded together at the end, because one character may be
    // spread over several escapes, as in "_c3_a9".
    QByteArray bytes;
    for (qsizetype i = 0; i < element.size(); ++i) {
        if (element.at(i) == QLatin1Char('_') && i + 2 < element.size()) {
            bytes.append(static_cast<char>(element.mid(i + 1, 2).toInt(nullptr, 16)));
            // Skips the two hex digits; the loop's own step passes the underscore.
            i += 2;
        } else {
            bytes.append(element.at(i).toLatin1());
        }
    }
    return QString::fromUtf8(bytes);
}

// Turns a command-line name into the object path the service knows. "feed:abc-1" becomes the
// application path followed by "/feeds/abc_2d1"; a name without a colon or with another kind is a
// usage error.
QString objectPath(const QString& name)
{
    if (name == QStringLiteral("app")) {
        return ApplicationPath;
    }
    if (name == QStringLiteral("root")) {
        return ApplicationPath + QStringLiteral("/rootFolder");
    }
    // "/" serves as the null object, and objectName() turns it back into "none".
    if (name == QStringLiteral("none")) {
        return QStringLiteral("/");
    }
    static const QHash<QString, QString> kinds = {{QStringLiteral("feed"), QStringLiteral("feeds")},
                                                  {QStringLiteral("item"), QStringLiteral("items")},
                                                  {QStringLiteral("folder"), QStringLiteral("folders")}};
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon < 0 || !kinds.contains(name.left(colon))) {
        throw UsageError{QStringLiteral("not an object name (feed:ID, item:ID, folder:ID, root, app): %1").arg(name)};
    }
    // Only the first colon separates, so an identifier may contain colons; escape() turns them
    // into "_3a".
    return ApplicationPath + QLatin1Char('/') + kinds.value(name.left(colon)) + QLatin1Char('/') +
           escape(name.mid(colon + 1));
}

// An object path as a command-line name.
QString objectName(const QString& path)
{
    if (path == QStringLiteral("/")) {
        return QStringLiteral("none");
    }
    if (path == ApplicationPath + QStringLiteral("/rootFolder")) {
        return QStringLiteral("root");
    }
    static const QHash<QString, QString> kinds = {{QStringLiteral("feeds"), QStringLiteral("feed")},
                                                  {QStringLiteral("items"), QStringLiteral("item")},
                                                  {QStringLiteral("folders"), QStringLiteral("folder")}};
    // Drops the application path and its slash: "items/abc_2d1" has two parts and becomes
    // "item:abc-1".
    const QStringList parts = path.mid(ApplicationPath.size() + 1).split(QLatin1Char('/'));
    if (parts.size() == 2 && kinds.contains(parts.at(0))) {
        return kinds.value(parts.at(0)) + QLatin1Char(':') + unescape(parts.at(1));
    }
    // A path of another shape is shown as it is.
    return path;
}

// D-Bus answers as plain values (dictionaries, lists, texts, numbers, object names).
QVariant plain(const QVariant& value);

// Reads a container that Qt has left undecoded, since it demarshals only types it knows by itself.
// Reading moves a cursor through the argument, so each begin call needs its end call and each
// element is taken once. plain() and this function call each other until no D-Bus type is left.
QVariant plainArgument(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // The key comes before its value in the stream, so these two reads cannot change
            // places.
            const QVariant key = argument.asVariant();
            const QVariant entry = argument.asVariant();
            argument.endMapEntry();
            map.insert(key.toString(), plain(entry));
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
        // A byte array is read in one go and stays a QByteArray, which json() encodes and
        // runIntent() writes to a file; as a list it would be an array of numbers.
        if (argument.currentSignature() == QStringLiteral("ay")) {
            QByteArray bytes;
            argument >> bytes;
            return bytes;
        }
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd()) {
            list.append(plain(argument.asVariant()));
        }
        argument.endArray();
        return list;
    }
    case QDBusArgument::StructureType: {
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd()) {
            fields.append(plain(argument.asVariant()));
        }
        argument.endStructure();
        // The only structure is a file: (name, MIME type, data).
        if (fields.size() == 3) {
            return QVariantMap{{QStringLiteral("name"), fields.at(0)},
                               {QStringLiteral("mimeType"), fields.at(1)},
                               {QStringLiteral("data"), fields.at(2)}};
        }
        return fields;
    }
    default:
        // Single values and variants; plain() unwraps a variant once more.
        return plain(argument.asVariant());
    }
}

// Removes the D-Bus wrappers from a value, however deeply they are nested. A variant holding the
// object path "/" is unwrapped first and then named "none". The printing functions expect values
// that have passed through here.
QVariant plain(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        return plainArgument(value.value<QDBusArgument>());
    }
    if (value.userType() == qMetaTypeId<QDBusVariant>()) {
        return plain(value.value<QDBusVariant>().variant());
    }
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return objectName(value.value<QDBusObjectPath>().path());
    }
    if (value.userType() == qMetaTypeId<QList<QDBusObjectPath>>()) {
        QStringList names;
        for (const QDBusObjectPath& path : value.value<QList<QDBusObjectPath>>()) {
            names.append(objectName(path.path()));
        }
        return names;
    }
    // Ordinary Qt values need no change.
    return value;
}

// Converts recursively, so that byte arrays inside maps and lists are encoded too.
QJsonValue json(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            object.insert(it.key(), json(it.value()));
        }
        return object;
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            array.append(json(element));
        }
        return array;
    }
    if (value.typeId() == QMetaType::QByteArray) {
        // JSON has no binary type, so bytes go out as Base64 text: the bytes "abc" become "YWJj".
        return QString::fromLatin1(value.toByteArray().toBase64());
    }
    return QJsonValue::fromVariant(value);
}

void printJson(const QVariant& value)
{
    const QJsonValue converted = json(value);
    // A document holds an object or an array; a single value goes into an array of one.
    const QJsonDocument document = converted.isObject()  ? QJsonDocument(converted.toObject())
                                   : converted.isArray() ? QJsonDocument(converted.toArray())
                                                         : QJsonDocument(QJsonArray{converted});
    out() << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

// Renders a value for the tab-separated output. Lists are joined with commas, nested ones
// included, so ["a", ["b", "c"]] becomes "a,b,c".
QString text(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        QStringList parts;
        for (const QVariant& element : value.toList()) {
            parts.append(text(element));
        }
        return parts.join(QLatin1Char(','));
    }
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    QString result = value.toString();
    // One value, one line: tabs and line breaks would split it.
    result.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

// An object of an answer as one line: identifier first.
void printObjectLine(const QVariantMap& object)
{
    // Missing keys give empty columns, so a line has three columns whatever the answer holds.
    out() << text(object.value(QStringLiteral("identifier"))) << '\t'
          << text(object.value(QStringLiteral("displayString"))) << '\t'
          << text(object.value(QStringLiteral("subtitleString"))) << '\n';
}

// Holds the options and the session bus connection for the run. Commands send their requests
// through call() and read the output options from here.
class Client {
public:
    // Connecting can fail without notice at this point; call() looks at the connection before it
    // sends.
    explicit Client(Options options) : m_options(std::move(options)), m_bus(QDBusConnection::sessionBus()) {}

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments) const
    {
        if (!m_bus.isConnected()) {
            err() << "nivoloctl: no session bus: " << m_bus.lastError().message() << '\n';
            // Leaves at once, so callers need not handle a missing bus; they see only replies and
            // error messages.
            std::exit(ExitUnavailable);
        }
        QDBusMessage message = QDBusMessage::createMethodCall(Service, path, interface, method);
        message.setArguments(arguments);
        // Waits for the answer or the timeout. A timeout comes back as an error message, which the
        // callers hand to reportError().
        return m_bus.call(message, QDBus::Block, m_options.timeoutMilliseconds);
    }

    const Options& options() const { return m_options; }

private:
    Options m_options;
    QDBusConnection m_bus;
};

// The exit status of a D-Bus error, after printing it.
int reportError(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    err() << "nivoloctl: " << reply.errorMessage() << " (" << name << ")\n";
    // These mean that no service answered. NoReply is among them, so a call that outlasts
    // --timeout also ends with status 69.
    static const QStringList unavailable = {QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                            QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
                                            QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                            QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                            QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"),
                                            QStringLiteral("org.freedesktop.DBus.Error.NoServer")};
    // The prefix takes in the other errors of starting a service, whatever their last part.
    if (unavailable.contains(name) || name.startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn"))) {
        return ExitUnavailable;
    }
    if (name == QStringLiteral("com.corvantine.Nivolo.ScriptError.NotAFolder")) {
        return ExitNotAFolder;
    }
    if (name == QStringLiteral("com.corvantine.Nivolo.ScriptError.NotPermitted")) {
        return ExitNotPermitted;
    }
    // The name printed above still tells other errors apart.
    return ExitFailure;
}

// The service has a working directory of its own, so a relative path has to be resolved here:
// "../feed.xml" typed in "/srv/work" becomes "/srv/feed.xml". The file need not exist.
QString absolutePath(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Splits an ISO 8601 date into the components an intent takes, in local time.
// "2024-05-01T12:30:00Z" gives hour 14 and minute 30 where the clock is two hours ahead of UTC.
QVariantMap dateComponents(const QString& value)
{
    QDateTime date = QDateTime::fromString(value, Qt::ISODate);
    if (!date.isValid()) {
        const QDate day = QDate::fromString(value, Qt::ISODate);
        if (!day.isValid()) {
            throw UsageError{QStringLiteral("not an ISO 8601 date: %1").arg(value)};
        }
        // A bare day counts from its first moment in local time.
        date = day.startOfDay();
    }
    // Needed before the parts are read, because a text with an offset or "Z" keeps its own time
    // zone.
    date = date.toLocalTime();
    // The casts to qint64 make the parts D-Bus type "x"; a plain int would go out as "i".
    return {{QStringLiteral("year"), qint64(date.date().year())},
            {QStringLiteral("month"), qint64(date.date().month())},
            {QStringLiteral("day"), qint64(date.date().day())},
            {QStringLiteral("hour"), qint64(date.time().hour())},
            {QStringLiteral("minute"), qint64(date.time().minute())},
            {QStringLiteral("second"), qint64(date.time().second())}};
}

// An identifier given as "ID" or as "feed:ID" (and the like).
QString identifierArgument(const QString& value)
{
    static const QRegularExpression prefix(QStringLiteral("^(feed|item|folder|category):"));
    const QRegularExpressionMatch match = prefix.match(value);
    // One known prefix is cut and the rest kept: "feed:abc" gives "abc", while "x:abc" stays
    // whole.
    return match.hasMatch() ? value.mid(match.capturedLength()) : value;
}

// An object parameter is a dictionary that names the object by identifier alone.
QVariantMap identified(const QString& value)
{
    return {{QStringLiteral("identifier"), identifierArgument(value)}};
}

// Reads a whole decimal number; "12x" and empty text are usage errors. The key serves only the
// message.
qint64 number(const QString& key, const QString& value)
{
    bool ok = false;
    const qint64 result = value.toLongLong(&ok);
    if (!ok) {
        throw UsageError{QStringLiteral("%1: not a number: %2").arg(key, value)};
    }
    return result;
}

// key=value arguments of an intent as its dictionary; repeated keys of lists add to them.
QVariantMap intentArguments(const QString& intent, const QStringList& arguments)
{
    const QHash<QString, QString> kinds = definitions().intentParameters.value(intent);
    QVariantMap values;
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // Needs at least one character before the first "=". "title=a=b" gives the key "title" and
        // the value "a=b"; "=x" is refused.
        if (equals <= 0) {
            throw UsageError{QStringLiteral("expected key=value: %1").arg(argument)};
        }
        const QString key = argument.left(equals);
        const QString value = argument.mid(equals + 1);
        // Checked here against the definitions, so a misspelt key is answered with the list of
        // valid ones and no call is made.
        if (!kinds.contains(key)) {
            throw UsageError{QStringLiteral("%1 has no parameter %2 (it has: %3)")
                                 .arg(intent, key, QStringList(kinds.keys()).join(QStringLiteral(", ")))};
        }
        const QString kind = kinds.value(key);
        QVariant converted;
        if (kind == QStringLiteral("s") || kind == QStringLiteral("url")) {
            // Addresses are sent as text, as typed.
            converted = value;
        } else if (kind == QStringLiteral("x") || kind == QStringLiteral("enum")) {
            converted = number(key, value);
        } else if (kind == QStringLiteral("b")) {
            // "true" and "1" are true; other texts count as false.
            converted = value == QStringLiteral("true") || value == QStringLiteral("1");
        } else if (kind == QStringLiteral("date")) {
            converted = dateComponents(value);
        } else if (kind == QStringLiteral("object")) {
            converted = identified(value);
        } else if (kind == QStringLiteral("file")) {
            // Only the path is sent, not the contents of the file.
            converted = absolutePath(value);
        } else if (kind == QStringLiteral("objects")) {
            // The list so far, empty at the first occurrence. "items=item:1 items=item:2" ends as
            // two dictionaries with the identifiers "1" and "2".
            QList<QVariantMap> list = values.value(key).value<QList<QVariantMap>>();
            list.append(identified(value));
            converted = QVariant::fromValue(list);
        } else if (kind == QStringLiteral("as")) {
            QStringList list = values.value(key).toStringList();
            list.append(value);
            converted = list;
        }
        // Replaces the earlier value of the key: a list already contains it, while for a single
        // value the last occurrence wins.
        values.insert(key, converted);
    }
    return values;
}

// "add-new-item-to-feed" -> "AddNewItemToFeed".
QString intentName(const QString& command)
{
    QString name;
    for (const QString& part : command.split(QLatin1Char('-'))) {
        // Doubled or trailing hyphens leave empty parts, which have no first letter to raise.
        if (!part.isEmpty()) {
            name += part.at(0).toUpper() + part.mid(1);
        }
    }
    // An empty result means that the definitions know no such intent; run() then tries its other
    // commands.
    return definitions().intentParameters.contains(name) ? name : QString();
}

// Runs one intent from arguments to exit status. The reply holds a code and a response dictionary;
// a file in the response is written out first, then the rest is printed as JSON or lines, and last
// the code decides the status.
int runIntent(const Client& client, const QString& intent, const QStringList& arguments)
{
    const QDBusMessage reply =
        client.call(ApplicationPath, IntentsInterface, intent, {QVariant(intentArguments(intent, arguments))});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return reportError(reply);
    }
    // A reply without arguments yields code 0, which ends as a failure below.
    const qint64 code = reply.arguments().value(0).toLongLong();
    QVariantMap response = plain(reply.arguments().value(1)).toMap();
    const QVariantMap file = response.value(QStringLiteral("file")).toMap();
    if (!file.isEmpty()) {
        // The file's contents go where the caller said, never to a name the answer carries.
        const QByteArray data = file.value(QStringLiteral("data")).toByteArray();
        if (client.options().outputPath.isEmpty()) {
            // Written past the text stream, so that the bytes reach standard output without any
            // text encoding.
            std::fwrite(data.constData(), 1, size_t(data.size()), stdout);
            std::fflush(stdout);
        } else {
            QFile output(client.options().outputPath);
            // An existing file is replaced. A write that stores fewer bytes than the data has
            // counts as failed.
            if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(data) != data.size()) {
                err() << "nivoloctl: cannot write " << client.options().outputPath << ": " << output.errorString()
                      << '\n';
                return ExitFailure;
            }
        }
        // The bytes are written already, so the JSON keeps only the file's name and type.
        QVariantMap described = file;
        described.remove(QStringLiteral("data"));
        response.insert(QStringLiteral("file"), described);
    }
    if (client.options().json) {
        // When the file itself went to standard output, JSON after it would spoil the data, so
        // nothing more is printed there.
        if (file.isEmpty() || !client.options().outputPath.isEmpty()) {
            printJson(QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("response"), response}});
        }
    } else if (file.isEmpty()) {
        // Single objects come before lists, each on a line of its own; a key the response lacks
        // prints nothing.
        for (const char* key : {"item", "feed"}) {
            if (response.contains(QLatin1String(key))) {
                printObjectLine(response.value(QLatin1String(key)).toMap());
            }
        }
        for (const char* key : {"items", "feeds"}) {
            for (const QVariant& object : response.value(QLatin1String(key)).toList()) {
                printObjectLine(object.toMap());
            }
        }
    }
    // The only code that gives exit status 0. The error texts below are left unread in that case.
    if (code == 4) {
        return ExitSuccess;
    }
    // One failure can carry several of these texts, and each that is not empty gets its line.
    for (const char* key :
         {"enclosureErrorString", "imageErrorString", "exportError", "publishingError", "reloadError"}) {
        if (!response.value(QLatin1String(key)).toString().isEmpty()) {
            err() << "nivoloctl: " << response.value(QLatin1String(key)).toString() << '\n';
        }
    }
    err() << "nivoloctl: " << intent << " answered " << code << '\n';
    // An intent's own codes pass through, so 101 exits with 101, while 5 or 250 exits with 1.
    return code >= 100 && code <= 103 ? int(code) : ExitFailure;
}

// Chooses the D-Bus interface from the shape of the path. An identifier cannot confuse the search,
// because escape() writes its slashes as "_2f".
QString interfaceOfPath(const QString& path)
{
    if (path == ApplicationPath) {
        return ScriptingInterface;
    }
    if (path.contains(QStringLiteral("/feeds/"))) {
        return QStringLiteral("com.corvantine.Nivolo.Feed");
    }
    if (path.contains(QStringLiteral("/items/"))) {
        return QStringLiteral("com.corvantine.Nivolo.FeedItem");
    }
    // What is left counts as a folder, which is how the root folder gets its interface.
    return QStringLiteral("com.corvantine.Nivolo.Folder");
}

// Prints an answer value: object names and texts one a line, or JSON.
void printValue(const Options& options, const QVariant& value)
{
    if (options.json) {
        printJson(value);
        return;
    }
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        // One element a line, so a script can read a list line by line; a list within it stays on
        // that line, joined by commas.
        for (const QVariant& element : value.toList()) {
            out() << text(element) << '\n';
        }
        return;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // QVariantMap is ordered by key, so the lines come out alphabetically.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out() << it.key() << '\t' << text(it.value()) << '\n';
        }
        return;
    }
    out() << text(value) << '\n';
}

// Gives the text of a property the type its definition names, because D-Bus tells a string from a
// number or a path. The interface comes from the path, so one property name may have different
// types on a feed and on an item.
QVariant propertyValue(const QString& path, const QString& property, const QString& value)
{
    const QString signature = definitions().propertyTypes.value(interfaceOfPath(path)).value(property);
    if (signature.isEmpty()) {
        throw UsageError{QStringLiteral("no property %1 of %2").arg(property, interfaceOfPath(path))};
    }
    if (signature == QStringLiteral("x")) {
        return number(property, value);
    }
    if (signature == QStringLiteral("b")) {
        // Stricter than the flags of intents: "1" is refused here.
        if (value != QStringLiteral("true") && value != QStringLiteral("false")) {
            throw UsageError{QStringLiteral("%1: expected true or false").arg(property)};
        }
        return value == QStringLiteral("true");
    }
    if (signature == QStringLiteral("o")) {
        // Wrapped so that it goes out as an object path; a bare QString would go out as "s".
        return QVariant::fromValue(QDBusObjectPath(objectPath(value)));
    }
    if (signature == QStringLiteral("ao")) {
        QList<QDBusObjectPath> paths;
        // Empty parts are skipped, so an empty value sets an empty list and "feed:1,,feed:2" gives
        // two paths.
        for (const QString& name : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            paths.append(QDBusObjectPath(objectPath(name)));
        }
        // The typed list goes out as "ao"; a QVariantList would go out as "av".
        return QVariant::fromValue(paths);
    }
    // Paths named in a script are made absolute for the service.
    if (property == QStringLiteral("scriptEnclosureUploadFile") && !value.isEmpty()) {
        // Empty text is left alone, since absolutePath() would make the current folder of it.
        return absolutePath(value);
    }
    return value;
}

// Sends one call and prints the first value of its answer. Most commands of run() end here.
int runSimple(const Client& client, const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments)
{
    const QDBusMessage reply = client.call(path, interface, method, arguments);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return reportError(reply);
    }
    // An answer without values, as Properties.Set gives, prints nothing and still succeeds.
    if (!reply.arguments().isEmpty()) {
        printValue(client.options(), plain(reply.arguments().value(0)));
    }
    return ExitSuccess;
}

// Both limits are inclusive; the usage text becomes the message of the error.
void expectArguments(const QStringList& arguments, qsizetype minimum, qsizetype maximum, const char* usage)
{
    if (arguments.size() < minimum || arguments.size() > maximum) {
        throw UsageError{QStringLiteral("usage: nivoloctl %1").arg(QLatin1String(usage))};
    }
}

// Printed to standard output for --help and to standard error after a usage error. Commands and
// statuses are listed by hand, so a change in run() or in the exit statuses needs one here as
// well.
const char* const Usage =
    "usage: nivoloctl [--json] [--timeout SECONDS] [-o PATH] [--] COMMAND ARGUMENTS...\n"
    "       nivoloctl --help | --version\n"
    "Options may stand anywhere before \"--\"; after it, arguments beginning with \"-\" are the command's.\n"
    "\n"
    "Intents (arguments key=value; objects by identifier; files relative to here):\n"
    "  add-new-item-to-feed, set-properties-on-item, set-podcast-properties-on-item,\n"
    "  set-sparkle-properties-on-item, find-feeds, find-items, export-feed (to standard output or -o PATH),\n"
    "  remove-items, publish-feed, reload-feed\n"
    "  resolve INTENT PARAMETER key=value...    options INTENT PARAMETER key=value...\n"
    "Objects: feed:ID, item:ID, folder:ID, root, app\n"
    "  get OBJECT [PROPERTY]          set OBJECT PROPERTY VALUE (lists: comma-separated objects)\n"
    "  make FEED title=TITLE [scriptEnclosureUploadFile=PATH] [PROPERTY=VALUE...]\n"
    "  move OBJECT FOLDER    delete OBJECT    publish FEED    save FEED PATH    reload FEED PATH\n"
    "  feeds-with-name PATTERN, folders-with-name PATTERN, items-with-name PATTERN (* and ? wildcards)\n"
    "  feed-with-id ID, folder-with-id ID, item-with-id ID\n"
    "Exit status: 0 success, 1 failure, 2 not a folder, 100 not permitted, 100-103 an intent's own\n"
    "code, 64 usage, 69 no Nivolo answers.\n";

int run(const Client& client, const QString& command, const QStringList& arguments)
{
    // Intents are tried first, so one whose name matched a command further down would take its
    // place.
    if (const QString intent = intentName(command); !intent.isEmpty()) {
        return runIntent(client, intent, arguments);
    }
    if (command == QStringLiteral("resolve") || command == QStringLiteral("options")) {
        expectArguments(arguments, 2, 1000, "resolve|options INTENT PARAMETER key=value...");
        // Takes "find-feeds" as well as "FindFeeds". A name the definitions lack stays as typed,
        // and the check below reports it.
        const QString intent = intentName(arguments.at(0)).isEmpty() ? arguments.at(0) : intentName(arguments.at(0));
        if (!definitions().intentParameters.contains(intent)) {
            throw UsageError{QStringLiteral("no intent %1").arg(arguments.at(0))};
        }
        // The intent, the parameter asked about, and the values given so far, which follow the
        // same rules as for running the intent.
        const QVariantList callArguments = {intent, arguments.at(1),
                                            QVariant(intentArguments(intent, arguments.mid(2)))};
        if (command == QStringLiteral("options")) {
            const QDBusMessage reply =
                client.call(ApplicationPath, IntentsInterface, QStringLiteral("ProvideOptions"), callArguments);
            if (reply.type() == QDBusMessage::ErrorMessage) {
                return reportError(reply);
            }
            // Each option is printed like an object, identifier first.
            const QVariantList options = plain(reply.arguments().value(0)).toList();
            if (client.options().json) {
                printJson(QVariant(options));
            } else {
                for (const QVariant& option : options) {
                    printObjectLine(option.toMap());
                }
            }
            return ExitSuccess;
        }
        const QDBusMessage reply =
            client.call(ApplicationPath, IntentsInterface, QStringLiteral("Resolve"), callArguments);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            return reportError(reply);
        }
        const QString result = reply.arguments().value(0).toString();
        const QVariant value = plain(reply.arguments().value(1));
        if (client.options().json) {
            printJson(QVariantMap{{QStringLiteral("result"), result}, {QStringLiteral("value"), value}});
        } else {
            // Of an object only the identifier is printed after the result; other values go
            // through text().
            out() << result << '\t'
                  << (value.typeId() == QMetaType::QVariantMap ? text(value.toMap().value(QStringLiteral("identifier")))
                                                               : text(value))
                  << '\n';
        }
        return ExitSuccess;
    }
    if (command == QStringLiteral("get")) {
        expectArguments(arguments, 1, 2, "get OBJECT [PROPERTY]");
        const QString path = objectPath(arguments.at(0));
        const QString interface = interfaceOfPath(path);
        // Without a property all of the object's properties are fetched and printed as key and
        // value lines.
        if (arguments.size() == 1) {
            return runSimple(client, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                             {interface});
        }
        return runSimple(client, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                         {interface, arguments.at(1)});
    }
    if (command == QStringLiteral("set")) {
        expectArguments(arguments, 3, 3, "set OBJECT PROPERTY VALUE");
        const QString path = objectPath(arguments.at(0));
        // Properties.Set takes its value as a variant, hence the extra wrapper around the typed
        // value.
        return runSimple(client, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                         {interfaceOfPath(path), arguments.at(1),
                          QVariant::fromValue(QDBusVariant(propertyValue(path, arguments.at(1), arguments.at(2))))});
    }
    if (command == QStringLiteral("make")) {
        expectArguments(arguments, 1, 1000, "make FEED title=TITLE [PROPERTY=VALUE...]");
        // The item does not exist yet. This path with the empty identifier is never sent; it only
        // makes propertyValue() look up the types of an item's properties.
        const QString itemPath = ApplicationPath + QStringLiteral("/items/_");
        QVariantMap properties;
        for (const QString& argument : arguments.mid(1)) {
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            if (equals <= 0) {
                throw UsageError{QStringLiteral("expected PROPERTY=VALUE: %1").arg(argument)};
            }
            const QString key = argument.left(equals);
            const QString value = argument.mid(equals + 1);
            // The title is taken as text without a look-up; other keys have to be properties of an
            // item and are typed by their definition.
            properties.insert(key,
                              key == QStringLiteral("title") ? QVariant(value) : propertyValue(itemPath, key, value));
        }
        return runSimple(client, ApplicationPath, ScriptingInterface, QStringLiteral("Make"),
                         {QStringLiteral("feed item"),
                          QVariant::fromValue(QDBusObjectPath(objectPath(arguments.at(0)))), QVariant(properties)});
    }
    const QString libraryObject = QStringLiteral("com.corvantine.Nivolo.LibraryObject");
    const QString feedInterface = QStringLiteral("com.corvantine.Nivolo.Feed");
    if (command == QStringLiteral("move")) {
        expectArguments(arguments, 2, 2, "move OBJECT FOLDER");
        // Whether the second object is a folder is left to the service, whose NotAFolder error
        // becomes exit status 2.
        return runSimple(client, objectPath(arguments.at(0)), libraryObject, QStringLiteral("Move"),
                         {QVariant::fromValue(QDBusObjectPath(objectPath(arguments.at(1))))});
    }
    if (command == QStringLiteral("delete")) {
        expectArguments(arguments, 1, 1, "delete OBJECT");
        return runSimple(client, objectPath(arguments.at(0)), libraryObject, QStringLiteral("Delete"), {});
    }
    if (command == QStringLiteral("publish")) {
        expectArguments(arguments, 1, 1, "publish FEED");
        return runSimple(client, objectPath(arguments.at(0)), feedInterface, QStringLiteral("Publish"), {});
    }
    if (command == QStringLiteral("save") || command == QStringLiteral("reload")) {
        expectArguments(arguments, 2, 2, "save|reload FEED PATH");
        // Both commands take a feed and a file, so only the method name differs.
        return runSimple(client, objectPath(arguments.at(0)), feedInterface,
                         command == QStringLiteral("save") ? QStringLiteral("Save") : QStringLiteral("Reload"),
                         {absolutePath(arguments.at(1))});
    }
    static const QHash<QString, QString> lookups = {
        {QStringLiteral("feeds-with-name"), QStringLiteral("FeedsWithName")},
        {QStringLiteral("folders-with-name"), QStringLiteral("FoldersWithName")},
        {QStringLiteral("items-with-name"), QStringLiteral("ItemsWithName")},
        {QStringLiteral("feed-with-id"), QStringLiteral("FeedWithUniqueIdentifier")},
        {QStringLiteral("folder-with-id"), QStringLiteral("FolderWithUniqueIdentifier")},
        {QStringLiteral("item-with-id"), QStringLiteral("ItemWithUniqueIdentifier")}};
    if (lookups.contains(command)) {
        expectArguments(arguments, 1, 1, "LOOK-UP TEXT");
        // The text is sent as typed: wildcards are not expanded here, and an ID is given without a
        // prefix such as "feed:".
        return runSimple(client, ApplicationPath, ScriptingInterface, lookups.value(command), {arguments.at(0)});
    }
    throw UsageError{QStringLiteral("unknown command %1").arg(command)};
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to exist before the arguments are read and before Client opens the session bus.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nivoloctl"));
    // Leaves out the program's own name.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    Options options;
    try {
        // Options may stand anywhere before "--", which ends them (as GNU tools have it): what
        // follows it is the command's, whatever it begins with.
        QStringList rest;
        while (!arguments.isEmpty()) {
            const QString option = arguments.takeFirst();
            if (option == QStringLiteral("--")) {
                // Takes all that remains and empties the list, which also ends the loop.
                rest.append(std::exchange(arguments, {}));
            } else if (!option.startsWith(QLatin1Char('-')) || option == QStringLiteral("-")) {
                rest.append(option);
            } else if (option == QStringLiteral("--json")) {
                options.json = true;
            } else if (option == QStringLiteral("--timeout") && !arguments.isEmpty()) {
                bool ok = false;
                const double seconds = arguments.takeFirst().toDouble(&ok);
                if (!ok || seconds <= 0) {
                    throw UsageError{QStringLiteral("--timeout takes a number of seconds")};
                }
                // Fractions are allowed: 2.5 becomes 2500 milliseconds.
                options.timeoutMilliseconds = int(seconds * 1000);
            } else if ((option == QStringLiteral("-o") || option == QStringLiteral("--output")) &&
                       !arguments.isEmpty()) {
                options.outputPath = absolutePath(arguments.takeFirst());
            } else if (option == QStringLiteral("-h") || option == QStringLiteral("--help")) {
                // Answers as soon as it is reached, without a command or a bus connection; options
                // further on are not examined.
                out() << Usage;
                return ExitSuccess;
            } else if (option == QStringLiteral("--version")) {
                out() << "nivoloctl " << NIVOLO_VERSION << "\n";
                return ExitSuccess;
            } else {
                throw UsageError{QStringLiteral("unknown option %1").arg(option)};
            }
        }
        arguments = rest;
        if (arguments.isEmpty()) {
            throw UsageError{QStringLiteral("no command")};
        }
        // Lets Qt marshal the lists of dictionaries that intentArguments() builds for parameters
        // of several objects. It has to come before the first call.
        qDBusRegisterMetaType<QList<QVariantMap>>();
        const Client client(options);
        const QString command = arguments.takeFirst();
        const int status = run(client, command, arguments);
        // The buffered answer is written out before the status is returned.
        out().flush();
        return status;
    } catch (const UsageError& error) {
        err() << "nivoloctl: " << error.message << "\n\n" << Usage;
        // Wrong input has a status of its own, so a script can tell it from a failure the service
        // reports.
        return ExitUsage;
    }
}
