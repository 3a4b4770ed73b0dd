/*
 * Keeps a channel's GUID and lock in step with the feed document and derives a GUID from a feed
 * address. Reading changes only what the given element carries, so prepareForReload has to run
 * before a document is read again, or values it has dropped would stay. Writing turns the same
 * attributes back into prefixed elements and does not depend on validate, which only records
 * messages by attribute name.
 */
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"

#include "model/extensions/PodcastIndexElementNames.h"
#include "model/extensions/ValidationMessages.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include <QUuid>

using namespace PodcastIndexElementNames;

namespace {

const QString OwnerAttribute = QStringLiteral("owner");
// The namespace the Podcast Index makes every podcast GUID in.
const QUuid PodcastNamespace(QStringLiteral("ead4c236-bf58-58c6-a2c6-a6b28d128cb6"));

} // namespace

QString NVLPodcastIndexChannelAttributes::guidForFeedURL(const QUrl& feedURL)
{
    // Removing the scheme leaves the slashes before the host, so "//host/show/" is trimmed at both
    // ends to "host/show". The http and https forms of an address therefore give the same GUID.
    QString name = feedURL.toString(QUrl::RemoveScheme | QUrl::FullyEncoded);
    while (name.startsWith(u'/')) {
        name.remove(0, 1);
    }
    while (name.endsWith(u'/')) {
        name.chop(1);
    }
    // Without this check, every address with nothing left after trimming would share the one UUID
    // of the empty name.
    if (name.isEmpty()) {
        return {};
    }
    return QUuid::createUuidV5(PodcastNamespace, name).toString(QUuid::WithoutBraces);
}

void NVLPodcastIndexChannelAttributes::prepareForReload()
{
    setAllAttributesToInitialDefaultValues();
}

void NVLPodcastIndexChannelAttributes::readElementWithName(const QString& name, const QString& value,
                                                           const nvl::XMLElement& element)
{
    if (name == Guid) {
        setGuid(value);
    } else if (name == Locked) {
        // The namespace spells the flag "yes" or "no"; anything else leaves the feed unlocked.
        setLocked(value == QLatin1StringView("yes"));
        // An element without the attribute leaves the stored owner as it was.
        if (element.hasAttribute(OwnerAttribute)) {
            setLockedOwner(element.attributeValue(OwnerAttribute));
        }
    }
}

void NVLPodcastIndexChannelAttributes::writeToElement(nvl::XMLElement& element)
{
    if (const QString identifier = guid(); !identifier.isEmpty()) {
        element.addChild(XMLNodeExtensions::elementWithPrefix(Prefix, Guid, identifier));
    }
    nvl::XMLElement lockedElement =
        XMLNodeExtensions::elementWithPrefix(Prefix, Locked, locked() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (const QString owner = lockedOwner(); !owner.isEmpty()) {
        lockedElement.setAttribute(OwnerAttribute, owner);
    }
    element.addChild(lockedElement);
}

bool NVLPodcastIndexChannelAttributes::validate()
{
    QVariantMap errors;
    // An empty GUID passes because writing leaves it out. The usual form has 32 digits in five
    // groups, and the 4 hyphens between them bring it to 36.
    if (const QString identifier = guid();
        !identifier.isEmpty() && (identifier.size() != GUIDLength || identifier.count(u'-') != GUIDHyphenCount)) {
        errors.insert(QStringLiteral("guid"),
                      ValidationMessages::message("GUID must be %@ characters and contain %@ hyphens.",
                                                  {GUIDLength, GUIDHyphenCount}));
    }
    if (const QString owner = lockedOwner(); !owner.isEmpty() && !StringExtensions::containsEmailAddress(owner)) {
        errors.insert(QStringLiteral("lockedOwner"), ValidationMessages::message("Owner must be an email address."));
    }
    // Set even when the map is empty, so that messages from an earlier check do not outlast the
    // problem.
    setErrors(errors);
    return errors.isEmpty();
}
