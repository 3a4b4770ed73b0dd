/*
 * Moves an update's versions, signatures, delta base and operating system between the attributes
 * of an enclosure element and a stored object, and signs update files. Reading copies the
 * attributes and then switches on the feed's view flags; writing adds the non-empty values back.
 * What depends on the feed is reached through enclosure, item, feed and settings, and a missing
 * link gives a default instead of a failure. validate stores its messages in errors, which the
 * visibility getters consult, so a field can appear because of a message while its flag is off.
 */
#include "model/extensions/NVLSparkleItemEnclosure.h"

#include "model/LibraryObjectInsertion.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "text/XMLNodeExtensions.h"

#include "platform/crypto/DSASignature.h"
#include "platform/crypto/Ed25519.h"
#include "platform/crypto/StreamedDigest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

namespace {

const QString Prefix = QStringLiteral("sparkle");
// Stands in when the feed's appcast settings can't be reached. Being non-zero, it makes an Ed25519
// signature required and a DSA signature not.
constexpr qint64 DefaultFrameworkVersion = 2;

const QString UseSparkleExtensionKeyPath = QStringLiteral("enclosure.item.feed.settings.useSparkleExtension");
// Ends in a dot because a field name from ShownFields is appended to it.
const QString ViewSettingsKeyPath = QStringLiteral("enclosure.item.feed.itemViewSettings.sparkleAttributes.");
const QString CanGenerateEdDSASignaturesKeyPath =
    QStringLiteral("enclosure.item.feed.settings.sparkleSettings.canGenerateEdDSASignatures");

// The visibility getters and the view-settings flag of each.
struct ShownField {
    const char* getter;
    const char* field;
};
// Each field name is used as the flag's key in the view settings, as the key in errors and as the
// end of the observed paths, so its spelling has to match in all three. A getter left out of this
// table would be passed on to the generated accessors by valueForKey.
constexpr ShownField ShownFields[] = {
    {"showVersion", "version"},           {"showShortVersionString", "shortVersionString"},
    {"showDsaSignature", "dsaSignature"}, {"showEdDSASignature", "edDSASignature"},
    {"showDeltaFrom", "deltaFrom"},       {"showOperatingSystem", "operatingSystem"},
};

// Null means that the key is no visibility getter, and the callers then go on to their other keys.
const ShownField* shownFieldForGetter(const QString& key)
{
    for (const ShownField& shown : ShownFields) {
        if (key == QLatin1StringView(shown.getter)) {
            return &shown;
        }
    }
    return nullptr;
}

// The description is looked up for translation here, so callers pass the untranslated English
// text.
nvl::Error enclosureError(int code, const char* description, const nvl::Error* underlying = nullptr)
{
    nvl::Error error(NVLSparkleItemEnclosure::ErrorDomain, code,
                     QCoreApplication::translate("Localizable", description));
    if (underlying) {
        // The reason says which file or key failed, for the alert that shows the error.
        error.setUserInfoValue(nvl::ErrorKey::LocalizedFailureReason, underlying->localizedDescription());
        error.setUnderlyingError(*underlying);
    }
    return error;
}

// Names child elements too: readFromXMLElement looks up the item's version elements with it.
QString attributeName(const char* localName)
{
    return StringExtensions::nodeNameWithPrefix(Prefix, QString::fromLatin1(localName));
}

// Null as soon as one link of the chain is missing, for example before the object has an
// enclosure, so callers have to check the result.
NVLFeed* feedOf(const NVLSparkleItemEnclosure* appcastEnclosure)
{
    const NVLItemEnclosure* enclosure = appcastEnclosure->enclosure();
    const NVLFeedItem* item = enclosure ? enclosure->item() : nullptr;
    return item ? item->feed() : nullptr;
}

} // namespace

nvl::Result<NVLSparkleItemEnclosure*> NVLSparkleItemEnclosure::sparkleItemEnclosureFromXMLElement(
    const nvl::XMLElement& element, nvl::ManagedObjectContext* context, NVLItemEnclosure* enclosure)
{
    return LibraryObjectInsertion::insertAndRead<NVLSparkleItemEnclosure>(
        context, entityName(), [&element, enclosure](NVLSparkleItemEnclosure* appcastEnclosure) {
            appcastEnclosure->setEnclosure(enclosure);
            return appcastEnclosure->readFromXMLElement(element);
        });
}

