/*
 * Sorts out what reaches the program from outside: links, files and command-line arguments, along
 * with the alerts and notification that answer them. Arguments are first split by scheme: paths
 * and file: URLs must pass isFeedFile(), while anything else with a scheme is collected as a link,
 * unchecked, for parseLink() to judge. parseLink() accepts two hosts and gives a reason for
 * whatever it refuses. absoluteArguments() frees paths from the working folder, so they can be
 * sorted later from a different one.
 */
#include "appcore/EntryPoints.h"

#include "cloud/CloudSharing.h"
#include "feedsettingscore/CloudServiceName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace EntryPoints {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("EntryPoints", text);
}

const QString OwnScheme = QStringLiteral("nivolo");
const QString AddHost = QStringLiteral("add");
const QString ShareHost = QStringLiteral("share");

// The scheme of "scheme:…" as typed; empty when the text has none (a path).
QString rawScheme(const QString& text)
{
    // A scheme has to start with a letter, so "./a:b" counts as a path while "a:b" has the scheme
    // "a". The case is kept as typed, and callers choose how to compare it.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch match = scheme.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

Link ignored(const QString& reason)
{
    Link link;
    link.reason = reason;
    return link;
}

// The value of a query item: percent escapes decoded as UTF-8, "+" left as it is.
QString decoded(QStringView value)
{
    return QUrl::fromPercentEncoding(value.toUtf8());
}

NewItemLink newItemLink(QStringView query)
{
    QString title;
    QString address;
    QString text;
    // The query is split before anything is decoded, so an escaped "&" stays within its value:
    // "title=A%26B&text=c" gives the title "A&B" and the text "c". If a name is repeated, the last
    // value wins; unknown names are skipped.
    for (QStringView pair : query.split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        const QStringView name = equals < 0 ? pair : pair.left(equals);
        const QString value = equals < 0 ? QString() : decoded(pair.mid(equals + 1));
        const QString key = decoded(name);
        if (key == QLatin1String("title")) {
            title = value;
        } else if (key == QLatin1String("url")) {
            address = value;
        } else if (key == QLatin1String("text")) {
            text = value;
        }
    }
    NewItemLink item;
    item.title = title;
    item.text = text;
    const QUrl link(address, QUrl::StrictMode);
    const QString scheme = link.scheme();
    if (link.isValid() && !link.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        item.link = link;
    }
    return item;
}

// Shared MIME info matches "*.xml" by name alone, so a feed named feed.xml reads as plain XML:
// such a file is matched again by its content (RSS and Atom have magic rules), and RSS 1.0 by
// its root element, which Qt's database does not read.
bool isRDFDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Reads only the first 4096 bytes, so the root element must start within them and use the
    // prefix "rdf".
    return file.read(4096).contains("<rdf:RDF");
}

} // namespace

Link parseLink(const QString& text)
{
    // The length is checked before any parsing, so an overlong text costs no further work.
    if (text.size() > MaximumLinkLength) {
        return ignored(QStringLiteral("longer than %1 characters").arg(MaximumLinkLength));
    }
    // An exact comparison: "Nivolo:" is refused.
    if (rawScheme(text) != OwnScheme) {
        return ignored(QStringLiteral("not a nivolo: link"));
    }
    // The one extra character is the colon, which rawScheme() has already found. From here on the
    // parts are views into text, copied only when newItemLink() decodes them.
    const QStringView rest = QStringView(text).mid(OwnScheme.size() + 1);
    if (!rest.startsWith(u"//")) {
        return ignored(QStringLiteral("no host"));
    }
    const QStringView afterSlashes = rest.mid(2);
    qsizetype hostEnd = afterSlashes.size();
    for (const QChar end : {u'/', u'?', u'#'}) {
        const qsizetype at = afterSlashes.indexOf(end);
        if (at >= 0) {
            hostEnd = std::min(hostEnd, at);
        }
    }
    const QStringView host = afterSlashes.left(hostEnd);
    QStringView remainder = afterSlashes.mid(hostEnd);
    // The fragment is cut off before the query is looked for, so a "?" behind "#" does not start
    // one.
    if (const qsizetype fragment = remainder.indexOf(u'#'); fragment >= 0) {
        remainder = remainder.left(fragment);
    }
    const qsizetype queryStart = remainder.indexOf(u'?');
    const QStringView path = queryStart < 0 ? remainder : remainder.left(queryStart);
    const QStringView query = queryStart < 0 ? QStringView() : remainder.mid(queryStart + 1);
    if (host == AddHost) {
        if (!path.isEmpty() && path != u"/") {
            return ignored(QStringLiteral("unknown path"));
        }
        Link link;
        link.kind = Link::Kind::AddItem;
        link.item = newItemLink(query);
        return link;
    }
    if (host == ShareHost) {
        // Unlike an add link, an invitation is parsed as a whole, and it is the complete URL that
        // is passed on once invitationFromURL() recognises it.
        const QUrl url(text, QUrl::StrictMode);
        if (!nvl::cloud::sharing::invitationFromURL(url)) {
            return ignored(QStringLiteral("not a share invitation"));
        }
        Link link;
        link.kind = Link::Kind::ShareInvitation;
        link.invitation = url;
        return link;
    }
    return ignored(QStringLiteral("unknown host"));
}

