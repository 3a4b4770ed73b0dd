/*
 * Holds a blog's account and keeps its password, categories and tags consistent with their second
 * form. A password is looked up in memory first and then in the keychain, under the site URL and
 * user name; the setters store the new value before they write to the keychain, because that write
 * reads the current site, user and flag. Categories and tags exist both as a string of names and
 * as a decoded list, and setting the string drops the list so that it can be decoded anew.
 */
#include "model/weblog/NVLWeblog.h"

#include "model/publishing/NVLKeychainPasswords.h"
#include "model/weblog/NVLWeblogNameLists.h"

#include <QCoreApplication>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

QString protocolName(qint64 protocol)
{
    switch (protocol) {
    case NVLWeblog::MetaWeblogProtocol:
        return QStringLiteral("MetaWeblog");
    case NVLWeblog::WordPressProtocol:
        return QStringLiteral("WordPress");
    case NVLWeblog::MovableTypeProtocol:
        return QStringLiteral("MoveableType");
    default:
        return QStringLiteral("Unknown");
    }
}

QString softwareName(qint64 software)
{
    switch (software) {
    case NVLWeblog::WordPressSoftware:
        return QStringLiteral("WordPress");
    case NVLWeblog::MovableTypeSoftware:
        return QStringLiteral("MovableType");
    case NVLWeblog::GenericMovableTypeSoftware:
        return QStringLiteral("Generic MovableType Compatible");
    case NVLWeblog::GenericMetaWeblogSoftware:
        return QStringLiteral("Generic MetaWeblog Compatible");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

qint64 NVLWeblog::weblogSoftwareForEngineName(const QString& engineName)
{
    if (engineName == QLatin1StringView("WordPress")) {
        return WordPressSoftware;
    }
    // A prefix is enough here, so "MovableType 5" matches too, while "WordPress" must match
    // exactly.
    if (engineName.startsWith(QLatin1StringView("MovableType"))) {
        return MovableTypeSoftware;
    }
    return UnknownSoftware;
}

qint64 NVLWeblog::weblogSoftwareForAPIName(const QString& apiName)
{
    if (apiName == QLatin1StringView("WordPress")) {
        return WordPressSoftware;
    }
    // An API name tells less than an engine name: "MetaWeblog" yields only the generic software
    // kind.
    if (apiName == QLatin1StringView("MetaWeblog")) {
        return GenericMetaWeblogSoftware;
    }
    if (apiName == QLatin1StringView("MovableType")) {
        return MovableTypeSoftware;
    }
    return UnknownSoftware;
}

bool NVLWeblog::shouldSavePassword() const
{
    // Site and user name together name the keychain item, so without either there is nothing to
    // read or write.
    return savePassword() && !userName().isEmpty() && siteURL().isValid() && !siteURL().isEmpty();
}

QString NVLWeblog::password() const
{
    // An unreadable keychain looks like a missing password here; callers that must tell them apart
    // use readPassword().
    return readPassword().value_or(QString());
}

nvl::Result<QString> NVLWeblog::readPassword() const
{
    const QString held = NVLWeblogAccessors::password();
    // A held password wins even when it isn't to be kept, and the keychain is asked only when one
    // may be stored there.
    if (!held.isEmpty() || !shouldSavePassword()) {
        return held;
    }
    auto stored = NVLHTTPPasswordFromKeychain(siteURL(), userName());
    if (!stored) {
        return nvl::Unexpected(stored.error());
    }
    // No item is not an error: the result is a null string, which currentErrors() reports as a
    // missing password.
    if (!stored->has_value()) {
        return QString();
    }
    const QString found = **stored;
    // The accessor's setter is called by its qualified name because this class's setPassword()
    // first asks password(), which would lead back here without end.
    if (!found.isEmpty()) {
        // Held in memory (a transient value, never saved) so that the keychain is read once.
        const_cast<NVLWeblog*>(this)->NVLWeblogAccessors::setPassword(found);
    }
    return found;
}

void NVLWeblog::setPassword(const QString& value)
{
    // The comparison may itself read the keychain; a value equal to the stored one is then held
    // without being written again.
    if (value == password()) {
        return;
    }
    NVLWeblogAccessors::setPassword(value);
    savePasswordToKeychain(value);
}

void NVLWeblog::setSiteURL(const QUrl& value)
{
    if (value == siteURL()) {
        return;
    }
    NVLWeblogAccessors::setSiteURL(value);
    // Asked after the site has changed, so a held password is stored under the new site, and
    // without one the new site's item is looked up.
    savePasswordToKeychain(password());
}

void NVLWeblog::setSavePassword(bool value)
{
    if (value == savePassword()) {
        return;
    }
    // The flag goes first, since both password() and the write consult it through
    // shouldSavePassword().
    NVLWeblogAccessors::setSavePassword(value);
    savePasswordToKeychain(password());
}

nvl::Result<bool> NVLWeblog::holdsKeychainPassword() const
{
    // The savePassword flag plays no part: an item is looked for whenever its attributes are
    // complete, and incomplete ones answer false, not an error.
    const nvl::KeychainItemAttributes attributes = NVLHTTPKeychainItemAttributes(siteURL(), userName());
    if (!attributes.isComplete()) {
        return false;
    }
    return NVLKeychainHoldsPassword(attributes);
}

void NVLWeblog::savePasswordToKeychain(const QString& value)
{
    // An empty value is never written, so it can't replace a stored password.
    if (value.isEmpty() || !shouldSavePassword()) {
        return;
    }
    m_keychainError = NVLKeychainWriteError(NVLSaveHTTPPasswordToKeychain(siteURL(), userName(), value));
}

QStringList NVLWeblog::categoryList() const
{
    return categories().toStringList();
}

void NVLWeblog::setCategoryList(const QStringList& list)
{
    // The names first: changing them drops the decoded list, which is then set.
    NVLWeblogAccessors::setCategoryNames(NVLWeblogNameLists::namesStringFromList(list));
    NVLWeblogAccessors::setCategories(list);
}

void NVLWeblog::setCategoryNames(const QString& value)
{
    NVLWeblogAccessors::setCategoryNames(value);
    // An invalid value stands for "not decoded"; leaving the old list would let it contradict the
    // new names.
    NVLWeblogAccessors::setCategories(QVariant());
}

QStringList NVLWeblog::tagList() const
{
    return tags().toStringList();
}

void NVLWeblog::setTagList(const QStringList& list)
{
    // Same order as in setCategoryList(): names first, then the list they were made from.
    NVLWeblogAccessors::setTagNames(NVLWeblogNameLists::namesStringFromList(list));
    NVLWeblogAccessors::setTags(list);
}

void NVLWeblog::setTagNames(const QString& value)
{
    NVLWeblogAccessors::setTagNames(value);
    NVLWeblogAccessors::setTags(QVariant());
}

QVariant NVLWeblog::decodeValueForKey(const QString& key) const
{
    // Both lists are derived from their names string; other keys go to the generated accessors.
    if (key == QLatin1StringView("categories")) {
        return NVLWeblogNameLists::listFromNamesString(categoryNames());
    }
    if (key == QLatin1StringView("tags")) {
        return NVLWeblogNameLists::listFromNamesString(tagNames());
    }
    return NVLWeblogAccessors::decodeValueForKey(key);
}

QStringList NVLWeblog::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1StringView("password")) {
        // These two pick the keychain item, so a change of either can change what password()
        // answers.
        return {QStringLiteral("siteURL"), QStringLiteral("userName")};
    }
    return NVLWeblogAccessors::keyPathsForValuesAffectingValueForKey(key);
}

