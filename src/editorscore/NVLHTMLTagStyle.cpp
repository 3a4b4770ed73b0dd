/*
 * Builds the looks of the rich-text editor's block tags by rendering a resource through Qt's HTML
 * reader, and tells which look a piece of text has. The manager fills its table in createStyles,
 * which passes the resource's text to stylesFromBody; a change of an observed font default fills
 * it again and then posts the notice. styleAtIndex reads that table and leaves the comparison to
 * matchesAttributes. The look pointers handed out point into the table, so none may be kept across
 * a call of createStyles.
 */
#include "editorscore/NVLHTMLTagStyle.h"

#include "editorscore/RichTextDocument.h"
#include "editorscore/RichTextTemplate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Decides whether a look owns its paragraph's block format: only for these names does
// matchesAttributes compare block properties. The comparison is case-sensitive, so "H1" would
// count as an inline look.
bool isParagraphTag(const QString& tagName)
{
    static const QSet<QString> names{QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                                     QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"),
                                     QStringLiteral("p"),  QStringLiteral("li")};
    return names.contains(tagName);
}

// Block properties that never make a look: writing direction, list membership (a list item of any
// list has the look of "li") and the divider's rule.
bool ignoredBlockProperty(int property)
{
    // An object index refers to a list or other object inside one document, so comparing the
    // numbers of two documents would tell nothing.
    return property == QTextFormat::LayoutDirection || property == QTextFormat::ObjectIndex ||
           property == QTextFormat::BlockTrailingHorizontalRulerWidth;
}

} // namespace

NVLHTMLTagStyle NVLHTMLTagStyle::htmlStyleWithName(const QString& tagName, const QFont& font, const QColor& textColor,
                                                   const QTextBlockFormat& blockFormat)
{
    NVLHTMLTagStyle style;
    style.m_tagName = tagName;
    style.m_font = font;
    style.m_textColor = textColor;
    style.m_blockFormat = blockFormat;
    style.m_applyToParagraph = isParagraphTag(tagName);
    return style;
}

// Only the attributes set explicitly on the font become properties, so the look makes no statement
// about the rest. An invalid colour likewise leaves the foreground out, and restyling then brings
// no colour of its own.
QTextCharFormat NVLHTMLTagStyle::charFormat() const
{
    QTextCharFormat format;
    format.setFont(m_font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    if (m_textColor.isValid()) {
        format.setForeground(m_textColor);
    }
    return format;
}

// matchesAttributes skips these keys and attributesWithOtherAttributes copies them, so a key added
// here both widens the match and survives a restyle. Weight, italic, family, size and colour are
// absent on purpose of the comparison: they are what tells one look from another.
QList<int> NVLHTMLTagStyle::otherAllowedCharProperties() const
{
    using namespace RichTextProperty;
    QList<int> names{QTextFormat::FontKerning, // stands for the platform's ligature attribute
                     QTextFormat::ObjectType,
                     QTextFormat::ImageName,
                     QTextFormat::ImageWidth,
                     QTextFormat::ImageHeight,
                     ImageIdentifier,
                     ImageURL,
                     ImageAltText,
                     ImageTitle,
                     ImageWidth,
                     ImageHeight,
                     ImageFloat,
                     ImageFileType,
                     ImageInlineData,
                     QTextFormat::IsAnchor,
                     QTextFormat::AnchorHref,
                     QTextFormat::AnchorName,
                     QTextFormat::TextToolTip,
                     LinkAttributes,
                     QTextFormat::LayoutDirection,
                     QTextFormat::TextVerticalAlignment,
                     QTextFormat::FontUnderline,
                     QTextFormat::TextUnderlineStyle,
                     QTextFormat::TextUnderlineColor,
                     QTextFormat::FontStrikeOut};
    return names;
}

// Works from the run's side only: each property the run carries must be allowed or equal to the
// look's. One that the look lacks compares with an invalid variant and so breaks the match, while
// one that only the look has is not noticed. A run without any properties therefore passes the
// character test of every look.
bool NVLHTMLTagStyle::matchesAttributes(const QTextCharFormat& charFormat, const QTextBlockFormat& blockFormat) const
{
    const QList<int> allowed = otherAllowedCharProperties();
    const QTextCharFormat look = this->charFormat();
    const QMap<int, QVariant> properties = charFormat.properties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (allowed.contains(it.key())) {
            continue;
        }
        if (look.property(it.key()) != it.value()) {
            return false;
        }
    }
    // An inline look does not own the paragraph, so whatever the block format holds cannot count
    // against it.
    if (!m_applyToParagraph) {
        return true;
    }
    const QMap<int, QVariant> blockProperties = blockFormat.properties();
    for (auto it = blockProperties.constBegin(); it != blockProperties.constEnd(); ++it) {
        if (ignoredBlockProperty(it.key())) {
            continue;
        }
        if (m_blockFormat.property(it.key()) != it.value()) {
            return false;
        }
    }
    return true;
}

