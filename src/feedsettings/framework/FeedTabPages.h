#pragma once

class QLabel;
class QScrollArea;
class QStackedWidget;
class QString;
class QVBoxLayout;
class QWidget;

namespace nvl::feedsettings {

// The pages of a tab that shows the selected feed's sections: "No Feed Selected", or a scroll area whose
// content holds the sections' stack (named stackName) between the tab's margins.
void setUpFeedTabPages(QWidget* tab, QStackedWidget* pages, QLabel* noFeed, QScrollArea* scrollArea, QVBoxLayout* stack,
                       const QString& stackName);

} // namespace nvl::feedsettings
