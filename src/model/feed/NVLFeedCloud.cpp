/*
 * Reads the attributes of an XML element into a stored cloud object, checks them and writes them
 * back as a "cloud" element. Missing or malformed input does not make reading fail: it leaves
 * fields empty, which validation then reports and writing answers by leaving the element out.
 * After a save on the main queue the owning feed, reached through the channel, is validated again.
 */
#include "model/feed/NVLFeedCloud.h"

#include "model/LibraryObjectInsertion.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

nvl::Result<NVLFeedCloud*> NVLFeedCloud::feedCloudFromXMLElement(const nvl::XMLElement& element,
                                                                 nvl::ManagedObjectContext* context)
{
    return LibraryObjectInsertion::insertAndRead<NVLFeedCloud>(
        context, QStringLiteral("FeedCloud"),
        [&element](NVLFeedCloud* cloud) { return cloud->readFromXMLElement(element); });
}

nvl::Result<void> NVLFeedCloud::readFromXMLElement(const nvl::XMLElement& element)
{
    // A missing attribute gives a null string, so reading a second time clears a field the new
    // element no longer has.
    const auto attribute = [&element](const char* name) {
        const QString key = QString::fromLatin1(name);
        return element.hasAttribute(key) ? element.attributeValue(key) : QString();
    };
    setDomain(attribute("domain"));
    bool isNumber = false;
    // Port 0 stands for "not set" in the writer and the validator too, so text that is no number
    // ends there: " 8080 " gives 8080, "80a" gives 0.
    const qint64 port = attribute("port").trimmed().toLongLong(&isNumber);
    setPort(isNumber ? port : 0);
    setPath(attribute("path"));
    setRegisterProcedure(attribute("registerProcedure"));
    setProtocol(attribute("protocol"));
    return nvl::ok();
}

void NVLFeedCloud::writeToElement(nvl::XMLElement& element)
{
    if (domain().isEmpty() || path().isEmpty() || registerProcedure().isEmpty() || protocol().isEmpty() ||
        port() == 0) {
        return;
    }
    nvl::XMLElement cloud = nvl::XMLElement::create(QStringLiteral("cloud"));
    cloud.setAttribute(QStringLiteral("domain"), domain());
    cloud.setAttribute(QStringLiteral("port"), QString::number(port()));
    cloud.setAttribute(QStringLiteral("path"), path());
    cloud.setAttribute(QStringLiteral("registerProcedure"), registerProcedure());
    cloud.setAttribute(QStringLiteral("protocol"), protocol());
    cloud.setUsesCompactEmptyForm(true);
    element.addChild(cloud);
}

bool NVLFeedCloud::validate()
{
    QVariantMap errors;
    // With only the domain filled in, this is false and the other four fields each get an error.
    const bool nothingSet =
        domain().isEmpty() && port() == 0 && path().isEmpty() && registerProcedure().isEmpty() && protocol().isEmpty();
    if (!nothingSet) {
        const auto message = [](const char* text) { return QCoreApplication::translate("Localizable", text); };
        if (domain().isEmpty()) {
            errors.insert(QStringLiteral("domain"), message("Domain is required."));
        }
        if (port() == 0) {
            errors.insert(QStringLiteral("port"), message("Port cannot be zero."));
        }
        if (path().isEmpty()) {
            errors.insert(QStringLiteral("path"), message("Path is required."));
        }
        if (registerProcedure().isEmpty()) {
            errors.insert(QStringLiteral("registerProcedure"), message("Procedure is required."));
        }
        if (protocol().isEmpty()) {
            errors.insert(QStringLiteral("protocol"), message("Protocol is required."));
        }
    }
    // Also done when the map is empty, which clears the errors of an earlier run.
    setErrors(errors);
    return errors.isEmpty();
}

void NVLFeedCloud::didSave()
{
    NVLFeedCloudAccessors::didSave();
    if (isDeleted() || managedObjectContext() == nullptr ||
        managedObjectContext()->concurrencyType() != nvl::ManagedObjectContext::ConcurrencyType::MainQueue) {
        return;
    }
    // The key path gives no object when the channel or its feed is not set; the cast is then null
    // and nothing is validated.
    if (auto* feed =
            dynamic_cast<NVLFeedValidation*>(value(QStringLiteral("channel.feed")).value<nvl::ManagedObject*>())) {
        feed->validate();
    }
}
