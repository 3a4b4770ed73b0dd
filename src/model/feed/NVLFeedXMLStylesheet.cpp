#include "model/feed/NVLFeedXMLStylesheet.h"

#include "model/LibraryObjectInsertion.h"
#include "text/StringExtensions.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

QVariantMap NVLFeedXMLStylesheet::stylesheetValuesFromNode(const nvl::XMLNode& node)
{
    static const QStringList keys{QStringLiteral("type"), QStringLiteral("href"), QStringLiteral("media")};
    const QString quotes = QStringLiteral("'\"");
    const auto stripQuotes = [&quotes](QString text) {
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && quotes.contains(text.at(start))) {
            ++start;
        }
        while (end > start && quotes.contains(text.at(end - 1))) {
            --end;
        }
        return text.mid(start, end - start);
    };

    QVariantMap values;
    // Pseudo-attributes are split at every blank and "=", so a value holding either keeps only its
    // last piece; instructions in feeds do not quote such values.
    for (const QString& pair : node.stringValue().trimmed().split(QLatin1Char(' '))) {
        const qsizetype first = pair.indexOf(QLatin1Char('='));
        const qsizetype last = pair.lastIndexOf(QLatin1Char('='));
        const QString key = first < 0 ? pair : pair.left(first);
        const QString value = last < 0 ? pair : pair.mid(last + 1);
        if (keys.contains(key)) {
            // Values may hold the predefined entities, as the writer escapes them.
            values.insert(key, StringExtensions::stringByDecodingEntities(stripQuotes(value)));
        }
    }
    return values;
}

nvl::Result<NVLFeedXMLStylesheet*> NVLFeedXMLStylesheet::stylesheetFromNode(const nvl::XMLNode& node,
                                                                            nvl::ManagedObjectContext* context)
{
    return LibraryObjectInsertion::insertAndRead<NVLFeedXMLStylesheet>(
        context, QStringLiteral("FeedXMLStylesheet"),
        [&node](NVLFeedXMLStylesheet* stylesheet) { return stylesheet->readFromNode(node); });
}

nvl::Result<void> NVLFeedXMLStylesheet::readFromNode(const nvl::XMLNode& node)
{
    const QVariantMap values = stylesheetValuesFromNode(node);
    for (const char* key : {"type", "href", "media"}) {
        const QString name = QString::fromLatin1(key);
        if (values.contains(name)) {
            // Strings for the string attributes of these names: there is nothing to refuse.
            (void)setValue(name, values.value(name));
        }
    }
    if (href().isEmpty()) {
        return nvl::Unexpected(nvl::Error(ErrorDomain, MissingURLError,
                                          QCoreApplication::translate("Localizable", "No URL for stylesheet")));
    }
    return nvl::ok();
}

void NVLFeedXMLStylesheet::writeToXMLDocument(nvl::XMLDocument& document) const
{
    if (type().isEmpty() || href().isEmpty()) {
        return;
    }
    // Pseudo-attribute values take the predefined entities: escaped, a ">" can never close the
    // instruction and a quote never ends the value.
    const auto escaped = [](const QString& value) { return value.toHtmlEscaped(); };
    QString text = QStringLiteral("type=\"%1\" href=\"%2\"").arg(escaped(type()), escaped(href()));
    if (!media().isEmpty()) {
        text += QStringLiteral(" media=\"%1\"").arg(escaped(media()));
    }
    // Ahead of the root element and after the instructions written before, so the document lists
    // the stylesheets in the feed's order and reading it back keeps that order.
    const nvl::XMLElement root = document.rootElement();
    const qsizetype position = root.isNull() ? document.childCount() : root.index();
    document.insertChild(nvl::XMLNode::processingInstruction(QStringLiteral("xml-stylesheet"), text), position);
}