// Starts from the look, so anything of the run outside the allowed list is dropped, then lets the
// run's allowed properties overwrite the look's.
QTextCharFormat NVLHTMLTagStyle::attributesWithOtherAttributes(const QTextCharFormat& charFormat) const
{
    QTextCharFormat result = this->charFormat();
    for (const int property : otherAllowedCharProperties()) {
        if (charFormat.hasProperty(property)) {
            result.setProperty(property, charFormat.property(property));
        }
    }
    // Pasted text keeps its bold and italic but takes the look's family and size.
    if (charFormat.hasProperty(QTextFormat::FontWeight) && charFormat.fontWeight() >= QFont::DemiBold) {
        // Weights from DemiBold (600) upwards all become Bold (700). Emphasis is only ever added:
        // a lighter or upright run does not take bold or italic away from a look that has it.
        result.setFontWeight(QFont::Bold);
    }
    if (charFormat.fontItalic()) {
        result.setFontItalic(true);
    }
    return result;
}

NVLHTMLTagStyleManager::NVLHTMLTagStyleManager(nvl::UserDefaults& defaults, nvl::NotificationCenter& center)
    : m_defaults(defaults), m_center(center)
{
    createStyles();
    for (const QString& key : {RichTextTemplate::RichTextFontNameKey, RichTextTemplate::RichTextFontSizeKey,
                               RichTextTemplate::FixedFontNameKey, RichTextTemplate::FixedFontSizeKey}) {
        // The callback holds this object's address, which stays valid because the manager can be
        // neither copied nor assigned. The table is rebuilt before the notice goes out, so that
        // whoever receives it already reads the new looks.
        m_observers.push_back(m_defaults.observe(key, [this](const QVariant&) {
            createStyles();
            m_center.post(DidChangeNotification);
        }));
    }
}

NVLHTMLTagStyleManager::~NVLHTMLTagStyleManager() = default;

NVLHTMLTagStyleManager& NVLHTMLTagStyleManager::sharedManager()
{
    static NVLHTMLTagStyleManager manager(nvl::UserDefaults::standardUserDefaults(),
                                          nvl::NotificationCenter::defaultCenter());
    return manager;
}

// The pointer refers to the entry inside the hash, not to a copy.
const NVLHTMLTagStyle* NVLHTMLTagStyleManager::htmlStyleWithName(const QString& tagName) const
{
    const auto it = m_stylesByTagName.constFind(tagName);
    return it == m_stylesByTagName.constEnd() ? nullptr : &it.value();
}

QList<NVLHTMLTagStyle> NVLHTMLTagStyleManager::allStyles() const
{
    return m_stylesByTagName.values();
}

const NVLHTMLTagStyle* NVLHTMLTagStyleManager::defaultStyle() const
{
    return htmlStyleWithName(QStringLiteral("p"));
}

void NVLHTMLTagStyleManager::createStyles()
{
    RichTextTemplate::initResources();
    QFile file(QStringLiteral(":/html/HTMLTagStyle.html"));
    // Without the resource the table is emptied rather than left stale; defaultStyle then answers
    // null, which callers must expect.
    if (!file.open(QIODevice::ReadOnly)) {
        m_stylesByTagName.clear();
        return;
    }
    m_stylesByTagName = stylesFromBody(QString::fromUtf8(file.readAll()), m_defaults);
}

