/*
 * Ties a button's visibility and a popover's text to one message. The popover is created on
 * demand, so message changes reach it only once it exists.
 */
#include "widgets/NVLFieldErrorButton.h"

#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

NVLFieldErrorButton::NVLFieldErrorButton(const QString& fieldTitle, QWidget* parent) : QToolButton(parent)
{
    setIcon(NVLIcons::itemErrorStatus());
    setAutoRaise(true);
    setAccessibleName(tr("Error for %1").arg(fieldTitle));
    setToolTip(accessibleName());
    // An explicit hide keeps the button hidden when its parent is shown.
    hide();
    connect(this, &QToolButton::clicked, this, &NVLFieldErrorButton::showMessage);
}

void NVLFieldErrorButton::setMessage(const QString& message)
{
    m_message = message;
    setVisible(!message.isEmpty());
    if (m_popover) {
        m_popover->setTitle(message);
        if (message.isEmpty()) {
            m_popover->hide();
        }
    }
}

void NVLFieldErrorButton::showMessage()
{
    if (!m_popover) {
        m_popover = new NVLItemEditorErrorPopoverController(this);
    }
    // Needed for a popover just made, which missed the earlier message.
    m_popover->setTitle(m_message);
    m_popover->showRelativeToButton(this);
}
