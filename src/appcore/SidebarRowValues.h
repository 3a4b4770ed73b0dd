#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

class NVLFeed;

// What a feed row of the sidebar shows besides its name and counts, decided from the feed alone:
// which icon, whether the feed is shared, what its error popover says, how far its publish is.
namespace SidebarRowValues {

enum class IconKind {
    Artwork,         // the podcast artwork
    SiteIcon,        // the icon of the site the channel links to
    PodcastTemplate, // the podcast template image
    FeedTemplate,    // the feed template image
};

struct IconInputs {
    bool showSiteIcon = true;
    bool showPodcastIcon = true;
    bool hasArtwork = false;
    int siteIconWidth = 0; // 0 without a site icon
    int iconViewWidth = 16;
    bool usesPodcastsExtension = false;
};

// The artwork when podcast icons are on and there is some; else the site icon when site icons are
// on and it is at least as wide as the icon view (a smaller one would be blown up); else the
// template of the feed's kind.
IconKind iconKind(const IconInputs& inputs);
IconInputs iconInputs(const NVLFeed* feed, bool showSiteIcon, bool showPodcastIcon, int iconViewWidth);
// The resource of a template image.
QString templateIconResource(IconKind kind);
QString iconAccessibilityLabel(IconKind kind, const QString& feedName);

enum class Sharing { None, SharedByUser, SharedWithUser };
Sharing sharing(const QByteArray& cloudShareData);
// The badge's tooltip; empty for none.
QString sharingDescription(Sharing sharing);

// The feed's own validation messages, then how many of its items have errors.
QStringList feedErrorMessages(const NVLFeed* feed);

// How far a publish has come, 0 to 1; none while its size is not known.
std::optional<double> progressFraction(qint64 totalBytes, qint64 completedBytes);

} // namespace SidebarRowValues
