/*
 * Moves a feed's channel between its stored object and feed documents: two readers fill it from an
 * RSS channel or an Atom feed, a writer appends it to an element as RSS, and a validator records
 * messages by attribute. The readers add to what the channel already holds, so a reload first
 * resets it and then runs the same reader. The title is tied to the feed's name: a name equal to
 * the old title follows a title change, both in the setter and after a reload. A save on the main
 * queue hands over to the feed's own validation. The feed is reached by key, as a plain managed
 * object, so this code does not need its class.
 */
#include "model/feed/NVLFeedChannelAttributes.h"

#include "model/ApplicationExtensions.h"
#include "model/NVLLibraryServices.h"
#include "model/StoreUndoSuppression.h"
#include "model/feed/AtomElements.h"
#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedImage.h"
#include "text/DateExtensions.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>

const QString NVLFeedChannelAttributes::GeneratorWebPage = QStringLiteral("https://www.corvantine.com/nivolo/");
const QString NVLFeedChannelAttributes::DocsAddress = QStringLiteral("https://cyber.harvard.edu/rss/rss.html");

Q_LOGGING_CATEGORY(lcChannel, "nivolo.model.channel")

namespace {

// Built on first use and handed out by reference, so that a replacement set through it stays in
// force for every channel of the process.
std::function<QDateTime()>& currentDateProvider()
{
    static std::function<QDateTime()> provider = [] { return QDateTime::currentDateTimeUtc(); };
    return provider;
}

// The texts keep placeholders such as %@ or %1$@, which QString::arg does not fill; callers
// replace them by hand after the translation.
QString localized(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// The string values of the children with the name, joined with "," in document order; how many there were.
std::pair<QString, qsizetype> joinedChildValues(const nvl::XMLElement& element, const QString& name)
{
    // Two hour children with 0 and 5 give "0,5" and 2. The count is separate because one child
    // without text also joins to an empty string, yet counts as 1.
    QStringList values;
    for (const nvl::XMLElement& child : element.elementsForName(name)) {
        values.append(child.stringValue());
    }
    return {values.join(QLatin1Char(',')), values.size()};
}

void appendTextElement(nvl::XMLElement& parent, const QString& name, const QString& text)
{
    parent.addChild(nvl::XMLElement::create(name, text));
}

// Turns a stored list back into nested elements: "1,2" becomes one list element with two entries.
// An empty list writes no element at all, rather than an empty one.
void appendSkipList(nvl::XMLElement& parent, const QString& stored, const QString& listName, const QString& entryName)
{
    if (stored.isEmpty()) {
        return;
    }
    QStringList parts = stored.split(QLatin1Char(','));
    // Plain text order, as stored: "10" sorts before "2".
    std::sort(parts.begin(), parts.end());
    nvl::XMLElement list = nvl::XMLElement::create(listName);
    for (const QString& part : parts) {
        appendTextElement(list, entryName, part);
    }
    parent.addChild(list);
}

// NVLFeedValidation is a second base class, unrelated to ManagedObject, so only a dynamic_cast can
// get from one to the other. The result is null when the channel has no feed; callers must check.
NVLFeedValidation* feedValidation(const NVLFeedChannelAttributes* channel)
{
    return dynamic_cast<NVLFeedValidation*>(channel->value(QStringLiteral("feed")).value<nvl::ManagedObject*>());
}

// Reads an image or cloud element into the channel's object of that kind, inserted first when the
// channel has none. What the element lacks, validation reports: the object keeps what it read.
template <class T>
void readIntoElementObject(NVLFeedChannelAttributes* channel, T* (NVLFeedChannelAttributesAccessors::*get)() const,
                           void (NVLFeedChannelAttributesAccessors::*set)(T*), const nvl::XMLElement& element)
{
    // An object that is already there is read into again, not replaced, which is how a reload
    // refills the one it has just reset.
    if ((channel->*get)() == nullptr) {
        if (auto* inserted = channel->managedObjectContext()->insertNewObject<T>(T::entityName())) {
            (channel->*set)(inserted);
        }
    }
    // Asked for again because the insertion above may have failed; then the element is skipped and
    // the rest of the channel is still read.
    if (T* object = (channel->*get)()) {
        (void)object->readFromXMLElement(element);
    }
}

// The feed's name following the channel's title.
void setFeedName(nvl::ManagedObject* feed, const QString& title)
{
    // A string or none for the feed's string attribute: there is nothing to refuse.
    (void)feed->setValue(QStringLiteral("name"), title.isNull() ? QVariant() : QVariant(title));
}

} // namespace

// Passing an empty function brings back the system clock, so the provider that the writer calls
// can never be empty.
void NVLFeedChannelAttributes::setCurrentDateProvider(std::function<QDateTime()> provider)
{
    currentDateProvider() = provider ? std::move(provider) : [] { return QDateTime::currentDateTimeUtc(); };
}

void NVLFeedChannelAttributes::awakeFromInsert()
{
    NVLFeedChannelAttributesAccessors::awakeFromInsert();
    // When this insertion fails the channel stays without view settings, which is why the readers
    // test for null before switching a section on.
    if (auto viewSettings = managedObjectContext()->insertNewObject(QStringLiteral("FeedChannelViewSettings"))) {
        setViewSettings(static_cast<NVLFeedChannelViewSettings*>(*viewSettings));
    }
    // The C and POSIX locales name no language: such a feed has none until its user gives one.
    if (const QLocale::Language language = QLocale().language();
        language != QLocale::C && language != QLocale::AnyLanguage) {
        // A German locale gives "de". This is only a starting value: a document that states its
        // language overwrites it.
        setLanguage(QLocale::languageToCode(language, QLocale::ISO639Part1));
    }
}

void NVLFeedChannelAttributes::didSave()
{
    NVLFeedChannelAttributesAccessors::didSave();
    // Background saves never validate.
    if (!isDeleted() && managedObjectContext() != nullptr &&
        managedObjectContext()->concurrencyType() == nvl::ManagedObjectContext::ConcurrencyType::MainQueue) {
        // The check starts at the feed, not at this channel, so a channel without a feed is not
        // validated here.
        if (NVLFeedValidation* feed = feedValidation(this)) {
            feed->validate();
        }
    }
}

// Takes the children in document order and ignores names it does not know. When an element is
// repeated the last one wins, except that categories add up. Nothing is cleared beforehand, so
// attributes without an element keep their value; reloadFromXMLElement does the clearing.
nvl::Result<void> NVLFeedChannelAttributes::readFromXMLElement(const nvl::XMLElement& element)
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    NVLFeedChannelViewSettings* settings = viewSettings();
    for (const nvl::XMLElement& child : element.elements()) {
        const QString name = child.name();
        if (name == QLatin1StringView("description")) {
            setDescriptionText(child.stringValue());
        } else if (name == QLatin1StringView("link")) {
            const QString text = child.stringValue();
            // An empty link element leaves the link as it was, so it cannot wipe out one read
            // earlier.
            if (!text.isEmpty()) {
                setLink(FeedElementURLs::linkWithString(text));
            }
        } else if (name == QLatin1StringView("pubDate")) {
            setPubDate(DateExtensions::dateFromRFC822String(child.stringValue()));
        } else if (name == QLatin1StringView("lastBuildDate")) {
            setLastBuildDate(DateExtensions::dateFromRFC822String(child.stringValue()));
        } else if (name == QLatin1StringView("image")) {
            readIntoElementObject(this, &NVLFeedChannelAttributes::image, &NVLFeedChannelAttributes::setImage, child);
        } else if (name == QLatin1StringView("cloud")) {
            readIntoElementObject(this, &NVLFeedChannelAttributes::cloud, &NVLFeedChannelAttributes::setCloud, child);
        } else if (name == QLatin1StringView("category")) {
            if (auto category = NVLCategory::categoryFromXMLElement(child, context)) {
                addCategoriesObject(*category);
                // View switches are only ever turned on while reading, so that what came with the
                // document is visible; a document without categories does not hide the section.
                if (settings != nullptr) {
                    settings->setShowCategories(true);
                }
            }
        } else if (name == QLatin1StringView("skipHours") || name == QLatin1StringView("skipDays")) {
            const bool hours = name == QLatin1StringView("skipHours");
            const auto [joined, count] =
                joinedChildValues(child, hours ? QStringLiteral("hour") : QStringLiteral("day"));
            if (hours) {
                setSkipHours(joined);
            } else {
                setSkipDays(joined);
            }
            // Decided by the number of entries, not by the joined text: an element without entries
            // stores an empty list and leaves the view as it is.
            if (count > 0 && settings != nullptr) {
                settings->setShowSkipHoursDays(true);
            }
        } else if (name == QLatin1StringView("title")) {
            setTitle(child.stringValue());
        } else if (name == QLatin1StringView("managingEditor")) {
            setManagingEditor(child.stringValue());
        } else if (name == QLatin1StringView("webMaster")) {
            setWebMaster(child.stringValue());
        } else if (name == QLatin1StringView("language")) {
            setLanguage(child.stringValue());
        } else if (name == QLatin1StringView("copyright")) {
            setCopyright(child.stringValue());
        }
    }
    // Comes after the loop because it looks at the channel's final values, including those it held
    // before the read.
    if ((!managingEditor().isEmpty() || !webMaster().isEmpty() || ttl() != 0) && settings != nullptr) {
        settings->setShowAdditionalInfo(true);
    }
    return nvl::ok();
}

