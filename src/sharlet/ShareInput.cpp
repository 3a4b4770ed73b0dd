/*
 * Turns a command line, a share link or dropped data into a title and an accepted address. Each
 * route builds its result with withLink, which passes the address through acceptedLink, so a
 * refused address is left out while the title stays. fromArguments stops at the first argument it
 * cannot read and merges a share link in only after the loop, so the order of options and link
 * does not matter.
 */
#include "sharlet/ShareInput.h"

#include "interchange/ImportFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrlQuery>

namespace {

const QString ShareScheme = QStringLiteral("nivolo-share");

// hasLink follows the validity of the accepted address, not the presence of text: a refused
// address and a missing one both give hasLink false.
ShareInput withLink(const QString& title, const std::optional<QString>& linkText)
{
    ShareInput input;
    input.title = title;
    if (linkText) {
        input.link = ShareInput::acceptedLink(*linkText);
        input.hasLink = input.link.isValid();
    }
    return input;
}

// The first address of a text/uri-list file (comment lines begin with "#"); none for a file that
// cannot be read or is larger than a list of a few links.
std::optional<QString> firstListedAddress(const QString& path)
{
    constexpr qint64 MaximumListSize = 64 * 1024;
    QFile file(path);
    // The size is checked before opening, and the read below is capped at the same limit, so a
    // file that grows in between still cannot fill memory.
    if (file.size() > MaximumListSize || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QStringList lines = QString::fromUtf8(file.read(MaximumListSize)).split(u'\n');
    for (const QString& line : lines) {
        // Trimming also drops the carriage return that CRLF line ends leave behind after the split
        // at the line feed.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#')) {
            return trimmed;
        }
    }
    return std::nullopt;
}

} // namespace

QUrl ShareInput::acceptedLink(const QString& text)
{
    return nvl::interchange::ImportFile::acceptedLink(text);
}

ParsedShareInput ShareInput::fromArguments(const QStringList& arguments)
{
    QString title;
    // Stays empty until an address is named; an address that is later refused still counts as
    // named in the merge below.
    std::optional<QString> link;
    std::optional<ShareInput> fromLink;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (argument == u"--title" || argument == u"--url") {
            if (index + 1 >= arguments.size()) {
                return {std::nullopt, QStringLiteral("%1 needs a value").arg(argument)};
            }
            // The next argument is taken as the value whatever it looks like: "--title --url"
            // gives the title "--url". Advancing the index here keeps the loop from reading the
            // value as an argument of its own.
            const QString& value = arguments.at(++index);
            if (argument == u"--title") {
                title = value;
            } else {
                link = value;
            }
        } else if (argument.startsWith(ShareScheme + u':')) {
            fromLink = fromShareLink(QUrl(argument));
            if (!fromLink) {
                return {std::nullopt, QStringLiteral("Cannot read the link %1").arg(argument)};
            }
        } else if (const QUrl url(argument, QUrl::StrictMode);
                   !argument.startsWith(u'-') && (url.isLocalFile() || QFileInfo(argument).isFile())) {
            // A text/uri-list file the desktop opened with Sharlet: its first address.
            link = firstListedAddress(url.isLocalFile() ? url.toLocalFile() : argument);
            if (!link) {
                return {std::nullopt, QStringLiteral("Cannot read a link from %1").arg(argument)};
            }
        } else if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http")) {
            // The web address the desktop opened Sharlet with.
            link = argument;
        } else {
            return {std::nullopt, QStringLiteral("Unknown argument %1").arg(argument)};
        }
    }
    ShareInput input = withLink(title, link);
    // Explicit arguments win over the share link, field by field. With "--title A" and a link
    // carrying title B and an address, the result has title A and the link's address.
    if (fromLink) {
        if (input.title.isEmpty()) {
            input.title = fromLink->title;
        }
        if (!link) {
            input.link = fromLink->link;
            input.hasLink = fromLink->hasLink;
        }
    }
    return {input, {}};
}

std::optional<ShareInput> ShareInput::fromShareLink(const QUrl& link)
{
    if (!link.isValid() || link.scheme() != ShareScheme) {
        return std::nullopt;
    }
    const QUrlQuery query(link);
    std::optional<QString> linkText;
    // An item that is present but empty still reaches acceptedLink; without the item there is no
    // address to check.
    if (query.hasQueryItem(QStringLiteral("url"))) {
        linkText = query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
    }
    return withLink(query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), linkText);
}

std::optional<ShareInput> ShareInput::fromMimeData(const QMimeData& data)
{
    const QString mozURLType = QStringLiteral("text/x-moz-url");
    if (data.hasFormat(mozURLType)) {
        // UTF-16 in the browsers that write it; address and title on two lines.
        const QByteArray bytes = data.data(mozURLType);
        // The length is converted from bytes to 16-bit units; an odd last byte is dropped by the
        // division.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                                bytes.size() / qsizetype(sizeof(char16_t)));
        const QStringList lines = text.split(u'\n');
        // value() answers an empty string for a line that is not there, so data with an address
        // alone gives an empty title.
        ShareInput input = withLink(lines.value(1).trimmed(), lines.value(0));
        // Without an accepted address here, the URL list below gets its turn.
        if (input.hasLink) {
            return input;
        }
    }
    if (data.hasUrls()) {
        ShareInput input = withLink({}, data.urls().constFirst().toString());
        if (input.hasLink) {
            return input;
        }
    }
    return std::nullopt;
}
