/*
 * Checks the arguments of a named intent and turns them into plain Qt values. A table for each
 * intent maps its accepted keys to types; parse looks up the table and passes each given value
 * through normalise, which first strips the D-Bus wrapping with demarshal and then tests the type.
 * The first unknown key or bad value ends the parse with an error that names the key. Objects are
 * reduced to their identifiers and dates stay as components, so looking up the objects and
 * building the date are later steps.
 */
#include "automation/IntentParameters.h"

#include "automation/IntentConversions.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>

namespace {

using Type = IntentParameters::Type;

// Both texts go in with a single arg call, so a "%2" inside the key, which may come from the
// caller, is not replaced by the reason.
nvl::Error invalid(const QString& key, const QString& why)
{
    return nvl::Error(IntentParameters::InvalidArgumentsDomain, 0, QStringLiteral("%1: %2").arg(key, why));
}

// Accepts the integer widths that a D-Bus client may send, since not every client picks the 64-bit
// type. Booleans, doubles and numeric strings are refused even though QVariant could convert them.
bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Reads a container that QtDBus delivered still in marshalled form. Elements can themselves be
// containers or variants, so each goes back through demarshal, and the two functions recurse until
// only plain values are left.
QVariant demarshalArgument(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // Each read moves the argument forward, so the key must be taken before the value, and
            // both between the begin and end calls of the entry.
            const QVariant key = argument.asVariant();
            const QVariant value = argument.asVariant();
            argument.endMapEntry();
            // Keys become text whatever their basic type, so an integer key 5 is stored as "5". If
            // a key occurs twice, the later value replaces the earlier one.
            map.insert(key.toString(), IntentParameters::demarshal(value));
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd()) {
            list.append(IntentParameters::demarshal(argument.asVariant()));
        }
        argument.endArray();
        return list;
    }
    // A structure turns into a list of its fields in order, and from then on it looks the same as
    // an array.
    case QDBusArgument::StructureType: {
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd()) {
            fields.append(IntentParameters::demarshal(argument.asVariant()));
        }
        argument.endStructure();
        return fields;
    }
    // Basic values and variants are read in one step. The result goes through demarshal again
    // because a variant may still wrap something else.
    default:
        return IntentParameters::demarshal(argument.asVariant());
    }
}

// Expects a value that has already been through demarshal, otherwise the map test would fail on a
// marshalled dictionary. Entries other than the identifier are ignored, so a full converted object
// can be passed in. Whether an object with that identifier exists is not checked here.
nvl::Result<QString> objectIdentifier(const QVariant& value, const QString& key)
{
    if (value.typeId() != QMetaType::QVariantMap) {
        return nvl::Unexpected(invalid(key, QStringLiteral("expected an object a{sv} with its identifier")));
    }
    const QVariant identifier = value.toMap().value(QStringLiteral("identifier"));
    // A missing identifier gives an invalid QVariant, so this one test covers both a missing key
    // and a wrong type.
    if (identifier.typeId() != QMetaType::QString) {
        return nvl::Unexpected(invalid(key, QStringLiteral("the object has no identifier of type s")));
    }
    return identifier.toString();
}

} // namespace

