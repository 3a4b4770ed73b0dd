/*
 * Controls the remove button's opacity from two inputs, the pointer and the keyboard focus. Enter,
 * leave and focus events all fade it through one shared animation, while a show or a change of
 * parent resets it at once. The button is created here but not put into the stack; the section's
 * controller places it.
 */
#include "feedsettings/framework/NVLFeedSectionView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

NVLFeedSectionView::NVLFeedSectionView(QWidget* parent)
    : QWidget(parent), m_stack(new QVBoxLayout(this)), m_removeButton(new QToolButton(this)),
      m_opacity(new QGraphicsOpacityEffect(m_removeButton)), m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_removeButton->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    m_removeButton->setAutoRaise(true);
    m_removeButton->setToolTip(tr("Remove this section"));
    m_removeButton->setAccessibleName(tr("Remove Section"));
    // Tab can reach the button but a click gives it no focus, so a click does not keep it shown
    // after the pointer leaves.
    m_removeButton->setFocusPolicy(Qt::TabFocus);
    m_removeButton->installEventFilter(this);
    m_opacity->setOpacity(0.0);
    m_removeButton->setGraphicsEffect(m_opacity);
    m_fade->setDuration(150);
}

qreal NVLFeedSectionView::removeButtonOpacity() const
{
    return m_opacity->opacity();
}

void NVLFeedSectionView::fadeRemoveButton(qreal to)
{
    // Starting from the present opacity avoids a jump when a fade is reversed: leaving at 0.6
    // fades from 0.6 to 0.
    m_fade->stop();
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(to);
    m_fade->start();
}

void NVLFeedSectionView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    fadeRemoveButton(1.0);
}

void NVLFeedSectionView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (!m_removeButton->hasFocus()) {
        fadeRemoveButton(0.0);
    }
}

bool NVLFeedSectionView::event(QEvent* event)
{
    // Into a window: no remove button until the pointer enters.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        if (!underMouse() && !m_removeButton->hasFocus()) {
            // A fade still running would overwrite the zero set next.
            m_fade->stop();
            m_opacity->setOpacity(0.0);
        }
    }
    return QWidget::event(event);
}

bool NVLFeedSectionView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_removeButton) {
        if (event->type() == QEvent::FocusIn) {
            fadeRemoveButton(1.0);
        } else if (event->type() == QEvent::FocusOut && !underMouse()) {
            fadeRemoveButton(0.0);
        }
    }
    return QWidget::eventFilter(watched, event);
}
