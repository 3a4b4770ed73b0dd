/*
 * Carries the appcast fields of one feed item between the feed's XML, the store and the editor.
 * Reading takes one element at a time, stores its value and switches on the matching row in the
 * feed's view settings; the version numbers go to the enclosure's appcast object instead of this
 * one. Writing goes the other way and adds the later elements only when the feed's generation has
 * them. The generation and the row flags belong to the feed and are reached through the item by
 * key path, so what one item reads can change what the editor shows for its siblings. Validation
 * fills an error map, which can open a row by itself.
 */
#include "model/extensions/NVLSparkleItemAttributes.h"

#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/extensions/NVLSparkleItemViewSettings.h"
#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

namespace {

const QString Prefix = QStringLiteral("sparkle");
const QString UseSparkleExtensionKeyPath = QStringLiteral("item.feed.settings.useSparkleExtension");
const QString FrameworkVersionKeyPath = QStringLiteral("item.feed.settings.sparkleSettings.frameworkVersion");
// Ends in a dot so that a field name can be appended as it is: "channel" gives
// item.feed.itemViewSettings.sparkleAttributes.channel. The errors path below works the same way.
const QString ViewSettingsKeyPath = QStringLiteral("item.feed.itemViewSettings.sparkleAttributes.");
const QString ErrorsKeyPath = QStringLiteral("errors.");
const QString ApplicationInstallation = QStringLiteral("application");
const QString PackageInstallation = QStringLiteral("package");
// Stands in when the key path leads to no settings, for instance for an item without a feed.
constexpr qint64 DefaultFrameworkVersion = 2;

// The editor fields and the first generation that has each.
struct ShownField {
    const char* getter;
    // One name serves twice, as the flag's key in the view settings and as the field's key in the
    // error map.
    const char* field;
    qint64 minimumGeneration;
};
// The show methods further down repeat these field names and generations. Change both together, or
// a row bound by key and a direct call will disagree.
constexpr ShownField ShownFields[] = {
    {"showReleaseNotesLink", "releaseNotesLink", 0},
    {"showFullReleaseNotesLink", "fullReleaseNotesLink", 2},
    {"showMinimumSystemVersion", "minimumSystemVersion", 0},
    {"showMaximumSystemVersion", "maximumSystemVersion", 0},
    {"showInformationalUpdate", "informationalUpdate", 2},
    {"showPhasedRolloutInterval", "phasedRolloutInterval", 1},
    {"showChannel", "channel", 2},
    {"showInstallationType", "installationType", 0},
    {"showMinimumAutoupdateVersion", "minimumAutoupdateVersion", 2},
    {"showIgnoreSkippedUpgradesBelowVersion", "ignoreSkippedUpgradesBelowVersion", 3},
};

// Null means the key is no show getter, and the callers then fall back to their other keys.
const ShownField* shownFieldForGetter(const QString& key)
{
    for (const ShownField& shown : ShownFields) {
        if (key == QLatin1StringView(shown.getter)) {
            return &shown;
        }
    }
    return nullptr;
}

QString elementName(const char* localName)
{
    return StringExtensions::nodeNameWithPrefix(Prefix, QString::fromLatin1(localName));
}

// An empty value writes no element at all, so a cleared field disappears from the feed.
void appendText(nvl::XMLElement& parent, const char* localName, const QString& text)
{
    if (!text.isEmpty()) {
        parent.addChildElement(elementName(localName), text);
    }
}

// The element is attached before it is returned, and callers go on adding children to the returned
// one, so it has to stand for the node in the tree.
nvl::XMLElement appendEmpty(nvl::XMLElement& parent, const char* localName)
{
    nvl::XMLElement element = XMLNodeExtensions::emptyElementWithPrefix(Prefix, QString::fromLatin1(localName));
    parent.addChild(element);
    return element;
}

QString trimmedText(const nvl::XMLElement& element)
{
    return element.stringValue().trimmed();
}

// QUrl keeps the scheme in lower case, so an address typed with HTTPS passes too.
bool isWebLink(const QUrl& url)
{
    return url.scheme() == QLatin1StringView("http") || url.scheme() == QLatin1StringView("https");
}

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

} // namespace

