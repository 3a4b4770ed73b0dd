/*
 * Shows how many items of the selected feed have errors and holds the switch that lists only
 * those. The list supplies the feed and the count through setSelectedFeed(); nothing is counted
 * here. A click on the switch runs through setShowErrorsOnly() and is announced, while a change
 * made by the list comes back through showErrorsOnlyDidChange() and stays silent, so the two
 * cannot echo each other.
 */
#include "app/NVLItemsListStatusBarViewController.h"

#include "appcore/ItemDisplayValues.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "widgets/NVLPopover.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QSignalBlocker>
#include <QToolButton>

NVLItemsListStatusBarViewController::NVLItemsListStatusBarViewController(QWidget* parent)
    : QWidget(parent), m_errorButton(new QToolButton(this)), m_errorsOnlyToggle(new QCheckBox(tr("Errors only"), this))
{
    setObjectName(QStringLiteral("itemsListStatusBar"));
    setAccessibleName(tr("Items with Errors"));
    m_errorButton->setObjectName(QStringLiteral("itemErrorsButton"));
    m_errorButton->setIcon(QIcon(QStringLiteral(":/icons/ItemError.svg")));
    m_errorButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_errorButton->setAutoRaise(true);
    m_errorsOnlyToggle->setObjectName(QStringLiteral("showErrorsOnlyToggle"));
    m_errorsOnlyToggle->setToolTip(tr("Show Only Items with Errors"));
    auto* layout = new QHBoxLayout(this);
    // Margins follow the font: an average width of 7 gives 7 pixels at the sides and 3 above and
    // below, by whole-number division.
    const int m = fontMetrics().averageCharWidth();
    layout->setContentsMargins(m, m / 2, m, m / 2);
    layout->addWidget(m_errorButton);
    layout->addStretch(1);
    layout->addWidget(m_errorsOnlyToggle);
    connect(m_errorButton, &QToolButton::clicked, this, &NVLItemsListStatusBarViewController::showErrorPopover);
    connect(m_errorsOnlyToggle, &QCheckBox::toggled, this, &NVLItemsListStatusBarViewController::setShowErrorsOnly);
}

void NVLItemsListStatusBarViewController::setSelectedFeed(NVLFeed* feed, qsizetype itemErrorCount)
{
    m_selectedFeed = feed;
    // The bar is as narrow as the list: the button shows the number, its tip says what it counts.
    m_errorButton->setText(QLocale().toString(itemErrorCount));
    m_errorButton->setToolTip(tr("Items with errors: %1").arg(QLocale().toString(itemErrorCount)));
    m_errorButton->setAccessibleName(m_errorButton->toolTip());
    // A hidden popover is left alone, since showErrorPopover() fills it afresh at each opening.
    if (m_errorPopover && m_errorPopover->isVisible()) {
        m_errorPopover->setContents(m_errorButton->toolTip(), itemErrorSummaries(feed));
    }
}

void NVLItemsListStatusBarViewController::setShowErrorsOnly(bool showErrorsOnly)
{
    if (showErrorsOnly == m_showErrorsOnly) {
        return;
    }
    showErrorsOnlyDidChange(showErrorsOnly);
    Q_EMIT showErrorsOnlyChanged(showErrorsOnly);
}

void NVLItemsListStatusBarViewController::showErrorsOnlyDidChange(bool showErrorsOnly)
{
    m_showErrorsOnly = showErrorsOnly;
    // Without the blocker, setChecked() would emit toggled as if the user had clicked.
    const QSignalBlocker blocker(m_errorsOnlyToggle);
    m_errorsOnlyToggle->setChecked(showErrorsOnly);
}

NVLPopover* NVLItemsListStatusBarViewController::errorPopover()
{
    if (!m_errorPopover) {
        m_errorPopover = new NVLPopover(this);
        m_errorPopover->setObjectName(QStringLiteral("itemsListErrorPopover"));
        m_errorPopover->setAccessibleName(tr("Items with Errors"));
    }
    return m_errorPopover;
}

void NVLItemsListStatusBarViewController::showErrorPopover()
{
    errorPopover()->setContents(m_errorButton->toolTip(), itemErrorSummaries(m_selectedFeed));
    // Above the button: the bar stands at the bottom of the window.
    const QRect button(m_errorButton->mapToGlobal(QPoint(0, 0)), m_errorButton->size());
    errorPopover()->showRelativeToRect(button);
    // Moved after showing, because the popover's height is needed. With the button's top at 800
    // and a height of 120, it goes to 678, which leaves 2 pixels between them.
    errorPopover()->move(errorPopover()->x(), button.top() - errorPopover()->height() - 2);
}

QStringList NVLItemsListStatusBarViewController::itemErrorSummaries(const NVLFeed* feed)
{
    QStringList summaries;
    if (!feed) {
        return summaries;
    }
    for (const NVLFeedItem* item : feed->items()) {
        const QStringList messages = ItemDisplayValues::validationMessages(item->errors());
        if (messages.isEmpty()) {
            continue;
        }
        const QString title = ItemDisplayValues::titleForPreview(item);
        // The title and messages go in through one two-argument arg() call, so a title that itself
        // contains "%2" stays as it is.
        summaries.append(QStringLiteral("%1: %2").arg(title.isEmpty() ? tr("Untitled item") : tr("“%1”").arg(title),
                                                      messages.join(QStringLiteral("; "))));
    }
    return summaries;
}
