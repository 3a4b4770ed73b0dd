/*
 * Turns Markdown or HTML source text into a tag value and writes such a value back out as HTML or
 * Markdown. A tag comes from a numeric code, from the first matching link or image in a text, or
 * from a stored property list; from then on its name, value and attributes decide the output. The
 * caret calculation relies on the exact shape of that output, so a change to the written forms has
 * to be carried over to it. Recently used links and images are kept in the user defaults as
 * property lists, newest first, and are rewritten as a whole on each addition.
 */
#include "editorscore/NVLHTMLTag.h"

#include "platform/foundation/UserDefaults.h"
#include "text/HTMLDocument.h"
#include "text/MarkdownStringExtensions.h"
#include "text/StringExtensions.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <functional>

// These strings are the storage keys themselves: with a changed key, lists saved under the old one
// are no longer found.
const QString NVLHTMLTag::recentLinksKey = QStringLiteral("NVLEditorRecentHTMLLinks");
const QString NVLHTMLTag::recentImagesKey = QStringLiteral("NVLEditorRecentHTMLImages");

namespace {

// Built on the first call and shared afterwards. The tags hold only a name and the empty flag, so
// tagWithCode hands out copies that callers can fill in.
const QHash<int, NVLHTMLTag>& codeTable()
{
    static const QHash<int, NVLHTMLTag> table = [] {
        const QList<std::tuple<int, const char*, bool>> rows{
            {100, "b", false},   {101, "i", false},    {102, "strong", false}, {103, "em", false},
            {104, "u", false},   {105, "del", false},  {200, "h1", false},     {201, "h2", false},
            {202, "h3", false},  {203, "h4", false},   {204, "h5", false},     {205, "h6", false},
            {301, "p", false},   {302, "br", true},    {303, "hr", true},      {304, "blockquote", false},
            {305, "pre", false}, {306, "span", false}, {400, "ol", false},     {401, "ul", false},
            {402, "li", false},
        };
        QHash<int, NVLHTMLTag> tags;
        for (const auto& [code, name, empty] : rows) {
            tags.insert(code, NVLHTMLTag::tagWithName(QString::fromLatin1(name), empty));
        }
        return tags;
    }();
    return table;
}

// Being listed here does not by itself mean that markdownString writes Markdown: u is listed but
// comes out as HTML, which is why caretOffsetAfterInserting tests for it by name.
const QSet<QString>& markdownNames()
{
    static const QSet<QString> names{"a",  "img", "b",  "i",  "strong",     "em", "u",      "h1",  "h2",
                                     "h3", "h4",  "h5", "h6", "blockquote", "li", "strike", "del", "hr"};
    return names;
}

// The names whose Markdown form is a prefix before the text.
bool isPrefixOnlyName(const QString& name)
{
    static const QSet<QString> names{"h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "li"};
    return names.contains(name);
}

// Depth-first search in document order; the start node itself is not tested. For
// "<p><a>1</a></p><a>2</a>" and the name "a" the link inside the paragraph is found, because a
// child's whole subtree is searched before its next sibling. A null node means that nothing
// matched. The comparison is exact, so the name has to be in the case that the parser reports.
nvl::HTMLNode firstElementNamed(const nvl::HTMLNode& node, const QString& name)
{
    for (const nvl::HTMLNode& child : node.children()) {
        if (!child.isElement()) {
            continue;
        }
        if (child.tagName() == name) {
            return child;
        }
        const nvl::HTMLNode found = firstElementNamed(child, name);
        if (!found.isNull()) {
            return found;
        }
    }
    return {};
}

// The tag `make` reads from the first element named `name` of the text parsed as a body
// fragment, while the document lives; none for empty text or when there is no such element.
std::optional<NVLHTMLTag> tagFromFirstElement(const QString& text, const QString& name,
                                              const std::function<NVLHTMLTag(const nvl::HTMLNode&)>& make)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const nvl::Result<nvl::HTMLDocument> document = nvl::HTMLDocument::documentWithBodyString(text);
    // A parse failure is answered like a text without the element; the error itself is not passed
    // on.
    if (!document) {
        return std::nullopt;
    }
    const nvl::HTMLNode element = firstElementNamed(document->body(), name);
    if (element.isNull()) {
        return std::nullopt;
    }
    return make(element);
}

// The attributes of `element` among `names`, as strings.
void copyAttributes(const nvl::HTMLNode& element, const QStringList& names, NVLHTMLTag& tag)
{
    const QMap<QString, QString> attributes = element.attributes();
    // The attributes are set in the order of the list, not in that of the source text, and those
    // outside the list are dropped.
    for (const QString& name : names) {
        const auto found = attributes.constFind(name);
        if (found != attributes.constEnd()) {
            tag.setAttribute(name, *found);
        }
    }
}

QList<NVLHTMLTag> readRecents(const nvl::UserDefaults& defaults, const QString& key)
{
    QList<NVLHTMLTag> tags;
    for (const QVariant& entry : defaults.arrayForKey(key)) {
        // Entries that are not maps are passed over, so one damaged entry does not cost the rest
        // of the list. Since addRecent writes back what is read here, such entries disappear with
        // the next addition.
        if (entry.metaType().id() == QMetaType::QVariantMap) {
            tags.append(NVLHTMLTag::tagFromPropertyList(entry.toMap()));
        }
    }
    return tags;
}

// Puts the tag at the front and keeps the older entries in their order, without those that
// `replaces` accepts. Adding B to the stored list A, B, C gives B, A, C.
void addRecent(const NVLHTMLTag& tag, nvl::UserDefaults& defaults, const QString& key,
               const std::function<bool(const NVLHTMLTag&)>& replaces)
{
    QVariantList entries{tag.propertyList()};
    for (const NVLHTMLTag& stored : readRecents(defaults, key)) {
        // The new tag is already in the list and counts towards the limit, so the oldest entries
        // fall off the end.
        if (!replaces(stored) && entries.size() < NVLHTMLTag::recentTagsLimit) {
            entries.append(stored.propertyList());
        }
    }
    defaults.setValue(key, entries);
}

// A missing attribute matches nothing, not even another missing one: two tags that both lack the
// attribute count as different.
bool sameStringAttribute(const NVLHTMLTag& one, const NVLHTMLTag& other, const QString& name)
{
    const QVariant first = one.attributes().value(name);
    const QVariant second = other.attributes().value(name);
    return first.isValid() && second.isValid() && first.toString() == second.toString();
}

} // namespace