// Names arrive without the prefix, and one that matches no branch changes nothing. Most branches
// need only the text; tags and informationalUpdate look into the element because their content is
// in child elements.
void NVLSparkleItemAttributes::readElementWithName(const QString& name, const QString& value,
                                                   const nvl::XMLElement& element)
{
    if (name == QLatin1StringView("releaseNotesLink") || name == QLatin1StringView("fullReleaseNotesLink")) {
        // A long address may be wrapped over several lines in the XML, so line breaks are taken
        // out before it is parsed. When no link results, both the old value and the row flag stay
        // as they were.
        const QString text = StringExtensions::stringByRemovingNewlines(value);
        const QUrl link = text.isEmpty() ? QUrl() : FeedElementURLs::urlWithString(text);
        if (!link.isEmpty()) {
            (void)setValue(name, link);
            setViewSettingsFlag(name);
        }
    } else if (name == QLatin1StringView("minimumSystemVersion") || name == QLatin1StringView("maximumSystemVersion") ||
               name == QLatin1StringView("channel") || name == QLatin1StringView("minimumAutoupdateVersion") ||
               name == QLatin1StringView("ignoreSkippedUpgradesBelowVersion")) {
        (void)setValue(name, value);
        // The element name is also the property key and the flag's name. The text is stored
        // untrimmed, and the row is switched on even when it is empty.
        setViewSettingsFlag(name);
    } else if (name == QLatin1StringView("version") || name == QLatin1StringView("shortVersionString")) {
        // The versions need an enclosure to live on, so the item must have its enclosure before
        // these elements are read.
        if (NVLSparkleItemEnclosure* appcastEnclosure = enclosureAttributesCreatingIfNeeded()) {
            (void)appcastEnclosure->setValue(name, value);
        }
        setViewSettingsFlag(name);
    } else if (name == QLatin1StringView("phasedRolloutInterval")) {
        // Bad numbers read as 0, which means no phased rollout.
        const qint64 interval = value.trimmed().toLongLong();
        setPhasedRolloutInterval(interval);
        // 3600 is stored and shows the row. 0 and negative numbers are stored as well, but they
        // leave the flag alone and are skipped on writing.
        if (interval > 0) {
            setViewSettingsFlag(name);
        }
    } else if (name == QLatin1StringView("installationType")) {
        // Matching is exact. The interactive variant is folded into "package" and is written back
        // as that; other text becomes a null string, which writes no element.
        if (value == ApplicationInstallation) {
            setInstallationType(ApplicationInstallation);
        } else if (value == PackageInstallation || value == QLatin1StringView("interactive-package")) {
            setInstallationType(PackageInstallation);
        } else {
            setInstallationType(QString());
        }
        setViewSettingsFlag(name);
    } else if (name == QLatin1StringView("tags")) {
        const bool critical = !element.elementsForName(elementName("criticalUpdate")).isEmpty();
        // Set in both directions: a tags element without the critical child clears the switch.
        setCriticalUpdate(critical);
        if (critical) {
            // The editors show the critical-update switch in the version row.
            setViewSettingsFlag(QStringLiteral("version"));
        }
    } else if (name == QLatin1StringView("informationalUpdate")) {
        readInformationalUpdate(element);
    }
}

// Three forms are told apart by the children. With belowVersion the update is informational below
// that version, with version children for those listed, and with neither for everybody.
// belowVersion wins when both kinds are present.
void NVLSparkleItemAttributes::readInformationalUpdate(const nvl::XMLElement& element)
{
    setViewSettingsFlag(QStringLiteral("informationalUpdate"));
    QStringList versions;
    // Optional, so that a belowVersion element that is present but empty still selects its mode.
    // With several of them the last one counts.
    std::optional<QString> belowVersion;
    for (const nvl::XMLElement& child : element.elements()) {
        if (child.name() == elementName("version")) {
            if (const QString version = trimmedText(child); !version.isEmpty()) {
                versions.append(version);
            }
        } else if (child.name() == elementName("belowVersion")) {
            belowVersion = trimmedText(child);
        }
    }
    if (belowVersion) {
        setInformationalUpdate(InformationalBelowVersion);
        setInformationalUpdateBelowVersion(*belowVersion);
        // Each mode clears the value of the other, so nothing from an earlier reading is left
        // beside the new mode.
        setInformationalUpdateVersions(QString());
        raiseFeedToGenerationThree();
        return;
    }
    // Children "1.0" and "1.1" are stored as "1.0,1.1", and writing splits at the same comma.
    // Blank version elements were dropped above, so a list of nothing else counts as no list and
    // means everybody.
    setInformationalUpdate(versions.isEmpty() ? InformationalForEverybody : InformationalForListedVersions);
    setInformationalUpdateVersions(versions.isEmpty() ? QString() : versions.join(QLatin1Char(',')));
    setInformationalUpdateBelowVersion(QString());
}

