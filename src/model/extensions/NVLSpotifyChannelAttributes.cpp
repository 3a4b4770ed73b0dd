/*
 * Maps two channel elements to stored values and back, and keeps the switch and the count of the
 * episode limit in step. Reading and the two validators may change one to suit the other, and
 * writing puts out the limit only with the switch on and a positive count.
 */
#include "model/extensions/NVLSpotifyChannelAttributes.h"

#include "model/extensions/PodcastIndexElementNames.h"
#include "text/XMLNodeExtensions.h"

using namespace SpotifyElementNames;

namespace {

const QString RecentCountAttribute = QStringLiteral("recentCount");

// Text is not a number here, so a proposed "0" as a string passes the validators without changing
// the other value.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

void NVLSpotifyChannelAttributes::readElementWithName(const QString& name, const QString& value,
                                                      const nvl::XMLElement& element)
{
    if (name == CountryOfOrigin) {
        setCountryOfOrigin(value);
    } else if (name == Limit) {
        bool isCount = false;
        const qint64 count = element.attributeValue(RecentCountAttribute).trimmed().toLongLong(&isCount);
        setRecentCount(isCount ? count : 0);
        // A recentCount of "5" stores 5 and turns the switch on; "abc" stores 0 and "-3" stores
        // -3, and both leave the switch as it was.
        if (recentCount() > 0) {
            setLimitRecentEpisodes(true);
        }
    }
}

void NVLSpotifyChannelAttributes::writeToElement(nvl::XMLElement& element)
{
    if (const QString countries = countryOfOrigin(); !countries.isEmpty()) {
        element.addChild(XMLNodeExtensions::elementWithPrefix(Prefix, CountryOfOrigin, countries));
    }
    if (limitRecentEpisodes() && recentCount() > 0) {
        nvl::XMLElement limit = XMLNodeExtensions::emptyElementWithPrefix(Prefix, Limit);
        // QString::number is locale-free: ASCII digits, no grouping.
        limit.setAttribute(RecentCountAttribute, QString::number(recentCount()));
        element.addChild(limit);
    }
}

nvl::Result<void> NVLSpotifyChannelAttributes::validateRecentCount(QVariant& value)
{
    // Only exactly 0 switches the limit off. A negative count leaves the switch on, but
    // writeToElement then omits the element.
    if (isNumber(value) && value.toDouble() == 0 && limitRecentEpisodes()) {
        setLimitRecentEpisodes(false);
    }
    return nvl::ok();
}

nvl::Result<void> NVLSpotifyChannelAttributes::validateLimitRecentEpisodes(QVariant& value)
{
    // A count of 0 or -3 becomes 1, while a count of 5 is kept.
    if (isNumber(value) && value.toBool() && recentCount() <= 0) {
        setRecentCount(1);
    }
    return nvl::ok();
}
