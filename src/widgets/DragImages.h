#pragma once

#include <QImage>
#include <QList>
#include <QModelIndexList>
#include <QPixmap>
#include <QString>

class NVLFeedItem;
class QAbstractItemView;
class QFont;
class QPalette;

// The pictures that follow the pointer while items or sidebar rows are dragged: for each dragged
// object a 32 × 32 icon and its title on a rounded label, the objects stacked one below the other.
namespace DragImages {

constexpr int Width = 256;
constexpr int Height = 32;
constexpr int IconSide = 32;
constexpr int Spacing = 5;
constexpr int LabelPadding = 9;
constexpr int CornerRadius = 3;
// A drag of many items shows this many; the rest follow unseen.
constexpr int MaximumShown = 8;

enum class IconSource { ItemArtwork, FeedArtwork, SiteIcon, PodcastImage, FeedImage };

// The item's podcast artwork, else its feed's, else the feed's site icon when it is at least 32
// pixels wide, else the standard image of a podcast or of any other feed.
IconSource dragImageIconSource(const NVLFeedItem* item);
// The picture of that source: artwork and site icons drawn into a rounded white square, the
// standard images as they are.
QImage dragImageIcon(const NVLFeedItem* item);

struct Entry {
    QImage icon;
    QString label;
};
// The stacked entries; the pointer holds them at hotSpot, below the centre of the first icon.
QPixmap stackedImage(const QList<Entry>& entries, const QFont& font, const QPalette& palette);
QList<Entry> entriesForItems(const QList<NVLFeedItem*>& items);
constexpr QPoint hotSpot()
{
    return {IconSide / 2, Height};
}

// Drags the rows from the view with that picture; the drop target decides what a move does.
void startDrag(QAbstractItemView* view, const QModelIndexList& indexes, Qt::DropActions actions, const QPixmap& pixmap);

} // namespace DragImages