NVLHTMLTag NVLHTMLTag::tagWithName(const QString& name, bool isEmpty)
{
    NVLHTMLTag tag;
    tag.m_name = name;
    tag.m_empty = isEmpty;
    return tag;
}

// The counterpart of propertyList, for data that comes from storage. Each key is checked for its
// type first; a missing or wrongly typed one leaves that member at its default instead of failing
// the whole tag.
NVLHTMLTag NVLHTMLTag::tagFromPropertyList(const QVariantMap& propertyList)
{
    NVLHTMLTag tag;
    const auto has = [&propertyList](const char* key, QMetaType::Type type) {
        const QVariant value = propertyList.value(QString::fromLatin1(key));
        return value.metaType().id() == type;
    };
    if (has("name", QMetaType::QString)) {
        tag.m_name = propertyList.value(QStringLiteral("name")).toString();
    }
    if (has("value", QMetaType::QString)) {
        tag.m_value = propertyList.value(QStringLiteral("value")).toString();
    }
    if (has("attributes", QMetaType::QVariantMap)) {
        tag.m_attributes = propertyList.value(QStringLiteral("attributes")).toMap();
    }
    if (has("attributeOrder", QMetaType::QStringList)) {
        tag.m_attributeOrder = propertyList.value(QStringLiteral("attributeOrder")).toStringList();
    } else if (has("attributeOrder", QMetaType::QVariantList)) {
        // The order is accepted as a generic list as well as the string list that propertyList
        // writes; elements that are not strings are skipped.
        for (const QVariant& name : propertyList.value(QStringLiteral("attributeOrder")).toList()) {
            if (name.metaType().id() == QMetaType::QString) {
                tag.m_attributeOrder.append(name.toString());
            }
        }
    }
    if (has("empty", QMetaType::Bool)) {
        tag.m_empty = propertyList.value(QStringLiteral("empty")).toBool();
    }
    return tag;
}

