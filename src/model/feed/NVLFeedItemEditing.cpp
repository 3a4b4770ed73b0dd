// What the item editor asks of an item: which fields its form shows, and what its fields offer
// as completions.
#include "model/feed/NVLFeedItem.h"

#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "platform/store/AttributeDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/KeyPath.h"
#include "platform/store/ManagedObjectContext.h"

#include <QUrl>

#include <array>

namespace {

// Decides which editor fields an item shows and collects completions for its text and URL fields.
// A table ties each field key to a view setting and its error keys; visibilityValueForKey()
// evaluates a row, while visibilityDependencies() turns the same row into the key paths the answer
// rests on. The two must change together, and the show methods are thin calls into the first.
// Completions work separately, by fetching the values that the feed's other items hold for a key
// path.
const QString ViewSettings = QStringLiteral("feed.itemViewSettings.");
// Prefix for dependency key paths only; the visibility test looks the bare error key up in
// errors().
const QString Errors = QStringLiteral("errors.");

// A field shown by its view setting or by an error under one of its keys.
struct ShownField {
    const char* key;
    // The last part of the key path, to be appended to ViewSettings.
    const char* setting;
    // Unused places are null, and both loops over them skip nulls.
    std::array<const char*, 2> errorKeys;
};

// In the order the model declares them; the title, link and unique ID add a condition of their own.
constexpr std::array<ShownField, 8> ShownFields{{
    {"showAuthor", "author", {"author", nullptr}},
    {"showCategories", "categories", {nullptr, nullptr}},
    {"showComments", "comments", {"comments", nullptr}},
    {"showGuid", "guid", {"guid", nullptr}},
    {"showLink", "link", {"link", nullptr}},
    {"showPubDate", "pubDate", {"pubDate", nullptr}},
    {"showSource", "source", {"sourceName", "sourceURL"}},
    {"showTitle", "title", {"title", nullptr}},
}};

// Null for a key outside the table, which callers use to tell an unknown key from a hidden field.
const ShownField* shownField(const QString& key)
{
    for (const ShownField& field : ShownFields) {
        if (key == QLatin1StringView(field.key)) {
            return &field;
        }
    }
    return nullptr;
}

// Kept out of the table because transcripts need two switches on at once, and an error does not
// bring them up.
const QString ShowTranscriptsKey = QStringLiteral("showTranscripts");
const QString UsePodcastIndexKeyPath = QStringLiteral("feed.settings.usePodcastIndexExtension");
const QString TranscriptsSettingKeyPath = QStringLiteral("feed.itemViewSettings.podcastIndexAttributes.transcripts");
const QString ForceGUIDKeyPath = QStringLiteral("feed.itemViewSettings.forceGUIDVisibleForError");
const QString WarnIfTitleEmptyKeyPath = QStringLiteral("feed.settings.warnIfTitleEmpty");
const QString WarnIfLinkEmptyKeyPath = QStringLiteral("feed.settings.warnIfLinkEmpty");

} // namespace

// Nullopt means the key is not one of the visibility keys, while false means a known field is
// hidden. The conditions are alternatives, so the first that holds ends the search.
std::optional<bool> NVLFeedItem::visibilityValueForKey(const QString& key) const
{
    if (key == ShowTranscriptsKey) {
        return showTranscripts();
    }
    const ShownField* field = shownField(key);
    if (!field) {
        return std::nullopt;
    }
    // The feed's duplicate-ID flag comes before the switch, the warnings after the error.
    if (key == QLatin1StringView("showGuid") && value(ForceGUIDKeyPath).toBool()) {
        return true;
    }
    if (value(ViewSettings + QLatin1StringView(field->setting)).toBool()) {
        return true;
    }
    // One error is enough: with the source setting off, an error under "sourceURL" alone still
    // shows the source field.
    for (const char* errorKey : field->errorKeys) {
        if (errorKey && errors().value(QLatin1StringView(errorKey)).isValid()) {
            return true;
        }
    }
    // Reached only with the setting off and no title error. The warning switch then decides alone;
    // the title itself is not looked at here.
    if (key == QLatin1StringView("showTitle")) {
        return value(WarnIfTitleEmptyKeyPath).toBool();
    }
    if (key == QLatin1StringView("showLink")) {
        return value(WarnIfLinkEmptyKeyPath).toBool();
    }
    return false;
}

