#pragma once

#include "previewcore/NVLPodcastPreviewChapter.h"
#include "widgets/NVLPopover.h"

class QTableWidget;

// The podcast page's chapter list: a popover with a table of the chapters (start, title with its
// picture, link); a click on a row tells the header which chapter was chosen, a click on a link
// opens it in the default browser. It is as high as its rows, as far as
// they fit in maxHeight.
class NVLPodcastChapterListController final : public NVLPopover {
    Q_OBJECT

public:
    explicit NVLPodcastChapterListController(QWidget* parent = nullptr);

    QList<NVLPodcastPreviewChapter> chapters() const { return m_chapters; }
    void setChapters(const QList<NVLPodcastPreviewChapter>& chapters);
    double maxHeight() const { return m_maxHeight; }
    void setMaxHeight(double height) { m_maxHeight = height; }
    QTableWidget* tableView() const { return m_tableView; }
    // The table's height for the chapters and maxHeight (kept while maxHeight is 0).
    void updateHeight();

Q_SIGNALS:
    void didSelectChapter(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A click on a row jumps to its chapter; on its link, opens the link instead.
    void tableClicked(int row, int column);

    QList<NVLPodcastPreviewChapter> m_chapters;
    double m_maxHeight = 0;
    QTableWidget* m_tableView;
};
