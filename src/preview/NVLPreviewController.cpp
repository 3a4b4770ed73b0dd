/*
 * Chooses and swaps the preview pane's visible child. Changes of feed or selection, and the
 * observed feed settings and items, lead to updatePreview(), which computes a fresh state from the
 * feed, the selection and the search flag, fills the matching child, puts it in the stack and then
 * brings the type bar into line. Children are created on demand with the pane as parent and stay
 * hidden when replaced. Emptying the web cache takes a separate path: a notification makes the
 * panes reload a shown standard or appcast child.
 */
#include "preview/NVLPreviewController.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/NVLEmptyFeedViewController.h"
#include "preview/NVLEmptyPodcastViewController.h"
#include "preview/NVLMultipleSelectionPreviewController.h"
#include "preview/NVLNoSelectionViewController.h"
#include "preview/NVLSparklePreviewController.h"
#include "preview/NVLStandardPreviewController.h"
#include "preview/PreviewWebEngine.h"
#include "preview/podcast/NVLPodcastPreviewController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

using PreviewSelection::Child;

const QString NVLPreviewController::DidEmptyWebCacheNotification =
    QStringLiteral("NVLPreviewControllerDidEmptyWebCacheNotification");

NVLPreviewController::NVLPreviewController(const NVLPreviewServices& services, EditorServices editorServices,
                                           QWidget* parent)
    : QWidget(parent), m_services(services), m_editorServices(editorServices), m_stack(new QVBoxLayout),
      m_bar(new QWidget(this)), m_popUp(new QComboBox(m_bar))
{
    setObjectName(QStringLiteral("previewPane"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_stack, 1);
    // The preview-type bar along the bottom.
    m_bar->setObjectName(QStringLiteral("previewTypeView"));
    m_bar->setAutoFillBackground(true);
    m_bar->setBackgroundRole(QPalette::Window);
    auto* barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(6, 3, 6, 3);
    barLayout->addStretch(1);
    m_popUp->setObjectName(QStringLiteral("previewTypePopUp"));
    m_popUp->setAccessibleName(tr("Preview Type"));
    m_popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    barLayout->addWidget(m_popUp);
    layout->addWidget(m_bar);
    m_bar->hide();
    // The entry's data holds the preview type, so the index is never used as a type itself. The
    // flag keeps changes made by updatePreviewTypeView() from being taken as a choice.
    connect(m_popUp, &QComboBox::activated, this, [this](int index) {
        if (!m_updatingPopUp) {
            setCurrentPreviewType(m_popUp->itemData(index).toLongLong());
        }
    });
    // No sender is given, so a post from another pane arrives here too. The guarded pointer covers
    // a callback that runs after this pane is gone.
    m_cacheObserver = m_editorServices.notifications.addObserver(
        DidEmptyWebCacheNotification, nullptr, nvl::OperationQueue::mainQueue(),
        [pane = QPointer<NVLPreviewController>(this)](const nvl::Notification&) {
            if (pane) {
                pane->previewControllerDidEmptyWebCache();
            }
        });
    // The web children (and with them the engine) are made when an item first needs one.
    updatePreview();
}

// The feed observers capture this pane without a guard, so their handles are dropped before the
// members they would use go away.
NVLPreviewController::~NVLPreviewController()
{
    m_cacheObserver.remove();
    m_feedObservations.clear();
}

void NVLPreviewController::setFeed(NVLFeed* feed)
{
    // The selection is left alone here: items selected before the change stay in use until
    // setSelectedItems() replaces them.
    if (feed == m_feed) {
        return;
    }
    m_feed = feed;
    observeFeed();
    updatePreview();
}

void NVLPreviewController::setSelectedItems(const QList<NVLFeedItem*>& items)
{
    if (items == m_selectedItems) {
        return;
    }
    m_selectedItems = items;
    updatePreview();
}

void NVLPreviewController::setItem(NVLFeedItem* item)
{
    // A null item becomes an empty list rather than a list holding null, because other methods
    // here call the first item without testing it.
    setSelectedItems(item ? QList<NVLFeedItem*>{item} : QList<NVLFeedItem*>());
}

// Only the text of an existing placeholder changes at once; the child is not chosen again. The
// flag is stored for the next updatePreview(), which passes it on when it computes the state.
void NVLPreviewController::setShowingSearchResults(bool showing)
{
    m_showingSearchResults = showing;
    if (m_noSelection) {
        m_noSelection->setMessage(showing ? PreviewSelection::state(nullptr, {}, true).noSelectionMessage : QString());
    }
}

qint64 NVLPreviewController::currentPreviewType() const
{
    // With several items selected the first one decides; 0 stands for no selection.
    return m_selectedItems.isEmpty() ? 0 : m_selectedItems.first()->effectivePreviewType();
}

void NVLPreviewController::setCurrentPreviewType(qint64 type)
{
    // False means there is nothing to show anew, so the pane is left as it is.
    if (!PreviewSelection::choosePreviewType(m_selectedItems, type)) {
        return;
    }
    updatePreview();
}

void NVLPreviewController::emptyWebCache()
{
    // The completion may run after this pane is destroyed, so it captures the notification centre
    // itself, which must still exist then. The post goes out either way, with a null sender if the
    // pane is gone.
    nvl::NotificationCenter* center = &m_editorServices.notifications;
    PreviewWebEngine::emptyWebCache([center, pane = QPointer<NVLPreviewController>(this)] {
        center->post(DidEmptyWebCacheNotification, pane.data());
    });
}

void NVLPreviewController::previewControllerDidEmptyWebCache()
{
    // Only the visible child reloads; a hidden one is given its item again by showItem() when it
    // returns. The null tests are there because children not made yet are null.
    if (m_current == m_standard && m_standard) {
        m_standard->reload();
    } else if (m_current == m_sparkle && m_sparkle) {
        m_sparkle->reload();
    }
}

void NVLPreviewController::observeFeed()
{
    // Clearing first drops the handles for the previous feed, so its changes no longer update this
    // pane. This also holds when the new feed is null or has no context.
    m_feedObservations.clear();
    if (!m_feed || !m_feed->managedObjectContext()) {
        return;
    }
    nvl::ManagedObjectContext* context = m_feed->managedObjectContext();
    // The preferred type and the extensions decide the child and the pop-up's entries; the items
    // decide between the empty-feed placeholders and the no-selection one.
    for (const QString& keyPath :
         {QStringLiteral("settings.preferredPreviewType"), QStringLiteral("settings.usePodcastsExtension"),
          QStringLiteral("settings.useSparkleExtension"), QStringLiteral("items")}) {
        m_feedObservations.push_back(context->observe(m_feed, keyPath, [this] { updatePreview(); }));
    }
}

void NVLPreviewController::updatePreview()
{
    m_state = PreviewSelection::state(m_feed, m_selectedItems, m_showingSearchResults);
    // Item previews take a single item, so an empty or multiple selection gives null here.
    NVLFeedItem* item = m_selectedItems.size() == 1 ? m_selectedItems.first() : nullptr;
    switch (m_state.child) {
    case Child::Podcast:
        showItem(podcast(), item);
        m_currentChild = Child::Podcast;
        break;
    case Child::Standard:
        if (!m_standard) {
            m_standard = new NVLStandardPreviewController(m_editorServices.defaults, this);
        }
        showItem(m_standard, item);
        m_currentChild = Child::Standard;
        break;
    case Child::Appcast:
        if (!m_sparkle) {
            m_sparkle = new NVLSparklePreviewController(this);
        }
        showItem(m_sparkle, item);
        m_currentChild = Child::Appcast;
        break;
    case Child::MultipleSelection:
        if (!m_multipleSelection) {
            m_multipleSelection = new NVLMultipleSelectionPreviewController(this);
        }
        m_multipleSelection->setSelectedItems(m_selectedItems);
        showViewController(m_multipleSelection);
        m_currentChild = Child::MultipleSelection;
        break;
    case Child::EmptyFeed:
        if (!m_emptyFeed) {
            m_emptyFeed = new NVLEmptyFeedViewController(this);
        }
        showViewController(m_emptyFeed);
        m_currentChild = Child::EmptyFeed;
        break;
    case Child::EmptyPodcast:
        if (!m_emptyPodcast) {
            m_emptyPodcast = new NVLEmptyPodcastViewController(m_services, this);
        }
        // The placeholder is kept between uses, so it gets the current feed each time; otherwise
        // drops could create drafts in an earlier feed.
        m_emptyPodcast->setFeed(m_feed);
        showViewController(m_emptyPodcast);
        m_currentChild = Child::EmptyPodcast;
        break;
    case Child::NoSelection:
        noSelection()->setMessage(m_state.noSelectionMessage);
        showViewController(m_noSelection);
        m_currentChild = Child::NoSelection;
        break;
    }
    updatePreviewTypeView();
    // Sent after every update, even if the child and item turn out the same, so receivers have to
    // cope with repeats.
    Q_EMIT previewChanged();
}

void NVLPreviewController::showItem(NVLPreviewChild* child, NVLFeedItem* item)
{
    // A child coming back from hidden gets its item again even if it is the same one, while the
    // visible child is spared a needless load. The item is set before the swap, so the child is
    // not brought up with its previous item.
    const bool shown = m_current == child->widget();
    // The same item in the shown child: it follows its item's changes by itself.
    if (!shown || child->item() != item) {
        child->setItem(item);
    }
    showViewController(child->widget());
}

void NVLPreviewController::showViewController(QWidget* child)
{
    if (child == m_current) {
        return;
    }
    // Taking a widget out of a layout neither hides nor deletes it, so the old child is hidden
    // explicitly and remains a child widget of the pane, ready for reuse.
    if (m_current) {
        m_stack->removeWidget(m_current);
        m_current->hide();
    }
    m_stack->insertWidget(0, child, 1);
    child->show();
    m_current = child;
}

void NVLPreviewController::updatePreviewTypeView()
{
    m_updatingPopUp = true;
    const QList<PreviewSelection::PreviewTypeEntry> entries = PreviewSelection::previewTypeEntries(m_state);
    // The entries are compared by type and order only, and the list is rebuilt just when these
    // differ. An update that changes nothing therefore leaves the pop-up's items in place.
    bool same = m_popUp->count() == entries.size();
    for (qsizetype index = 0; same && index < entries.size(); ++index) {
        same = m_popUp->itemData(int(index)).toLongLong() == entries.at(index).type;
    }
    if (!same) {
        m_popUp->clear();
        for (const PreviewSelection::PreviewTypeEntry& entry : entries) {
            m_popUp->addItem(entry.title, entry.type);
        }
    }
    // findData() returns -1 when the current type has no entry; the maximum turns that into the
    // first entry.
    m_popUp->setCurrentIndex(std::max(0, m_popUp->findData(m_state.currentPreviewType)));
    m_updatingPopUp = false;
    // Visibility is asked relative to the pane, because a plain visibility test would say no
    // whenever the pane itself is hidden, even with the bar switched on.
    if (m_bar->isVisibleTo(this) != m_state.showPreviewTypeView) {
        m_bar->setVisible(m_state.showPreviewTypeView);
    }
}

NVLNoSelectionViewController* NVLPreviewController::noSelection()
{
    if (!m_noSelection) {
        m_noSelection = new NVLNoSelectionViewController(this);
    }
    return m_noSelection;
}

// Returned through the common child interface, so updatePreview() can pass it straight to
// showItem(); later calls return the same object with its state.
NVLPreviewChild* NVLPreviewController::podcast()
{
    if (!m_podcast) {
        m_podcast = new NVLPodcastPreviewController(m_editorServices, this);
    }
    return m_podcast;
}