// The accepted keys of each intent, with their types. A key has to be listed here before parse
// lets it through. The tables say nothing about which keys are required, so code that needs a key
// must check for it.
const QHash<QString, IntentParameters::Table>& IntentParameters::intentTables()
{
    // Built once, on the first call, and kept until the program ends. References and iterators
    // into it therefore stay valid between calls, which parse relies on.
    static const QHash<QString, Table> tables = [] {
        QHash<QString, Table> t;
        t.insert(QStringLiteral("AddNewItemToFeed"), {{QStringLiteral("feed"), Type::Object},
                                                      {QStringLiteral("enclosureUploadFile"), Type::File},
                                                      {QStringLiteral("title"), Type::Text},
                                                      {QStringLiteral("link"), Type::URL},
                                                      {QStringLiteral("descriptionText"), Type::Text},
                                                      {QStringLiteral("categories"), Type::ObjectList}});
        // Many of these keys are spelled like the values that intentsItem writes, so what was read
        // from an item can be given back under the same name. The item itself is an object, the
        // categories a list of objects.
        t.insert(QStringLiteral("SetPropertiesOnItem"), {{QStringLiteral("item"), Type::Object},
                                                         {QStringLiteral("title"), Type::Text},
                                                         {QStringLiteral("link"), Type::URL},
                                                         {QStringLiteral("author"), Type::Text},
                                                         {QStringLiteral("comments"), Type::URL},
                                                         {QStringLiteral("categories"), Type::ObjectList},
                                                         {QStringLiteral("uniqueID"), Type::Text},
                                                         {QStringLiteral("guidIsPermaLink"), Type::Enumeration},
                                                         {QStringLiteral("pubDate"), Type::DateComponents},
                                                         {QStringLiteral("enclosureURL"), Type::URL},
                                                         {QStringLiteral("enclosureLength"), Type::Number},
                                                         {QStringLiteral("enclosureType"), Type::Text},
                                                         {QStringLiteral("enclosureUploadFile"), Type::File},
                                                         {QStringLiteral("sourceName"), Type::Text},
                                                         {QStringLiteral("sourceURL"), Type::URL},
                                                         {QStringLiteral("descriptionText"), Type::Text},
                                                         {QStringLiteral("dublinCoreCreator"), Type::Text},
                                                         {QStringLiteral("mediaThumbnailURL"), Type::URL},
                                                         {QStringLiteral("wordPressTags"), Type::TextList}});
        // Keys are written without the "episode" prefix that the converted item uses: "season"
        // here appears there as "episodeSeason". Only "episode" itself differs more, as its
        // counterpart is "episodeNumber".
        t.insert(QStringLiteral("SetPodcastPropertiesOnItem"), {{QStringLiteral("item"), Type::Object},
                                                                {QStringLiteral("title"), Type::Text},
                                                                {QStringLiteral("type"), Type::Enumeration},
                                                                {QStringLiteral("episode"), Type::Number},
                                                                {QStringLiteral("season"), Type::Number},
                                                                {QStringLiteral("author"), Type::Text},
                                                                {QStringLiteral("duration"), Type::Number},
                                                                {QStringLiteral("advisory"), Type::Enumeration},
                                                                {QStringLiteral("blocked"), Type::Enumeration},
                                                                {QStringLiteral("captioned"), Type::Enumeration},
                                                                {QStringLiteral("subtitle"), Type::Text},
                                                                {QStringLiteral("summary"), Type::Text},
                                                                {QStringLiteral("imageURL"), Type::URL},
                                                                {QStringLiteral("imageUploadFile"), Type::File}});
        // Some keys differ from the converted item's names by more than the "sparkle" prefix:
        // "minimumAutoUpdateVersion" stands beside "sparkleMinimumAutoupdateVersion", and
        // "ignoreSkippedUpdatesBelowVersion" beside "sparkleIgnoreSkippedUpgradesBelowVersion".
        // Callers send these exact spellings, so aligning them would make parse refuse existing
        // calls.
        t.insert(QStringLiteral("SetSparklePropertiesOnItem"),
                 {{QStringLiteral("item"), Type::Object},
                  {QStringLiteral("appVersion"), Type::Text},
                  {QStringLiteral("criticalUpdate"), Type::Enumeration},
                  {QStringLiteral("shortVersion"), Type::Text},
                  {QStringLiteral("deltaFrom"), Type::Text},
                  {QStringLiteral("channel"), Type::Text},
                  {QStringLiteral("minimumAutoUpdateVersion"), Type::Text},
                  {QStringLiteral("minimumSystemVersion"), Type::Text},
                  {QStringLiteral("maximumSystemVersion"), Type::Text},
                  {QStringLiteral("operatingSystem"), Type::Text},
                  {QStringLiteral("releaseNotes"), Type::URL},
                  {QStringLiteral("fullReleaseNotes"), Type::URL},
                  {QStringLiteral("dsaSignature"), Type::Text},
                  {QStringLiteral("edDSASignature"), Type::Text},
                  {QStringLiteral("informationalUpdate"), Type::Enumeration},
                  {QStringLiteral("informationalUpdateVersions"), Type::TextList},
                  {QStringLiteral("informationalUpdateBelowVersion"), Type::Text},
                  {QStringLiteral("ignoreSkippedUpdatesBelowVersion"), Type::Text},
                  {QStringLiteral("phasedRolloutInterval"), Type::Number},
                  {QStringLiteral("installationType"), Type::Enumeration}});
        t.insert(QStringLiteral("FindFeeds"), {{QStringLiteral("name"), Type::Text},
                                               {QStringLiteral("title"), Type::Text},
                                               {QStringLiteral("link"), Type::URL},
                                               {QStringLiteral("descriptionText"), Type::Text},
                                               {QStringLiteral("feedURL"), Type::URL},
                                               {QStringLiteral("folder"), Type::Object}});
        // The date is given as components, which parse accepts only if they include a year.
        t.insert(QStringLiteral("FindItems"), {{QStringLiteral("feed"), Type::Object},
                                               {QStringLiteral("title"), Type::Text},
                                               {QStringLiteral("link"), Type::URL},
                                               {QStringLiteral("uniqueID"), Type::Text},
                                               {QStringLiteral("date"), Type::DateComponents},
                                               {QStringLiteral("descriptionText"), Type::Text},
                                               {QStringLiteral("enclosureURL"), Type::URL}});
        t.insert(QStringLiteral("ExportFeed"), {{QStringLiteral("feed"), Type::Object}});
        // Takes a list even for a single item; a lone object map is refused by the ObjectList case
        // of normalise.
        t.insert(QStringLiteral("RemoveItems"), {{QStringLiteral("items"), Type::ObjectList}});
        t.insert(QStringLiteral("PublishFeed"), {{QStringLiteral("feed"), Type::Object}});
        t.insert(QStringLiteral("ReloadFeed"),
                 {{QStringLiteral("feed"), Type::Object}, {QStringLiteral("file"), Type::File}});
        return t;
    }();
    return tables;
}

