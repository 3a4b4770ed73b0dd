#pragma once

#include "platform/store/ObservationHandle.h"
#include "preview/NVLPreviewChild.h"
#include "useroperations/EditorServices.h"

#include <QScrollArea>

#include <vector>

class NVLFeedItem;
class NVLPodcastPreviewFooterViewController;
class NVLPodcastPreviewHeaderViewController;
class NVLPodcastPreviewLinkButton;
class NVLPodcastPreviewTextViewController;
class NVLPodcastPreviewWarningViewController;
class QTextDocument;

namespace nvl {
class UserDefaults;
}

// The podcast episode page of the preview pane, in native widgets: the warnings that would keep
// the episode out of Apple Podcasts, the header with playback, the notes or the summary, a
// button to the episode's web page and the fact grid. The rows are made once; a new item is
// shown in them (its texts arrive in new documents), so selecting episodes in turn never builds
// the page again.
class NVLPodcastPreviewController final : public QScrollArea, public NVLPreviewChild {
    Q_OBJECT

public:
    explicit NVLPodcastPreviewController(EditorServices services, QWidget* parent = nullptr);
    ~NVLPodcastPreviewController() override;

    QWidget* widget() override { return this; }
    void setItem(NVLFeedItem* item) override;
    NVLFeedItem* item() const override { return m_item; }
    void reload() override;

    // Opens the item's link in the default browser (web addresses only).
    void openLink();

    NVLPodcastPreviewHeaderViewController* headerViewController() const { return m_headerViewController; }
    NVLPodcastPreviewTextViewController* episodeNoteController() const { return m_episodeNoteController; }
    NVLPodcastPreviewTextViewController* summaryController() const { return m_summaryController; }
    NVLPodcastPreviewFooterViewController* footerViewController() const { return m_footerViewController; }
    NVLPodcastPreviewLinkButton* webPageButton() const { return m_webPageButton; }
    QWidget* episodeWebSiteView() const { return m_episodeWebSiteView; }
    // The warning rows in order: blocked, no enclosure, invalid enclosure, transcripts.
    QList<NVLPodcastPreviewWarningViewController*> warningControllers() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void observeItem();
    void updateWarnings();
    void updateTranscriptsWarning();
    void updateEpisodeNote();
    void updateSummary();
    void updateWebSiteRow();
    void updateTint();
    void defaultDidChange(const QString& key);

    // The page's colours and limits.
    nvl::UserDefaults& m_defaults;
    NVLFeedItem* m_item = nullptr;
    std::vector<nvl::ObservationHandle> m_observations;

    QWidget* m_stackView;
    NVLPodcastPreviewWarningViewController* m_blockedWarning;
    NVLPodcastPreviewWarningViewController* m_noEnclosureWarning;
    NVLPodcastPreviewWarningViewController* m_invalidEnclosureWarning;
    NVLPodcastPreviewWarningViewController* m_transcriptsWarningController;
    NVLPodcastPreviewHeaderViewController* m_headerViewController;
    NVLPodcastPreviewTextViewController* m_episodeNoteController;
    NVLPodcastPreviewTextViewController* m_summaryController;
    QWidget* m_episodeWebSiteView;
    NVLPodcastPreviewLinkButton* m_webPageButton;
    NVLPodcastPreviewFooterViewController* m_footerViewController;
};
