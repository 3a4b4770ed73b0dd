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

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

namespace {

const QString Prefix = QStringLiteral("sparkle");
// Generations before 2 carry the versions on the enclosure; later ones as item elements.
constexpr qint64 FirstGenerationWithVersionElements = 2;
constexpr qint64 DefaultFrameworkVersion = 2;

QString attributeName(const char* localName)
{
    return StringExtensions::nodeNameWithPrefix(Prefix, QString::fromLatin1(localName));
}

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

nvl::Result<void> NVLSparkleItemEnclosure::readFromXMLElement(const nvl::XMLElement& element)
{
    const auto attribute = [&element](const char* localName) {
        return element.attributeValue(attributeName(localName));
    };
    if (const QString value = attribute("version"); !value.isEmpty()) {
        setVersion(value);
    }
    if (const QString value = attribute("shortVersionString"); !value.isEmpty()) {
        setShortVersionString(value);
    }
    setDsaSignature(element.hasAttribute(attributeName("dsaSignature")) ? attribute("dsaSignature") : QString());
    setEdDSASignature(element.hasAttribute(attributeName("edSignature")) ? attribute("edSignature") : QString());
    setDeltaFrom(element.hasAttribute(attributeName("deltaFrom")) ? attribute("deltaFrom") : QString());
    setOperatingSystem(element.hasAttribute(attributeName("os")) ? attribute("os") : QString());

    // The editors show the fields a read feed uses.
    const NVLFeed* feed = feedOf(this);
    const NVLItemViewSettings* viewSettings = feed ? feed->itemViewSettings() : nullptr;
    if (NVLSparkleItemViewSettings* flags = viewSettings ? viewSettings->sparkleAttributes() : nullptr) {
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
    const auto add = [&element](const char* localName, const QString& value) {
        if (!value.isEmpty()) {
            element.addAttribute(XMLNodeExtensions::attributeWithPrefix(Prefix, QString::fromLatin1(localName), value));
        }
    };
    if (frameworkVersion() < FirstGenerationWithVersionElements) {
        add("version", version());
        add("shortVersionString", shortVersionString());
    }
    add("dsaSignature", dsaSignature());
    add("edSignature", edDSASignature());
    add("deltaFrom", deltaFrom());
    add("os", operatingSystem());
}

void NVLSparkleItemEnclosure::prepareForReload()
{
    setAllAttributesToInitialDefaultValues();
}

qint64 NVLSparkleItemEnclosure::frameworkVersion() const
{
    const NVLFeed* feed = feedOf(this);
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    const NVLSparkleFeedSettings* appcastSettings = settings ? settings->sparkleSettings() : nullptr;
    return appcastSettings ? appcastSettings->frameworkVersion() : DefaultFrameworkVersion;
}

bool NVLSparkleItemEnclosure::isDSASignatureRequired() const
{
    const NVLItemEnclosure* itemEnclosure = enclosure();
    const QUrl url = itemEnclosure ? itemEnclosure->url() : QUrl();
    return !url.isEmpty() && url.scheme().toLower() != QLatin1String("https") && frameworkVersion() == 0;
}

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
    setErrors(errors);
    return errors.isEmpty();
}
