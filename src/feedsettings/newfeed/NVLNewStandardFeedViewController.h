#pragma once

#include "feedsettings/newfeed/NVLNewFeedEditorViewController.h"

#include "platform/store/ObservationHandle.h"

#include <vector>

class NVLNewStandardFeedOverviewController;
class QDialogButtonBox;
class QVBoxLayout;

// The editor of a new standard feed: the channel's title, link and description. Create validates
// the feed; while information is missing it refuses with an alert and from then on validates on
// every change of the three fields, so their error buttons follow the typing. A valid feed is
// saved from the scratch context into the library's main context and the sheet ends with 1.
class NVLNewStandardFeedViewController : public NVLNewFeedEditorViewController {
    Q_OBJECT

public:
    explicit NVLNewStandardFeedViewController(QWidget* parent = nullptr);

    void setFeed(NVLFeed* feed) override;
    QWidget* initialFirstResponder() const override;
    NVLNewStandardFeedOverviewController* overviewController() const { return m_overview; }
    QDialogButtonBox* buttons() const { return m_buttons; }

    void createFeed();
    void cancelOperation();
    void showHelp();

protected:
    // The help page of the editor.
    virtual QString helpAnchor() const;
    QVBoxLayout* stackView() const { return m_stack; }

private:
    void channelDidChange();

    QVBoxLayout* m_stack = nullptr;
    NVLNewStandardFeedOverviewController* m_overview = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    std::vector<nvl::ObservationHandle> m_observations;
};
