/*
 * Lists podcast chapters in a popover, one table row per chapter with its start time, title and an
 * optional link. setChapters() fills the table in list order, so a row number is also the index
 * into m_chapters that tableClicked() uses and didSelectChapter() reports. The table's height is
 * worked out at each show, from the chapters held at that moment.
 */
#include "preview/podcast/NVLPodcastChapterListController.h"

#include "widgets/ExternalURL.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

NVLPodcastChapterListController::NVLPodcastChapterListController(QWidget* parent)
    : NVLPopover(parent), m_tableView(new QTableWidget(this))
{
    setObjectName(QStringLiteral("podcastChapterList"));
    setContents(tr("Chapters"), {});
    m_tableView->setColumnCount(3);
    m_tableView->setHorizontalHeaderLabels({tr("Start"), tr("Title"), tr("Link")});
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The title takes the width left over by the two columns sized to their contents.
    m_tableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setShowGrid(false);
    m_tableView->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    m_tableView->setAccessibleName(tr("Chapters"));
    // Below the title, above the popover's (empty) button row.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) {
        column->insertWidget(2, m_tableView);
    }
    connect(m_tableView, &QTableWidget::cellClicked, this, &NVLPodcastChapterListController::tableClicked);
    // Activation, as with Enter, passes column 0, so it selects the chapter even when the link
    // cell is the current one.
    connect(m_tableView, &QTableWidget::cellActivated, this, [this](int row, int) { tableClicked(row, 0); });
}

void NVLPodcastChapterListController::setChapters(const QList<NVLPodcastPreviewChapter>& chapters)
{
    m_chapters = chapters;
    // The old cells go first: a reused row whose new chapter has no link gets no new item in
    // column 2 and would otherwise still show Open Link.
    m_tableView->clearContents();
    m_tableView->setRowCount(static_cast<int>(chapters.size()));
    for (int row = 0; row < chapters.size(); ++row) {
        const NVLPodcastPreviewChapter& chapter = chapters.at(row);
        auto* time = new QTableWidgetItem(chapter.timeString());
        time->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_tableView->setItem(row, 0, time);
        auto* title = new QTableWidgetItem(chapter.title);
        if (!chapter.image.isNull()) {
            title->setIcon(QIcon(QPixmap::fromImage(chapter.image)));
        }
        m_tableView->setItem(row, 1, title);
        // Only web and mail addresses leave the preview.
        if (ExternalURL::opensWithoutAsking(chapter.link)) {
            auto* link = new QTableWidgetItem(tr("Open Link"));
            link->setToolTip(chapter.link.toDisplayString());
            link->setForeground(palette().color(QPalette::Link));
            m_tableView->setItem(row, 2, link);
        }
    }
}

void NVLPodcastChapterListController::updateHeight()
{
    const int rowHeight = m_tableView->verticalHeader()->defaultSectionSize();
    const std::optional<double> height =
        NVLPodcastPreviewChapter::chapterListHeight(m_maxHeight, m_chapters.size(), rowHeight);
    // Without a value the table keeps the height it had. A fraction is cut off, so 210.5 becomes
    // 210.
    if (height) {
        // The 20 beyond the rows is the table's own frame and margins.
        m_tableView->setFixedHeight(static_cast<int>(*height));
    }
}

void NVLPodcastChapterListController::showEvent(QShowEvent* event)
{
    // Done before the base class handles the event, so that it already finds the table at its new
    // height.
    updateHeight();
    NVLPopover::showEvent(event);
}

void NVLPodcastChapterListController::tableClicked(int row, int column)
{
    if (row >= 0 && row < m_chapters.size()) {
        const QUrl link = m_chapters.at(row).link;
        // A click in column 2 opens the link only where setChapters() put one. On an empty link
        // cell it selects the chapter, as a click in column 0 or 1 does.
        if (column == 2 && ExternalURL::opensWithoutAsking(link)) {
            ExternalURL::open(link, window());
        } else {
            Q_EMIT didSelectChapter(row);
        }
    }
    // Rows act like buttons, so none stays highlighted after a click.
    m_tableView->clearSelection();
}