// Removes D-Bus wrappers at every depth of maps and lists, so the type tests in normalise see only
// the inner value. A value without wrappers comes back equal to what went in.
QVariant IntentParameters::demarshal(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        return demarshalArgument(value.value<QDBusArgument>());
    }
    if (value.userType() == qMetaTypeId<QDBusVariant>()) {
        // Recurses instead of returning the inner variant directly, because it may hold another
        // variant or a marshalled container.
        return demarshal(value.value<QDBusVariant>().variant());
    }
    // An object path keeps its own type and isn't turned into a string, so a Text or URL parameter
    // refuses it.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        // Works on a copy, so the caller's map is untouched. Only values are replaced, never keys,
        // so the iterator stays valid during the loop.
        for (auto it = map.begin(); it != map.end(); ++it) {
            it.value() = demarshal(it.value());
        }
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& element : list) {
            element = demarshal(element);
        }
        return list;
    }
    return value;
}

// On success the type of the result depends only on the parameter type: a string for Text, File
// and Object, a QUrl for URL, a 64-bit integer for Number and Enumeration, a string list for
// ObjectList and TextList, and a map for DateComponents. Code that reads the parameters can count
// on this.
nvl::Result<QVariant> IntentParameters::normalise(Type type, const QVariant& raw, const QString& key)
{
    const QVariant value = demarshal(raw);
    switch (type) {
    case Type::Text:
        if (value.typeId() != QMetaType::QString) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected a text (s)")));
        }
        return value;
    case Type::URL: {
        if (value.typeId() != QMetaType::QString) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected an address (s)")));
        }
        const QString text = value.toString();
        // An empty text is accepted and becomes an empty URL. The key is then present with an
        // empty value, which differs from a key that was not given at all.
        if (text.isEmpty()) {
            return QVariant(QUrl());
        }
        // Strict mode refuses malformed text instead of repairing it. A URL without a scheme, such
        // as "/a/b", parses but is relative, so it is refused as well.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative()) {
            return nvl::Unexpected(invalid(key, QStringLiteral("not an absolute address")));
        }
        return QVariant(url);
    }
    // Enumerations are tested as integers only. Whether the number is one of the listed values is
    // not decided here, so code that reads it must handle other numbers.
    case Type::Number:
    case Type::Enumeration:
        if (!isInteger(value)) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected a number (x)")));
        }
        return QVariant(value.toLongLong());
    case Type::Flag:
        if (value.typeId() != QMetaType::Bool) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected a flag (b)")));
        }
        return value;
    case Type::DateComponents: {
        if (value.typeId() != QMetaType::QVariantMap) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected date components (a{sv})")));
        }
        QVariantMap components;
        const QVariantMap given = value.toMap();
        for (auto it = given.cbegin(); it != given.cend(); ++it) {
            static const QStringList names = {QStringLiteral("era"),   QStringLiteral("year"), QStringLiteral("month"),
                                              QStringLiteral("day"),   QStringLiteral("hour"), QStringLiteral("minute"),
                                              QStringLiteral("second")};
            // The error names the part as well as the parameter, for example "pubDate.month". An
            // unknown part is an error rather than being skipped, so a misspelt name can't
            // silently fall back to a default.
            if (!names.contains(it.key()) || !isInteger(it.value())) {
                return nvl::Unexpected(
                    invalid(key + QLatin1Char('.') + it.key(), QStringLiteral("not a date component")));
            }
            // Storing each part as a 64-bit integer evens out the widths that isInteger let
            // through.
            components.insert(it.key(), it.value().toLongLong());
        }
        // A trial conversion whose result is dropped: it refuses maps that name no date, such as
        // an empty one, a month without a year, or 30 February. The components themselves are kept
        // and converted again by date().
        if (!IntentConversions::dateFromComponents(components)) {
            return nvl::Unexpected(invalid(key, QStringLiteral("the components name no date")));
        }
        return QVariant(components);
    }
    case Type::Object: {
        auto identifier = objectIdentifier(value, key);
        if (!identifier) {
            return nvl::Unexpected(identifier.error());
        }
        return QVariant(*identifier);
    }
    // One bad element refuses the whole list, and the error carries the list's key, not the
    // element's position. An empty list is accepted, and order and duplicates are kept.
    case Type::ObjectList: {
        if (value.typeId() != QMetaType::QVariantList) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected a list of objects (aa{sv})")));
        }
        QStringList identifiers;
        for (const QVariant& element : value.toList()) {
            auto identifier = objectIdentifier(element, key);
            if (!identifier) {
                return nvl::Unexpected(identifier.error());
            }
            identifiers.append(*identifier);
        }
        return QVariant(identifiers);
    }
    case Type::File: {
        if (value.typeId() != QMetaType::QString) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected an absolute path (s)")));
        }
        const QString path = value.toString();
        // A relative path is refused because it would depend on the working directory of this
        // process, not the caller's. "~/a" counts as relative too, since nothing here expands it.
        if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected an absolute path")));
        }
        // Cleaning works on the text alone: "/a/b/../c" becomes "/a/c". The disk is not consulted,
        // so the file may be missing.
        return QVariant(QDir::cleanPath(path));
    }
    case Type::TextList: {
        // A string array can arrive as a ready QStringList, or as a general list when it was sent
        // as variants or unpacked by demarshalArgument. Both end up as the same type.
        if (value.typeId() == QMetaType::QStringList) {
            return value;
        }
        if (value.typeId() != QMetaType::QVariantList) {
            return nvl::Unexpected(invalid(key, QStringLiteral("expected a list of texts (as)")));
        }
        QStringList texts;
        for (const QVariant& element : value.toList()) {
            if (element.typeId() != QMetaType::QString) {
                return nvl::Unexpected(invalid(key, QStringLiteral("expected a list of texts (as)")));
            }
            texts.append(element.toString());
        }
        return QVariant(texts);
    }
    }
    // Reached only if no case matched. The switch has no default, which lets the compiler warn
    // when a type is added without a case.
    return nvl::Unexpected(invalid(key, QStringLiteral("unknown type")));
}

