#include "widgets/FormWheelFilter.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QWheelEvent>

namespace {

// Set on every widget the filter watches.
constexpr char CoveredProperty[] = "nvlFormWheelFilter";

bool takesWheel(const QObject* object)
{
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

// Hands the turn to the nearest scroll area around the control that can still scroll that way,
// inside the control's own window (a calendar pop-up never scrolls the form behind it).
void scrollAround(QWidget* control, const QWheelEvent* wheel)
{
    for (QWidget* up = control->parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (!area) {
            continue;
        }
        QWidget* viewport = area->viewport();
        QWheelEvent turn(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                         wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                         wheel->source(), wheel->pointingDevice());
        turn.setAccepted(false);
        QCoreApplication::sendEvent(viewport, &turn);
        if (turn.isAccepted()) {
            return;
        }
    }
}

} // namespace

FormWheelFilter* FormWheelFilter::instance()
{
    static FormWheelFilter* const filter = new FormWheelFilter(QCoreApplication::instance());
    return filter;
}

void FormWheelFilter::install(QWidget* form)
{
    if (form) {
        instance()->cover(form);
    }
}

void FormWheelFilter::cover(QWidget* widget)
{
    QList<QWidget*> widgets = widget->findChildren<QWidget*>();
    widgets.prepend(widget);
    for (QWidget* each : std::as_const(widgets)) {
        // Installing again only moves the filter to the front.
        each->installEventFilter(this);
        each->setProperty(CoveredProperty, true);
        // A control that takes the focus from the wheel would take the turn that follows as well.
        if (takesWheel(each) && (each->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
            each->setFocusPolicy(Qt::StrongFocus);
        }
    }
}

bool FormWheelFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildPolished) {
        // A widget added to the form later is polished, with everything in it, before it first
        // shows; one already watched has had its later children announced the same way.
        auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
        if (child && !child->property(CoveredProperty).toBool()) {
            cover(child);
        }
        return false;
    }
    if (event->type() != QEvent::Wheel || !takesWheel(watched)) {
        return false;
    }
    auto* control = static_cast<QWidget*>(watched);
    if (control->hasFocus()) {
        return false;
    }
    scrollAround(control, static_cast<QWheelEvent*>(event));
    return true;
}
