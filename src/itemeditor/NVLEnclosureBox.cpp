/*
 * Takes a single dropped file by asking the delegate twice: on entry whether the file may be
 * taken, and on the drop to take it. Between the two, m_dragging holds the first answer and
 * decides both the reply to move events and the highlight. The highlight also shows while a widget
 * inside the box reports a drag of its own, and the two flags are independent.
 */
#include "itemeditor/NVLEnclosureBox.h"

#include "itemeditorcore/EnclosureDrops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

NVLEnclosureBox::NVLEnclosureBox(QWidget* parent) : QFrame(parent)
{
    setAcceptDrops(true);
    setObjectName(QStringLiteral("enclosureBox"));
}

void NVLEnclosureBox::setDragging(bool dragging)
{
    // Repaints only on a real change.
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    update();
}

void NVLEnclosureBox::setSubviewAcceptingDrag(bool accepting)
{
    if (m_subviewAcceptingDrag == accepting)
        return;
    m_subviewAcceptingDrag = accepting;
    update();
}

void NVLEnclosureBox::dragEnterEvent(QDragEnterEvent* event)
{
    const std::optional<QUrl> file = EnclosureDrops::singleFileURL(event->mimeData());
    // Without a single file or a delegate the drag is refused and the highlight stays off.
    if (file && m_delegate && m_delegate->enclosureBoxCanAcceptURL(this, *file)) {
        setDragging(true);
        // Copy is forced because the source may propose a move, after which it could remove the
        // original file. A changed action needs accept(), as acceptProposedAction() would restore
        // the proposed one.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void NVLEnclosureBox::dragMoveEvent(QDragMoveEvent* event)
{
    // The answer of the entry holds for the whole drag; no periodic updates.
    if (m_dragging) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void NVLEnclosureBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragging(false);
    QFrame::dragLeaveEvent(event);
}

void NVLEnclosureBox::dropEvent(QDropEvent* event)
{
    // A drop ends the drag whatever the delegate answers.
    setDragging(false);
    // The file is read again from the drop itself; nothing but the flag is kept from the entry.
    const std::optional<QUrl> file = EnclosureDrops::singleFileURL(event->mimeData());
    if (file && m_delegate && m_delegate->enclosureBoxAcceptURL(this, *file)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void NVLEnclosureBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!showDragLayer())
        return;
    // Built from the palette each time, so a change of appearance shows on the next drag.
    const EnclosureDrops::Highlight highlight = EnclosureDrops::highlight(
        palette().color(QPalette::Highlight), EnclosureDrops::isDarkAppearance(palette().color(QPalette::Window)));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half the border would fall outside the widget and be
    // clipped. A border of 2, for example, moves each edge in by 1.
    const qreal inset = EnclosureDrops::Highlight::borderWidth / 2;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(highlight.border, EnclosureDrops::Highlight::borderWidth));
    painter.setBrush(highlight.fill);
    painter.drawRoundedRect(frame, EnclosureDrops::Highlight::cornerRadius, EnclosureDrops::Highlight::cornerRadius);
}