QVariantMap NVLWeblog::currentErrors() const
{
    QVariantMap errors;
    // The text values count as missing only while null, so an empty string that was set passes;
    // the API URL must not be empty.
    if (name().isNull()) {
        errors.insert(QStringLiteral("name"), translated("Enter a name for this blog."));
    }
    if (userName().isNull()) {
        errors.insert(QStringLiteral("userName"), translated("Enter a user name for this blog."));
    }
    // This check can read the keychain, and one that can't be read is reported as a missing
    // password.
    if (password().isNull()) {
        errors.insert(QStringLiteral("password"), translated("Enter a password for this blog."));
    }
    if (endpointURL().isEmpty()) {
        errors.insert(QStringLiteral("endpointURL"), translated("Enter the API URL for this blog."));
    }
    return errors;
}

QString NVLWeblog::logDescriptionString() const
{
    QString text;
    // Each line is formatted by itself, so a "%1" inside a name isn't filled in by a later value.
    text += QStringLiteral("Name: %1\n").arg(name());
    text += QStringLiteral("Protocol: %1\n").arg(protocolName(protocol()));
    text += QStringLiteral("Software: %1\n").arg(softwareName(software()));
    text += QStringLiteral("API URL: %1\n").arg(endpointURL().toString());
    text += QStringLiteral("Blog ID: %1\n").arg(blogID());
    text += QStringLiteral("Site URL: %1\n").arg(siteURL().toString());
    text += QStringLiteral("User Name: %1\n").arg(userName());
    // Only whether there is a password is shown; the mask has a fixed length and doesn't reveal
    // the real one.
    text += password().isEmpty() ? QStringLiteral("Password: (empty)\n") : QStringLiteral("Password: ********\n");
    return text;
}
