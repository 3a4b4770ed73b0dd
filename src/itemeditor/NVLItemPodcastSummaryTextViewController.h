#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ObservationHandle.h"

#include <QWidget>

#include <optional>

class NVLEditorPodcastSummaryTextView;
class NVLFeedItem;
class NVLItemPodcastSummaryTextViewController;

namespace nvl {
class UserDefaults;
}

class NVLItemPodcastSummaryTextViewControllerDelegate {
public:
    virtual ~NVLItemPodcastSummaryTextViewControllerDelegate() = default;
    // Every change of the text (the window arms its autosave).
    virtual void itemPodcastSummaryTextViewDidChange(NVLItemPodcastSummaryTextViewController* controller) = 0;
};

// Edits a podcast item's episode summary as plain text; an empty text is stored as no summary. A
// summary changed elsewhere (undo, revert, autosave restore) is shown again when it differs from
// the one last read. Insert Description and Insert Description with Links fill it from the item's
// description.
class NVLItemPodcastSummaryTextViewController final : public QWidget {
    Q_OBJECT

public:
    // defaults: the window's, which hold the text checking settings.
    NVLItemPodcastSummaryTextViewController(NVLFeedItem* item, nvl::UserDefaults& defaults, QWidget* parent = nullptr);
    ~NVLItemPodcastSummaryTextViewController() override;

    NVLFeedItem* item() const { return m_item; }
    NVLEditorPodcastSummaryTextView* textView() const { return m_textView; }
    void setDelegate(NVLItemPodcastSummaryTextViewControllerDelegate* delegate) { m_delegate = delegate; }

    bool hasUncommittedChanges() const;
    // Writes the text into the item as one undo step; never fails.
    nvl::Result<void> commitEditing();
    // Writes the text without an undo step.
    void commitEditingForAutosave();
    void discardEditing();
    void updateTextViewWithSummary();

    void insertDescriptionInSummary();
    void insertDescriptionInSummaryWithLinks();

Q_SIGNALS:
    void hasUncommittedChangesChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The text view's summary when the item has podcast attributes and it differs from the one last
    // read, which it then becomes.
    std::optional<QString> takeChangedSummary();
    void replaceText(const QString& text);
    void textDidChange();

    NVLFeedItem* m_item;
    NVLEditorPodcastSummaryTextView* m_textView;
    NVLItemPodcastSummaryTextViewControllerDelegate* m_delegate = nullptr;
    QString m_originalTextViewContents;
    QString m_lastSummaryRead;
    bool m_loading = false;
    nvl::ObservationHandle m_summaryObservation;
};
