// NVLFeedItem: taking over the chapters the enclosure probe found in the media file, and what a
// later reading of the same file, written again, replaces.

#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLItemEnclosureUpload.h"

#include "platform/store/ManagedObjectContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>

// Takes chapters and duration from a fetched attribute map into the item and keeps them current
// when the media file is read again. processChaptersFromFetchedAttributes() inserts chapter
// objects, and recordEnclosureFileReading() stores on the enclosure's upload what the file said.
// takeRereadEnclosureFile() uses that record as a baseline: a value on the item is replaced only
// while it still equals the last reading, so one changed since then stays. Chapter lists are
// compared through one canonical text, which is also the form the upload stores.
Q_LOGGING_CATEGORY(lcFeedItemChapters, "nivolo.model.feeditem.chapters")

namespace {

// The part of a chapter that counts in a comparison. Values from the file and from stored chapter
// objects are both brought into this form first.
struct ChapterMark {
    double startTime = 0;
    QString title;
    QString link;
};

// One text for a list of chapters, in the order of their start: what the file gave and what the
// item holds compare as equal exactly when they list the same marks (pictures aside).
QString chapterMarksText(QList<ChapterMark> marks)
{
    // Marks with the same start keep the order they came in, so that order is part of the text.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const ChapterMark& one, const ChapterMark& other) { return one.startTime < other.startTime; });
    QJsonArray list;
    for (const ChapterMark& mark : marks) {
        // A single mark at 12.5 titled Intro without a link gives [[12.5,"Intro",""]]. An empty
        // list gives [], which is not null and so differs from a reading that was never recorded.
        list.append(QJsonArray{mark.startTime, mark.title, mark.link});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QString chaptersReadText(const QVariantMap& attributes)
{
    QList<ChapterMark> marks;
    for (const QVariant& entry : attributes.value(QStringLiteral("chapters")).toList()) {
        const QVariantMap fetched = entry.toMap();
        // The link goes through QUrl and out fully encoded, just as takeRereadEnclosureFile()
        // writes the links the item holds. Any other form on one side would make equal links
        // compare as different.
        marks.append({fetched.value(QStringLiteral("startTime")).toDouble(),
                      fetched.value(QStringLiteral("title")).toString(),
                      fetched.value(QStringLiteral("link")).toUrl().toString(QUrl::FullyEncoded)});
    }
    return chapterMarksText(marks);
}

qint64 durationRead(const QVariantMap& attributes)
{
    // The fraction is cut off, so 125.9 becomes 125. A missing or unreadable duration counts as 0.
    return qint64(attributes.value(QStringLiteral("duration")).toDouble());
}

} // namespace

// Adds to the chapters the item already has and removes none, so a caller replacing a list must
// delete the old chapters first. Without a "chapters" entry nothing is inserted.
void NVLFeedItem::processChaptersFromFetchedAttributes(const QVariantMap& attributes)
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    if (context == nullptr) {
        return;
    }
    for (const QVariant& entry : attributes.value(QStringLiteral("chapters")).toList()) {
        const QVariantMap fetched = entry.toMap();
        auto* chapter = context->insertNewObject<NVLPodcastChapter>(NVLPodcastChapter::entityName());
        if (chapter == nullptr) {
            continue;
        }
        addPodcastChaptersObject(chapter);
        chapter->setStartTime(fetched.value(QStringLiteral("startTime")).toDouble());
        chapter->setTitle(fetched.value(QStringLiteral("title")).toString());
        chapter->setLink(fetched.value(QStringLiteral("link")).toUrl());
        const QByteArray imageData = fetched.value(QStringLiteral("imageData")).toByteArray();
        const QString imageType = fetched.value(QStringLiteral("imageType")).toString();
        // A picture needs both its data and its type; lacking either, the chapter stays with its
        // time, title and link.
        if (imageData.isEmpty() || imageType.isEmpty()) {
            continue;
        }
        // A picture that cannot be stored is only logged, and the chapter and the rest of the list
        // are still taken over.
        if (auto updated = chapter->updateImageWithData(imageData, imageType); !updated) {
            qCWarning(lcFeedItemChapters).noquote()
                << QStringLiteral("Could not update chapter image file: %1").arg(updated.error().debugDescription());
        }
    }
}

// Sets the baseline for later readings, overwriting any earlier one without looking at the item's
// own values.
void NVLFeedItem::recordEnclosureFileReading(const QVariantMap& attributes)
{
    NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
    if (upload == nullptr) {
        return;
    }
    upload->setDurationReadFromFile(durationRead(attributes));
    upload->setChaptersReadFromFile(chaptersReadText(attributes));
}

// Both recorded values are fetched before anything changes and written back at the end, since the
// decisions between depend on the previous reading.
void NVLFeedItem::takeRereadEnclosureFile(const QVariantMap& attributes, bool podcast, bool chapters)
{
    NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
    if (upload == nullptr) {
        return;
    }
    // A library from before these were recorded knows no earlier reading: its values stay.
    const QVariant recordedDuration = upload->primitiveValue(QStringLiteral("durationReadFromFile"));
    const QVariant recordedChapters = upload->primitiveValue(QStringLiteral("chaptersReadFromFile"));
    const qint64 duration = durationRead(attributes);
    NVLPodcastItemAttributes* podcastAttributes = this->podcastAttributes();
    // With 300 recorded and 300 on the item, a new reading of 320 sets 320. Had the item been
    // changed to 310, it would keep 310.
    if (podcast && podcastAttributes && !recordedDuration.isNull() &&
        podcastAttributes->duration() == recordedDuration.toLongLong() && duration != podcastAttributes->duration()) {
        podcastAttributes->setDuration(duration);
    }
    const QString marks = chaptersReadText(attributes);
    nvl::ManagedObjectContext* context = managedObjectContext();
    // Equal texts leave the chapter objects alone. Pictures are not in the text, so a file in
    // which only they changed replaces nothing.
    if (chapters && context && !recordedChapters.isNull() && marks != recordedChapters.toString()) {
        QList<ChapterMark> held;
        // The list is held by value because the loop that removes chapters changes the
        // relationship it came from.
        const QList<NVLPodcastChapter*> current = podcastChapters();
        for (const NVLPodcastChapter* chapter : current) {
            held.append({chapter->startTime(), chapter->title(), chapter->link().toString(QUrl::FullyEncoded)});
        }
        // The list is replaced as a whole or not at all: one retitled, moved, added or deleted
        // chapter keeps the item's entire list.
        if (chapterMarksText(held) == recordedChapters.toString()) {
            for (NVLPodcastChapter* chapter : current) {
                removePodcastChaptersObject(chapter);
                (void)context->deleteObject(chapter);
            }
            processChaptersFromFetchedAttributes(attributes);
        }
    }
    // Only what took part is recorded: with its extension off, a value keeps the reading it came from.
    if (podcast && (recordedDuration.isNull() || recordedDuration.toLongLong() != duration)) {
        // The record moves on even when the item kept its own value, or when nothing was recorded
        // before. From then on the item is compared with this newer reading.
        upload->setDurationReadFromFile(duration);
    }
    if (chapters && (recordedChapters.isNull() || recordedChapters.toString() != marks)) {
        upload->setChaptersReadFromFile(marks);
    }
}
