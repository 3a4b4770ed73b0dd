/*
 * Builds the HTML page of one feed item by replacing text in a template read from the Qt
 * resources. previewHTML starts with the colours and the writing direction and then puts the
 * item's parts in place of comment markers. Each part comes from a helper that reads the item and
 * returns finished HTML. Where a helper returns an empty string, the marker stays behind as an
 * HTML comment, which shows nothing. The replacements match exact text, so the template and the
 * strings here must change together.
 */
#include "previewcore/ItemPreviewPage.h"

#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "text/RelativeDateFormatting.h"

#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>

#include <mutex>

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void registerPreviewCoreResources()
{
    // Registers the resource file explicitly, because a linker can drop its automatic registration
    // when it sits in a static library; the template could not be opened then.
    Q_INIT_RESOURCE(NivoloPreviewCore);
}

namespace ItemPreviewPage {

namespace {

// Shared by registerDefaults and defaultStyle, so that the registered default and the later read
// use the same key.
const QString UseAccentColorKey = QStringLiteral("NVLFeedItemPreviewUseAccentColor");

QString tr(const char* text)
{
    // Free functions have no tr of their own, so the context is given by name. Translations are
    // looked up under it, and changing it would lose them.
    return QCoreApplication::translate("ItemPreviewPage", text);
}

QString escaped(const QString& text)
{
    // Replaces the angle brackets, the ampersand and the double quote, but not the apostrophe:
    // attributes filled with this text must stand in double quotes.
    return text.toHtmlEscaped();
}

QString link(const QString& address, const QString& text)
{
    // Both values go into one arg call, which fills the two places in a single pass. With chained
    // calls, a percent escape in the address, such as %2F, would be read as the second place.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(address), escaped(text));
}

QString titlePart(const NVLFeedItem* item)
{
    // An item without a title is still linked, with the words "No Title" as the link's text.
    const QString title = item->title().isEmpty() ? tr("No Title") : item->title();
    if (item->link().isEmpty()) {
        return escaped(title);
    }
    return link(item->link().toString(QUrl::FullyEncoded), title) + QStringLiteral("<br>\n");
}

QString authorPart(const NVLFeedItem* item)
{
    QString author = item->author();
    const NVLFeed* feed = item->feed();
    const NVLDublinCoreItemAttributes* dublinCore = item->dublinCoreAttributes();
    // The Dublin Core creator stands in only when the item has no author of its own and the feed's
    // settings turn the extension on. Feed, settings and attributes may each be null, so they are
    // tested before use.
    if (author.isEmpty() && feed && feed->settings() && feed->settings()->useDublinCoreExtension() && dublinCore) {
        author = dublinCore->creator();
    }
    return author.isEmpty() ? QString() : QStringLiteral("<span class=\"item_author\">%1</span>").arg(escaped(author));
}

QString categoryPart(const NVLFeedItem* item)
{
    const QList<NVLCategory*> categories = item->categories();
    if (categories.isEmpty()) {
        return {};
    }
    // A category whose domain starts with "http" becomes a link to it; with another domain just
    // the name is shown. "News" without a domain and "Art" without one give "News, Art" in one
    // span.
    QString part = QStringLiteral("<span class=\"item_category\">");
    bool first = true;
    for (const NVLCategory* category : categories) {
        if (!first) {
            part += QStringLiteral(", ");
        }
        first = false;
        if (category->domain().startsWith(QLatin1String("http"))) {
            part += link(category->domain(), category->name());
        } else {
            part += escaped(category->name());
        }
    }
    return part + QStringLiteral("</span><br>\n");
}

QString descriptionPart(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    // The two ends of the text are tested separately against the bare p tags, so plain text gets
    // both tags and text that already opens a paragraph gets just the closing one. The text itself
    // goes in unescaped, since it is HTML.
    QString part = QStringLiteral("<div class=\"item_description\">\n");
    if (!text.startsWith(QLatin1String("<p>"))) {
        part += QStringLiteral("<p>");
    }
    part += text + QLatin1Char('\n');
    if (!text.endsWith(QLatin1String("</p>"))) {
        part += QStringLiteral("</p>");
    }
    return part + QStringLiteral("</div>\n");
}

QString commentsPart(const NVLFeedItem* item)
{
    if (item->comments().isEmpty()) {
        return {};
    }
    return QStringLiteral("<span class=\"item_comments\">%1</span><br>\n")
        .arg(link(item->comments().toString(QUrl::FullyEncoded), tr("Comments")));
}

QString readTemplate()
{
    // call_once lets several threads ask for the template while the registration runs a single
    // time. The file itself is read again at each call.
    static std::once_flag once;
    std::call_once(once, registerPreviewCoreResources);
    QFile file(QStringLiteral(":/previewcore/ItemPreview.html"));
    // If the template cannot be opened, the result is empty, the replacements find nothing and
    // previewHTML returns an empty page.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

void registerDefaults()
{
    // Call this before the first defaultStyle, which relies on it for the value when none has been
    // stored.
    nvl::UserDefaults::standardUserDefaults().registerDefaults({{UseAccentColorKey, true}});
}

Style defaultStyle()
{
    const QPalette palette = QGuiApplication::palette();
    const bool accent = nvl::UserDefaults::standardUserDefaults().value(UseAccentColorKey).toBool();
    // The values follow the order of Style's fields: tint, link, direction, text, background. Two
    // colours swapped here would still compile.
    return {accent ? palette.color(QPalette::Highlight) : palette.color(QPalette::WindowText),
            palette.color(QPalette::Link), QGuiApplication::layoutDirection(), palette.color(QPalette::Text),
            palette.color(QPalette::Base)};
}

QString withPageColours(QString page, const Style& style)
{
    // Text and background are replaced together or not at all, since one palette colour beside one
    // of the web engine's own could be unreadable.
    if (!style.text.isValid() || !style.background.isValid()) {
        return page;
    }
    // Lightness runs from 0 to 255, so 128 is the middle: a background of rgb(30, 30, 30) has
    // lightness 30 and counts as dark, white has 255 and counts as light.
    const bool dark = style.background.toHsl().lightness() < 128;
    page.replace(QStringLiteral("color: CanvasText; background: Canvas;"),
                 QStringLiteral("color: %1; background: %2;").arg(rgbString(style.text), rgbString(style.background)));
    // The scheme also decides how the engine draws its own parts, such as scroll bars and form
    // controls, which the two colours above do not reach.
    page.replace(QStringLiteral("color-scheme: light dark;"),
                 dark ? QStringLiteral("color-scheme: dark;") : QStringLiteral("color-scheme: light;"));
    return page;
}

QString rgbString(const QColor& colour)
{
    // Palette colours may be stored in another colour model, so the components are taken from an
    // RGB copy.
    const QColor rgb = colour.toRgb();
    if (rgb.alpha() == 255) {
        return QStringLiteral("rgb(%1, %2, %3)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue());
    }
    // CSS takes alpha as a fraction from 0 to 1, so 128 becomes about 0.5. arg without the L flag
    // writes a decimal point in every locale.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue()).arg(rgb.alphaF());
}

QString previewHTML(const NVLFeedItem* item, const Style& style, const Clock& clock)
{
    // The stylesheet is changed before item text goes in; otherwise a description that quotes the
    // same CSS would be rewritten too. The item must not be null.
    QString page = withPageColours(readTemplate(), style);
    if (style.direction == Qt::RightToLeft) {
        page.replace(QStringLiteral("direction: ltr;"), QStringLiteral("direction: rtl;"));
    }
    // This marker is replaced by a whole declaration, the link marker below by the colour value
    // alone.
    page.replace(QStringLiteral("/* NVL-TINT-COLOR */"), QStringLiteral("color: %1;").arg(rgbString(style.tint)));
    page.replace(QStringLiteral("/* NVL-LINK-COLOR */"), rgbString(style.link));
    page.replace(QStringLiteral("<!-- NVL_TITLE -->"), titlePart(item));
    if (const QString author = authorPart(item); !author.isEmpty()) {
        page.replace(QStringLiteral("<!-- NVL_AUTHOR -->"), author);
    }
    if (item->pubDate().isValid()) {
        // The wording depends on clock.now, so a page kept open does not move on from "today" by
        // itself; it has to be built again.
        const QString date = nvl::relativeLongDateString(item->pubDate(), clock.now, clock.zone, clock.locale);
        page.replace(QStringLiteral("<!-- NVL_PUBDATE -->"),
                     QStringLiteral("<span class=\"item_date\">%1</span>").arg(escaped(date)));
    }
    if (const QString categories = categoryPart(item); !categories.isEmpty()) {
        page.replace(QStringLiteral("<!-- NVL_CATEGORY -->"), categories);
    }
    if (const QString description = descriptionPart(item->descriptionText()); !description.isEmpty()) {
        page.replace(QStringLiteral("<!-- NVL_DESCRIPTION -->"), description);
    }
    if (const QString comments = commentsPart(item); !comments.isEmpty()) {
        page.replace(QStringLiteral("<!-- NVL_COMMENTS -->"), comments);
    }
    return page;
}

QStringList dependencies()
{
    return {QStringLiteral("title"),      QStringLiteral("link"),
            QStringLiteral("author"),     QStringLiteral("pubDate"),
            QStringLiteral("categories"), QStringLiteral("descriptionText"),
            QStringLiteral("comments"),   QStringLiteral("dublinCoreAttributes.creator")};
}

} // namespace ItemPreviewPage