nvl::Result<void> NVLFeedChannelAttributes::readChannelFromAtomFeed(const nvl::XMLElement& element)
{
    const auto firstChild = [&element](const char* name) {
        return XMLNodeExtensions::firstChildForName(element, QString::fromLatin1(name));
    };
    // A missing child gives a null string.
    const auto firstValue = [&firstChild](const char* name) {
        const nvl::XMLNode child = firstChild(name);
        return child.isNull() ? QString() : child.stringValue();
    };

    const auto firstElement = [&firstChild](const char* name) { return firstChild(name).toElement(); };

    setTitle(AtomElements::plainText(firstElement("title")));

    const QList<nvl::XMLElement> links = element.elementsForName(QStringLiteral("link"));
    // Without a web page among the links the channel keeps the link it has.
    if (const QString page = AtomElements::alternateLinkHref(links); !page.isEmpty()) {
        setLink(FeedElementURLs::linkWithString(page));
    }
    for (const nvl::XMLElement& link : links) {
        const QString rel = link.attributeValue(QStringLiteral("rel"));
        const QString type = link.attributeValue(QStringLiteral("type"));
        const QUrl href = FeedElementURLs::urlWithString(link.attributeValue(QStringLiteral("href")));
        // Only links typed as Atom count, with rel "self" or none; a self link of another type is
        // passed over. If several qualify, the last one sets the source address.
        if ((rel.isEmpty() || rel == QLatin1StringView("self")) && type == QLatin1StringView("application/atom+xml")) {
            // A self link that is not on the web leaves the source address as it was.
            if (!href.isEmpty() && !FeedElementURLs::isWebAddress(href)) {
                qCInfo(lcChannel) << "Ignoring a self link that is not a web address:"
                                  << FeedElementURLs::absoluteString(href);
                continue;
            }
            // Goes through the feed to its settings, so a channel without a feed, or a feed
            // without settings, simply skips this.
            if (auto* settings = value(QStringLiteral("feed.settings")).value<nvl::ManagedObject*>()) {
                // A URL or none for the settings' URL attribute: there is nothing to refuse.
                (void)settings->setValue(QStringLiteral("sourceURL"), href.isEmpty() ? QVariant() : QVariant(href));
            }
        }
    }

    setDescriptionText(AtomElements::html(firstElement("subtitle")));
    // A description is required by validation, so the title stands in for a missing subtitle. The
    // title is plain text and the description HTML, hence the escaping: an ampersand in the title
    // becomes its entity. With an empty title the description stays empty too.
    if (descriptionText().isEmpty()) {
        setDescriptionText(title().toHtmlEscaped());
    }

    const QString language = element.attributeValue(QStringLiteral("xml:lang"));
    if (!language.isEmpty()) {
        setLanguage(language);
    }

    setCopyright(AtomElements::plainText(firstElement("rights")));
    setPubDate(DateExtensions::dateFromISO8601String(firstValue("updated")));

    nvl::ManagedObjectContext* context = managedObjectContext();
    for (const nvl::XMLElement& categoryElement : element.elementsForName(QStringLiteral("category"))) {
        // The label is preferred to the term: label "Science" with term "sci" is stored as
        // "Science". A category with neither is dropped.
        QString name = categoryElement.attributeValue(QStringLiteral("label"));
        if (name.isEmpty()) {
            name = categoryElement.attributeValue(QStringLiteral("term"));
        }
        if (name.isEmpty()) {
            continue;
        }
        auto inserted = context->insertNewObject(QStringLiteral("Category"));
        // A failed insertion costs this one category, not the whole read.
        if (!inserted) {
            continue;
        }
        auto* category = static_cast<NVLCategory*>(*inserted);
        category->setName(name);
        category->setDomain(categoryElement.hasAttribute(QStringLiteral("scheme"))
                                ? categoryElement.attributeValue(QStringLiteral("scheme"))
                                : QString());
        addCategoriesObject(category);
        if (NVLFeedChannelViewSettings* settings = viewSettings()) {
            settings->setShowCategories(true);
        }
    }
    return nvl::ok();
}

