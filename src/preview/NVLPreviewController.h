#pragma once

#include "platform/foundation/ObserverToken.h"
#include "platform/store/ObservationHandle.h"
#include "preview/NVLPreviewChild.h"
#include "previewcore/PreviewSelection.h"
#include "useroperations/EditorServices.h"

#include <QList>
#include <QWidget>

#include <vector>

class NVLEmptyFeedViewController;
class NVLEmptyPodcastViewController;
class NVLFeed;
class NVLMultipleSelectionPreviewController;
class NVLNoSelectionViewController;
class NVLSparklePreviewController;
class NVLStandardPreviewController;
class QComboBox;
class QVBoxLayout;

// The preview pane beside the items list and in the item window: shows one child at a time for the
// feed, the selected items and the search (a placeholder, or the item's HTML, appcast or podcast
// episode preview), with the preview-type bar under it while the item offers more than one type.
// Each child is made on first use and kept; the pane follows the feed's preferred preview type.
class NVLPreviewController final : public QWidget {
    Q_OBJECT

public:
    // Posted when a pane emptied the web cache (object: that pane); every pane shows its web
    // preview again.
    static const QString DidEmptyWebCacheNotification;

    NVLPreviewController(const NVLPreviewServices& services, EditorServices editorServices, QWidget* parent = nullptr);
    ~NVLPreviewController() override;

    NVLFeed* feed() const { return m_feed; }
    void setFeed(NVLFeed* feed);
    const QList<NVLFeedItem*>& selectedItems() const { return m_selectedItems; }
    // Nothing happens for a selection equal to the shown one.
    void setSelectedItems(const QList<NVLFeedItem*>& items);
    // The item window's entry: the one item, or none.
    void setItem(NVLFeedItem* item);
    bool isShowingSearchResults() const { return m_showingSearchResults; }
    void setShowingSearchResults(bool showing);

    qint64 currentPreviewType() const;
    // Stores the type as the feed's preferred one (0 for its kind's default) unless it is shown.
    void setCurrentPreviewType(qint64 type);
    bool shouldShowPreviewTypeView() const { return m_state.showPreviewTypeView; }
    bool shouldShowPodcastPreviewOption() const { return m_state.showPodcastOption; }
    bool shouldShowAppcastPreviewOption() const { return m_state.showAppcastOption; }

    // Clears the preview profile's cache, cookies and visited links, then posts
    // DidEmptyWebCacheNotification.
    void emptyWebCache();

    PreviewSelection::Child currentChild() const { return m_currentChild; }
    QWidget* currentController() const { return m_current; }
    QWidget* previewTypeView() const { return m_bar; }
    QComboBox* previewTypePopUp() const { return m_popUp; }
    // The children once made; none before.
    NVLStandardPreviewController* standardController() const { return m_standard; }
    NVLSparklePreviewController* sparkleController() const { return m_sparkle; }
    NVLPreviewChild* podcastController() const { return m_podcast; }
    NVLNoSelectionViewController* noSelectionController() const { return m_noSelection; }
    NVLMultipleSelectionPreviewController* multipleSelectionController() const { return m_multipleSelection; }
    NVLEmptyFeedViewController* emptyFeedController() const { return m_emptyFeed; }
    NVLEmptyPodcastViewController* emptyPodcastController() const { return m_emptyPodcast; }

Q_SIGNALS:
    // The shown child or its item changed.
    void previewChanged();

private:
    void updatePreview();
    void showViewController(QWidget* child);
    void showItem(NVLPreviewChild* child, NVLFeedItem* item);
    void observeFeed();
    void updatePreviewTypeView();
    NVLNoSelectionViewController* noSelection();
    NVLPreviewChild* podcast();
    void previewControllerDidEmptyWebCache();

    NVLPreviewServices m_services;
    EditorServices m_editorServices;
    QVBoxLayout* m_stack;
    QWidget* m_bar;
    QComboBox* m_popUp;
    NVLFeed* m_feed = nullptr;
    QList<NVLFeedItem*> m_selectedItems;
    bool m_showingSearchResults = false;
    PreviewSelection::State m_state;
    PreviewSelection::Child m_currentChild = PreviewSelection::Child::NoSelection;
    QWidget* m_current = nullptr;
    NVLStandardPreviewController* m_standard = nullptr;
    NVLSparklePreviewController* m_sparkle = nullptr;
    NVLPreviewChild* m_podcast = nullptr;
    NVLNoSelectionViewController* m_noSelection = nullptr;
    NVLMultipleSelectionPreviewController* m_multipleSelection = nullptr;
    NVLEmptyFeedViewController* m_emptyFeed = nullptr;
    NVLEmptyPodcastViewController* m_emptyPodcast = nullptr;
    std::vector<nvl::ObservationHandle> m_feedObservations;
    nvl::ObserverToken m_cacheObserver;
    bool m_updatingPopUp = false;
};
