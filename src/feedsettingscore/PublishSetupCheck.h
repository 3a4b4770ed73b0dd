#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class NVLFeed;

namespace nvl::feedsettings {

// What stops a feed's publishing setup from being saved: the first problem, in the order a person
// fixes them (the feed's file name, the feed server, then the enclosures', images' and, for a feed
// with the Podcast Index extension, transcripts' own servers). Validating a server records its
// errors, which the panes' error rows show.
struct PublishSetupProblem {
    QString message;
    QString informativeText;
};
std::optional<PublishSetupProblem> firstPublishSetupProblem(NVLFeed& feed);

// The alert text of a settings object's errors: the format ("Feed Settings: %1") filled with the
// first message by sorted keys (at both levels).
QString reportFirstError(const QVariantMap& errors, const QString& format);

} // namespace nvl::feedsettings
