/*
 * Replaces the beginning of addresses held in a feed. replaceLinksAsOneStep opens an undo group
 * and hands over to replaceLinksInFeed, which walks the channel, the stylesheets, the podcast
 * channel fields and then the chosen items. For a field, the helpers read the current value, ask
 * one of the rule functions for the new one and call the setter when the two differ. The rule
 * functions touch no model object and return their input unchanged when the rule does not apply,
 * which is what lets update detect an untouched field. findURLFromSelection stands apart and works
 * on plain lists.
 */
#include "appcore/ReplaceLinks.h"

#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLItemEnclosure.h"
#include "useroperations/UndoGroup.h"

namespace ReplaceLinks {

namespace {

// Every string starts with the empty string, so without the first test an empty old prefix would
// match everything and the replacement would be put in front of each address.
bool beginsWithPrefix(const QString& string, const Prefixes& prefixes)
{
    return !prefixes.oldPrefix.isEmpty() && string.startsWith(prefixes.oldPrefix, Qt::CaseInsensitive);
}

// Writes through the setter only when the rule changed the value, so that untouched fields stay
// clean in the context.
template <class Object, class Value, class Setter>
void update(Object* object, const Value& current, const Value& changed, Setter setter)
{
    if (object && changed != current) {
        (object->*setter)(changed);
    }
}

// Only the object argument fixes the class; the accessor types are not deduced, so a member
// inherited from a base class converts by itself. A null object is skipped, which lets callers
// pass optional parts such as an item's enclosure directly.
void rewriteURL(auto* object, QUrl (std::remove_pointer_t<decltype(object)>::*getter)() const,
                void (std::remove_pointer_t<decltype(object)>::*setter)(const QUrl&), const Prefixes& prefixes)
{
    if (object) {
        const QUrl current = (object->*getter)();
        update(object, current, newURLForURL(current, prefixes), setter);
    }
}

void rewriteText(auto* object, QString (std::remove_pointer_t<decltype(object)>::*getter)() const,
                 void (std::remove_pointer_t<decltype(object)>::*setter)(const QString&), const Prefixes& prefixes)
{
    if (object) {
        const QString current = (object->*getter)();
        update(object, current, replacedText(current, prefixes), setter);
    }
}

void rewriteCategoryDomains(const QList<NVLCategory*>& categories, const Prefixes& prefixes)
{
    for (NVLCategory* category : categories) {
        update(category, category->domain(), newURLString(category->domain(), prefixes), &NVLCategory::setDomain);
    }
}

// The item must not be null, and replaceLinksInFeed checks that. The settings may be null, in
// which case the extension fields are left alone, as they are when their extension is switched
// off.
void rewriteItem(NVLFeedItem* item, const NVLFeedSettings* settings, const Prefixes& prefixes, bool descriptions)
{
    rewriteURL(item, &NVLFeedItem::link, &NVLFeedItem::setLink, prefixes);
    rewriteURL(item->enclosure(), &NVLItemEnclosure::url, &NVLItemEnclosure::setUrl, prefixes);
    rewriteURL(item, &NVLFeedItem::sourceURL, &NVLFeedItem::setSourceURL, prefixes);
    rewriteURL(item, &NVLFeedItem::comments, &NVLFeedItem::setComments, prefixes);
    rewriteCategoryDomains(item->categories(), prefixes);
    update(item, item->guid(), newGuid(item->guid(), item->guidIsPermaLink(), prefixes), &NVLFeedItem::setGuid);
    const bool podcasts = settings && settings->usePodcastsExtension();
    if (podcasts) {
        rewriteURL(item->podcastAttributes(), &NVLPodcastItemAttributes::imageURL,
                   &NVLPodcastItemAttributes::setImageURL, prefixes);
    }
    if (settings && settings->usePodloveExtension()) {
        for (NVLPodcastChapter* chapter : item->podcastChapters()) {
            rewriteURL(chapter, &NVLPodcastChapter::link, &NVLPodcastChapter::setLink, prefixes);
            rewriteURL(chapter, &NVLPodcastChapter::imageURL, &NVLPodcastChapter::setImageURL, prefixes);
        }
    }
    if (settings && settings->useMediaExtension()) {
        rewriteURL(item->mediaAttributes(), &NVLMediaItemAttributes::thumbnailURL,
                   &NVLMediaItemAttributes::setThumbnailURL, prefixes);
    }
    // What follows is rewritten only together with the descriptions. The Sparkle release notes
    // link belongs here although it is an address, so moving it above this return would change
    // what the option covers.
    if (!descriptions) {
        return;
    }
    rewriteText(item, &NVLFeedItem::descriptionText, &NVLFeedItem::setDescriptionText, prefixes);
    if (podcasts) {
        rewriteText(item->podcastAttributes(), &NVLPodcastItemAttributes::summary,
                    &NVLPodcastItemAttributes::setSummary, prefixes);
        rewriteText(item->podcastAttributes(), &NVLPodcastItemAttributes::subtitle,
                    &NVLPodcastItemAttributes::setSubtitle, prefixes);
    }
    if (settings && settings->useSparkleExtension()) {
        rewriteURL(item->sparkleAttributes(), &NVLSparkleItemAttributes::releaseNotesLink,
                   &NVLSparkleItemAttributes::setReleaseNotesLink, prefixes);
    }
}

} // namespace

QUrl newURLForURL(const QUrl& url, const Prefixes& prefixes)
{
    if (url.isEmpty()) {
        return url;
    }
    // The comparison and the cut both use the fully encoded form, so percent escapes are carried
    // over as they are, and an old prefix has to be in that form to match.
    const QString absolute = url.toString(QUrl::FullyEncoded);
    if (!beginsWithPrefix(absolute, prefixes)) {
        return url;
    }
    // The cut is by length: with a prefix of 20 characters and an address of 32, the last 12
    // follow the replacement. The match is by characters and not by path segments, so a prefix
    // ending in /blog also matches an address continuing as /blogger. Strict parsing rejects
    // malformed text instead of repairing it.
    const QUrl composed(prefixes.replacement + absolute.mid(prefixes.oldPrefix.size()), QUrl::StrictMode);
    return composed.isValid() && !composed.isEmpty() ? composed : url;
}

QString newURLString(const QString& string, const Prefixes& prefixes)
{
    // Tested on the raw text first, so a domain that is just a word is returned before any
    // parsing. newURLForURL then repeats the test on the encoded form.
    if (!beginsWithPrefix(string, prefixes)) {
        return string;
    }
    const QUrl url(string, QUrl::StrictMode);
    if (!url.isValid()) {
        return string;
    }
    const QUrl rewritten = newURLForURL(url, prefixes);
    // An unchanged address returns the original text and not the encoded one; otherwise parsing
    // alone could alter the spelling and update would write a field the rule did not touch.
    return rewritten == url ? string : rewritten.toString(QUrl::FullyEncoded);
}

QString newStylesheetHref(const QString& href, const Prefixes& prefixes)
{
    // No parsing here, so a replacement that yields no valid address is still written, unlike in
    // newURLString.
    return beginsWithPrefix(href, prefixes) ? prefixes.replacement + href.mid(prefixes.oldPrefix.size()) : href;
}

QString replacedText(const QString& text, const Prefixes& prefixes)
{
    if (prefixes.oldPrefix.isEmpty() || !text.contains(prefixes.oldPrefix, Qt::CaseInsensitive)) {
        return text;
    }
    // The replacement is made on a copy because replace works in place. Inserted text is not
    // searched again: replacing "a" with "aa" turns "a a" into "aa aa" and stops there.
    return QString(text).replace(prefixes.oldPrefix, prefixes.replacement, Qt::CaseInsensitive);
}

QString newGuid(const QString& guid, bool isPermaLink, const Prefixes& prefixes)
{
    // For a permalink the prefix test is left to newURLForURL, which looks at the encoded form, so
    // it can match where the raw text does not. Any other guid must already begin with the prefix
    // as written.
    if (guid.isEmpty() || (!isPermaLink && !beginsWithPrefix(guid, prefixes))) {
        return guid;
    }
    const QUrl url(guid, QUrl::StrictMode);
    if (!url.isValid()) {
        return guid;
    }
    const QUrl rewritten = newURLForURL(url, prefixes);
    return rewritten == url ? guid : rewritten.toString(QUrl::FullyEncoded);
}

void replaceLinksInFeed(NVLFeed& feed, const Prefixes& prefixes, const Options& options)
{
    NVLFeedChannelAttributes* channel = feed.channel();
    const NVLFeedSettings* settings = feed.settings();
    if (channel) {
        rewriteURL(channel, &NVLFeedChannelAttributes::link, &NVLFeedChannelAttributes::setLink, prefixes);
        if (options.includeDescriptions) {
            rewriteText(channel, &NVLFeedChannelAttributes::descriptionText,
                        &NVLFeedChannelAttributes::setDescriptionText, prefixes);
        }
        rewriteURL(channel->image(), &NVLFeedImage::link, &NVLFeedImage::setLink, prefixes);
        rewriteCategoryDomains(channel->categories(), prefixes);
        if (NVLFeedCloud* cloud = channel->cloud()) {
            update(cloud, cloud->domain(), newURLString(cloud->domain(), prefixes), &NVLFeedCloud::setDomain);
        }
    }
    // Stylesheets hang on the feed itself, so they are handled even when there is no channel.
    for (NVLFeedXMLStylesheet* stylesheet : feed.stylesheets()) {
        update(stylesheet, stylesheet->href(), newStylesheetHref(stylesheet->href(), prefixes),
               &NVLFeedXMLStylesheet::setHref);
    }
    if (settings && settings->usePodcastsExtension()) {
        NVLPodcastChannelAttributes* podcast = feed.podcastAttributes();
        rewriteURL(podcast, &NVLPodcastChannelAttributes::imageURL, &NVLPodcastChannelAttributes::setImageURL,
                   prefixes);
        if (options.includeDescriptions) {
            rewriteText(podcast, &NVLPodcastChannelAttributes::summary, &NVLPodcastChannelAttributes::setSummary,
                        prefixes);
            rewriteText(podcast, &NVLPodcastChannelAttributes::subtitle, &NVLPodcastChannelAttributes::setSubtitle,
                        prefixes);
        }
    }
    // With allItems off and an empty selection no item is touched, but the channel-level fields
    // above have still been rewritten.
    const QList<NVLFeedItem*> items = options.allItems ? feed.items() : options.selectedItems;
    for (NVLFeedItem* item : items) {
        if (item) {
            rewriteItem(item, settings, prefixes, options.includeDescriptions);
        }
    }
}

void replaceLinksAsOneStep(NVLFeed& feed, const Prefixes& prefixes, const Options& options, const QString& actionName)
{
    // The group has to exist before the first setter runs, and it lives until the function
    // returns, so it spans the whole rewrite.
    UndoGroup group(feed.managedObjectContext(), actionName);
    replaceLinksInFeed(feed, prefixes, options);
}

std::optional<QUrl> findURLFromSelection(const QList<QUrl>& urls, const QStringList& strings)
{
    for (const QUrl& url : urls) {
        if (url.isValid() && !url.isEmpty() && !url.isLocalFile()) {
            return url;
        }
    }
    std::optional<QUrl> found;
    for (const QString& string : strings) {
        const QString trimmed = string.trimmed();
        if (trimmed.toLower().startsWith(QLatin1String("http://"))) {
            if (const QUrl url(trimmed); url.isValid()) {
                found = url;
            }
        }
    }
    return found;
}

} // namespace ReplaceLinks
