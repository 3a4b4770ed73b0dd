/*
 * Assembles the settings tab: one scrolling column of headers and sections, and a placeholder page
 * for when no feed is selected. The constructor creates every pane once, and selecting a feed
 * re-points them instead of building new ones. addSection registers each section with m_host,
 * through which setSelectedFeed passes on the selection. Views that depend on a feed's extensions
 * follow the same selection through bindHidden. The order of the calls in the constructor is the
 * order on screen.
 */
#include "feedsettings/settings/NVLSettingsController.h"

#include "feedsettings/framework/FeedTabPages.h"
#include "feedsettings/framework/LabelColumns.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/publishing/NVLFeedPublishingPanes.h"
#include "feedsettings/settings/NVLFeedExtensionsSettingsViewController.h"
#include "feedsettings/settings/NVLFeedItemsSettingsViewController.h"
#include "feedsettings/settings/NVLFeedPublishingEndpointPanes.h"
#include "feedsettings/settings/NVLFeedPublishingOptionsViewController.h"
#include "feedsettings/settings/NVLFeedPublishingWeblogViewController.h"
#include "feedsettings/settings/NVLFeedSparkleSettingsViewController.h"
#include "model/feed/NVLFeed.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLIcons.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

NVLSettingsController::NVLSettingsController(NVLLibrary* library, EditorServices services, QWidget* parent)
    : QWidget(parent), m_library(library), m_services(services), m_pages(new QStackedWidget(this)),
      m_noFeed(new QLabel(tr("No Feed Selected"), this)), m_scrollArea(new QScrollArea(this)),
      m_stackView(new QVBoxLayout)
{
    setObjectName(QStringLiteral("settingsView"));
    setAccessibleName(tr("Settings"));
    // Has to come before the sections: it sets up the pages and is handed m_stackView, the layout
    // that addSectionHeader and addSection append to.
    nvl::feedsettings::setUpFeedTabPages(this, m_pages, m_noFeed, m_scrollArea, m_stackView,
                                         QStringLiteral("settingsStack"));

    // General: the extensions (the reference of the label columns) and how the feed treats its items.
    m_generalHeader = addSectionHeader(tr("General"), QStringLiteral("emblem-system"));
    // The panes are kept in local pointers because the alignment at the end of the constructor
    // needs them all together.
    auto* extensions = new NVLFeedExtensionsSettingsViewController;
    m_extensionsSection = addSection(QString(), extensions);
    auto* items = new NVLFeedItemsSettingsViewController(m_services.defaults);
    m_itemsSection = addSection(tr("Items"), items);

    m_sparkleHeader = addSectionHeader(tr("Sparkle"), QStringLiteral("view-refresh"));
    auto* sparkle = new NVLFeedSparkleSettingsViewController;
    m_sparkleSection = addSection(QString(), sparkle);
    // Header and section are separate widgets in the column, so each needs its own binding; with
    // one alone, a bare title or an untitled form would remain.
    bindHidden(m_sparkleHeader, QStringLiteral("settings.useSparkleExtension"));
    bindHidden(m_sparkleSection->view(), QStringLiteral("settings.useSparkleExtension"));

    // Publishing: its options and the destinations; the blog, ping and WebSub sections come later.
    m_publishingHeader = addSectionHeader(tr("Publishing"), QStringLiteral("document-send"));
    auto* options = new NVLFeedPublishingOptionsViewController;
    m_publishingOptionsSection = addSection(tr("Options"), options);
    auto* feedPane = new NVLFeedPublishingFeedSettingsViewController(m_services.defaults);
    m_feedPublishingSection = addSection(tr("Feed"), feedPane);
    auto* enclosures = new NVLFeedPublishingEnclosureSettingsViewController(m_services.defaults);
    m_enclosurePublishingSection = addSection(tr("Enclosures"), enclosures);
    auto* redirects = new NVLFeedPublishingRedirectsViewController;
    m_redirectsSection = addSection(QString(), redirects);
    auto* images = new NVLFeedPublishingImageSettingsViewController(m_services.defaults);
    m_imagePublishingSection = addSection(tr("Images"), images);
    auto* transcripts = new NVLFeedPublishingTranscriptSettingsViewController(m_services.defaults);
    m_transcriptPublishingSection = addSection(tr("Transcripts"), transcripts);
    // Only this section depends on the extension. The Publishing header stays, since other
    // sections stand under it.
    bindHidden(m_transcriptPublishingSection->view(), QStringLiteral("settings.usePodcastIndexExtension"));
    auto* weblog = new NVLFeedPublishingWeblogViewController(m_services);
    m_weblogSection = addSection(tr("Blog"), weblog);
    m_pingsSection = addSection(tr("Ping Services"), new NVLFeedPublishingPingServicesViewController);
    m_webSubHubsSection = addSection(tr("WebSub Hubs"), new NVLFeedPublishingWebSubViewController);

    // One label column for every aligned pane; the two tables are not aligned.
    nvl::feedsettings::alignLabelColumns(QList<NVLFeedViewSectionDetailViewController*>{
        extensions, items, sparkle, options, feedPane, enclosures, redirects, images, transcripts, weblog});
    // The starting page is set here because setSelectedFeed leaves before its own page switch
    // whenever m_host.setSelectedFeed returns false.
    m_pages->setCurrentWidget(m_noFeed);
}

NVLFeedSectionHeaderViewController* NVLSettingsController::addSectionHeader(const QString& title,
                                                                            const QString& iconName)
{
    auto* header = new NVLFeedSectionHeaderViewController(title, NVLIcons::icon(iconName));
    // A header goes into the layout only. It is not registered with m_host or listed in
    // m_sections, so one that depends on the feed needs bindHidden.
    m_stackView->addWidget(header);
    return header;
}

NVLFeedSectionViewController* NVLSettingsController::addSection(const QString& title,
                                                                NVLFeedViewSectionDetailViewController* pane)
{
    auto* section = new NVLFeedSectionViewController(title, this);
    // The section joins the host and the column before it receives its pane. A section left out of
    // m_host would not be reached by the selection that setSelectedFeed hands over.
    m_host.addSection(section);
    m_stackView->addWidget(section->view());
    section->setDetailViewController(pane);
    m_sections.append(section);
    return section;
}

// Shows the view while the value at the key path is true and hides it otherwise: the condition is
// taken as it is, not negated.
void NVLSettingsController::bindHidden(QWidget* view, const QString& keyPath)
{
    FieldStateBinding* binding =
        FieldBinding::bindVisibility(view, selectedFeed(), keyPath, FieldBinding::Condition::AsItIs);
    // The binding starts on the feed selected now, so a follower moves it to each later one;
    // without that, the view would go on answering to the first feed. The lambda holds a plain
    // pointer, so the binding must live as long as m_host may call it.
    m_host.addFollower([binding](NVLFeed* feed) { binding->setObject(feed); });
}

void NVLSettingsController::setSelectedFeed(NVLFeed* feed)
{
    // The host goes first, so the panes already have the new feed when their page comes to the
    // front. A false result means there is nothing to switch.
    if (!m_host.setSelectedFeed(feed)) {
        return;
    }
    // QScrollArea and QLabel pointers have no common type for the conditional, so one side is cast
    // to QWidget and the other converts to it.
    m_pages->setCurrentWidget(feed ? static_cast<QWidget*>(m_scrollArea) : m_noFeed);
}
