// NVLFeedItem: taking over the chapters the enclosure probe found in the media file.

#include "model/extensions/NVLPodcastChapter.h"
#include "model/feed/NVLFeedItem.h"

#include "platform/store/ManagedObjectContext.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFeedItemChapters, "nivolo.model.feeditem.chapters")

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
        if (imageData.isEmpty() || imageType.isEmpty()) {
            continue;
        }
        if (auto updated = chapter->updateImageWithData(imageData, imageType); !updated) {
            qCWarning(lcFeedItemChapters).noquote()
                << QStringLiteral("Could not update chapter image file: %1").arg(updated.error().debugDescription());
        }
    }
}