void NVLSparkleItemAttributes::raiseFeedToGenerationThree()
{
    const NVLFeedItem* owner = item();
    NVLFeed* feed = owner ? owner->feed() : nullptr;
    NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    // A feed that does not use the extension keeps its settings untouched.
    if (!settings || !settings->useSparkleExtension()) {
        return;
    }
    // A feed being read gets its appcast settings only after its items: make them now, so that
    // the raise is not lost.
    if (!settings->sparkleSettings()) {
        settings->updateForFeedExtensions();
    }
    // Only the third generation can write it: an older feed is raised for good.
    if (NVLSparkleFeedSettings* appcastSettings = settings->sparkleSettings();
        appcastSettings && appcastSettings->frameworkVersion() < 3) {
        // A generation of 3 or more is left alone, so this never lowers a feed. On a main-queue
        // context the setter may validate the feed at once, while this item is still being read.
        appcastSettings->setFrameworkVersion(3);
    }
}

// The elements before the first generation check do not depend on the generation. A feed at 2 adds
// those of writeGenerationTwoElements, and one at 3 adds the last two as well.
void NVLSparkleItemAttributes::writeToElement(nvl::XMLElement& element)
{
    const qint64 generation = frameworkVersion();
    if (const QUrl link = releaseNotesLink(); !link.isEmpty()) {
        appendText(element, "releaseNotesLink", FeedElementURLs::absoluteString(link));
    }
    appendText(element, "minimumSystemVersion", minimumSystemVersion());
    appendText(element, "maximumSystemVersion", maximumSystemVersion());
    if (criticalUpdate()) {
        // The critical mark is nested inside tags, the same shape readElementWithName looks for.
        nvl::XMLElement tags = appendEmpty(element, "tags");
        appendEmpty(tags, "criticalUpdate");
    }
    if (const qint64 interval = phasedRolloutInterval(); interval > 0) {
        appendText(element, "phasedRolloutInterval", QString::number(interval));
    }
    appendText(element, "installationType", installationType());
    if (generation >= 2) {
        writeGenerationTwoElements(element, enclosureAttributes());
    }
    if (generation >= 3) {
        // writeGenerationTwoElements skips this mode, so an item gets at most one
        // informationalUpdate. With generation 2 the mode writes nothing.
        if (informationalUpdate() == InformationalBelowVersion) {
            nvl::XMLElement informational = appendEmpty(element, "informationalUpdate");
            // Added directly and not through appendText, which would drop an empty version;
            // without the child, reading the feed again would take the update as informational for
            // everybody.
            informational.addChildElement(elementName("belowVersion"), informationalUpdateBelowVersion());
        }
        appendText(element, "ignoreSkippedUpgradesBelowVersion", ignoreSkippedUpgradesBelowVersion());
    }
}

void NVLSparkleItemAttributes::writeGenerationTwoElements(nvl::XMLElement& item,
                                                          NVLSparkleItemEnclosure* appcastEnclosure)
{
    // Without appcast attributes on the enclosure there are no versions to write, and none are
    // created just for writing.
    if (appcastEnclosure) {
        appendText(item, "version", appcastEnclosure->version());
        appendText(item, "shortVersionString", appcastEnclosure->shortVersionString());
    }
    const qint64 mode = informationalUpdate();
    if (mode == InformationalForEverybody) {
        appendEmpty(item, "informationalUpdate");
    } else if (mode == InformationalForListedVersions) {
        nvl::XMLElement informational = appendEmpty(item, "informationalUpdate");
        // Splitting an empty string still gives one empty entry, which would end up as an empty
        // version element.
        if (const QString versions = informationalUpdateVersions(); !versions.isEmpty()) {
            for (const QString& version : versions.split(QLatin1Char(','))) {
                informational.addChildElement(elementName("version"), version);
            }
        }
    }
    appendText(item, "channel", channel());
    if (const QUrl link = fullReleaseNotesLink(); !link.isEmpty()) {
        appendText(item, "fullReleaseNotesLink", FeedElementURLs::absoluteString(link));
    }
    appendText(item, "minimumAutoupdateVersion", minimumAutoupdateVersion());
}

