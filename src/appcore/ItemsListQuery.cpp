/*
 * Turns a feed, its settings and the user's filters into the parts of an items fetch: sort order,
 * section key path and predicate, plus the titles of section headers. The functions keep no state
 * of their own; the clock and time zone are passed in, so the same arguments give the same date
 * terms. Search text goes through detectDate, which finds at most one date, and through words,
 * which splits it for matching against the feed's text attributes. predicate joins the outcome
 * with the feed and draft conditions. Sort order, sections and reordering all hang on the same
 * settings, so a change to one of these rules usually has to be made in the others.
 */
#include "appcore/ItemsListQuery.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "text/DateExtensions.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace ItemsListQuery {

namespace {

// These are free functions without a tr of their own, so the translation context is named here;
// translations are looked up under exactly this string.
QString tr(const char* text)
{
    return QCoreApplication::translate("ItemsListQuery", text);
}

// Null for a null feed, which lets the callers treat "no feed" and "no settings" as one case.
const NVLFeedSettings* settingsOf(const NVLFeed* feed)
{
    return feed ? feed->settings() : nullptr;
}

bool usesPodcasts(const NVLFeed* feed)
{
    const NVLFeedSettings* settings = settingsOf(feed);
    return settings && settings->usePodcastsExtension();
}

bool isSerial(const NVLFeed* feed)
{
    return feed && feed->podcastAttributes() && feed->podcastAttributes()->isSerialPodcast();
}

// Month names in English and in the user's language, long and short, with their numbers.
int monthNamed(const QString& word)
{
    // Built once, on the first call, so a default locale set later is not picked up.
    static const QList<QLocale> locales{QLocale(QLocale::English), QLocale()};
    for (const QLocale& locale : locales) {
        for (int month = 1; month <= 12; ++month) {
            for (QLocale::FormatType format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                QString name = locale.monthName(month, format);
                // The patterns in detectDate capture letters only and leave an abbreviation's dot
                // outside the word, so a locale's "janv." has to be compared as "janv".
                name.remove(QLatin1Char('.'));
                if (!name.isEmpty() && word.compare(name, Qt::CaseInsensitive) == 0) {
                    return month;
                }
            }
        }
    }
    // 0 is no month, so callers can use the result directly as a condition.
    return 0;
}

} // namespace

// An explicit sort key wins. Without one, a podcast feed gets its serial or episodic order and
// other feeds get ascending itemOrder.
QList<nvl::SortDescriptor> effectiveItemsSortDescriptors(const NVLFeed* feed)
{
    const NVLFeedSettings* settings = settingsOf(feed);
    const QString sortKey = settings ? settings->itemsSortKey() : QString();
    if (usesPodcasts(feed) && sortKey.isEmpty()) {
        return isSerial(feed) ? NVLPodcastChannelAttributes::serialPodcastItemsSortDescriptors()
                              : NVLPodcastChannelAttributes::episodicPodcastItemsSortDescriptors();
    }
    // A non-empty key can only have come from settings, so the pointer is not null here.
    if (!sortKey.isEmpty()) {
        return {{sortKey, settings->itemsSortAscending()}};
    }
    return {{QStringLiteral("itemOrder"), true}};
}

// Dragging rows makes sense only when the list is shown by ascending itemOrder. An empty key means
// itemOrder for an ordinary feed but the podcast order for a podcast feed, so the latter needs the
// key set explicitly.
bool canReorderItems(const NVLFeed* feed)
{
    const NVLFeedSettings* settings = settingsOf(feed);
    if (!settings || !settings->itemsSortAscending()) {
        return false;
    }
    const QString sortKey = settings->itemsSortKey();
    if (settings->usePodcastsExtension()) {
        return sortKey == QLatin1String("itemOrder");
    }
    return (sortKey.isEmpty() || sortKey == QLatin1String("itemOrder")) && feed->hasItems();
}

// Sections exist only under the default serial order, the same condition that picks the serial
// descriptors in effectiveItemsSortDescriptors. With an explicit sort key the result is empty,
// meaning no sections.
QString sectionKeyPath(const NVLFeed* feed)
{
    const NVLFeedSettings* settings = settingsOf(feed);
    // usesPodcasts comes first because it proves settings is not null.
    if (usesPodcasts(feed) && isSerial(feed) && settings->itemsSortKey().isEmpty()) {
        return QStringLiteral("podcastAttributes.sectionInfo");
    }
    return {};
}