QHash<QString, NVLHTMLTagStyle> NVLHTMLTagStyleManager::stylesFromBody(const QString& body,
                                                                       const nvl::UserDefaults& defaults)
{
    QHash<QString, NVLHTMLTagStyle> styles;
    auto html = RichTextTemplate::HTMLForBodyString(body, defaults);
    if (!html) {
        return styles;
    }
    // Our own resource through Qt's HTML reader: the one place it is used, so that each look is what
    // the text system makes of the tag.
    QTextDocument document;
    // The reader works on a throwaway document, so the looks must be copied out as values before
    // it goes at the end of the method.
    document.setHtml(*html);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The rendered text of a line is the key itself: a line reading "h2" defines the look
        // "h2". If two lines have the same text, the later one replaces the earlier.
        const QString line = block.text().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        QTextCharFormat format = block.charFormat();
        const auto fragments = block.begin();
        if (!fragments.atEnd()) {
            // The first fragment speaks for the whole line; later fragments are not read.
            format = fragments.fragment().charFormat();
        }
        // Qt's reader keeps a heading's size as an adjustment that it scales from a fixed base, not
        // from the body's font (an h4 of a 14-point body comes out at 9 points). A heading's look is
        // the body's size scaled by its level instead.
        const int level = block.blockFormat().headingLevel();
        // With a base of 14 points, level 1 gives 14 × 2.0 = 28 points and level 4 gives 14 × 1.1
        // = 15.4. The size adjustment is removed so that the explicit point size alone decides.
        if (level >= 1 && level <= 6) {
            static constexpr double scale[] = {2.0, 1.5, 1.25, 1.1, 0.9, 0.8};
            const double base = format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize()
                                                                               : document.defaultFont().pointSizeF();
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            format.setFontPointSize(base * scale[level - 1]);
        }
        const QFont font = format.font();
        // Without an explicit foreground the colour stays invalid, which charFormat takes as "no
        // colour stated".
        const QColor color = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
        QTextBlockFormat blockFormat = block.blockFormat();
        // The index would point to a list of the temporary document, and would mean something else
        // or nothing in the document that the look is applied to.
        blockFormat.clearProperty(QTextFormat::ObjectIndex);
        styles.insert(line, NVLHTMLTagStyle::htmlStyleWithName(line, font, color, blockFormat));
    }
    return styles;
}

namespace HTMLTagStyle {

const NVLHTMLTagStyle* styleAtIndex(const QTextDocument& document, int position, const NVLHTMLTagStyleManager& manager)
{
    // The last character of a document is its final paragraph separator. For the text "abc"
    // characterCount() is 4, so position 3 and everything beyond it gets the default look.
    if (position >= document.characterCount() - 1) {
        return manager.defaultStyle();
    }
    const QTextBlock block = document.findBlock(position);
    const int level = block.blockFormat().headingLevel();
    // A heading is known by its level alone, so changed fonts or colours inside it do not matter.
    // The answer is still null if the table has no such entry.
    if (level >= 1) {
        return manager.htmlStyleWithName(QStringLiteral("h%1").arg(level));
    }
    // The paragraph's own format stands in when no fragment covers the position, as at the
    // paragraph's terminator or in an empty paragraph.
    QTextCharFormat format = block.charFormat();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() <= position && position < fragment.position() + fragment.length()) {
            format = fragment.charFormat();
            break;
        }
    }
    // The default look first (a plain paragraph is the common case), then the others by name, so
    // that the answer never depends on the table's order.
    const NVLHTMLTagStyle* paragraph = manager.defaultStyle();
    if (paragraph != nullptr && paragraph->matchesAttributes(format, block.blockFormat())) {
        return paragraph;
    }
    const auto& styles = manager.stylesByTagName();
    QStringList names = styles.keys();
    names.sort();
    for (const QString& name : names) {
        const NVLHTMLTagStyle& style = styles.find(name).value();
        // The default look has already been tried and failed, so it is skipped here.
        if (&style != paragraph && style.matchesAttributes(format, block.blockFormat())) {
            return &style;
        }
    }
    return nullptr;
}

} // namespace HTMLTagStyle