// An absent version attribute leaves the stored version alone, whereas an absent signature, delta
// base or operating system resets the stored one. Reading an element that has only the os
// attribute into a filled object therefore keeps its version and drops its edDSASignature.
nvl::Result<void> NVLSparkleItemEnclosure::readFromXMLElement(const nvl::XMLElement& element)
{
    const auto attribute = [&element](const char* localName) {
        return element.attributeValue(attributeName(localName));
    };
    // The item's own version elements, where it has them, win over the enclosure's attributes
    // whichever comes first; the classic form gives the versions of an item without them.
    const nvl::XMLNode item = element.parent();
    // Tests presence and not content, so an empty version element in the item still keeps the
    // enclosure's attribute from being used. Without a parent there is nothing to win over the
    // attributes.
    const auto itemHas = [&item](const char* localName) {
        return !item.isNull() && !XMLNodeExtensions::firstChildForName(item, attributeName(localName)).isNull();
    };
    if (const QString value = attribute("version"); !value.isEmpty() && !itemHas("version")) {
        setVersion(value);
    }
    if (const QString value = attribute("shortVersionString"); !value.isEmpty() && !itemHas("shortVersionString")) {
        setShortVersionString(value);
    }
    setDsaSignature(element.hasAttribute(attributeName("dsaSignature")) ? attribute("dsaSignature") : QString());
    setEdDSASignature(element.hasAttribute(attributeName("edSignature")) ? attribute("edSignature") : QString());
    setDeltaFrom(element.hasAttribute(attributeName("deltaFrom")) ? attribute("deltaFrom") : QString());
    setOperatingSystem(element.hasAttribute(attributeName("os")) ? attribute("os") : QString());

    // The editors show the fields a read feed uses.
    const NVLFeed* feed = feedOf(this);
    const NVLItemViewSettings* viewSettings = feed ? feed->itemViewSettings() : nullptr;
    // The flags belong to the feed and serve all its items, so they are only switched on here: an
    // enclosure without deltaFrom must not hide the field that another enclosure uses.
    if (NVLSparkleItemViewSettings* flags = viewSettings ? viewSettings->sparkleAttributes() : nullptr) {
        // Looks at the stored value and not at the attribute, so a version set before this read
        // counts too.
        if (!version().isEmpty()) {
            flags->setVersion(true);
        }
        if (!shortVersionString().isEmpty()) {
            flags->setShortVersionString(true);
        }
        if (!dsaSignature().isEmpty()) {
            flags->setDsaSignature(true);
        }
        if (!edDSASignature().isEmpty()) {
            flags->setEdDSASignature(true);
        }
        if (!deltaFrom().isEmpty()) {
            flags->setDeltaFrom(true);
        }
        if (!operatingSystem().isEmpty()) {
            flags->setOperatingSystem(true);
        }
    }
    return nvl::ok();
}

void NVLSparkleItemEnclosure::writeToElement(nvl::XMLElement& element)
{
    // An empty value leaves its attribute out altogether: an object with just a version and an
    // edDSASignature adds two attributes.
    const auto add = [&element](const char* localName, const QString& value) {
        if (!value.isEmpty()) {
            element.addAttribute(XMLNodeExtensions::attributeWithPrefix(Prefix, QString::fromLatin1(localName), value));
        }
    };
    // Every generation writes the versions here too: older update clients read no other form, and
    // an appcast read with its versions on the enclosure keeps them where they were.
    add("version", version());
    add("shortVersionString", shortVersionString());
    add("dsaSignature", dsaSignature());
    // The attribute names differ from the property names here and for os, and have to stay the
    // same as those readFromXMLElement asks for.
    add("edSignature", edDSASignature());
    add("deltaFrom", deltaFrom());
    add("os", operatingSystem());
}

// Needed before the same object is read again: readFromXMLElement doesn't clear a version that the
// new element lacks, so the old one would survive.
void NVLSparkleItemEnclosure::prepareForReload()
{
    setAllAttributesToInitialDefaultValues();
}

// Null without a feed or settings, and each caller has its own answer to that: generation 2 in
// frameworkVersion, an empty URL in privateDSAKeyFile, nothing to sign in
// generateSignaturesForFileAtURL.
NVLSparkleFeedSettings* NVLSparkleItemEnclosure::feedAppcastSettings() const
{
    const NVLFeed* feed = feedOf(this);
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    return settings ? settings->sparkleSettings() : nullptr;
}

qint64 NVLSparkleItemEnclosure::frameworkVersion() const
{
    const NVLSparkleFeedSettings* appcastSettings = feedAppcastSettings();
    return appcastSettings ? appcastSettings->frameworkVersion() : DefaultFrameworkVersion;
}

