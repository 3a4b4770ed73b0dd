/*
 * Gives scripts a property view of the library: it lists the properties of folders, feeds and feed
 * items, reads and writes them by name, and finds objects by name pattern or identifier. A read
 * goes through value, which picks a branch by the object's runtime type and hands items on to
 * itemValue. A write goes through setValue, which checks name, access, type and address against
 * the table from properties before a setter touches the model. Related objects leave a read as
 * D-Bus object paths built by objectPath. The look-ups by name and the all... functions share
 * fetchObjects, while the look-ups by identifier go to IntentConversions. The functions keep no
 * state beyond constant tables, so the model objects and the context passed in carry all data.
 */
#include "automation/ScriptingModel.h"

#include "automation/IntentConversions.h"
#include "automation/ObjectPaths.h"

#include "model/NVLFolder.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreValue.h"
#include "text/DateExtensions.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDir>

namespace ScriptingModel {

namespace {

using nvl::Predicate;

// For requests that are malformed in themselves: an unknown property, a value of the wrong type,
// or text that is no date, path or address. These texts are plain English and do not pass through
// tr, unlike most of those given to refused.
nvl::Error invalid(const QString& why)
{
    return nvl::Error(InvalidArgumentsDomain, 0, why);
}

// For well-formed requests that the object cannot take, such as a podcast value on an item without
// podcast attributes or a negative duration. The different domain lets a script tell the two kinds
// of failure apart.
nvl::Error refused(const QString& reason)
{
    return nvl::Error(ScriptExceptionName, 0, reason);
}

// There is no QObject class here to supply a translation context, so the context is named by hand.
// Changing that name would detach existing translations from their strings.
QString tr(const char* text)
{
    return QCoreApplication::translate("ScriptingModel", text);
}

// Encodes fully, so a space in a path reads as %20 and the text can be parsed again under the
// strict rules of isAbsoluteAddress. An empty URL gives an empty string, which is also the text
// that clears an address on writing.
QString urlText(const QUrl& url)
{
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

// A URL made from the text; no text clears it.
QUrl urlFromText(const QString& text)
{
    // Blank text such as two spaces passes the emptiness test, but trimming then leaves QUrl an
    // empty string, so it clears the address too.
    return text.isEmpty() ? QUrl() : QUrl(text.trimmed());
}

// The address properties take an absolute address or nothing, as the intents do: a relative one
// would be written into the feed as it stands.
bool isAddressProperty(const QString& name)
{
    // setValue tests by name alone, so scriptLink and scriptSourceURL are covered for feeds as
    // well as for items. A new property stored through urlFromText needs its name here, or
    // relative addresses would reach the model.
    static const QStringList addresses = {QStringLiteral("scriptLink"),
                                          QStringLiteral("scriptComments"),
                                          QStringLiteral("scriptSourceURL"),
                                          QStringLiteral("scriptEnclosureURL"),
                                          QStringLiteral("scriptSparkleReleaseNotesLink"),
                                          QStringLiteral("scriptSparkleFullReleaseNotesLink")};
    return addresses.contains(name);
}

// Requires both a scheme and a host: "news/1.html" fails as relative, and a mailto address or a
// file URL with just a path fails for lack of a host. Strict mode matters because urlFromText
// parses tolerantly, so a raw space inside the path would otherwise be repaired silently instead
// of being refused.
bool isAbsoluteAddress(const QString& text)
{
    // Trims just as urlFromText does, so the text that is checked is the text that gets stored.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && !url.host().isEmpty();
}

// Qt's ISO format leaves the offset out for local times. Fixing the date to its own offset first
// makes it appear: 14:00 in a zone two hours ahead reads 14:00:00+02:00, and a UTC date ends in Z.
// An invalid date, meaning none is set, gives an empty string.
QString dateText(const QDateTime& date)
{
    return date.isValid() ? date.toOffsetFromUtc(date.offsetFromUtc()).toString(Qt::ISODate) : QString();
}

// An item outside a feed, or in a feed without settings, counts as not using the extension.
// itemValue relies on this to hide podcast attributes that may still exist after the setting is
// switched off.
bool usesPodcasts(const NVLFeedItem* item)
{
    return item->feed() && item->feed()->settings() && item->feed()->settings()->usePodcastsExtension();
}

// The appcast counterpart of usesPodcasts, with the same answer for a missing feed or missing
// settings.
bool usesSparkle(const NVLFeedItem* item)
{
    return item->feed() && item->feed()->settings() && item->feed()->settings()->useSparkleExtension();
}

// Wraps each path in QDBusObjectPath so that the list travels with signature "ao", as the rows in
// properties declare. Plain strings would go out as "as". The order of the objects is kept, and an
// empty list still carries the right type.
template <class T>
QVariant pathList(const QList<T*>& objects)
{
    QList<QDBusObjectPath> paths;
    for (const T* object : objects) {
        paths.append(QDBusObjectPath(objectPath(object)));
    }
    return QVariant::fromValue(paths);
}

// Runs one fetch and keeps the objects that really are of type T. A null context and a failed
// fetch both give an empty list, so callers cannot tell either from a search without matches.
template <class T>
QList<NVLLibraryObject*> fetchObjects(nvl::ManagedObjectContext* context, const QString& entity,
                                      const Predicate& predicate, qsizetype limit = 0)
{
    QList<NVLLibraryObject*> result;
    if (!context) {
        return result;
    }
    // No sort order is set on the request, so callers must not rely on the order of the result.
    nvl::FetchRequest request(entity);
    request.setPredicate(predicate);
    request.setFetchLimit(limit);
    const auto fetched = context->fetch(request);
    if (!fetched) {
        return result;
    }
    for (nvl::ManagedObject* object : *fetched) {
        // The cast guards the static_cast that the folder look-ups later apply to these results;
        // without it they would have to test the type again.
        if (auto* typed = dynamic_cast<T*>(object)) {
            result.append(typed);
        }
    }
    return result;
}

// A name look-up's comparison: the store's Like, case and diacritics ignored, the pattern bound.
Predicate nameLike(const QString& keyPath, const QString& pattern)
{
    return Predicate::compare(keyPath, Predicate::Operator::Like, pattern,
                              Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
}

// Item properties.

struct ItemValues {
    // Reaches the item's optional parts on demand. The item itself must not be null, while
    // itemValue treats each part as possibly missing.
    NVLFeedItem* item;
    NVLItemEnclosure* enclosure() const { return item->enclosure(); }
    NVLPodcastItemAttributes* podcast() const { return item->podcastAttributes(); }
    NVLSparkleItemAttributes* sparkle() const { return item->sparkleAttributes(); }
    NVLSparkleItemEnclosure* sparkleEnclosure() const
    {
        // The appcast enclosure hangs off the ordinary enclosure, so an item without an enclosure
        // has neither.
        return item->enclosure() ? item->enclosure()->sparkleEnclosure() : nullptr;
    }
};

// Reads one item property by comparing names in turn. A missing enclosure or extension is no
// error: text reads as empty, numbers as 0 and flags as false, so the type still fits the
// signature in properties. Just a name that no branch knows gives an error.
nvl::Result<QVariant> itemValue(NVLFeedItem* item, const QString& name)
{
    const ItemValues v{item};
    if (name == QStringLiteral("identifier")) {
        return QVariant(item->identifier());
    }
    if (name == QStringLiteral("title")) {
        return QVariant(item->title());
    }
    if (name == QStringLiteral("descriptionText")) {
        return QVariant(item->descriptionText());
    }
    if (name == QStringLiteral("pubDate")) {
        return QVariant(dateText(item->pubDate()));
    }
    if (name == QStringLiteral("scriptLink")) {
        return QVariant(urlText(item->link()));
    }
    if (name == QStringLiteral("scriptComments")) {
        return QVariant(urlText(item->comments()));
    }
    if (name == QStringLiteral("scriptSourceURL")) {
        return QVariant(urlText(item->sourceURL()));
    }
    NVLItemEnclosure* enclosure = v.enclosure();
    if (name == QStringLiteral("scriptEnclosureURL")) {
        return QVariant(enclosure ? urlText(enclosure->url()) : QString());
    }
    if (name == QStringLiteral("scriptEnclosureType")) {
        return QVariant(enclosure ? enclosure->type() : QString());
    }
    if (name == QStringLiteral("scriptEnclosureLength")) {
        return QVariant(enclosure ? enclosure->length() : qint64(0));
    }
    // An upload whose URL is not a local file reads as empty, because the property promises a file
    // path and not a URL.
    if (name == QStringLiteral("scriptEnclosureUploadFile")) {
        const NVLItemEnclosureUpload* upload = enclosure ? enclosure->upload() : nullptr;
        return QVariant(upload && upload->localFileURL().isLocalFile() ? upload->localFileURL().toLocalFile()
                                                                       : QString());
    }
    if (name == QStringLiteral("scriptUploadEnclosureFileNextTime")) {
        const NVLItemEnclosureUpload* upload = enclosure ? enclosure->upload() : nullptr;
        return QVariant(upload ? upload->uploadNextTime() : false);
    }
    // Appcast and podcast properties read empty when the feed does not use the extension.
    if (name.startsWith(QStringLiteral("scriptSparkle"))) {
        // Both pointers stay null when the feed does not use the appcast extension, even if the
        // item still holds such attributes. Each reader below tests its pointer, so that one
        // decision empties the whole group.
        const NVLSparkleItemAttributes* s = usesSparkle(item) ? v.sparkle() : nullptr;
        const NVLSparkleItemEnclosure* e = usesSparkle(item) ? v.sparkleEnclosure() : nullptr;
        // The readers capture s and e by reference, so the table has to be built anew for each
        // call. Making it static would leave it with references to variables of an earlier call.
        const QHash<QString, std::function<QVariant()>> table = {
            {QStringLiteral("scriptSparkleReleaseNotesLink"),
             [&] { return QVariant(s ? urlText(s->releaseNotesLink()) : QString()); }},
            {QStringLiteral("scriptSparkleFullReleaseNotesLink"),
             [&] { return QVariant(s ? urlText(s->fullReleaseNotesLink()) : QString()); }},
            {QStringLiteral("scriptSparkleVersion"), [&] { return QVariant(e ? e->version() : QString()); }},
            {QStringLiteral("scriptSparkleShortVersion"),
             [&] { return QVariant(e ? e->shortVersionString() : QString()); }},
            {QStringLiteral("scriptSparkleDSASignature"), [&] { return QVariant(e ? e->dsaSignature() : QString()); }},
            {QStringLiteral("scriptSparkleEdDSASignature"),
             [&] { return QVariant(e ? e->edDSASignature() : QString()); }},
            {QStringLiteral("scriptSparkleMinimumSystemVersion"),
             [&] { return QVariant(s ? s->minimumSystemVersion() : QString()); }},
            {QStringLiteral("scriptSparkleMaximumSystemVersion"),
             [&] { return QVariant(s ? s->maximumSystemVersion() : QString()); }},
            {QStringLiteral("scriptSparkleInformationUpdate"),
             [&] { return QVariant(s ? s->informationalUpdate() != 0 : false); }},
            {QStringLiteral("scriptSparkleInformationUpdateVersions"),
             [&] { return QVariant(s ? s->informationalUpdateVersions() : QString()); }},
            {QStringLiteral("scriptSparklePhasedRolloutInterval"),
             [&] { return QVariant(s ? s->phasedRolloutInterval() : qint64(0)); }},
            {QStringLiteral("scriptSparkleChannel"), [&] { return QVariant(s ? s->channel() : QString()); }},
            {QStringLiteral("scriptSparkleInstallationType"),
             [&] { return QVariant(s ? s->installationType() : QString()); }},
            {QStringLiteral("scriptSparkleInformationalBelowVersion"),
             [&] { return QVariant(s ? s->informationalUpdateBelowVersion() : QString()); }},
            {QStringLiteral("scriptSparkleMinimumAutoUpdateVersion"),
             [&] { return QVariant(s ? s->minimumAutoupdateVersion() : QString()); }},
            {QStringLiteral("scriptSparkleIgnoreSkippedUpgradesBelowVersion"),
             [&] { return QVariant(s ? s->ignoreSkippedUpgradesBelowVersion() : QString()); }},
        };
        // For an unknown name the hash returns an empty std::function, which tests false. A
        // misspelled name with the right prefix therefore falls through to the error at the end of
        // the function.
        if (const auto read = table.value(name)) {
            return read();
        }
    }
    if (name.startsWith(QStringLiteral("scriptPodcast"))) {
        const NVLPodcastItemAttributes* p = usesPodcasts(item) ? v.podcast() : nullptr;
        // Explicit is stored as advisory text and read as a flag: "explicit" gives true, while
        // "clean" and no advisory at all both give false. As above, the readers hold a reference
        // to p and must not outlive this call.
        const QHash<QString, std::function<QVariant()>> table = {
            {QStringLiteral("scriptPodcastAuthor"), [&] { return QVariant(p ? p->author() : QString()); }},
            {QStringLiteral("scriptPodcastSubtitle"), [&] { return QVariant(p ? p->subtitle() : QString()); }},
            {QStringLiteral("scriptPodcastSummary"), [&] { return QVariant(p ? p->summary() : QString()); }},
            {QStringLiteral("scriptPodcastExplicit"),
             [&] { return QVariant(p ? p->advisory() == QStringLiteral("explicit") : false); }},
            {QStringLiteral("scriptPodcastBlocked"), [&] { return QVariant(p ? p->block() : false); }},
            {QStringLiteral("scriptPodcastDuration"), [&] { return QVariant(p ? p->duration() : qint64(0)); }},
            {QStringLiteral("scriptPodcastSeason"), [&] { return QVariant(p ? p->season() : qint64(0)); }},
            {QStringLiteral("scriptPodcastEpisode"), [&] { return QVariant(p ? p->episode() : qint64(0)); }},
            {QStringLiteral("scriptPodcastEpisodeType"), [&] { return QVariant(p ? p->episodeType() : QString()); }},
        };
        if (const auto read = table.value(name)) {
            return read();
        }
    }
    return nvl::Unexpected(invalid(QStringLiteral("No property %1 of com.corvantine.Nivolo.FeedItem.").arg(name)));
}

// Picks the stored number from the two texts beside it, with the version list taking precedence.
// With versions "1.0" and a below-version of "2.0" the result is 2; with just the below-version it
// is 3; with neither it is 1. Switching off stores 0 but keeps both texts, so switching on again
// finds the same number.
void setInformationalUpdateFlag(NVLSparkleItemAttributes* s, bool on)
{
    if (!on) {
        s->setInformationalUpdate(0);
    } else if (!s->informationalUpdateVersions().isEmpty()) {
        s->setInformationalUpdate(2);
    } else if (!s->informationalUpdateBelowVersion().isEmpty()) {
        s->setInformationalUpdate(3);
    } else {
        s->setInformationalUpdate(1);
    }
}

// Writes one appcast property, with the name and value type already checked by setValue. Some
// values live on the item's attributes and others, such as versions and signatures, on the
// enclosure's. A name without a branch would be answered as success, so each new table row needs a
// branch here.
nvl::Result<void> setSparkleValue(NVLFeedItem* item, const QString& name, const QVariant& value)
{
    NVLSparkleItemAttributes* s = item->sparkleAttributes();
    NVLSparkleItemEnclosure* e = item->enclosure() ? item->enclosure()->sparkleEnclosure() : nullptr;
    // Both parts must exist before anything is written, so an item without an enclosure is refused
    // even for values kept on s, such as scriptSparkleChannel.
    if (!s || !e) {
        return nvl::Unexpected(refused(tr("The item's feed does not use the appcast extension.")));
    }
    const QString text = value.toString();
    if (name == QStringLiteral("scriptSparkleReleaseNotesLink")) {
        s->setReleaseNotesLink(urlFromText(text));
    } else if (name == QStringLiteral("scriptSparkleFullReleaseNotesLink")) {
        s->setFullReleaseNotesLink(urlFromText(text));
    } else if (name == QStringLiteral("scriptSparkleVersion")) {
        e->setVersion(text);
    } else if (name == QStringLiteral("scriptSparkleShortVersion")) {
        e->setShortVersionString(text);
    } else if (name == QStringLiteral("scriptSparkleDSASignature")) {
        e->setDsaSignature(text);
    } else if (name == QStringLiteral("scriptSparkleEdDSASignature")) {
        e->setEdDSASignature(text);
    } else if (name == QStringLiteral("scriptSparkleMinimumSystemVersion")) {
        s->setMinimumSystemVersion(text);
    } else if (name == QStringLiteral("scriptSparkleMaximumSystemVersion")) {
        s->setMaximumSystemVersion(text);
    } else if (name == QStringLiteral("scriptSparkleInformationUpdate")) {
        setInformationalUpdateFlag(s, value.toBool());
    } else if (name == QStringLiteral("scriptSparkleInformationUpdateVersions")) {
        s->setInformationalUpdateVersions(text);
        // Writing the list also updates the number: "1.0" gives 2 and an empty text gives 1. Both
        // are non-zero, so scriptSparkleInformationUpdate reads true afterwards. The text is
        // stored first, so the two agree once the call returns.
        s->setInformationalUpdate(text.isEmpty() ? 1 : 2);
    } else if (name == QStringLiteral("scriptSparklePhasedRolloutInterval")) {
        s->setPhasedRolloutInterval(value.toLongLong());
    } else if (name == QStringLiteral("scriptSparkleChannel")) {
        s->setChannel(text);
    } else if (name == QStringLiteral("scriptSparkleInstallationType")) {
        // Any text but these two, compared with case, is stored as an empty string, and the call
        // still succeeds. A script that writes "zip" or "Package" reads back nothing.
        const bool known = text == QStringLiteral("application") || text == QStringLiteral("package");
        s->setInstallationType(known ? text : QString());
    } else if (name == QStringLiteral("scriptSparkleInformationalBelowVersion")) {
        s->setInformationalUpdateBelowVersion(text);
        // A non-empty text selects 3 even when a version list is present, so between the two
        // properties the later write decides. An empty text clears the value and leaves the number
        // as it was.
        if (!text.isEmpty()) {
            s->setInformationalUpdate(3);
        }
    } else if (name == QStringLiteral("scriptSparkleMinimumAutoUpdateVersion")) {
        s->setMinimumAutoupdateVersion(text);
    } else if (name == QStringLiteral("scriptSparkleIgnoreSkippedUpgradesBelowVersion")) {
        s->setIgnoreSkippedUpgradesBelowVersion(text);
    }
    return {};
}

// Writes one podcast property, with the name and value type already checked by setValue. Unlike
// the read side, it goes by whether the attributes object exists. Values with a limited range are
// checked before their setter runs, so a refusal leaves the item unchanged.
nvl::Result<void> setPodcastValue(NVLFeedItem* item, const QString& name, const QVariant& value)
{
    NVLPodcastItemAttributes* p = item->podcastAttributes();
    if (!p) {
        return nvl::Unexpected(refused(tr("The item's feed does not use the podcast extension.")));
    }
    const QString text = value.toString();
    if (name == QStringLiteral("scriptPodcastAuthor")) {
        p->setAuthor(text);
    } else if (name == QStringLiteral("scriptPodcastSubtitle")) {
        p->setSubtitle(text);
    } else if (name == QStringLiteral("scriptPodcastSummary")) {
        p->setSummary(text);
    } else if (name == QStringLiteral("scriptPodcastExplicit")) {
        // False is stored as "clean" and not as empty text, so writing false differs in the model
        // from leaving the property alone, although both read back as false.
        p->setAdvisory(value.toBool() ? QStringLiteral("explicit") : QStringLiteral("clean"));
    } else if (name == QStringLiteral("scriptPodcastBlocked")) {
        p->setBlock(value.toBool());
    } else if (name == QStringLiteral("scriptPodcastDuration")) {
        // Zero is accepted, and it is also what itemValue answers when there are no podcast
        // attributes.
        if (value.toLongLong() < 0) {
            return nvl::Unexpected(refused(tr("Duration must be greater than or equal to zero.")));
        }
        p->setDuration(value.toLongLong());
    } else if (name == QStringLiteral("scriptPodcastSeason")) {
        p->setSeason(value.toLongLong());
    } else if (name == QStringLiteral("scriptPodcastEpisode")) {
        p->setEpisode(value.toLongLong());
    } else if (name == QStringLiteral("scriptPodcastEpisodeType")) {
        // Empty text clears the type. Anything else must match one of these exactly, so "Full"
        // with a capital is refused, and the error lists the accepted words.
        static const QStringList types = {QStringLiteral("full"), QStringLiteral("trailer"), QStringLiteral("bonus")};
        if (!text.isEmpty() && !types.contains(text)) {
            return nvl::Unexpected(
                refused(tr("Episode incorrect. Value values: %1").arg(types.join(QStringLiteral(", ")))));
        }
        p->setEpisodeType(text);
    }
    return {};
}

// Routes one write to the item, its enclosure or one of the extension setters. It counts on
// setValue having refused unknown and read-only names and converted integers, because a name that
// matches nothing here ends in success.
nvl::Result<void> setItemValue(NVLFeedItem* item, const QString& name, const QVariant& value)
{
    const QString text = value.toString();
    NVLItemEnclosure* enclosure = item->enclosure();
    if (name == QStringLiteral("title")) {
        item->setTitle(text);
    } else if (name == QStringLiteral("descriptionText")) {
        item->setDescriptionText(text);
    } else if (name == QStringLiteral("pubDate")) {
        const QDateTime date = DateExtensions::dateFromISO8601String(text);
        // Empty text also parses to no valid date, so it has to be told apart from bad text: the
        // first clears the date and the second is an error.
        if (!text.isEmpty() && !date.isValid()) {
            return nvl::Unexpected(invalid(QStringLiteral("pubDate: not an ISO 8601 date")));
        }
        // Dates are stored in UTC, so 14:00:00+02:00 goes in as 12:00:00 UTC. The instant is kept,
        // but the offset the script wrote is not.
        item->setPubDate(text.isEmpty() ? QDateTime() : date.toUTC());
    } else if (name == QStringLiteral("scriptLink")) {
        item->setLink(urlFromText(text));
    } else if (name == QStringLiteral("scriptComments")) {
        item->setComments(urlFromText(text));
    } else if (name == QStringLiteral("scriptSourceURL")) {
        item->setSourceURL(urlFromText(text));
    } else if (name.startsWith(QStringLiteral("scriptEnclosure")) ||
               name == QStringLiteral("scriptUploadEnclosureFileNextTime")) {
        // One guard serves all the enclosure properties, so the branches below can use the
        // enclosure without testing it again.
        if (!enclosure) {
            return nvl::Unexpected(refused(tr("No enclosure upload.")));
        }
        if (name == QStringLiteral("scriptEnclosureURL")) {
            enclosure->setUrl(urlFromText(text));
        } else if (name == QStringLiteral("scriptEnclosureType")) {
            enclosure->setType(text);
        } else if (name == QStringLiteral("scriptEnclosureLength")) {
            enclosure->setLength(value.toLongLong());
        } else if (name == QStringLiteral("scriptEnclosureUploadFile")) {
            // Empty text is not an absolute path either, so this property cannot be used to remove
            // the file. A relative path is refused because it would depend on the working
            // directory of this process and not on that of the script.
            if (!QDir::isAbsolutePath(text)) {
                return nvl::Unexpected(invalid(QStringLiteral("scriptEnclosureUploadFile: expected an absolute path")));
            }
            // The enclosure can reject the file itself. Its message is kept but wrapped by
            // refused, so scripts see the same domain as for other rejected values.
            if (const nvl::Result<void> taken = enclosure->updateEnclosureFromFileURL(QUrl::fromLocalFile(text));
                !taken) {
                return nvl::Unexpected(refused(taken.error().localizedDescription()));
            }
        } else {
            // The sole name in the table that gets this far is scriptUploadEnclosureFileNextTime.
            // Asking for an upload needs an upload record with a file in it, so without one the
            // write is refused.
            NVLItemEnclosureUpload* upload = enclosure->upload();
            if (!upload || upload->localFileURL().isEmpty()) {
                return nvl::Unexpected(refused(tr("No enclosure upload.")));
            }
            upload->setUploadNextTime(value.toBool());
        }
    } else if (name.startsWith(QStringLiteral("scriptSparkle"))) {
        return setSparkleValue(item, name, value);
    } else if (name.startsWith(QStringLiteral("scriptPodcast"))) {
        return setPodcastValue(item, name, value);
    }
    return {};
}

// Splits the direct children in one pass: subfolders are returned, and feeds are appended to
// feedList. Both keep the order of orderedChildren, and nothing below the first level is visited.
// feedList must point to a list when feeds is true.
QList<NVLFolder*> childrenOfKind(const NVLFolder* folder, bool feeds, QList<NVLFeed*>* feedList)
{
    QList<NVLFolder*> folders;
    for (NVLFolderItem* child : folder->orderedChildren()) {
        if (auto* feed = dynamic_cast<NVLFeed*>(child); feed && feeds) {
            feedList->append(feed);
        } else if (auto* subfolder = dynamic_cast<NVLFolder*>(child)) {
            folders.append(subfolder);
        }
    }
    return folders;
}

} // namespace

// The table that setValue checks writes against, by name, D-Bus signature and writable flag. The
// signatures are s for text, b for a flag, x for a 64-bit integer and ao for a list of object
// paths. A new row also needs a branch in the matching reader, or reading it answers an error, and
// one in the setter if it is writable. The lists are static, so the returned reference stays valid
// after the call.
const QList<Property>& properties(Interface interface)
{
    static const QList<Property> folder = {{QStringLiteral("identifier"), QStringLiteral("s"), false},
                                           {QStringLiteral("name"), QStringLiteral("s"), true},
                                           {QStringLiteral("feedsArray"), QStringLiteral("ao"), false},
                                           {QStringLiteral("foldersArray"), QStringLiteral("ao"), false}};
    static const QList<Property> feed = {{QStringLiteral("identifier"), QStringLiteral("s"), false},
                                         {QStringLiteral("name"), QStringLiteral("s"), true},
                                         {QStringLiteral("itemsArray"), QStringLiteral("ao"), false},
                                         {QStringLiteral("scriptTitle"), QStringLiteral("s"), true},
                                         {QStringLiteral("scriptLink"), QStringLiteral("s"), true},
                                         {QStringLiteral("scriptSourceURL"), QStringLiteral("s"), true},
                                         {QStringLiteral("scriptDescriptionText"), QStringLiteral("s"), true},
                                         {QStringLiteral("scriptLastPublished"), QStringLiteral("s"), false}};
    // The item table is assembled once, on first use. The rows in the script list differ in just
    // name and signature, as all of them are writable; a read-only property has to go into the
    // first list.
    static const QList<Property> item = [] {
        QList<Property> list = {{QStringLiteral("identifier"), QStringLiteral("s"), false},
                                {QStringLiteral("title"), QStringLiteral("s"), true},
                                {QStringLiteral("descriptionText"), QStringLiteral("s"), true},
                                {QStringLiteral("pubDate"), QStringLiteral("s"), true}};
        const QList<std::pair<const char*, const char*>> script = {
            {"scriptLink", "s"},
            {"scriptComments", "s"},
            {"scriptSourceURL", "s"},
            {"scriptEnclosureURL", "s"},
            {"scriptEnclosureType", "s"},
            {"scriptEnclosureLength", "x"},
            {"scriptEnclosureUploadFile", "s"},
            {"scriptUploadEnclosureFileNextTime", "b"},
            {"scriptSparkleReleaseNotesLink", "s"},
            {"scriptSparkleFullReleaseNotesLink", "s"},
            {"scriptSparkleVersion", "s"},
            {"scriptSparkleShortVersion", "s"},
            {"scriptSparkleDSASignature", "s"},
            {"scriptSparkleEdDSASignature", "s"},
            {"scriptSparkleMinimumSystemVersion", "s"},
            {"scriptSparkleMaximumSystemVersion", "s"},
            {"scriptSparkleInformationUpdate", "b"},
            {"scriptSparkleInformationUpdateVersions", "s"},
            {"scriptSparklePhasedRolloutInterval", "x"},
            {"scriptSparkleChannel", "s"},
            {"scriptSparkleInstallationType", "s"},
            {"scriptSparkleInformationalBelowVersion", "s"},
            {"scriptSparkleMinimumAutoUpdateVersion", "s"},
            {"scriptSparkleIgnoreSkippedUpgradesBelowVersion", "s"},
            {"scriptPodcastAuthor", "s"},
            {"scriptPodcastSubtitle", "s"},
            {"scriptPodcastSummary", "s"},
            {"scriptPodcastExplicit", "b"},
            {"scriptPodcastBlocked", "b"},
            {"scriptPodcastDuration", "x"},
            {"scriptPodcastSeason", "x"},
            {"scriptPodcastEpisode", "x"},
            {"scriptPodcastEpisodeType", "s"},
        };
        for (const auto& [name, signature] : script) {
            list.append({QLatin1String(name), QLatin1String(signature), true});
        }
        return list;
    }();
    switch (interface) {
    case Interface::Folder:
        return folder;
    case Interface::Feed:
        return feed;
    case Interface::FeedItem:
        return item;
    }
    // Reached just for a value outside the three enumerators; the function must return a reference
    // to something that outlives it.
    return folder;
}

// Decides by runtime type. Null fails each cast and gives nullopt, as does any other kind of
// library object, and setValue turns that into an error.
std::optional<Interface> interfaceOf(const NVLLibraryObject* object)
{
    if (dynamic_cast<const NVLFeed*>(object)) {
        return Interface::Feed;
    }
    if (dynamic_cast<const NVLFeedItem*>(object)) {
        return Interface::FeedItem;
    }
    if (dynamic_cast<const NVLFolder*>(object)) {
        return Interface::Folder;
    }
    return std::nullopt;
}

// Null has a path of its own, so a missing object can still be sent where D-Bus requires a valid
// path. The root folder has a fixed path that does not depend on its identifier. Anything that is
// neither folder nor feed is given an item path, so callers should pass just these three kinds.
QString objectPath(const NVLLibraryObject* object)
{
    if (!object) {
        return ObjectPaths::NothingPath;
    }
    if (const auto* folder = dynamic_cast<const NVLFolder*>(object)) {
        return folder->isRootFolder() ? ObjectPaths::rootFolderPath() : ObjectPaths::folderPath(folder->identifier());
    }
    if (dynamic_cast<const NVLFeed*>(object)) {
        return ObjectPaths::feedPath(object->value(QStringLiteral("identifier")).toString());
    }
    return ObjectPaths::itemPath(object->value(QStringLiteral("identifier")).toString());
}

// Yields one path per object in the same order, with null entries becoming the path for nothing,
// so positions in the two lists correspond.
QStringList objectPaths(const QList<NVLLibraryObject*>& objects)
{
    QStringList paths;
    for (const NVLLibraryObject* object : objects) {
        paths.append(objectPath(object));
    }
    return paths;
}

// The read side for all three kinds. Null or any other object fails the casts and reaches the last
// error. For a feed without a channel or settings the known names still succeed and read as empty
// text.
nvl::Result<QVariant> value(NVLLibraryObject* object, const QString& name)
{
    if (auto* item = dynamic_cast<NVLFeedItem*>(object)) {
        return itemValue(item, name);
    }
    if (auto* feed = dynamic_cast<NVLFeed*>(object)) {
        const NVLFeedChannelAttributes* channel = feed->channel();
        if (name == QStringLiteral("identifier")) {
            return QVariant(feed->identifier());
        }
        if (name == QStringLiteral("name")) {
            return QVariant(feed->name());
        }
        if (name == QStringLiteral("itemsArray")) {
            return pathList(feed->items());
        }
        if (name == QStringLiteral("scriptTitle")) {
            return QVariant(channel ? channel->title() : QString());
        }
        if (name == QStringLiteral("scriptLink")) {
            return QVariant(channel ? urlText(channel->link()) : QString());
        }
        // For a feed the source address is kept in its settings, while title, link and description
        // belong to the channel. The same property on an item is stored on the item itself.
        if (name == QStringLiteral("scriptSourceURL")) {
            return QVariant(feed->settings() ? urlText(feed->settings()->sourceURL()) : QString());
        }
        if (name == QStringLiteral("scriptDescriptionText")) {
            return QVariant(channel ? channel->descriptionText() : QString());
        }
        // A feed without publishing settings or without a publishing date reads as empty text.
        if (name == QStringLiteral("scriptLastPublished")) {
            return QVariant(feed->publishingSettings() ? dateText(feed->publishingSettings()->dateLastPublished())
                                                       : QString());
        }
        return nvl::Unexpected(invalid(QStringLiteral("No property %1 of com.corvantine.Nivolo.Feed.").arg(name)));
    }
    if (auto* folder = dynamic_cast<NVLFolder*>(object)) {
        if (name == QStringLiteral("identifier")) {
            return QVariant(folder->identifier());
        }
        if (name == QStringLiteral("name")) {
            return QVariant(folder->name());
        }
        // The children are walked after the two cheap names are ruled out; the one walk yields
        // what either array needs.
        QList<NVLFeed*> feeds;
        const QList<NVLFolder*> folders = childrenOfKind(folder, true, &feeds);
        if (name == QStringLiteral("feedsArray")) {
            return pathList(feeds);
        }
        if (name == QStringLiteral("foldersArray")) {
            return pathList(folders);
        }
        return nvl::Unexpected(invalid(QStringLiteral("No property %1 of com.corvantine.Nivolo.Folder.").arg(name)));
    }
    return nvl::Unexpected(invalid(QStringLiteral("Not a library object.")));
}

// The write side for all three kinds. The checks run from object to name, access, value type and
// address, and each returns before the model is touched. A read-only property is therefore
// reported as such even when the value also has the wrong type.
nvl::Result<void> setValue(NVLLibraryObject* object, const QString& name, const QVariant& value)
{
    const std::optional<Interface> interface = interfaceOf(object);
    if (!interface) {
        return nvl::Unexpected(invalid(QStringLiteral("Not a library object.")));
    }
    const QList<Property>& list = properties(*interface);
    const auto property = std::find_if(list.cbegin(), list.cend(), [&](const Property& p) { return p.name == name; });
    if (property == list.cend()) {
        return nvl::Unexpected(invalid(QStringLiteral("No property %1.").arg(name)));
    }
    if (!property->writable) {
        return nvl::Unexpected(nvl::Error(QStringLiteral("PropertyReadOnly"), 0,
                                          QStringLiteral("The property %1 cannot be written.").arg(name)));
    }
    // Everything but s and b is taken as a 64-bit integer. The ao rows would be misread by this,
    // but they are read-only and have already been turned away.
    const int expected = property->signature == QStringLiteral("s")   ? QMetaType::QString
                         : property->signature == QStringLiteral("b") ? QMetaType::Bool
                                                                      : QMetaType::LongLong;
    QVariant given = value;
    // Script languages and D-Bus callers often send smaller or unsigned integers, so an Int 1800
    // is widened to a LongLong before the exact comparison. Nothing else is converted: the text
    // "1800", a double, or 1 for a flag is refused.
    if (expected == QMetaType::LongLong && (given.typeId() == QMetaType::Int || given.typeId() == QMetaType::UInt ||
                                            given.typeId() == QMetaType::ULongLong)) {
        given = QVariant(given.toLongLong());
    }
    if (given.typeId() != expected) {
        return nvl::Unexpected(
            invalid(QStringLiteral("%1: expected a value of type %2").arg(name, property->signature)));
    }
    // Blank text is let through because it clears the address. The setters then need no address
    // check of their own.
    if (isAddressProperty(name) && !given.toString().trimmed().isEmpty() && !isAbsoluteAddress(given.toString())) {
        return nvl::Unexpected(invalid(QStringLiteral("%1: not an absolute address: %2").arg(name, given.toString())));
    }
    if (auto* item = dynamic_cast<NVLFeedItem*>(object)) {
        return setItemValue(item, name, given);
    }
    if (auto* feed = dynamic_cast<NVLFeed*>(object)) {
        // All writable feed properties are text, so one conversion serves every branch.
        const QString text = given.toString();
        NVLFeedChannelAttributes* channel = feed->channel();
        if (name == QStringLiteral("name")) {
            feed->setName(text);
        } else if (name == QStringLiteral("scriptTitle") && channel) {
            channel->setTitle(text);
        } else if (name == QStringLiteral("scriptLink") && channel) {
            channel->setLink(urlFromText(text));
        } else if (name == QStringLiteral("scriptSourceURL") && feed->settings()) {
            feed->settings()->setSourceURL(urlFromText(text));
        } else if (name == QStringLiteral("scriptDescriptionText") && channel) {
            channel->setDescriptionText(text);
        }
        return {};
    }
    // Items and feeds have returned by now and interfaceOf knew the object, so it must be a folder
    // and the static_cast holds. Name is the one writable folder property, which is why it is not
    // compared again; a second one would need a branch here.
    auto* folder = static_cast<NVLFolder*>(object);
    if (folder->isRootFolder()) {
        return nvl::Unexpected(
            nvl::Error(QStringLiteral("PropertyReadOnly"), 0, QStringLiteral("The root folder has no name to set.")));
    }
    folder->setName(given.toString());
    return {};
}

// Applies the store's Like comparison to two strings in memory, so a name can be tested against a
// pattern without a fetch.
bool matchesWildcardPattern(const QString& text, const QString& pattern)
{
    return nvl::StoreValue::matchStrings(nvl::StoreValue::StringOperator::Like, nvl::StoreValue::SearchFolding, text,
                                         pattern);
}

// The root folder is dropped after the fetch, so a pattern that matches its name does not return
// it. The static_cast relies on fetchObjects having kept nothing but folders.
QList<NVLLibraryObject*> foldersWithName(const QString& pattern, nvl::ManagedObjectContext* context)
{
    QList<NVLLibraryObject*> folders =
        fetchObjects<NVLFolder>(context, NVLFolder::entityName(), nameLike(QStringLiteral("name"), pattern));
    folders.removeIf([](NVLLibraryObject* object) { return static_cast<NVLFolder*>(object)->isRootFolder(); });
    return folders;
}

QList<NVLLibraryObject*> feedsWithName(const QString& pattern, nvl::ManagedObjectContext* context)
{
    // A feed without a name of its own is named by its channel title (NVLFeed::name).
    const Predicate unnamed = Predicate::in(QStringLiteral("name"), {QVariant(), QString()});
    // The title counts just for feeds whose own name is null or empty. A feed named "Blog" with
    // the channel title "News" is not found by "News", but it is once its name is cleared. This
    // way a search goes by the same name that scripts read.
    return fetchObjects<NVLFeed>(context, NVLFeed::entityName(),
                                 nameLike(QStringLiteral("name"), pattern) ||
                                     (unnamed && nameLike(QStringLiteral("channel.title"), pattern)));
}

// Items have no name property, so the pattern is compared with the title.
QList<NVLLibraryObject*> itemsWithName(const QString& pattern, nvl::ManagedObjectContext* context)
{
    return fetchObjects<NVLFeedItem>(context, NVLFeedItem::entityName(), nameLike(QStringLiteral("title"), pattern));
}

// This and the two look-ups below resolve identifiers through IntentConversions, so scripts and
// intents find the same object for the same identifier.
NVLLibraryObject* folderWithUniqueIdentifier(const QString& identifier, nvl::ManagedObjectContext* context)
{
    return IntentConversions::folderWithIdentifier(identifier, context);
}

NVLLibraryObject* feedWithUniqueIdentifier(const QString& identifier, nvl::ManagedObjectContext* context)
{
    return IntentConversions::feedWithIdentifier(identifier, context);
}

NVLLibraryObject* itemWithUniqueIdentifier(const QString& identifier, nvl::ManagedObjectContext* context)
{
    return IntentConversions::itemWithIdentifier(identifier, context);
}

// A default-constructed Predicate puts no condition on the fetch. The root folder is removed here
// as in foldersWithName, so both agree on what counts as a folder to scripts.
QList<NVLLibraryObject*> allFolders(nvl::ManagedObjectContext* context)
{
    QList<NVLLibraryObject*> folders = fetchObjects<NVLFolder>(context, NVLFolder::entityName(), Predicate());
    folders.removeIf([](NVLLibraryObject* object) { return static_cast<NVLFolder*>(object)->isRootFolder(); });
    return folders;
}

// Covers feeds at every depth of the folder tree, whereas feedsArray of a folder lists its direct
// children.
QList<NVLLibraryObject*> allFeeds(nvl::ManagedObjectContext* context)
{
    return fetchObjects<NVLFeed>(context, NVLFeed::entityName(), Predicate());
}

// Loads the items of all feeds in one list, which can be large; itemsArray gives those of a single
// feed.
QList<NVLLibraryObject*> allItems(nvl::ManagedObjectContext* context)
{
    return fetchObjects<NVLFeedItem>(context, NVLFeedItem::entityName(), Predicate());
}

} // namespace ScriptingModel
