#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// Finding the icon of a web site from its page.
namespace SiteIconLookup {

// The icons the page's head links to ("icon", "shortcut icon", "apple-touch-icon"), largest
// first (by their "sizes"; touch icons without sizes count as 180 pixels, other icons as 16),
// resolved against the page's address; at the end the site's "/favicon.ico".
[[nodiscard]] nvl::Result<QList<QUrl>> iconURLs(const QByteArray& page, const QString& textEncodingName,
                                                const QUrl& pageURL);

} // namespace SiteIconLookup