// An http URL in generation 0 needs the signature; the same URL in generation 1, or an enclosure
// without a URL, does not. A URL that has no scheme counts as not being HTTPS.
bool NVLSparkleItemEnclosure::isDSASignatureRequired() const
{
    const NVLItemEnclosure* itemEnclosure = enclosure();
    const QUrl url = itemEnclosure ? itemEnclosure->url() : QUrl();
    return !url.isEmpty() && url.scheme().toLower() != QLatin1String("https") && frameworkVersion() == 0;
}

// Holds for every generation but 0, whatever the URL's scheme, so the two kinds of signature are
// never required together.
bool NVLSparkleItemEnclosure::isEdDSASignatureRequired() const
{
    return frameworkVersion() != 0;
}

bool NVLSparkleItemEnclosure::validate()
{
    QVariantMap errors;
    if (isDSASignatureRequired() && dsaSignature().isEmpty()) {
        errors.insert(QStringLiteral("dsaSignature"),
                      QCoreApplication::translate("Localizable", "DSA Signature is required when not using HTTPS."));
    }
    if (isEdDSASignatureRequired() && edDSASignature().isEmpty()) {
        errors.insert(QStringLiteral("edDSASignature"),
                      QCoreApplication::translate("Localizable", "EdDSA Signature is empty."));
    }
    // Replaces the whole map, even with an empty one, so the message of a field corrected since
    // the last call disappears. The keys have to be the field names that showField looks up.
    setErrors(errors);
    return errors.isEmpty();
}

void NVLSparkleItemEnclosure::clearSignatures(nvl::UndoManager* undoManager)
{
    for (const QString& key : {QStringLiteral("dsaSignature"), QStringLiteral("edDSASignature")}) {
        // A signature that is already empty is skipped, so clearing an unsigned enclosure makes no
        // change.
        if (const QVariant signature = value(key); !signature.toString().isEmpty()) {
            setValue(QVariant(), key, signature, undoManager);
        }
    }
}

QUrl NVLSparkleItemEnclosure::privateDSAKeyFile() const
{
    const NVLSparkleFeedSettings* settings = feedAppcastSettings();
    return settings ? settings->privateDSAKeyFile() : QUrl();
}

nvl::Result<QString> NVLSparkleItemEnclosure::generateDSASignatureForFileAtURL(const QUrl& fileURL) const
{
    return generateDSASignatureForFileAtURL(fileURL, privateDSAKeyFile());
}

nvl::Result<QString> NVLSparkleItemEnclosure::generateDSASignatureForFileAtURL(const QUrl& fileURL, const QUrl& keyFile)
{
    // Also catches the empty URL that privateDSAKeyFile returns without settings, before time is
    // spent on reading a large update file.
    if (!keyFile.isLocalFile()) {
        nvl::Error error = enclosureError(NoPrivateKeyFileError, "No Private Key File specified.");
        error.setUserInfoValue(
            nvl::ErrorKey::LocalizedRecoverySuggestion,
            QCoreApplication::translate("Localizable", "Choose a private key file in Sparkle Settings."));
        return nvl::Unexpected(error);
    }
    // The signature covers the SHA-1 of the file's SHA-1, as the updater checks it.
    auto digest = nvl::StreamedDigest::ofFile(nvl::StreamedDigest::Algorithm::SHA1, fileURL.toLocalFile());
    // The two steps fail with different codes, each with its cause attached, so a failed digest of
    // the update file can be told from a failed signing with the key.
    if (!digest) {
        return nvl::Unexpected(enclosureError(DigestError, "Unable to generate SHA1 hash.", &digest.error()));
    }
    auto signature = nvl::DSASignature::signSHA1(*digest, keyFile.toLocalFile());
    if (!signature) {
        return nvl::Unexpected(enclosureError(SigningError, "Unable to encrypt SHA1 hash.", &signature.error()));
    }
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(signature->toBase64());
}

nvl::Result<QString> NVLSparkleItemEnclosure::generateEdDSASignatureForFileAtURL(const QUrl& fileURL) const
{
    return generateEdDSASignatureWithKeychainForFileAtURL(fileURL);
}

// Errors are passed on as they come, not wrapped by enclosureError as in the DSA signing, so
// callers can't count on ErrorDomain here.
nvl::Result<QString> NVLSparkleItemEnclosure::generateEdDSASignatureWithKeychainForFileAtURL(const QUrl& fileURL)
{
    // The result holds the expanded secret key as well as the public key, and the signing takes
    // both.
    auto keyPair = NVLSparkleFeedSettings::getEdDSAPublicKey();
    if (!keyPair) {
        return nvl::Unexpected(keyPair.error());
    }
    auto signature = nvl::Ed25519::signFile(fileURL.toLocalFile(), keyPair->expandedSecretKey, keyPair->publicKey);
    if (!signature) {
        return nvl::Unexpected(signature.error());
    }
    return QString::fromLatin1(signature->toBase64());
}

