/*
 * Fills a tab with two pages, the disabled label first and the scroll area second, and places the
 * caller's section stack inside the scrolled content. In an empty QStackedWidget the label is
 * therefore index 0 and the page shown at first.
 */
#include "feedsettings/framework/FeedTabPages.h"

#include "widgets/FormWheelFilter.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nvl::feedsettings {

void setUpFeedTabPages(QWidget* tab, QStackedWidget* pages, QLabel* noFeed, QScrollArea* scrollArea, QVBoxLayout* stack,
                       const QString& stackName)
{
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);
    noFeed->setAlignment(Qt::AlignCenter);
    noFeed->setEnabled(false);
    pages->addWidget(noFeed);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scrollArea);
    content->setObjectName(stackName);
    auto* outer = new QVBoxLayout(content);
    const int em = tab->fontMetrics().height();
    // Margins scale with the font: a height of 16 gives 24, 16, 24 and 32.
    outer->setContentsMargins(em * 3 / 2, em, em * 3 / 2, em * 2);
    stack->setSpacing(em);
    outer->addLayout(stack);
    // Takes up spare height, so short stacks stay at the top.
    outer->addStretch(1);
    scrollArea->setWidget(content);
    pages->addWidget(scrollArea);
    // Scrolling the tab past a pop-up or a number field leaves the feed's setting as it is.
    FormWheelFilter::install(tab);
}

} // namespace nvl::feedsettings
