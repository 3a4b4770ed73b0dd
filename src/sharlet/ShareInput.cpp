#include "sharlet/ShareInput.h"

#include "interchange/ImportFile.h"

#include <QMimeData>
#include <QUrlQuery>

namespace {

const QString ShareScheme = QStringLiteral("nivolo-share");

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

} // namespace

QUrl ShareInput::acceptedLink(const QString& text)
{
    return nvl::interchange::ImportFile::acceptedLink(text);
}

ParsedShareInput ShareInput::fromArguments(const QStringList& arguments)
{
    QString title;
    std::optional<QString> link;
    std::optional<ShareInput> fromLink;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (argument == u"--title" || argument == u"--url") {
            if (index + 1 >= arguments.size()) {
                return {std::nullopt, QStringLiteral("%1 needs a value").arg(argument)};
            }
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
        } else {
            return {std::nullopt, QStringLiteral("Unknown argument %1").arg(argument)};
        }
    }
    ShareInput input = withLink(title, link);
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
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                                bytes.size() / qsizetype(sizeof(char16_t)));
        const QStringList lines = text.split(u'\n');
        ShareInput input = withLink(lines.value(1).trimmed(), lines.value(0));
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