void NVLSparkleItemAttributes::prepareForReload()
{
    // Reading touches just the fields whose elements are present. Without this reset, a field
    // removed from the feed would keep its old value after a reload.
    setAllAttributesToInitialDefaultValues();
}

void NVLSparkleItemAttributes::populateWithDefaultValues()
{
    const auto* defaults = dynamic_cast<const NVLLibraryObject*>(
        value(QStringLiteral("item.feed.itemDefaultValues.sparkleAttributes")).value<nvl::ManagedObject*>());
    // No item, no feed or no template: the fields stay as they are.
    if (!defaults) {
        return;
    }
    // The template holds the enclosure's fields beside this object's; each object takes the ones
    // it has, and neither overwrites a value it already has.
    if (NVLSparkleItemEnclosure* appcastEnclosure = enclosureAttributes()) {
        appcastEnclosure->populateFromDefaultValuesObject(*defaults);
    }
    populateFromDefaultValuesObject(*defaults);
}

bool NVLSparkleItemAttributes::validate()
{
    // Errors are keyed by field name, which is how showField finds them and opens a row that is
    // otherwise hidden. The whole map is replaced on each run, so corrected fields lose their
    // messages.
    QVariantMap errors;
    if (const QUrl link = releaseNotesLink(); !link.isEmpty() && !isWebLink(link)) {
        errors.insert(QStringLiteral("releaseNotesLink"),
                      translated("Release Notes link should be an http:// or https:// link."));
    }
    // Checked from generation 2 on, since an older feed neither shows nor writes this link and its
    // user could not get at the message. An empty link is valid.
    if (const QUrl link = fullReleaseNotesLink(); frameworkVersion() >= 2 && !link.isEmpty() && !isWebLink(link)) {
        errors.insert(QStringLiteral("fullReleaseNotesLink"),
                      translated("Version History link should be an http:// or https:// link."));
    }
    setErrors(errors);
    return errors.isEmpty();
}

void NVLSparkleItemAttributes::setInstallationType(const QString& installationType, nvl::UndoManager* undoManager)
{
    const QString current = this->installationType();
    // Qt treats a null and an empty string as equal, so going from one to the other is no change
    // and leaves no undo step.
    if (current == installationType) {
        return;
    }
    // Null strings become null variants on both sides, so that an undo brings back "not set" and
    // not an empty text.
    setValue(installationType.isNull() ? QVariant() : QVariant(installationType), QStringLiteral("installationType"),
             current.isNull() ? QVariant() : QVariant(current), undoManager);
}

qint64 NVLSparkleItemAttributes::frameworkVersion() const
{
    const QVariant generation = value(FrameworkVersionKeyPath);
    // A missing value would convert to 0, which is a real generation with fewer fields. Validity
    // is therefore tested before the number is used.
    return generation.isValid() && !generation.isNull() ? generation.toLongLong() : DefaultFrameworkVersion;
}

// The flags hang on the feed, so one item that has a field opens that row for the others too.
// Reading switches flags on and does not switch them off.
void NVLSparkleItemAttributes::setViewSettingsFlag(const QString& field)
{
    if (auto* flags =
            value(QStringLiteral("item.feed.itemViewSettings.sparkleAttributes")).value<nvl::ManagedObject*>()) {
        // Flags the view settings always have: there is nothing to refuse.
        (void)flags->setValue(field, true);
    }
}

// Looks up without creating, for writing and defaults; null at any step gives null.
NVLSparkleItemEnclosure* NVLSparkleItemAttributes::enclosureAttributes() const
{
    const NVLFeedItem* owner = item();
    const NVLItemEnclosure* itemEnclosure = owner ? owner->enclosure() : nullptr;
    return itemEnclosure ? itemEnclosure->sparkleEnclosure() : nullptr;
}

