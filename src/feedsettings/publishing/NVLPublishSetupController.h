#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class NVLFeed;
class FieldStateBinding;
class NVLFeedSectionViewController;
class NVLFeedViewSectionDetailViewController;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nvl {
class ManagedObjectContext;
class UserDefaults;
} // namespace nvl

// The publish setup sheet: everything a feed needs before it can be published (where the feed
// file, enclosures, images and transcripts go) in one scrolling window-modal sheet. It edits a
// copy of the feed in a child context of the library's main context, made afresh at every
// showing, and saves into the main context only when the file name and every server it uses
// check out; Cancel drops the copy. One controller serves every showing.
class NVLPublishSetupController final : public QDialog {
    Q_OBJECT

public:
    // defaults: the run's, for the destinations' server views.
    NVLPublishSetupController(nvl::ManagedObjectContext* mainContext, nvl::UserDefaults& defaults,
                              QWidget* parent = nullptr);
    ~NVLPublishSetupController() override;

    // Shows the sheet for the feed (of any context) over the window; the completion gets 1 after a
    // successful save, 0 after Cancel.
    void showSheetForFeed(NVLFeed* feed, QWidget* window, std::function<void(int result)> completion);

    // "Continue" in place of "Save", when publishing waits on this sheet.
    bool showContinueButton() const { return m_showContinueButton; }
    void setShowContinueButton(bool show);
    QString saveButtonTitle() const;

    void save();
    void cancelOperation();
    // Opens the help page on publishing.
    void showHelp();

    NVLFeed* feed() const { return m_feed; }
    nvl::ManagedObjectContext* privateContext() const { return m_privateContext.get(); }
    QPushButton* saveButton() const { return m_saveButton; }
    NVLFeedSectionViewController* feedSection() const { return m_feedSection; }
    NVLFeedSectionViewController* enclosureSection() const { return m_enclosureSection; }
    NVLFeedSectionViewController* imageSection() const { return m_imageSection; }
    NVLFeedSectionViewController* transcriptSection() const { return m_transcriptSection; }

protected:
    void reject() override;
    // Follows the window's size while the sheet is up.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToWindow();
    NVLFeedSectionViewController* addSection(const QString& title, NVLFeedViewSectionDetailViewController* pane);
    void setFeed(NVLFeed* feed);

    nvl::ManagedObjectContext* m_mainContext;
    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    NVLFeed* m_feed = nullptr;
    QScrollArea* m_scrollArea;
    QVBoxLayout* m_stackView;
    QPushButton* m_saveButton;
    NVLFeedSectionViewController* m_feedSection = nullptr;
    NVLFeedSectionViewController* m_enclosureSection = nullptr;
    NVLFeedSectionViewController* m_imageSection = nullptr;
    NVLFeedSectionViewController* m_transcriptSection = nullptr;
    FieldStateBinding* m_transcriptVisibility = nullptr;
    bool m_showContinueButton = false;
    std::function<void(int)> m_completion;
};
