/*
 * Places an episode's facts in a grid by its own arithmetic. The constructor makes one hidden cell
 * per fact, and afterwards just texts, places and visibility change. updateVisibleItems is the
 * centre: it runs for a new item and when an observed fact changes, and works in a fixed order,
 * first which facts show, then their texts, the cells' places and the grid's height. Cell sizes
 * come from the font and the wrapped texts, so the texts have to be set before the cells are
 * placed.
 */
#include "preview/podcast/NVLPodcastPreviewFooterViewController.h"

#include "model/feed/NVLFeedItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "previewcore/PodcastEpisodePage.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>

NVLPodcastPreviewFooterViewController::NVLPodcastPreviewFooterViewController(QWidget* parent) : QWidget(parent)
{
    const QStringList all{PodcastEpisodePage::ShowFact, PodcastEpisodePage::PublishedFact,
                          PodcastEpisodePage::LengthFact, PodcastEpisodePage::RatingFact};
    for (const QString& identifier : all) {
        Cell cell;
        cell.identifier = identifier;
        cell.box = new QWidget(this);
        cell.box->setObjectName(QStringLiteral("podcastFact") + identifier);
        cell.title = new QLabel(PodcastEpisodePage::factTitle(identifier), cell.box);
        QPalette secondary = cell.title->palette();
        secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        cell.title->setPalette(secondary);
        cell.value = new QLabel(cell.box);
        cell.value->setWordWrap(true);
        // Values are shown character for character, even if they look like markup.
        cell.value->setTextFormat(Qt::PlainText);
        cell.value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* layout = new QVBoxLayout(cell.box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        layout->addWidget(cell.title);
        layout->addWidget(cell.value, 1);
        cell.box->hide();
        m_cells.push_back(cell);
    }
    // The page's layout may not stretch or squeeze the grid; its height comes from
    // updateCollectionViewHeight.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NVLPodcastPreviewFooterViewController::setItem(NVLFeedItem* item)
{
    if (item == m_item) {
        return;
    }
    m_item = item;
    m_observations.clear();
    if (item != nullptr && item->managedObjectContext() != nullptr) {
        for (const QString& keyPath : PodcastEpisodePage::factDependencies()) {
            m_observations.push_back(
                item->managedObjectContext()->observe(item, keyPath, [this] { updateVisibleItems(); }));
        }
    }
    updateVisibleItems();
}

// Gives an empty string for an unknown fact and for one that is hidden at present.
QString NVLPodcastPreviewFooterViewController::valueForIdentifier(const QString& identifier) const
{
    for (const Cell& cell : m_cells) {
        if (cell.identifier == identifier && m_visibleItemIdentifiers.contains(identifier)) {
            return cell.value->text();
        }
    }
    return {};
}

void NVLPodcastPreviewFooterViewController::updateVisibleItems()
{
    m_visibleItemIdentifiers = PodcastEpisodePage::visibleFactIdentifiers(m_item);
    updateValues();
    layOutCells();
    updateCollectionViewHeight();
}

void NVLPodcastPreviewFooterViewController::updateValues()
{
    for (Cell& cell : m_cells) {
        const bool visible = m_visibleItemIdentifiers.contains(cell.identifier);
        // A hidden cell is emptied, so no value of the former item stays in it.
        cell.value->setText(visible ? PodcastEpisodePage::factValue(m_item, cell.identifier) : QString());
        cell.box->setAccessibleName(cell.title->text() + QLatin1Char(' ') + cell.value->text());
    }
}

int NVLPodcastPreviewFooterViewController::minimumItemWidth() const
{
    return fontMetrics().averageCharWidth() * 18;
}

int NVLPodcastPreviewFooterViewController::maximumItemWidth() const
{
    return fontMetrics().averageCharWidth() * 24;
}

int NVLPodcastPreviewFooterViewController::maximumItemHeight() const
{
    // A title line and two value lines, or as many as the longest value wraps to.
    int height = fontMetrics().lineSpacing() * 3 + 8;
    // One height serves every cell, so the rows line up. With a line spacing of 16 the floor is
    // 56, and a visible value that wraps further raises the height for all.
    for (const Cell& cell : m_cells) {
        if (m_visibleItemIdentifiers.contains(cell.identifier)) {
            height = std::max(height, cell.box->layout()->totalHeightForWidth(maximumItemWidth()));
        }
    }
    return height;
}

int NVLPodcastPreviewFooterViewController::gridHeight() const
{
    return PodcastEpisodePage::factsGridHeight(width(), minimumItemWidth(), maximumItemWidth(), maximumItemHeight(),
                                               m_visibleItemIdentifiers.size());
}

QSize NVLPodcastPreviewFooterViewController::sizeHint() const
{
    return {maximumItemWidth() * 4, gridHeight()};
}

void NVLPodcastPreviewFooterViewController::updateCollectionViewHeight()
{
    const int height = gridHeight();
    // setFixedHeight can bring a resize, which calls this again. The grid's height depends on its
    // width and not on its own height, so the second pass finds it already set and stops.
    if (minimumHeight() != height || maximumHeight() != height) {
        setFixedHeight(height);
    }
}

void NVLPodcastPreviewFooterViewController::layOutCells()
{
    const int itemWidth = maximumItemWidth();
    const int itemHeight = maximumItemHeight();
    // With cells 168 wide, a width of 400 gives 2 columns, and the third visible fact (index 2)
    // lands in column 0 of row 1. The two max calls avoid a division by zero and keep one column
    // when the grid is narrower than a cell.
    const int columns = std::max(1, width() / std::max(1, itemWidth));
    int index = 0;
    for (Cell& cell : m_cells) {
        if (!m_visibleItemIdentifiers.contains(cell.identifier)) {
            // A hidden fact uses up no index, so the visible ones close the gap.
            cell.box->hide();
            continue;
        }
        cell.box->setGeometry((index % columns) * itemWidth, (index / columns) * itemHeight, itemWidth, itemHeight);
        cell.box->show();
        ++index;
    }
}

void NVLPodcastPreviewFooterViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutCells();
    updateCollectionViewHeight();
}

// Font and width may have changed since the last calculation, so the height is checked again on
// showing.
void NVLPodcastPreviewFooterViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateCollectionViewHeight();
}