std::optional<NVLHTMLTag> NVLHTMLTag::tagWithCode(int code)
{
    const auto found = codeTable().constFind(code);
    if (found == codeTable().constEnd()) {
        return std::nullopt;
    }
    return *found;
}

bool NVLHTMLTag::tagCodeAppropriateForMarkdown(int code)
{
    // Only the listed codes are refused, so a code without a table row, such as 999, also gives
    // true. The list containers 400 and 401 are refused, while the list item 402 is accepted.
    static const QSet<int> htmlOnly{300, 301, 302, 306, 400, 401};
    return !htmlOnly.contains(code);
}

std::optional<NVLHTMLTag> NVLHTMLTag::imageTagFromString(const QString& text, bool useMarkdown)
{
    return useMarkdown ? imageTagForMarkdownString(text) : imageTagForHTMLString(text);
}

std::optional<NVLHTMLTag> NVLHTMLTag::imageTagForMarkdownString(const QString& text)
{
    QString source;
    QString alt;
    QString title;
    if (!StringExtensions::getImageLink(text, &source, &alt, &title)) {
        return std::nullopt;
    }
    NVLHTMLTag tag = tagWithName(QStringLiteral("img"), true);
    // Null and empty differ here: a part left null gets no attribute, while an empty one is stored
    // as an empty attribute.
    if (!source.isNull()) {
        tag.setAttribute(QStringLiteral("src"), source);
    }
    if (!alt.isNull()) {
        tag.setAttribute(QStringLiteral("alt"), alt);
    }
    if (!title.isNull()) {
        tag.setAttribute(QStringLiteral("title"), title);
    }
    return tag;
}

std::optional<NVLHTMLTag> NVLHTMLTag::imageTagForHTMLString(const QString& text)
{
    return tagFromFirstElement(text, QStringLiteral("img"), [](const nvl::HTMLNode& element) {
        NVLHTMLTag tag = tagWithName(QStringLiteral("img"), true);
        copyAttributes(element, {"src", "alt", "title", "width", "height", "style"}, tag);
        return tag;
    });
}

std::optional<NVLHTMLTag> NVLHTMLTag::linkTagFromString(const QString& text, bool useMarkdown)
{
    return useMarkdown ? linkTagFromMarkdownString(text) : linkTagFromHTMLString(text);
}

std::optional<NVLHTMLTag> NVLHTMLTag::linkTagFromMarkdownString(const QString& text)
{
    QString link;
    QString linkText;
    QString title;
    if (!StringExtensions::getLink(text, &link, &linkText, &title)) {
        return std::nullopt;
    }
    NVLHTMLTag tag = tagWithName(QStringLiteral("a"), false);
    // The link text is kept as Markdown source, whereas linkTagFromHTMLString stores markup. The
    // value therefore fits output in the same language as the text it was read from.
    tag.setValue(linkText);
    if (!link.isNull()) {
        tag.setAttribute(QStringLiteral("href"), link);
    }
    if (!title.isNull()) {
        tag.setAttribute(QStringLiteral("title"), title);
    }
    return tag;
}

std::optional<NVLHTMLTag> NVLHTMLTag::linkTagFromHTMLString(const QString& text)
{
    return tagFromFirstElement(text, QStringLiteral("a"), [](const nvl::HTMLNode& element) {
        NVLHTMLTag tag = tagWithName(QStringLiteral("a"), false);
        copyAttributes(element, {"href", "title", "target", "rel"}, tag);
        QString value;
        // The value is the inner markup, not the plain text: "<a href="x"><b>Hi</b> you</a>" gives
        // "<b>Hi</b> you". HTMLString later inserts it unescaped, so nested elements survive.
        for (const nvl::HTMLNode& child : element.children()) {
            value += child.HTMLString();
        }
        tag.setValue(value);
        return tag;
    });
}

QList<NVLHTMLTag> NVLHTMLTag::recentLinkTags(const nvl::UserDefaults& defaults)
{
    return readRecents(defaults, recentLinksKey);
}

QList<NVLHTMLTag> NVLHTMLTag::recentImageTags(const nvl::UserDefaults& defaults)
{
    return readRecents(defaults, recentImagesKey);
}