// Returns either a full set of checked values or an error, never a partial set. Keys that were not
// given are simply absent from the result and raise no error here.
nvl::Result<IntentParameters> IntentParameters::parse(const QString& intent, const QVariantMap& values)
{
    const auto table = intentTables().constFind(intent);
    if (table == intentTables().cend()) {
        return nvl::Unexpected(invalid(intent, QStringLiteral("no such intent")));
    }
    IntentParameters parameters;
    parameters.m_intent = intent;
    // A QVariantMap is walked in key order, so with several bad arguments the one that sorts first
    // is reported: "link" before "title".
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto type = table->constFind(it.key());
        if (type == table->cend()) {
            return nvl::Unexpected(invalid(it.key(), QStringLiteral("unknown key of %1").arg(intent)));
        }
        // The table's type decides how the value is read, whatever D-Bus type the caller chose,
        // and the key is passed along only for the error text.
        auto value = normalise(*type, it.value(), it.key());
        if (!value) {
            return nvl::Unexpected(value.error());
        }
        parameters.m_values.insert(it.key(), *value);
    }
    return parameters;
}

// Gives nothing when the key was not passed. Components that came in through parse have already
// been converted once as a test, so here they are expected to give a date. The conversion uses the
// time zone in force at this call, not at the time of parsing.
std::optional<QDateTime> IntentParameters::date(const QString& key) const
{
    if (!has(key)) {
        return std::nullopt;
    }
    return IntentConversions::dateFromComponents(dateComponents(key));
}