// Reads names of the form season-kind: "2-99" gives "Season 2 Trailer", "02-1" gives "Season 2",
// and "9999-99" gives "Trailer". An empty name gives "Episodes", since value() returns an empty
// string for a part that is absent.
QString sectionTitle(const QString& sectionName, bool usesPodcastsExtension)
{
    if (!usesPodcastsExtension) {
        return tr("Items");
    }
    const QStringList parts = sectionName.split(QLatin1Char('-'));
    const bool trailer = parts.value(1) == QLatin1String("99");
    if (parts.value(0) == QLatin1String("9999") || parts.value(0).isEmpty()) {
        return trailer ? tr("Trailer") : tr("Episodes");
    }
    const int season = parts.value(0).toInt();
    return trailer ? tr("Season %1 Trailer").arg(season) : tr("Season %1").arg(season);
}

// Splits at Unicode word boundaries: "Hello, world!" gives "Hello" and "world".
QStringList words(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            const QString word = text.mid(start, end - start);
            // A word holds at least one letter or digit.
            if (std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetterOrNumber(); })) {
                result.append(word);
            }
        }
        // Moves on at every boundary, also after skipped pieces, so that spaces and punctuation do
        // not end up in front of the next word.
        start = end;
    }
    return result;
}

// Each word must occur in the attribute, in whatever order and ignoring case and accents; they
// need not stand side by side.
nvl::Predicate flexibleContains(const QString& keyPath, const QString& value)
{
    QList<nvl::Predicate> terms;
    for (const QString& word : words(value)) {
        terms.append(nvl::Predicate::compare(keyPath, nvl::Predicate::Operator::Contains, word,
                                             nvl::Predicate::CaseInsensitive | nvl::Predicate::DiacriticInsensitive));
    }
    return nvl::Predicate::andPredicate(terms);
}

// Returns the leftmost valid date in the text, with the position and length of the matched part so
// that the caller can cut it out.
std::optional<DetectedDate> detectDate(const QString& text, const QDateTime& now, const QTimeZone& zone)
{
    // The day depends on the zone: 23:30 UTC on 5 March is already 6 March at UTC+2, and
    // "yesterday" then means the 5th.
    const QDate today = now.toTimeZone(zone).date();
    // ISO dates first, then "March 5[, 2024]" and "5 March[ 2024]", then the relative words.
    static const QRegularExpression iso(QStringLiteral(R"(\b(\d{4})-(\d{1,2})-(\d{1,2})\b)"));
    static const QRegularExpression monthDay(
        QStringLiteral(R"(\b(\p{L}+)\.?\s+(\d{1,2})(?:st|nd|rd|th)?(?:,?\s+(\d{4}))?\b)"));
    static const QRegularExpression dayMonth(QStringLiteral(R"(\b(\d{1,2})\.?\s+(\p{L}+)\.?(?:\s+(\d{4}))?\b)"));
    static const QRegularExpression relative(QStringLiteral(R"(\b(today|yesterday)\b)"),
                                             QRegularExpression::CaseInsensitiveOption);
    struct Candidate {
        QDate date;
        qsizetype position;
        qsizetype length;
        // False when the current year was filled in for lack of a written one.
        bool hasYear;
    };
    std::optional<Candidate> found;
    auto consider = [&found](const Candidate& candidate) {
        // An invalid date such as February 30 is dropped here. The strict comparison keeps the
        // earlier candidate on a tie; in "5 March 10" the day-first match at 0 beats "March 10" at
        // 2.
        if (candidate.date.isValid() && (!found || candidate.position < found->position)) {
            found = candidate;
        }
    };
    if (const QRegularExpressionMatch m = iso.match(text); m.hasMatch()) {
        consider({QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()), m.capturedStart(),
                  m.capturedLength(), true});
    }
    // The pattern fits any word followed by a number, so matches are walked until one names a
    // month: in "top 10 March 5" it passes over "top 10" and takes "March 5".
    for (auto it = monthDay.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (const int month = monthNamed(m.captured(1))) {
            const bool hasYear = !m.captured(3).isEmpty();
            consider({QDate(hasYear ? m.captured(3).toInt() : today.year(), month, m.captured(2).toInt()),
                      m.capturedStart(), m.capturedLength(), hasYear});
            break;
        }
    }
    for (auto it = dayMonth.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (const int month = monthNamed(m.captured(2))) {
            const bool hasYear = !m.captured(3).isEmpty();
            consider({QDate(hasYear ? m.captured(3).toInt() : today.year(), month, m.captured(1).toInt()),
                      m.capturedStart(), m.capturedLength(), hasYear});
            break;
        }
    }
    if (const QRegularExpressionMatch m = relative.match(text); m.hasMatch()) {
        const bool yesterday = m.captured(1).compare(QLatin1String("yesterday"), Qt::CaseInsensitive) == 0;
        // Marked as having a year because the day is already exact and must not be shifted below.
        consider({yesterday ? today.addDays(-1) : today, m.capturedStart(), m.capturedLength(), true});
    }
    if (!found) {
        return std::nullopt;
    }
    QDateTime date(found->date, QTime(12, 0), zone);
    // Only a date with an assumed year is handed on for adjustment, together with the text it was
    // read from.
    if (!found->hasYear) {
        date = DateExtensions::shiftFutureDetectedDateIntoPastWithOriginalString(
            date, text.mid(found->position, found->length), now, zone);
    }
    return DetectedDate{date, found->position, found->length};
}