void NVLHTMLTag::addRecentLinkTag(const NVLHTMLTag& tag, nvl::UserDefaults& defaults)
{
    // The same address with a different text is a separate entry. Images, in contrast, are
    // compared by src alone, so a new alt text or size replaces the stored entry.
    addRecent(tag, defaults, recentLinksKey, [&tag](const NVLHTMLTag& stored) {
        // An empty text matches only an empty text.
        return sameStringAttribute(stored, tag, QStringLiteral("href")) &&
               (stored.value().isEmpty() ? tag.value().isEmpty() : stored.value() == tag.value());
    });
}

void NVLHTMLTag::addRecentImageTag(const NVLHTMLTag& tag, nvl::UserDefaults& defaults)
{
    addRecent(tag, defaults, recentImagesKey,
              [&tag](const NVLHTMLTag& stored) { return sameStringAttribute(stored, tag, QStringLiteral("src")); });
}

void NVLHTMLTag::clearRecentLinkTags(nvl::UserDefaults& defaults)
{
    defaults.remove(recentLinksKey);
}

void NVLHTMLTag::clearRecentImageTags(nvl::UserDefaults& defaults)
{
    defaults.remove(recentImagesKey);
}

QString NVLHTMLTag::HTMLString() const
{
    // When an order is given it also selects: an attribute that is not named in it is not written.
    QStringList names = m_attributeOrder;
    if (names.isEmpty()) {
        names = m_attributes.keys(); // QVariantMap keys come sorted
    }
    QString attributes;
    for (const QString& name : names) {
        const QVariant value = m_attributes.value(name);
        // The order list can name an attribute that has no value; it is skipped.
        if (!value.isValid() || value.isNull()) {
            continue;
        }
        QString written;
        if (value.metaType().id() == QMetaType::QString) {
            written = StringExtensions::stringByEncodingEntities(value.toString());
        } else {
            // A byte array is excluded explicitly because QVariant can convert it to double, and
            // its text would then be judged as a number.
            const bool isNumber = value.metaType().id() != QMetaType::QByteArray && value.canConvert<double>() &&
                                  value.metaType().id() != QMetaType::QVariantMap &&
                                  value.metaType().id() != QMetaType::QVariantList;
            // Numbers whose whole part is zero are left out, so a width of 0 or 0.5 writes no
            // attribute. The string "0" took the branch above and is written.
            if (isNumber && std::trunc(value.toDouble()) == 0.0) {
                continue;
            }
            written = value.toString();
        }
        attributes += QStringLiteral(" %1=\"%2\"").arg(name, written);
    }
    // An empty element has no place for content, so its value is ignored.
    if (m_empty) {
        return QStringLiteral("<%1%2/>").arg(m_name, attributes);
    }
    if (!m_value.isEmpty()) {
        // All parts go into one arg call, which replaces the markers in a single pass. With
        // chained calls, a "%2F" inside an address in the attributes would be taken for the marker
        // %2.
        return QStringLiteral("<%1%2>%3</%1>").arg(m_name, attributes, m_value);
    }
    return QStringLiteral("<%1%2></%1>").arg(m_name, attributes);
}

QString NVLHTMLTag::markdownString() const
{
    return markdownString(nvl::MarkdownMarkers::fromUserDefaults());
}

