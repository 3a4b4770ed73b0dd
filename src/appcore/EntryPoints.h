#pragma once

#include "platform/system/DesktopNotifications.h"
#include "useroperations/UserInteraction.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What reaches the application from outside its windows, decided without a window: our own links
// ("nivolo://add?title=…", the share invitation "nivolo://share?…"), the files and addresses a
// later launch or the desktop hands over, and the notice shown when a publish ends.
namespace EntryPoints {

// Links come from any web page or program; nothing longer is read.
constexpr qsizetype MaximumLinkLength = 64 * 1024;

// What "nivolo://add" asks for: a new item with these values.
struct NewItemLink {
    QString title;
    // Only an http or https address; empty otherwise.
    QUrl link;
    // Empty: the item gets no description.
    QString text;
    bool operator==(const NewItemLink&) const = default;
};

struct Link {
    enum class Kind { Ignored, AddItem, ShareInvitation };
    Kind kind = Kind::Ignored;
    NewItemLink item;
    // The invitation as it came, for the cloud coordinator.
    QUrl invitation;
    // Why a link was ignored, for the log.
    QString reason;
};

// Reads a link as it was typed. The scheme must be exactly "nivolo" and the host exactly "add" or
// "share", compared on the raw text (a parsed URL lower-cases both, so "nivolo://Add" would pass);
// query values are percent-decoded only, so "+" stays a plus; of a repeated name the last wins;
// other names are ignored. An invitation must be one the cloud layer reads.
Link parseLink(const QString& text);

// Whether a share may be accepted: only by a library in the cloud, or one whose first store to
// the cloud completed.
bool canAcceptShare(bool storeInCloudDatabase, bool firstCloudStoreCompleted);
// The alert when it may not; the title names the share as the link does (its feed's identifier).
UserInteraction::Alert cannotAcceptShareAlert(const QString& shareTitle);
// The alert for "nivolo://add" while no feed is selected.
UserInteraction::Alert noFeedSelectedAlert();

// What a launch hands over, sorted: feed documents and RSS, Atom and RDF files (matched by their
// content type), our own and other addresses in their order, and the rest.
struct SortedArguments {
    QList<QUrl> feedFiles;
    QStringList links;
    QStringList ignored;
};
// A relative path is taken from workingFolder; an argument with a scheme is an address ("file:"
// ones are paths).
SortedArguments sortArguments(const QStringList& arguments, const QString& workingFolder);
// Whether the file is one of the feed types the desktop hands us.
bool isFeedFile(const QString& path);
// The arguments of a later launch as the running instance needs them: paths made absolute from
// this launch's working folder, addresses as they are, and any argument longer than a link may be
// left out (logged).
QStringList absoluteArguments(const QStringList& arguments, const QString& workingFolder);

// The notice for a publish that ended: "Publishing “name” complete" with the feed's address, or,
// with the failure's description, "Couldn't publish “name”: why"; it replaces the feed's previous
// one (0 for none).
nvl::DesktopNotification publishNotification(const QString& feedName, const QString& feedAddress,
                                             quint32 previousNotification, const QString& failure = {});
// The action of clicking the notice itself.
inline const QString DefaultAction = QStringLiteral("default");

} // namespace EntryPoints