QStringList searchKeyPaths(const NVLFeed* feed)
{
    QStringList keys{QStringLiteral("title"), QStringLiteral("author"), QStringLiteral("descriptionText"),
                     QStringLiteral("sourceName")};
    const NVLFeedSettings* settings = settingsOf(feed);
    if (settings && settings->usePodcastsExtension()) {
        keys << QStringLiteral("podcastAttributes.title") << QStringLiteral("podcastAttributes.subtitle")
             << QStringLiteral("podcastAttributes.summary");
    }
    if (settings && settings->useDublinCoreExtension()) {
        keys << QStringLiteral("dublinCoreAttributes.creator");
    }
    return keys;
}

// Empty when the text yields no condition, as with blanks alone, so that the caller adds no search
// term. Otherwise an item matches if one attribute holds all the words or if its pubDate fits the
// detected date.
std::optional<nvl::Predicate> searchPredicate(const NVLFeed* feed, const QString& searchString, const QDateTime& now,
                                              const QTimeZone& zone)
{
    if (searchString.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<DetectedDate> date = detectDate(searchString, now, zone);
    QString rest = searchString;
    if (date) {
        // The position and length refer to searchString, so they hold only for this still
        // unchanged copy.
        rest.remove(date->position, date->length);
    }
    QList<nvl::Predicate> terms;
    // The remainder only decides whether text is searched at all: "March 5, 2024" leaves nothing
    // and gives just the pubDate condition.
    if (!rest.trimmed().isEmpty()) {
        for (const QString& key : searchKeyPaths(feed)) {
            terms.append(flexibleContains(key, searchString));
        }
    }
    if (date) {
        const QDateTime start(date->date.toTimeZone(zone).date().startOfDay(zone));
        const QDateTime end = start.addSecs(23 * 3600 + 59 * 60 + 59);
        terms.append(
            nvl::Predicate::compare(QStringLiteral("pubDate"), nvl::Predicate::Operator::GreaterOrEqual, start) &&
            nvl::Predicate::compare(QStringLiteral("pubDate"), nvl::Predicate::Operator::Less, end));
    }
    if (terms.isEmpty()) {
        return std::nullopt;
    }
    return nvl::Predicate::orPredicate(terms);
}

// The feed must not be null here, unlike in the helpers above. The conditions are joined with and,
// so each filter narrows the list further.
nvl::Predicate predicate(const NVLFeed* feed, const Filters& filters, const QDateTime& now, const QTimeZone& zone)
{
    using nvl::Predicate;
    QList<Predicate> all{Predicate::equal(QStringLiteral("feed"), QVariant::fromValue(feed->objectID()))};
    const Predicate notDraft = Predicate::equal(QStringLiteral("isDraft"), false);
    if (filters.showDrafts) {
        // Even with drafts shown, a draft appears only once its draftSavedFirstTime is set.
        all.append(notDraft || (Predicate::equal(QStringLiteral("isDraft"), true) &&
                                Predicate::equal(QStringLiteral("draftSavedFirstTime"), true)));
    } else {
        all.append(notDraft);
    }
    if (filters.showErrorsOnly) {
        QVariantList objectIDs;
        // The feed's errors name the items by object ID, so this filter matches on the item itself
        // rather than on an attribute.
        for (const QVariant& entry : feed->errors().value(QStringLiteral("items")).toList()) {
            objectIDs.append(entry.toMap().value(QStringLiteral("objectID")));
        }
        all.append(Predicate::in(QStringLiteral("self"), objectIDs));
    }
    if (const std::optional<Predicate> search = searchPredicate(feed, filters.searchString, now, zone)) {
        all.append(*search);
    }
    return Predicate::andPredicate(all);
}

} // namespace ItemsListQuery
