#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <memory>
#include <vector>

class QTextDocument;

namespace nvl {
class NotificationCenter;
class UserDefaults;
} // namespace nvl

// The look of one block tag of the rich-text editor (p, h1 … h6, li): a font, a text colour and a
// block format, read from the "HTMLTagStyle" resource rendered through the rich-text template.
class NVLHTMLTagStyle final {
public:
    NVLHTMLTagStyle() = default;
    static NVLHTMLTagStyle htmlStyleWithName(const QString& tagName, const QFont& font, const QColor& textColor,
                                             const QTextBlockFormat& blockFormat);

    QString tagName() const { return m_tagName; }
    QFont font() const { return m_font; }
    QColor textColor() const { return m_textColor; }
    QTextBlockFormat blockFormat() const { return m_blockFormat; }
    // Whether the look is a paragraph-level look (h1 … h6, p, li).
    bool applyToParagraph() const { return m_applyToParagraph; }

    // The look as character format (font and colour).
    QTextCharFormat charFormat() const;

    // The character properties a run may carry beyond the look and still have it: anchor and link
    // dictionary, image object, underline, strike-out, writing direction; for an inline look also
    // the block format (it does not own it).
    QList<int> otherAllowedCharProperties() const;

    // Whether a run (its character format and its block's format) has this look. Writing
    // direction never breaks a match.
    bool matchesAttributes(const QTextCharFormat& charFormat, const QTextBlockFormat& blockFormat) const;
    // The run restyled into this look, keeping what the look allows and the run's bold and italic.
    QTextCharFormat attributesWithOtherAttributes(const QTextCharFormat& charFormat) const;

private:
    QString m_tagName;
    QFont m_font;
    QColor m_textColor;
    QTextBlockFormat m_blockFormat;
    bool m_applyToParagraph = false;
};

// The table of looks. One per application (sharedManager, over the standard defaults and the
// default notification centre); tests make their own.
class NVLHTMLTagStyleManager final {
public:
    inline static const QString DidChangeNotification = QStringLiteral("NVLHTMLTagStylesDidChangeNotification");

    // Builds the table and observes the four font defaults; every change rebuilds it and posts
    // DidChangeNotification (object null) to the centre.
    NVLHTMLTagStyleManager(nvl::UserDefaults& defaults, nvl::NotificationCenter& center);
    ~NVLHTMLTagStyleManager();
    NVLHTMLTagStyleManager(const NVLHTMLTagStyleManager&) = delete;
    NVLHTMLTagStyleManager& operator=(const NVLHTMLTagStyleManager&) = delete;

    // Main thread only.
    static NVLHTMLTagStyleManager& sharedManager();

    // Null when the table has no look of that name.
    const NVLHTMLTagStyle* htmlStyleWithName(const QString& tagName) const;
    QList<NVLHTMLTagStyle> allStyles() const;
    const QHash<QString, NVLHTMLTagStyle>& stylesByTagName() const { return m_stylesByTagName; }
    // The look "p"; null when the table is empty.
    const NVLHTMLTagStyle* defaultStyle() const;

    // Rebuilds the table from the resource (also what a font change does, without the notice).
    void createStyles();
    // The table from any tag-style body: every non-empty line of its rendered text names a look.
    static QHash<QString, NVLHTMLTagStyle> stylesFromBody(const QString& body, const nvl::UserDefaults& defaults);

private:
    nvl::UserDefaults& m_defaults;
    nvl::NotificationCenter& m_center;
    QHash<QString, NVLHTMLTagStyle> m_stylesByTagName;
    std::vector<nvl::ObserverToken> m_observers;
};

namespace HTMLTagStyle {

// The look of the text at a position: the default look at the very end, the heading look inside
// a heading, otherwise the first look that matches; null when none.
const NVLHTMLTagStyle* styleAtIndex(const QTextDocument& document, int position, const NVLHTMLTagStyleManager& manager);

} // namespace HTMLTagStyle
