/*
 * Shows how many items are selected in a single label, and keeps the list only to hand it back.
 */
#include "preview/NVLMultipleSelectionPreviewController.h"

#include "preview/PreviewPlaceholderLook.h"

#include <QLabel>

NVLMultipleSelectionPreviewController::NVLMultipleSelectionPreviewController(QWidget* parent)
    : QWidget(parent), m_label(PreviewPlaceholderLook::centredLabel(this, QStringLiteral("multipleSelectionText")))
{
    setObjectName(QStringLiteral("multipleSelectionPreview"));
}

void NVLMultipleSelectionPreviewController::setSelectedItems(const QList<NVLFeedItem*>& items)
{
    m_items = items;
    // The count goes in as the number for %n, which lets a translation choose its plural form.
    m_label->setText(tr("%n Items Selected", nullptr, int(items.size())));
}

QString NVLMultipleSelectionPreviewController::shownText() const
{
    return m_label->text();
}