// Brings the channel back to its initial values but keeps the image and cloud objects, emptied,
// for the reader to fill again. The view settings are not touched, so sections the user has open
// stay open.
void NVLFeedChannelAttributes::prepareForReload()
{
    setAllAttributesToInitialDefaultValues();
    if (NVLFeedImage* feedImage = image()) {
        feedImage->setAllAttributesToInitialDefaultValues();
    }
    if (NVLFeedCloud* feedCloud = cloud()) {
        feedCloud->setAllAttributesToInitialDefaultValues();
    }
    // The list is copied before the relationship is emptied, since the loop still needs the
    // categories in order to delete them once they are detached.
    const QList<NVLCategory*> oldCategories = categories();
    setCategories({});
    for (NVLCategory* category : oldCategories) {
        // Of this context, and deleteObject refuses only objects of another.
        (void)managedObjectContext()->deleteObject(category);
    }
}

nvl::Result<void> NVLFeedChannelAttributes::reloadFromXMLElement(const nvl::XMLElement& element)
{
    // Must be taken before the reset, which clears the title; afterwards there would be nothing to
    // compare the feed's name with.
    const QString previousTitle = title();
    prepareForReload();
    auto read = readFromXMLElement(element);
    // The reset leaves an emptied image object behind. If it still has no URL after the read, the
    // document brought no usable image, and the object is removed instead of lingering as an
    // invalid one. This runs before the read's result is returned, so a failed read is tidied up
    // as well.
    if (NVLFeedImage* feedImage = image(); feedImage != nullptr && feedImage->url().isEmpty()) {
        setImage(nullptr);
        // Of this context, and deleteObject refuses only objects of another.
        (void)managedObjectContext()->deleteObject(feedImage);
    }
    keepFeedNameInStepAfterReload(previousTitle);
    return read;
}

