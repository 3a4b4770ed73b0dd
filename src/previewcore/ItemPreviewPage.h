#pragma once

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

class NVLFeedItem;

// The standard preview's page of an item: the "ItemPreview" template with the item's title
// (linked to its link), author, date, categories, description and comments link. Title, author,
// category names and domains and the comments address go in escaped, as text and attribute
// values; the description is the item's HTML as it stands (the web view that shows the page runs
// no scripts and loads only what it allows).
namespace ItemPreviewPage {

struct Style {
    // The title's colour and the links' colour.
    QColor tint;
    QColor link;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    // The page's text and background, the palette's text on its base; invalid: the web engine's own.
    QColor text = {};
    QColor background = {};
};

// What the date is relative to (tests fix it).
struct Clock {
    QDateTime now = QDateTime::currentDateTimeUtc();
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
};

// The palette's highlight when NVLFeedItemPreviewUseAccentColor is on (its default), else the
// window text colour; links in the palette's link colour; the application's layout direction.
Style defaultStyle();
// Registers NVLFeedItemPreviewUseAccentColor as true.
void registerDefaults();

// An item page's stylesheet made to the style's colours: "color: CanvasText; background: Canvas;"
// becomes its text and background, and the colour scheme that of the background (dark for a dark
// one), so that a page of item HTML follows a dark palette as the rest of the window does.
QString withPageColours(QString page, const Style& style);

// "rgb(r, g, b)", or "rgba(r, g, b, a)" for a colour that is not opaque.
QString rgbString(const QColor& colour);

QString previewHTML(const NVLFeedItem* item, const Style& style = defaultStyle(), const Clock& clock = {});
// The item's key paths the page follows.
QStringList dependencies();

} // namespace ItemPreviewPage
