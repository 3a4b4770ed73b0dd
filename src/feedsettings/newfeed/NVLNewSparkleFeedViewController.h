#pragma once

#include "feedsettings/newfeed/NVLNewStandardFeedViewController.h"

class NVLFeedSparkleSettingsViewController;
class QFrame;

// The editor of a new appcast: the standard editor's channel fields, a separator, then the appcast
// settings of the feed. Live validation follows the channel fields only.
class NVLNewSparkleFeedViewController final : public NVLNewStandardFeedViewController {
    Q_OBJECT

public:
    explicit NVLNewSparkleFeedViewController(QWidget* parent = nullptr);

    void setFeed(NVLFeed* feed) override;
    // The appcast settings pane of the Settings tab, here for the new feed.
    NVLFeedSparkleSettingsViewController* sparkleSettingsController() const { return m_sparkleSettings; }

protected:
    QString helpAnchor() const override;

private:
    QFrame* m_separator = nullptr;
    NVLFeedSparkleSettingsViewController* m_sparkleSettings = nullptr;
};