QString NVLHTMLTag::markdownString(const nvl::MarkdownMarkers& markers) const
{
    // The value is source text the user selected in the Markdown editor: it is wrapped as it stands.
    const QString text = m_value.isNull() ? QString() : m_value;
    if (m_name == QLatin1String("b") || m_name == QLatin1String("strong")) {
        return markers.strong + text + markers.strong;
    }
    if (m_name == QLatin1String("i") || m_name == QLatin1String("em")) {
        return markers.emphasis + text + markers.emphasis;
    }
    if (m_name == QLatin1String("del") || m_name == QLatin1String("strike")) {
        return QStringLiteral("~~%1~~").arg(text);
    }
    // The size test comes first, so that index 1 exists; the digit range keeps hr out of this
    // branch. For h3 the digit gives the number of signs: "### " and the text.
    if (m_name.size() == 2 && m_name.startsWith(QLatin1Char('h')) && m_name[1] >= QLatin1Char('1') &&
        m_name[1] <= QLatin1Char('6')) {
        return QString(m_name[1].digitValue(), QLatin1Char('#')) + QLatin1Char(' ') + text;
    }
    if (m_name == QLatin1String("blockquote")) {
        // Without text the prefix alone, so that the command leaves a quotation to type into.
        const QStringList lines = text.split(QLatin1Char('\n'));
        QStringList quoted;
        // Blank lines get the prefix too, which keeps several paragraphs in one quotation: "a",
        // "", "b" becomes "> a", "> ", "> b".
        for (const QString& line : lines) {
            quoted.append(QStringLiteral("> ") + line);
        }
        return quoted.join(QLatin1Char('\n'));
    }
    if (m_name == QLatin1String("li")) {
        return markers.bullet + QLatin1Char(' ') + text;
    }
    if (m_name == QLatin1String("hr")) {
        return QStringLiteral("\n%1\n").arg(markers.hardReturn);
    }
    if (m_name == QLatin1String("a")) {
        return StringExtensions::markdownLinkWithText(text.isNull() ? QStringLiteral("") : text, attribute("href"),
                                                      attribute("title"));
    }
    // The alternative text comes from the alt attribute; the tag's value plays no part for an
    // image.
    if (m_name == QLatin1String("img")) {
        return StringExtensions::markdownImageLinkWithAltText(attribute("alt"), attribute("src"), attribute("title"));
    }
    return HTMLString();
}

bool NVLHTMLTag::hasMarkdownEquivalent() const
{
    return markdownNames().contains(m_name);
}

// Tells whether the Markdown form has no closing part for the caret to stay in front of. For the
// prefix names the flag is inverted: h1 is not empty in HTML, but "# " has nothing after the text,
// so the answer is true. A b tag gives false, an hr tag true.
bool NVLHTMLTag::isMarkdownEquivalentEmpty() const
{
    return isPrefixOnlyName(m_name) ? !m_empty : m_empty;
}

// Where the text starts in the Markdown form: after "![" for an image, after "[" for a link. The
// value -1 means no fixed offset and sends caretOffsetAfterInserting to its midpoint rule.
int NVLHTMLTag::offsetForMarkdownValue() const
{
    if (m_name == QLatin1String("img")) {
        return 2;
    }
    if (m_name == QLatin1String("a")) {
        return 1;
    }
    return -1;
}

// The offset is relative to the start of insertedText, which has to be the output of this same tag
// in the same mode; the lengths are counted back from that form.
int NVLHTMLTag::caretOffsetAfterInserting(const QString& insertedText, bool asMarkdown) const
{
    const int length = int(insertedText.size());
    // The u tag and others without a Markdown form are HTML even in Markdown mode.
    if (!asMarkdown || !hasMarkdownEquivalent() || m_name == QLatin1String("u")) {
        // The closing tag is the name plus the three characters "</>", and the caret goes in front
        // of it. "<b></b>" has 7 characters, minus 4 gives 3, between the two tags.
        return m_empty ? length : length - int(m_name.size() + 3);
    }
    // Tested before the offsets, so an img tag created as empty puts the caret at the end and does
    // not reach the offset of 2.
    if (isMarkdownEquivalentEmpty()) {
        return length;
    }
    if (offsetForMarkdownValue() < 0) {
        // The markers on both sides are equally long, so half the length lies between them when
        // there is no text: "~~~~" gives 2.
        return length / 2;
    }
    if (!m_value.isEmpty()) {
        return length;
    }
    // A link without text gets the caret between its brackets, ready for the text to be typed.
    return offsetForMarkdownValue();
}

// The keys and types have to match those that tagFromPropertyList checks. A null name or value is
// left out and so reads back as unset, while an empty one is stored as an empty string.
QVariantMap NVLHTMLTag::propertyList() const
{
    QVariantMap list;
    if (!m_name.isNull()) {
        list.insert(QStringLiteral("name"), m_name);
    }
    if (!m_value.isNull()) {
        list.insert(QStringLiteral("value"), m_value);
    }
    list.insert(QStringLiteral("attributes"), m_attributes);
    list.insert(QStringLiteral("attributeOrder"), m_attributeOrder);
    list.insert(QStringLiteral("empty"), m_empty);
    return list;
}