// Same order as the RSS reload: remember the title, reset, read, then let the feed's name follow.
nvl::Result<void> NVLFeedChannelAttributes::reloadChannelFromAtomFeed(const nvl::XMLElement& element)
{
    const QString previousTitle = title();
    prepareForReload();
    auto read = readChannelFromAtomFeed(element);
    keepFeedNameInStepAfterReload(previousTitle);
    return read;
}

// With the old title "News" and the new title "World News", a feed named "News" is renamed, while
// one the user named "My News" keeps its name.
void NVLFeedChannelAttributes::keepFeedNameInStepAfterReload(const QString& previousTitle)
{
    // The reset before the read clears the title without its setter, so the read's title never
    // sees the old one; a reload is one title change from the title before it.
    const QString newTitle = title();
    // Without an earlier title no name can have followed it, and an unchanged title leaves nothing
    // to do.
    if (previousTitle.isNull() || previousTitle == newTitle) {
        return;
    }
    if (auto* feed = value(QStringLiteral("feed")).value<nvl::ManagedObject*>()) {
        if (feed->value(QStringLiteral("name")).toString() == previousTitle) {
            setFeedName(feed, newTitle);
        }
    }
}

// Appends the channel's own elements to the given one, leaving out empty optional values. It is
// not const: writing also stamps both dates on the stored channel, so a publication date read from
// a document does not survive the next write.
void NVLFeedChannelAttributes::writeToElement(nvl::XMLElement& element)
{
    if (!title().isEmpty()) {
        appendTextElement(element, QStringLiteral("title"), title());
    }
    if (!link().isEmpty()) {
        appendTextElement(element, QStringLiteral("link"), FeedElementURLs::absoluteString(link()));
    }
    if (!descriptionText().isEmpty()) {
        appendTextElement(element, QStringLiteral("description"), descriptionText());
    }
    // Both values go into one arg call, so a percent sign in the version text is not taken for a
    // placeholder.
    appendTextElement(element, QStringLiteral("generator"),
                      QStringLiteral("%1 %2").arg(ApplicationExtensions::versionString(), GeneratorWebPage));
    appendTextElement(element, QStringLiteral("docs"), DocsAddress);
    // Channels made under the C locale used to take its name, "C", for a language.
    const QString channelLanguage = language() == QLatin1StringView("C") ? QString() : language();
    const std::pair<const char*, QString> optionalTexts[] = {
        {"language", channelLanguage},
        {"copyright", copyright()},
        {"managingEditor", managingEditor()},
        {"webMaster", webMaster()},
    };
    for (const auto& [name, text] : optionalTexts) {
        if (!text.isEmpty()) {
            appendTextElement(element, QString::fromLatin1(name), text);
        }
    }

    // The dates of writing are no edit of the user's: they leave no step to undo.
    {
        // The braces limit the suppression to the two setters; the undo manager works normally
        // again for the rest of the method.
        nvl::ManagedObjectContext* context = managedObjectContext();
        const StoreUndoSuppression suppression(context, context ? context->undoManager() : nullptr);
        setPubDate(currentDateProvider()());
        setLastBuildDate(currentDateProvider()());
    }
    // Reads back the dates just stored, so the stamping has to come first.
    appendTextElement(element, QStringLiteral("pubDate"), DateExtensions::stringInRFC822Format(pubDate()));
    appendTextElement(element, QStringLiteral("lastBuildDate"), DateExtensions::stringInRFC822Format(lastBuildDate()));

    for (NVLCategory* category : categories()) {
        category->writeToElement(element);
    }
    if (NVLFeedCloud* feedCloud = cloud()) {
        feedCloud->writeToElement(element);
    }
    // Zero or less means no ttl element.
    if (ttl() > 0) {
        appendTextElement(element, QStringLiteral("ttl"), QString::number(ttl()));
    }
    if (NVLFeedImage* feedImage = image()) {
        feedImage->writeToElement(element);
    }
    appendSkipList(element, skipHours(), QStringLiteral("skipHours"), QStringLiteral("hour"));
    appendSkipList(element, skipDays(), QStringLiteral("skipDays"), QStringLiteral("day"));
}

