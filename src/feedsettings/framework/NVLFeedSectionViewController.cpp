/*
 * Moves a pane with its error and information rows into the stack of a section view, and takes the
 * previous ones out. The feed is stored here and passed to the pane, both when it changes and when
 * a pane arrives. An event filter on the information rows keeps the stack's bottom margin in step
 * with them. The remove button belongs to the view, but its click and visibility are handled here.
 */
#include "feedsettings/framework/NVLFeedSectionViewController.h"

#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int RowSpacing = 5;
constexpr int InfoBottomInset = 20;

} // namespace

NVLFeedSectionViewController::NVLFeedSectionViewController(const QString& title, QWidget* parent)
    : QObject(parent), m_title(title), m_view(new NVLFeedSectionView(parent)), m_headerView(new QWidget(m_view))
{
    m_view->setObjectName(QStringLiteral("section:") + title);
    m_view->setAccessibleName(title);
    auto* header = new QHBoxLayout(m_headerView);
    header->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(title, m_headerView);
    QFont font = titleLabel->font();
    font.setBold(true);
    titleLabel->setFont(font);
    header->addWidget(titleLabel, 1);
    header->addWidget(m_view->removeButton());
    // Hidden until setRemoveSectionHandler() supplies an action. This is separate from the view's
    // fade: a button made visible here is still transparent until the pointer or focus arrives.
    m_view->removeButton()->hide();
    connect(m_view->removeButton(), &QToolButton::clicked, this, &NVLFeedSectionViewController::removeSection);
    // The remove button sits in this row too, so a section with an empty title shows neither.
    m_headerView->setVisible(!title.isEmpty());
    m_view->stackView()->addWidget(m_headerView);
    m_view->stackView()->setSpacing(RowSpacing);
    // The section goes with its view.
    connect(m_view, &QObject::destroyed, this, [this] { m_view = nullptr; });
}

NVLFeedSectionViewController::~NVLFeedSectionViewController()
{
    for (const QPointer<QWidget>& info : std::as_const(m_infoViews)) {
        // A row may have been destroyed before the section; its QPointer is then null.
        if (info) {
            info->removeEventFilter(this);
        }
    }
}

void NVLFeedSectionViewController::setFeed(NVLFeed* feed)
{
    m_feed = feed;
    if (m_detail) {
        m_detail->setFeed(feed);
    }
}

bool NVLFeedSectionViewController::isSectionHidden() const
{
    return m_view->isHidden();
}

void NVLFeedSectionViewController::setDetailViewController(NVLFeedViewSectionDetailViewController* pane)
{
    QVBoxLayout* stack = m_view->stackView();
    // The widgets taken out are left without a parent, so the section's view no longer deletes
    // them; they are the caller's to keep or delete.
    if (m_detail) {
        stack->removeWidget(m_detail);
        m_detail->setParent(nullptr);
        for (QWidget* row : m_detail->errorViews()) {
            stack->removeWidget(row);
            row->setParent(nullptr);
        }
        // Uses the remembered list rather than asking the pane again, so the rows taken out are
        // the ones that were given the filter.
        for (const QPointer<QWidget>& info : std::as_const(m_infoViews)) {
            if (info) {
                info->removeEventFilter(this);
                stack->removeWidget(info);
                info->setParent(nullptr);
            }
        }
        m_infoViews.clear();
    }
    m_detail = pane;
    if (!pane) {
        updateInsetsForInfoViews();
        return;
    }
    pane->setFeed(m_feed);
    stack->addWidget(pane);
    // The rows follow the pane with 5 points after each (the stack's spacing; hidden rows take none).
    const auto addRow = [stack](QWidget* row) { stack->addWidget(row); };
    for (QWidget* row : pane->errorViews()) {
        addRow(row);
    }
    for (QWidget* info : pane->infoViews()) {
        addRow(info);
        info->installEventFilter(this);
        m_infoViews.append(info);
    }
    updateInsetsForInfoViews();
}

void NVLFeedSectionViewController::setRemoveSectionHandler(std::function<void()> handler)
{
    m_removeSectionHandler = std::move(handler);
    // Passing an empty handler hides the button again.
    m_view->removeButton()->setVisible(bool(m_removeSectionHandler));
}

void NVLFeedSectionViewController::removeSection()
{
    if (m_removeSectionHandler) {
        m_removeSectionHandler();
    }
}

int NVLFeedSectionViewController::bottomInset() const
{
    return m_view->stackView()->contentsMargins().bottom();
}

void NVLFeedSectionViewController::updateInsetsForInfoViews()
{
    bool shown = false;
    for (const QPointer<QWidget>& info : std::as_const(m_infoViews)) {
        // isHidden() tells the row's own state. isVisible() would also be false while the section
        // or its window is not shown, and the inset would be lost.
        if (info && !info->isHidden()) {
            shown = true;
        }
    }
    QMargins margins = m_view->stackView()->contentsMargins();
    margins.setBottom(shown ? InfoBottomInset : 0);
    m_view->stackView()->setContentsMargins(margins);
}

bool NVLFeedSectionViewController::eventFilter(QObject* watched, QEvent* event)
{
    // These two events report a change of the row's own state even while the section itself is not
    // on screen, when plain Show and Hide events would not come.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        m_infoViews.contains(qobject_cast<QWidget*>(watched))) {
        updateInsetsForInfoViews();
    }
    return QObject::eventFilter(watched, event);
}
