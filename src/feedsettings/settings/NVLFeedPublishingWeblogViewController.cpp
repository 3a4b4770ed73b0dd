/*
 * Puts the weblog switch above an embedded account form and points that form at the shown feed's
 * weblog. One key path both drives the switch and shows or hides the form. The form receives its
 * weblog when the pane's feed changes and again when the feed's weblog is replaced. Label widths
 * are measured and set across both parts, so that they line up as one pane.
 */
#include "feedsettings/settings/NVLFeedPublishingWeblogViewController.h"

#include "feedsettings/settings/NVLWeblogViewController.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

NVLFeedPublishingWeblogViewController::NVLFeedPublishingWeblogViewController(EditorServices services, QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent),
      m_postSwitch(new QCheckBox(tr("Post new items to a weblog when publishing"), this)),
      m_weblogController(new NVLWeblogViewController(services, this))
{
    setObjectName(QStringLiteral("weblogSettings"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);
    m_postSwitch->setObjectName(QStringLiteral("postToWeblog"));
    m_postSwitch->setAccessibleName(m_postSwitch->text());
    setLeadingAlignmentView(addFormRow(grid, tr("Weblog:"), m_postSwitch));
    stack->addLayout(grid);
    stack->addSpacing(10);
    stack->addWidget(m_weblogController);
    FieldBinding::Options options;
    options.actionName = tr("Change Post to Weblog");
    bind(m_postSwitch, QStringLiteral("publishingSettings.postToWeblog"), options);
    bindVisible(m_weblogController, QStringLiteral("publishingSettings.postToWeblog"), FieldBinding::Condition::AsItIs);
    // The form edits whatever weblog the feed has now.
    bindState(m_weblogController, QStringLiteral("publishingSettings.weblog"), [this](QWidget*, const QVariant&) {
        m_weblogController->setWeblog(feed() && feed()->publishingSettings() ? feed()->publishingSettings()->weblog()
                                                                             : nullptr);
    });
    setInitialFirstResponder(m_postSwitch);
}

void NVLFeedPublishingWeblogViewController::feedDidChange()
{
    // Without a feed or its publishing settings the form is given null, so it does not go on
    // editing the previous feed's weblog.
    m_weblogController->setWeblog(feed() && feed()->publishingSettings() ? feed()->publishingSettings()->weblog()
                                                                         : nullptr);
}

int NVLFeedPublishingWeblogViewController::naturalLabelColumnWidth() const
{
    // Reports the wider of the two label columns: with 60 here and 90 in the form the answer is
    // 90, so neither part's labels are cut when panes are aligned.
    return std::max(NVLFeedViewSectionDetailViewController::naturalLabelColumnWidth(),
                    m_weblogController->naturalLabelColumnWidth());
}

void NVLFeedPublishingWeblogViewController::setLabelColumnWidth(int width)
{
    // The switch and the form have separate grids. Both need the same width, or their fields would
    // start at different positions.
    NVLFeedViewSectionDetailViewController::setLabelColumnWidth(width);
    m_weblogController->setLabelColumnWidth(width);
}