// Without settings both flags stay false, just as generateSignaturesForFileAtURL then signs
// nothing. The dsa flag can be true while the key file is empty; signing then ends in
// NoPrivateKeyFileError.
NVLSparkleItemEnclosure::SignaturePlan NVLSparkleItemEnclosure::signaturePlan() const
{
    SignaturePlan plan;
    if (const NVLSparkleFeedSettings* settings = feedAppcastSettings()) {
        plan.dsa = settings->automaticallyGenerateDSASignatures();
        plan.edDSA = settings->automaticallyGenerateEdDSASignatures();
        plan.privateDSAKeyFile = privateDSAKeyFile();
    }
    return plan;
}

// Success doesn't mean that a signature exists: without settings, or with both switches off, the
// stored values stay as they are. A failed DSA signing returns before the Ed25519 one is tried.
nvl::Result<void> NVLSparkleItemEnclosure::generateSignaturesForFileAtURL(const QUrl& fileURL)
{
    const NVLSparkleFeedSettings* settings = feedAppcastSettings();
    if (!settings) {
        return nvl::ok();
    }
    if (settings->automaticallyGenerateDSASignatures()) {
        auto signature = generateDSASignatureForFileAtURL(fileURL);
        if (!signature) {
            return nvl::Unexpected(signature.error());
        }
        setDsaSignature(*signature);
    }
    if (settings->automaticallyGenerateEdDSASignatures()) {
        auto signature = generateEdDSASignatureForFileAtURL(fileURL);
        if (!signature) {
            return nvl::Unexpected(signature.error());
        }
        setEdDSASignature(*signature);
    }
    return nvl::ok();
}

// The extension switch comes first and overrules a message: while it is off, a field stays hidden
// even if errors has an entry for it.
bool NVLSparkleItemEnclosure::showField(const QString& field) const
{
    if (!value(UseSparkleExtensionKeyPath).toBool()) {
        return false;
    }
    return value(ViewSettingsKeyPath + field).toBool() || errors().contains(field);
}

bool NVLSparkleItemEnclosure::showVersion() const
{
    return showField(QStringLiteral("version"));
}

bool NVLSparkleItemEnclosure::showShortVersionString() const
{
    return showField(QStringLiteral("shortVersionString"));
}

bool NVLSparkleItemEnclosure::showDsaSignature() const
{
    return showField(QStringLiteral("dsaSignature"));
}

bool NVLSparkleItemEnclosure::showEdDSASignature() const
{
    const NVLSparkleFeedSettings* settings = feedAppcastSettings();
    // The generation is checked ahead of the flag and the message, so a message alone can't bring
    // up this field in a feed that can't have such signatures.
    return settings && settings->canGenerateEdDSASignatures() && showField(QStringLiteral("edDSASignature"));
}

bool NVLSparkleItemEnclosure::showDeltaFrom() const
{
    return showField(QStringLiteral("deltaFrom"));
}

bool NVLSparkleItemEnclosure::showOperatingSystem() const
{
    return showField(QStringLiteral("operatingSystem"));
}

QVariant NVLSparkleItemEnclosure::valueForKey(const QString& key) const
{
    if (const ShownField* shown = shownFieldForGetter(key)) {
        // showField alone would miss the generation check, so this key goes through its own getter
        // and gives the same answer as a direct call.
        return key == QLatin1StringView("showEdDSASignature") ? showEdDSASignature()
                                                              : showField(QString::fromLatin1(shown->field));
    }
    if (key == QLatin1StringView("errors")) {
        return errors();
    }
    return NVLSparkleItemEnclosureAccessors::valueForKey(key);
}

// Lists the inputs of showField. For showDeltaFrom these are the extension switch, the deltaFrom
// flag and errors.deltaFrom. A condition added to a getter needs its path here as well, or
// bindings would keep showing the old state.
QStringList NVLSparkleItemEnclosure::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (const ShownField* shown = shownFieldForGetter(key)) {
        const QString field = QString::fromLatin1(shown->field);
        QStringList keyPaths{UseSparkleExtensionKeyPath, ViewSettingsKeyPath + field,
                             QStringLiteral("errors.") + field};
        if (key == QLatin1StringView("showEdDSASignature")) {
            keyPaths.append(CanGenerateEdDSASignaturesKeyPath);
        }
        return keyPaths;
    }
    return NVLSparkleItemEnclosureAccessors::keyPathsForValuesAffectingValueForKey(key);
}
