/*
 * Turns media files dropped on the empty-podcast placeholder into draft episodes. The enter, move
 * and drop handlers share one helper that either takes the event as a copy or ignores it. Entering
 * and moving only ask whether the drop would be taken, while dropping runs the work, which asks
 * again before it makes anything. The feed has to be set first, since without one every drop is
 * refused.
 */
#include "preview/NVLEmptyPodcastViewController.h"

#include "preview/NVLPreviewItemWindows.h"
#include "preview/PreviewPlaceholderLook.h"
#include "previewcore/PreviewNavigation.h"
#include "useroperations/ItemOperations.h"
#include "widgets/Alert.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>

#include <functional>

// The services are kept by reference, so the caller's struct has to stay valid for as long as this
// view handles drops.
NVLEmptyPodcastViewController::NVLEmptyPodcastViewController(const NVLPreviewServices& services, QWidget* parent)
    : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("emptyPodcastPreview"));
    PreviewPlaceholderLook::centredLabel(this, QStringLiteral("emptyPodcastText"))
        ->setText(tr("No Episodes\n\nDrop audio or video files here to make a draft episode of each."));
    setAcceptDrops(true);
}

bool NVLEmptyPodcastViewController::acceptsDrop(const QList<QUrl>& urls) const
{
    return m_feed && m_services.itemWindows && !PreviewNavigation::droppedMediaFiles(urls).isEmpty();
}

bool NVLEmptyPodcastViewController::performDrop(const QList<QUrl>& urls)
{
    if (!acceptsDrop(urls)) {
        return false;
    }
    // Files are handled one by one, each saved before its window opens. If the save for the second
    // of three files fails, the first draft and its window stay and the third file is not touched.
    for (const QUrl& file : PreviewNavigation::droppedMediaFiles(urls)) {
        const nvl::Result<NVLFeedItem*> item = ItemOperations::newItem(m_feed, true);
        // Starts as success and takes the error of whichever step failed, so a failed creation and
        // a failed save end in the same alert.
        nvl::Result<void> saved = nvl::ok();
        if (!item) {
            saved = nvl::Unexpected(item.error());
        } else {
            saved = ItemOperations::save(m_services.saveLibrary);
        }
        if (!saved) {
            UserInteraction::Alert alert;
            alert.name = QStringLiteral("makeEpisodeAlert");
            alert.message = tr("The episode couldn't be made.");
            alert.informativeText = saved.error().localizedDescription();
            Alert::show(alert, window(), {});
            return false;
        }
        m_services.itemWindows->openWindowForItem(*item, file);
    }
    return true;
}

namespace {

// Takes the event as a copy when decide accepts its addresses, else refuses it.
void answer(QDropEvent* event, const std::function<bool(const QList<QUrl>&)>& decide)
{
    // The address test comes first, so decide, which may create drafts, runs only for data that
    // carries addresses.
    if (event->mimeData()->hasUrls() && decide(event->mimeData()->urls())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace

void NVLEmptyPodcastViewController::dragEnterEvent(QDragEnterEvent* event)
{
    answer(event, [this](const QList<QUrl>& urls) { return acceptsDrop(urls); });
}

void NVLEmptyPodcastViewController::dragMoveEvent(QDragMoveEvent* event)
{
    answer(event, [this](const QList<QUrl>& urls) { return acceptsDrop(urls); });
}

void NVLEmptyPodcastViewController::dropEvent(QDropEvent* event)
{
    answer(event, [this](const QList<QUrl>& urls) { return performDrop(urls); });
}
