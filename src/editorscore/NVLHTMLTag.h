#pragma once

#include "text/MarkdownMarkers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace nvl {
class UserDefaults;
}

// One HTML element that an insert command of the description editors hands on: a bold span, a
// heading, a link, an image, a rule. A plain value; the table tags of the codes are copies.
class NVLHTMLTag final {
public:
    // The codes that menu items, format-bar buttons and toolbar items carry.
    enum Code {
        BoldCode = 100,
        ItalicCode = 101,
        StrongCode = 102,
        EmphasisCode = 103,
        UnderlineCode = 104,
        DeleteCode = 105,
        Heading1Code = 200,
        Heading6Code = 205,
        NoTagCode = 300,
        ParagraphCode = 301,
        LineBreakCode = 302,
        RuleCode = 303,
        BlockquoteCode = 304,
        PreformattedCode = 305,
        SpanCode = 306,
        OrderedListCode = 400,
        UnorderedListCode = 401,
        ListItemCode = 402,
    };

    static const QString recentLinksKey;  // "NVLEditorRecentHTMLLinks"
    static const QString recentImagesKey; // "NVLEditorRecentHTMLImages"
    static constexpr int recentTagsLimit = 10;

    NVLHTMLTag() = default;
    static NVLHTMLTag tagWithName(const QString& name, bool isEmpty);
    // The five known keys, each taken only when it has the expected type.
    static NVLHTMLTag tagFromPropertyList(const QVariantMap& propertyList);
    // The table's tag of a code; none for 300 and every code outside the table.
    static std::optional<NVLHTMLTag> tagWithCode(int code);
    // Whether the source editor in Markdown mode offers the code (u and pre are inserted as HTML).
    static bool tagCodeAppropriateForMarkdown(int code);

    // A link or image tag read from selected source text: Markdown syntax, or the first a (img)
    // element of the text parsed as an HTML fragment.
    static std::optional<NVLHTMLTag> imageTagFromString(const QString& text, bool useMarkdown);
    static std::optional<NVLHTMLTag> imageTagForMarkdownString(const QString& text);
    static std::optional<NVLHTMLTag> imageTagForHTMLString(const QString& text);
    static std::optional<NVLHTMLTag> linkTagFromString(const QString& text, bool useMarkdown);
    static std::optional<NVLHTMLTag> linkTagFromMarkdownString(const QString& text);
    static std::optional<NVLHTMLTag> linkTagFromHTMLString(const QString& text);

    // The recent lists, newest first, at most ten each. A link replaces the entries with its href
    // and text, an image those with its src.
    static QList<NVLHTMLTag> recentLinkTags(const nvl::UserDefaults& defaults);
    static QList<NVLHTMLTag> recentImageTags(const nvl::UserDefaults& defaults);
    static void addRecentLinkTag(const NVLHTMLTag& tag, nvl::UserDefaults& defaults);
    static void addRecentImageTag(const NVLHTMLTag& tag, nvl::UserDefaults& defaults);
    static void clearRecentLinkTags(nvl::UserDefaults& defaults);
    static void clearRecentImageTags(nvl::UserDefaults& defaults);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool isEmpty() const { return m_empty; }
    void setEmpty(bool empty) { m_empty = empty; }
    // The enclosed text, written unchanged; null when the tag has none.
    QString value() const { return m_value; }
    void setValue(const QString& value) { m_value = value; }
    // Strings, or numbers (a number whose integer value is 0 is left out).
    QVariantMap attributes() const { return m_attributes; }
    void setAttributes(const QVariantMap& attributes) { m_attributes = attributes; }
    void setAttribute(const QString& name, const QVariant& value) { m_attributes.insert(name, value); }
    QString attribute(const QString& name) const { return m_attributes.value(name).toString(); }
    // When not empty, the attributes written and their order; otherwise all, sorted.
    QStringList attributeOrder() const { return m_attributeOrder; }
    void setAttributeOrder(const QStringList& order) { m_attributeOrder = order; }

    // The element as HTML: attribute values entity-encoded, the value as it stands.
    QString HTMLString() const;
    // The element as Markdown source with the given markers (the user defaults' by default); a tag
    // without a Markdown form answers its HTML.
    QString markdownString(const nvl::MarkdownMarkers& markers) const;
    QString markdownString() const;
    bool hasMarkdownEquivalent() const;
    // The Markdown form has no closing part into which text is typed.
    bool isMarkdownEquivalentEmpty() const;
    // Where the text goes inside the Markdown form of a and img; -1 for every other name.
    int offsetForMarkdownValue() const;
    // Where the caret goes, from the start of `insertedText` (this tag's HTML or Markdown form),
    // after the source editor inserted it without a selection.
    int caretOffsetAfterInserting(const QString& insertedText, bool asMarkdown) const;

    QVariantMap propertyList() const;

    bool operator==(const NVLHTMLTag&) const = default;

private:
    QString m_name;
    bool m_empty = false;
    QString m_value;
    QVariantMap m_attributes;
    QStringList m_attributeOrder;
};