// Keeps one message per attribute key, so a later check on the same key replaces the earlier
// message. The result also covers the image and cloud objects, so it can be false while the
// channel's own errors are empty.
bool NVLFeedChannelAttributes::validate()
{
    QVariantMap errors;
    // A channel without a feed or settings yields an invalid value, which reads as false and gives
    // the feed wording.
    const bool podcast = value(QStringLiteral("feed.settings.usePodcastsExtension")).toBool();
    if (title().isEmpty()) {
        errors.insert(QStringLiteral("title"),
                      podcast ? localized("Title cannot be empty. Enter the title of this podcast.")
                              : localized("Title cannot be empty. Enter the title of this feed."));
    }
    if (link().isEmpty()) {
        // A link without a scheme is relative, a mailto link has no host, and an ftp link has both
        // but fails on the scheme; each gets the second message.
        errors.insert(QStringLiteral("link"),
                      podcast ? localized("Link cannot be empty. Enter the URL of the web page for this podcast.")
                              : localized("Link cannot be empty. Enter the URL of the web page for this feed."));
    } else if (const QString scheme = link().scheme().toLower();
               link().isRelative() || link().host().isEmpty() ||
               (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Readers open the link as it stands: "htp//my site" leads nowhere.
        errors.insert(QStringLiteral("link"), localized("Link must be an absolute HTTP or HTTPS URL."));
    }
    if (descriptionText().isEmpty()) {
        errors.insert(QStringLiteral("descriptionText"),
                      podcast ? localized("Description cannot be empty. Enter a description of this podcast.")
                              : localized("Description cannot be empty. Enter a description of this feed."));
    }
    const auto checkEmail = [&errors](const char* key, const QString& text, const char* displayName) {
        // Both addresses are optional, so an empty one is no error. It is enough that the text
        // contains an address; a name may stand beside it.
        if (!text.isEmpty() && !StringExtensions::containsEmailAddress(text)) {
            errors.insert(QString::fromLatin1(key), localized("%@ does not contain an email address.")
                                                        .replace(QStringLiteral("%@"), localized(displayName)));
        }
    };
    checkEmail("managingEditor", managingEditor(), "Managing Editor");
    checkEmail("webMaster", webMaster(), "Webmaster");

    if (podcast) {
        // The second list gives the display names for the keys in the first, in the same order;
        // change them together.
        const QVariantMap lengths = validatePodcastAttributeLengthsForKeys(
            {QStringLiteral("title"), QStringLiteral("link"), QStringLiteral("copyright")},
            {localized("Title"), localized("Link"), localized("Copyright")});
        for (auto entry = lengths.cbegin(); entry != lengths.cend(); ++entry) {
            errors.insert(entry.key(), entry.value());
        }
        constexpr qsizetype MaximumDescriptionLength = 4000;
        const bool strict =
            NVLLibraryServices::defaultsFor(this).boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"));
        // 4000 passes and 4001 fails. The size counts UTF-16 units, so a character outside the
        // basic plane, such as most emoji, counts as two.
        if (strict && descriptionText().size() > MaximumDescriptionLength) {
            const QLocale locale;
            // Numbered placeholders let a translation put the name and the two numbers in another
            // order, as each is replaced by its own mark.
            errors.insert(QStringLiteral("descriptionText"),
                          localized("%1$@ is too long (%2$ld characters). The maximum length is %3$ld characters.")
                              .replace(QStringLiteral("%1$@"), localized("Description"))
                              .replace(QStringLiteral("%2$ld"), locale.toString(descriptionText().size()))
                              .replace(QStringLiteral("%3$ld"), locale.toString(MaximumDescriptionLength)));
        }
    }
    // Replaces the whole earlier set, so a message disappears once its cause is corrected.
    setErrors(errors);

    // The image and the cloud object are always validated so that their own errors stay fresh.
    bool valid = errors.isEmpty();
    if (NVLFeedImage* feedImage = image()) {
        // The call stands before valid on purpose: the other way round, a channel error would
        // short-circuit and leave the image unchecked.
        valid = feedImage->validate() && valid;
    }
    if (NVLFeedCloud* feedCloud = cloud()) {
        valid = feedCloud->validate() && valid;
    }
    return valid;
}

// Setting the same title again returns before the channel or the feed is touched. The old title is
// read first because storing the new one overwrites what the feed's name is compared with.
void NVLFeedChannelAttributes::setTitle(const QString& newTitle)
{
    const QString oldTitle = title();
    // A missing title always counts as different, so a first title is stored even when empty.
    if (!oldTitle.isNull() && oldTitle == newTitle) {
        return;
    }
    NVLFeedChannelAttributesAccessors::setTitle(newTitle);
    if (auto* feed = value(QStringLiteral("feed")).value<nvl::ManagedObject*>()) {
        const QString name = feed->value(QStringLiteral("name")).toString();
        // A feed whose name was never changed from its title follows the title.
        if (!name.isNull() && !oldTitle.isNull() && name == oldTitle) {
            setFeedName(feed, newTitle);
        }
    }
}
