/*
 * Sorts each drag into files or anything else on entry and remembers the result in m_fileDrag.
 * File drags are answered by the delegate and kept from QLineEdit, while other drags go to the
 * base class for their whole course.
 */
#include "itemeditor/NVLFileDropTextField.h"

#include "itemeditorcore/EnclosureDrops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

NVLFileDropTextField::NVLFileDropTextField(QWidget* parent) : QLineEdit(parent)
{
    setAcceptDrops(true);
}

// Without a delegate all files are refused.
bool NVLFileDropTextField::delegateTakes(const QList<QUrl>& files)
{
    return m_delegate && m_delegate->fileDropFieldShouldAcceptFileURLs(this, files);
}

void NVLFileDropTextField::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> files = EnclosureDrops::fileURLs(event->mimeData());
    // Remembered because a leave event carries no data to tell the two kinds of drag apart.
    m_fileDrag = !files.isEmpty();
    if (!m_fileDrag) {
        QLineEdit::dragEnterEvent(event);
        return;
    }
    if (delegateTakes(files)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void NVLFileDropTextField::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_fileDrag) {
        QLineEdit::dragMoveEvent(event);
        return;
    }
    // Files never move the text cursor: they are not inserted.
    if (delegateTakes(EnclosureDrops::fileURLs(event->mimeData()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void NVLFileDropTextField::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Copied before the reset, since the base class must hear of the leave only if it saw the
    // entry.
    const bool fileDrag = m_fileDrag;
    m_fileDrag = false;
    if (!fileDrag)
        QLineEdit::dragLeaveEvent(event);
}

void NVLFileDropTextField::dropEvent(QDropEvent* event)
{
    const QList<QUrl> files = EnclosureDrops::fileURLs(event->mimeData());
    // No leave event follows a drop, so the flag is cleared here too.
    m_fileDrag = false;
    if (files.isEmpty()) {
        QLineEdit::dropEvent(event);
        return;
    }
    if (m_delegate && m_delegate->fileDropFieldAcceptFileURLs(this, files)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
