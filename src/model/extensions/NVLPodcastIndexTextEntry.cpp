/*
 * Reads a text record and its purpose from an XML element, writes them back as a prefixed child
 * element, and checks the text's length.
 */
#include "model/extensions/NVLPodcastIndexTextEntry.h"

#include "model/extensions/PodcastIndexElementNames.h"
#include "model/extensions/ValidationMessages.h"
#include "text/XMLNodeExtensions.h"

namespace {

const QString PurposeAttribute = QStringLiteral("purpose");

} // namespace

nvl::Result<void> NVLPodcastIndexTextEntry::readFromXMLElement(const nvl::XMLElement& element)
{
    // An empty record is still a record: it reads as empty text, not as none.
    const QString text = element.stringValue();
    setTxt(text.isNull() ? QStringLiteral("") : text);
    setPurpose(element.hasAttribute(PurposeAttribute) ? element.attributeValue(PurposeAttribute) : QString());
    return nvl::ok();
}

void NVLPodcastIndexTextEntry::writeToElement(nvl::XMLElement& element)
{
    const QString text = txt();
    // Only a null text is skipped. An empty one, as reading stores for an empty element, is still
    // written, so the record survives a round trip.
    if (text.isNull()) {
        return;
    }
    nvl::XMLElement record =
        XMLNodeExtensions::elementWithPrefix(PodcastIndexElementNames::Prefix, PodcastIndexElementNames::Txt, text);
    if (const QString label = purpose(); !label.isEmpty()) {
        record.setAttribute(PurposeAttribute, label);
    }
    element.addChild(record);
}

bool NVLPodcastIndexTextEntry::validate()
{
    QVariantMap errors;
    // size() counts UTF-16 units: 4000 pass, 4001 do not, and a character outside the basic plane
    // counts as two.
    if (txt().size() > MaximumTextLength) {
        errors.insert(QStringLiteral("txt"),
                      ValidationMessages::message("Txt exceeds maximum length (%@)", {MaximumTextLength}));
    }
    // Set even when empty, which clears the errors of an earlier run.
    setErrors(errors);
    return errors.isEmpty();
}
