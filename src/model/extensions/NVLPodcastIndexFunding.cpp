/*
 * Carries one funding link between its XML element, whose text is the name and whose attribute is
 * the page, and the stored object. A name without a page can be read and stored, but it is not
 * written; validate reports that case, and a page without a name, to the user.
 */
#include "model/extensions/NVLPodcastIndexFunding.h"

#include "model/extensions/PodcastIndexElementNames.h"
#include "model/extensions/ValidationMessages.h"
#include "model/feed/FeedElementURLs.h"
#include "text/XMLNodeExtensions.h"

namespace {

const QString URLAttribute = QStringLiteral("url");

} // namespace

nvl::Result<void> NVLPodcastIndexFunding::readFromXMLElement(const nvl::XMLElement& element)
{
    // When the attribute is absent, the page already stored stays.
    if (element.hasAttribute(URLAttribute)) {
        // A page the user may open from the editor: never a script URL.
        setUrl(FeedElementURLs::linkWithString(element.attributeValue(URLAttribute)));
    }
    // A link without text is still written back, with empty text.
    const QString text = element.stringValue();
    setName(text.isNull() ? QStringLiteral("") : text);
    return nvl::ok();
}

void NVLPodcastIndexFunding::writeToElement(nvl::XMLElement& element)
{
    const QUrl page = url();
    const QString text = name();
    // Only a null name stops the write; an empty one passes, which is why reading replaces null
    // text with an empty string.
    if (page.isEmpty() || text.isNull()) {
        return;
    }
    nvl::XMLElement funding =
        XMLNodeExtensions::elementWithPrefix(PodcastIndexElementNames::Prefix, PodcastIndexElementNames::Funding, text);
    funding.setAttribute(URLAttribute, FeedElementURLs::absoluteString(page));
    element.addChild(funding);
}

bool NVLPodcastIndexFunding::validate()
{
    QVariantMap errors;
    const QString text = name();
    const bool hasURL = !url().isEmpty();
    // A page and a name need each other, so an entry with neither is valid and just one of them is
    // reported.
    if (hasURL && text.isEmpty()) {
        errors.insert(QStringLiteral("name"), ValidationMessages::message("Name must be specified."));
    }
    if (!text.isEmpty() && !hasURL) {
        errors.insert(QStringLiteral("url"), ValidationMessages::message("URL must be specified."));
    }
    // The size counts UTF-16 units, so a character stored as a surrogate pair uses up two of the
    // allowed length.
    if (text.size() > MaximumNameLength) {
        // The message keeps the misspelling of the string table's key.
        errors.insert(QStringLiteral("name"),
                      ValidationMessages::message("Name exceeds maximim length (%@).", {MaximumNameLength}));
    }
    setErrors(errors);
    return errors.isEmpty();
}
