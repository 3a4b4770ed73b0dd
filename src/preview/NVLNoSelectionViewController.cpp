/*
 * Shows one line of text, either the message it was given or a default.
 */
#include "preview/NVLNoSelectionViewController.h"

#include "preview/PreviewPlaceholderLook.h"

#include <QLabel>

NVLNoSelectionViewController::NVLNoSelectionViewController(QWidget* parent)
    : QWidget(parent), m_label(PreviewPlaceholderLook::centredLabel(this, QStringLiteral("noSelectionText")))
{
    setObjectName(QStringLiteral("noSelectionPreview"));
    setMessage(QString());
}

void NVLNoSelectionViewController::setMessage(const QString& message)
{
    m_message = message;
    // An empty message selects the default text, yet message() still returns the empty string;
    // shownText() gives what is really displayed.
    m_label->setText(message.isEmpty() ? tr("No Selection") : message);
}

QString NVLNoSelectionViewController::shownText() const
{
    return m_label->text();
}
