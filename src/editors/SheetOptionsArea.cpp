/*
 * Shows and hides the optional fields of a sheet behind a disclosure button. setOpen puts
 * visibility, opacity and maximum height in their final state at once, while toggle animates
 * height and opacity side by side and settles the same state when they finish. The maximum height
 * is what closes the area, and m_animation marks a running toggle.
 */
#include "editors/SheetOptionsArea.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

// The button is a child of the parent, not of the area, so it stays visible when the area has no
// height.
SheetOptionsArea::SheetOptionsArea(QWidget* parent)
    : QWidget(parent), m_disclosureButton(new QToolButton(parent)), m_content(new QWidget(this)),
      m_layout(new QVBoxLayout(m_content)), m_opacity(new QGraphicsOpacityEffect(m_content))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_content->setGraphicsEffect(m_opacity);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_disclosureButton->setText(tr("Options"));
    m_disclosureButton->setAccessibleName(tr("Options"));
    m_disclosureButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosureButton->setAutoRaise(true);
    setOpen(false);
}

void SheetOptionsArea::showState()
{
    // The arrow is the state: a checked tool button would look pressed.
    m_disclosureButton->setArrowType(m_open ? Qt::DownArrow : Qt::RightArrow);
    m_disclosureButton->setAccessibleDescription(m_open ? tr("Shown") : tr("Hidden"));
}

void SheetOptionsArea::setOpen(bool open)
{
    if (m_animation) {
        // Stopping before the end does not emit finished, so the interrupted toggle's completion
        // does not run.
        m_animation->stop();
        delete m_animation;
    }
    m_open = open;
    m_content->setVisible(open);
    m_opacity->setOpacity(open ? 1.0 : 0.0);
    setMaximumHeight(open ? QWIDGETSIZE_MAX : 0);
    showState();
}

void SheetOptionsArea::toggle(std::function<void()> completion)
{
    // A call during an animation is dropped together with its completion.
    if (m_animation) {
        return;
    }
    const bool opening = !m_open;
    // Needed in both directions: the fields must be visible while they shrink and are hidden only
    // at the end.
    m_content->setVisible(true);
    const int fullHeight = m_content->sizeHint().height();
    auto* group = new QParallelAnimationGroup(this);
    auto* height = new QPropertyAnimation(this, "maximumHeight", group);
    height->setDuration(AnimationDuration);
    height->setStartValue(opening ? 0 : fullHeight);
    height->setEndValue(opening ? fullHeight : 0);
    auto* fade = new QPropertyAnimation(m_opacity, "opacity", group);
    fade->setDuration(AnimationDuration);
    fade->setStartValue(opening ? 0.0 : 1.0);
    fade->setEndValue(opening ? 1.0 : 0.0);
    group->addAnimation(height);
    group->addAnimation(fade);
    // The sheet follows the area's height as it changes.
    connect(height, &QVariantAnimation::valueChanged, this, [this] {
        if (QWidget* sheet = window()) {
            sheet->adjustSize();
        }
    });
    connect(group, &QAbstractAnimation::finished, this, [this, opening, completion = std::move(completion)] {
        // Until here isOpen() still gives the old state.
        m_open = opening;
        m_content->setVisible(opening);
        // Lifting the limit lets the open area grow if its fields later need more than the
        // measured height.
        setMaximumHeight(opening ? QWIDGETSIZE_MAX : 0);
        showState();
        if (QWidget* sheet = window()) {
            sheet->adjustSize();
        }
        if (completion) {
            completion();
        }
    });
    // The pointer clears itself once the stopped group is deleted, which ends isAnimating().
    m_animation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}
