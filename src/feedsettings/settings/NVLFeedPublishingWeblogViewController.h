#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "useroperations/EditorServices.h"

class NVLWeblogViewController;
class QCheckBox;

// The Blog section: the switch that posts new items to a weblog when the feed is published, and
// the feed's weblog account form, shown only while the switch is on.
class NVLFeedPublishingWeblogViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedPublishingWeblogViewController(EditorServices services, QWidget* parent = nullptr);

    QCheckBox* postSwitch() const { return m_postSwitch; }
    NVLWeblogViewController* weblogController() const { return m_weblogController; }
    int naturalLabelColumnWidth() const override;
    void setLabelColumnWidth(int width) override;

protected:
    void feedDidChange() override;

private:
    QCheckBox* m_postSwitch;
    NVLWeblogViewController* m_weblogController;
};
