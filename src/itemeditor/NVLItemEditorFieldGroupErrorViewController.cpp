/*
 * Shows an error message beside an icon, with an optional rule beneath. Once bound to an object
 * and key path, the widget sets its own text and visibility from the current message, first at
 * binding and then from the context's observation.
 */
#include "itemeditor/NVLItemEditorFieldGroupErrorViewController.h"

#include "itemeditorcore/ItemFieldEditing.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

NVLItemEditorFieldGroupErrorViewController::NVLItemEditorFieldGroupErrorViewController(QWidget* parent)
    : QWidget(parent), m_message(new QLabel(this)), m_divider(new QFrame(this))
{
    m_message->setWordWrap(true);
    // Characters such as "<" in a message appear as written instead of being read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    auto* icon = new QLabel(this);
    const int size = fontMetrics().height();
    icon->setPixmap(NVLIcons::itemErrorStatus().pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    m_divider->hide();
    const int gap = fontMetrics().averageCharWidth();
    auto* line = new QHBoxLayout;
    // Integer halves round down: a gap of 7 gives 14 at the sides and 3 above and below. The outer
    // column has no margins, so the divider spans the full width.
    line->setContentsMargins(gap * 2, gap / 2, gap * 2, gap / 2);
    line->addWidget(icon);
    line->addWidget(m_message, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(line);
    column->addWidget(m_divider);
}

QString NVLItemEditorFieldGroupErrorViewController::title() const
{
    return m_message->text();
}

void NVLItemEditorFieldGroupErrorViewController::setTitle(const QString& message)
{
    m_message->setText(message);
    setAccessibleName(message);
}

void NVLItemEditorFieldGroupErrorViewController::setShowDivider(bool show)
{
    // Kept apart from the divider's own state, because Qt reports a child as not visible while its
    // parent is hidden.
    m_showDivider = show;
    m_divider->setVisible(show);
}

void NVLItemEditorFieldGroupErrorViewController::bindTitle(NVLLibraryObject* object, const QString& errorKeyPath)
{
    const auto update = [this, object, errorKeyPath] {
        const QString message = ItemFieldEditing::errorMessage(object, errorKeyPath);
        setTitle(message);
        setVisible(!message.isEmpty());
    };
    // Run once directly, so the line is right from the start; without a context nothing is
    // observed and this first state stays.
    update();
    if (nvl::ManagedObjectContext* context = object->managedObjectContext()) {
        m_observation = context->observe(object, errorKeyPath, update);
    }
}