bool canAcceptShare(bool storeInCloudDatabase, bool firstCloudStoreCompleted)
{
    return storeInCloudDatabase || firstCloudStoreCompleted;
}

UserInteraction::Alert cannotAcceptShareAlert(const QString& shareTitle)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("cannotAcceptShareAlert");
    alert.message = tr("Cannot accept the share for “%1”.").arg(shareTitle);
    // tr() in this file does not replace the service's name, so the one text that mentions it is
    // passed through withCloudServiceName() here.
    alert.informativeText = withCloudServiceName(tr("Nivolo is not using iCloud."));
    return alert;
}

UserInteraction::Alert noFeedSelectedAlert()
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("noFeedSelectedAlert");
    alert.message = tr("No feed selected!");
    alert.informativeText = tr("Cannot create a new item, because no feed is selected.");
    return alert;
}

bool isFeedFile(const QString& path)
{
    // Our own document type must stay first: constFirst() below checks whether the desktop knows
    // it.
    static const QStringList feedTypes{QStringLiteral("application/x-nivolo-nvlfeed"),
                                       QStringLiteral("application/rss+xml"), QStringLiteral("application/atom+xml"),
                                       QStringLiteral("application/rdf+xml")};
    // Folders and missing files are turned away before their type is looked up.
    const QFileInfo info(path);
    if (!info.isFile()) {
        return false;
    }
    const QMimeDatabase database;
    const auto isFeedType = [](const QMimeType& type) {
        return std::any_of(feedTypes.cbegin(), feedTypes.cend(),
                           [&type](const QString& name) { return type.inherits(name); });
    };
    const QMimeType type = database.mimeTypeForFile(info);
    if (isFeedType(type)) {
        return true;
    }
    // Where the desktop's database lacks our document type (not installed), its extension says it.
    if (!database.mimeTypeForName(feedTypes.constFirst()).isValid() &&
        info.suffix().compare(QLatin1String("nvlfeed"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Only XML files go on to the content checks below; other types are refused without them.
    if (!type.inherits(QStringLiteral("application/xml"))) {
        return false;
    }
    const QMimeType byContent = database.mimeTypeForFile(info, QMimeDatabase::MatchContent);
    return isFeedType(byContent) || isRDFDocument(path);
}

SortedArguments sortArguments(const QStringList& arguments, const QString& workingFolder)
{
    SortedArguments sorted;
    const QDir folder(workingFolder);
    for (const QString& argument : arguments) {
        const QString scheme = rawScheme(argument);
        QString path;
        // An absolute path is kept as it is and a relative one is resolved against the working
        // folder. An empty argument resolves to the folder itself, which is no file and so ends up
        // among the ignored.
        if (scheme.isEmpty()) {
            path = folder.absoluteFilePath(argument);
        } else if (scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
            path = QUrl(argument).toLocalFile();
        } else {
            sorted.links.append(argument);
            continue;
        }
        // toLocalFile() gives an empty path for a URL that names no local file; such an argument
        // is recorded as ignored, in the form it was given.
        if (!path.isEmpty() && isFeedFile(path)) {
            sorted.feedFiles.append(QUrl::fromLocalFile(QDir::cleanPath(path)));
        } else {
            sorted.ignored.append(argument);
        }
    }
    return sorted;
}

QStringList absoluteArguments(const QStringList& arguments, const QString& workingFolder)
{
    QStringList absolute;
    absolute.reserve(arguments.size());
    const QDir folder(workingFolder);
    for (const QString& argument : arguments) {
        // Overlong arguments are dropped and only their length is logged, so the result can be
        // shorter than the input.
        if (argument.size() > MaximumLinkLength) {
            qInfo("Ignoring an argument of %lld characters", static_cast<long long>(argument.size()));
            continue;
        }
        // In /home/u/x, "../a.xml" becomes "/home/u/a.xml". Anything with a scheme, file: URLs
        // included, stays unchanged, and so does an empty argument, which would otherwise turn
        // into the working folder.
        absolute.append(rawScheme(argument).isEmpty() && !argument.isEmpty()
                            ? QDir::cleanPath(folder.absoluteFilePath(argument))
                            : argument);
    }
    return absolute;
}

// An empty failure text means success; it decides both the summary and the category hint.
nvl::DesktopNotification publishNotification(const QString& feedName, const QString& feedAddress,
                                             quint32 previousNotification, const QString& failure)
{
    nvl::DesktopNotification notification;
    const bool failed = !failure.isEmpty();
    // Name and failure are filled in by one arg() call, so a feed name containing "%2" is shown as
    // it is.
    notification.summary =
        failed ? tr("Couldn't publish “%1”: %2").arg(feedName, failure) : tr("Publishing “%1” complete").arg(feedName);
    notification.body = feedAddress;
    notification.iconName = QStringLiteral("com.corvantine.Nivolo");
    // Actions are listed in pairs, a key followed by its label.
    notification.actions = {DefaultAction, tr("Show")};
    notification.hints = {
        {QStringLiteral("desktop-entry"), QStringLiteral("com.corvantine.Nivolo")},
        {QStringLiteral("category"), failed ? QStringLiteral("transfer.error") : QStringLiteral("transfer.complete")}};
    // An id of 0 replaces nothing and shows a new notification; another id updates the earlier one
    // in place.
    notification.replacesID = previousNotification;
    return notification;
}

} // namespace EntryPoints