// Names the key paths behind visibilityValueForKey() for the same key, so a condition added there
// needs its path here. For "showSource" the result is feed.itemViewSettings.source,
// errors.sourceName and errors.sourceURL. An unknown key gives an empty list.
QStringList NVLFeedItem::visibilityDependencies(const QString& key)
{
    if (key == ShowTranscriptsKey) {
        return {UsePodcastIndexKeyPath, TranscriptsSettingKeyPath};
    }
    const ShownField* field = shownField(key);
    if (!field) {
        return {};
    }
    QStringList keyPaths{ViewSettings + QLatin1StringView(field->setting)};
    for (const char* errorKey : field->errorKeys) {
        if (errorKey) {
            keyPaths.append(Errors + QLatin1StringView(errorKey));
        }
    }
    if (key == QLatin1StringView("showGuid")) {
        keyPaths.append(ForceGUIDKeyPath);
    } else if (key == QLatin1StringView("showTitle")) {
        keyPaths.append(WarnIfTitleEmptyKeyPath);
    } else if (key == QLatin1StringView("showLink")) {
        keyPaths.append(WarnIfLinkEmptyKeyPath);
    }
    return keyPaths;
}

bool NVLFeedItem::showAuthor() const
{
    // The result is dereferenced unchecked, which relies on the key having a row in ShownFields.
    // Removing or renaming a row without its show method would read an empty optional; the same
    // holds for the methods below.
    return *visibilityValueForKey(QStringLiteral("showAuthor"));
}

bool NVLFeedItem::showCategories() const
{
    return *visibilityValueForKey(QStringLiteral("showCategories"));
}

bool NVLFeedItem::showComments() const
{
    return *visibilityValueForKey(QStringLiteral("showComments"));
}

bool NVLFeedItem::showGuid() const
{
    return *visibilityValueForKey(QStringLiteral("showGuid"));
}

bool NVLFeedItem::showLink() const
{
    return *visibilityValueForKey(QStringLiteral("showLink"));
}

bool NVLFeedItem::showPubDate() const
{
    return *visibilityValueForKey(QStringLiteral("showPubDate"));
}

bool NVLFeedItem::showSource() const
{
    return *visibilityValueForKey(QStringLiteral("showSource"));
}

bool NVLFeedItem::showTitle() const
{
    return *visibilityValueForKey(QStringLiteral("showTitle"));
}

bool NVLFeedItem::showTranscripts() const
{
    // visibilityValueForKey() forwards to this method, so it must read the switches itself and not
    // go back through that one.
    return value(UsePodcastIndexKeyPath).toBool() && value(TranscriptsSettingKeyPath).toBool();
}

// Only the paths are compared, exactly and with case; scheme and host play no part. Transcripts
// without an upload or with an empty file URL never match.
bool NVLFeedItem::transcriptUploadsContainFileURL(const QUrl& fileURL) const
{
    const QString path = fileURL.path();
    for (const NVLPodcastTranscript* transcript : podcastTranscripts()) {
        const NVLPodcastTranscriptUpload* upload = transcript ? transcript->upload() : nullptr;
        const QUrl uploaded = upload ? upload->fileURL().toUrl() : QUrl();
        if (uploaded.isValid() && !uploaded.isEmpty() && uploaded.path() == path) {
            return true;
        }
    }
    return false;
}

// Nullopt means no completions can be given for this key path, as opposed to an empty list, where
// the fetch worked but found no values. Only string and URI attributes qualify.
std::optional<QStringList> NVLFeedItem::completionsForKeyPath(const QString& keyPath) const
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    auto path = nvl::KeyPath::resolve(entity(), keyPath);
    if (!context || !path || !path->property || !path->property->isAttribute()) {
        return std::nullopt;
    }
    // The cast is valid only because the check above let nothing but attributes through.
    const auto type = static_cast<const nvl::AttributeDescription*>(path->property)->attributeType();
    if (type != nvl::AttributeType::String && type != nvl::AttributeType::URI) {
        return std::nullopt;
    }
    nvl::FetchRequest request = fetchRequest();
    // Limits the fetch to items of the same feed and leaves this one out, so a field does not
    // offer its own current value back from this item.
    request.setPredicate(
        nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(feed())) &&
        nvl::Predicate::notPredicate(nvl::Predicate::in(QStringLiteral("self"), {QVariant::fromValue(objectID())})));
    // Completions follow the ascending item order, not the alphabet, and are not freed of
    // duplicates here.
    request.setSortDescriptors({{QStringLiteral("itemOrder"), true}});
    const auto values = context->fetchValuesForKeyPath(request, keyPath);
    QStringList completions;
    if (values) {
        for (const QVariant& value : *values) {
            const QString text = type == nvl::AttributeType::URI ? value.toUrl().toString() : value.toString();
            // Drops items that have no value for the attribute.
            if (!value.isNull() && value.isValid() && !text.isNull()) {
                completions.append(text);
            }
        }
    } else if (type == nvl::AttributeType::String) {
        // A failed fetch ends here for strings. For URIs it is passed over, because the channel
        // link below can still be offered.
        return std::nullopt;
    }
    if (type == nvl::AttributeType::URI) {
        // The channel's link comes after the links of the items, and is offered even when no other
        // item has one.
        if (const QUrl link = value(QStringLiteral("feed.channel.link")).toUrl(); !link.isEmpty()) {
            completions.append(link.toString());
        }
    }
    return completions;
}