// Used while reading. An item without an enclosure gets none made for it, so the result can be
// null. The new object goes into this object's own context, which must therefore exist.
NVLSparkleItemEnclosure* NVLSparkleItemAttributes::enclosureAttributesCreatingIfNeeded()
{
    NVLFeedItem* owner = item();
    NVLItemEnclosure* itemEnclosure = owner ? owner->enclosure() : nullptr;
    if (!itemEnclosure) {
        return nullptr;
    }
    if (NVLSparkleItemEnclosure* existing = itemEnclosure->sparkleEnclosure()) {
        return existing;
    }
    // An enclosure without appcast attributes still carries the versions the item names.
    auto* created =
        managedObjectContext()->insertNewObject<NVLSparkleItemEnclosure>(NVLSparkleItemEnclosure::entityName());
    if (created) {
        itemEnclosure->setSparkleEnclosure(created);
    }
    return created;
}

// The extension switch and the generation come first, and neither a flag nor an error gets past
// them. At generation 1 channel stays hidden even with its flag set; at generation 2 the flag, or
// an error on the field, shows it.
bool NVLSparkleItemAttributes::showField(const QString& field, qint64 minimumGeneration) const
{
    if (!value(UseSparkleExtensionKeyPath).toBool() || frameworkVersion() < minimumGeneration) {
        return false;
    }
    return value(ViewSettingsKeyPath + field).toBool() || errors().contains(field);
}

bool NVLSparkleItemAttributes::showReleaseNotesLink() const
{
    return showField(QStringLiteral("releaseNotesLink"), 0);
}

bool NVLSparkleItemAttributes::showFullReleaseNotesLink() const
{
    return showField(QStringLiteral("fullReleaseNotesLink"), 2);
}

bool NVLSparkleItemAttributes::showMinimumSystemVersion() const
{
    return showField(QStringLiteral("minimumSystemVersion"), 0);
}

bool NVLSparkleItemAttributes::showMaximumSystemVersion() const
{
    return showField(QStringLiteral("maximumSystemVersion"), 0);
}

bool NVLSparkleItemAttributes::showInformationalUpdate() const
{
    return showField(QStringLiteral("informationalUpdate"), 2);
}

bool NVLSparkleItemAttributes::showPhasedRolloutInterval() const
{
    return showField(QStringLiteral("phasedRolloutInterval"), 1);
}

bool NVLSparkleItemAttributes::showChannel() const
{
    return showField(QStringLiteral("channel"), 2);
}

bool NVLSparkleItemAttributes::showInstallationType() const
{
    return showField(QStringLiteral("installationType"), 0);
}

bool NVLSparkleItemAttributes::showMinimumAutoupdateVersion() const
{
    return showField(QStringLiteral("minimumAutoupdateVersion"), 2);
}

// Matches writeToElement, which leaves this element out below generation 3.
bool NVLSparkleItemAttributes::showIgnoreSkippedUpgradesBelowVersion() const
{
    return showField(QStringLiteral("ignoreSkippedUpgradesBelowVersion"), 3);
}

QVariant NVLSparkleItemAttributes::valueForKey(const QString& key) const
{
    if (const ShownField* shown = shownFieldForGetter(key)) {
        // Asking by key goes through the same check as calling the method, so bindings and code
        // see one answer.
        return showField(QString::fromLatin1(shown->field), shown->minimumGeneration);
    }
    // Key paths such as errors.channel, which the dependencies below name, begin with this key.
    if (key == QLatin1StringView("errors")) {
        return errors();
    }
    return NVLSparkleItemAttributesAccessors::valueForKey(key);
}

QStringList NVLSparkleItemAttributes::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (const ShownField* shown = shownFieldForGetter(key)) {
        const QString field = QString::fromLatin1(shown->field);
        QStringList keyPaths{UseSparkleExtensionKeyPath, ViewSettingsKeyPath + field, ErrorsKeyPath + field};
        // Fields with minimum 0 are not hidden by a generation of 0 or more, so they need no such
        // dependency: showReleaseNotesLink lists three key paths, showChannel four. Anything new
        // that showField reads has to be added here, or open editors will miss its changes.
        if (shown->minimumGeneration > 0) {
            keyPaths.append(FrameworkVersionKeyPath);
        }
        return keyPaths;
    }
    return NVLSparkleItemAttributesAccessors::keyPathsForValuesAffectingValueForKey(key);
}
