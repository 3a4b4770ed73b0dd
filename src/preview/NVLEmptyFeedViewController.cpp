/*
 * Shows a fixed "No Items" label that takes no feed or item, so it never needs updating.
 */
#include "preview/NVLEmptyFeedViewController.h"

#include "preview/PreviewPlaceholderLook.h"

#include <QLabel>

NVLEmptyFeedViewController::NVLEmptyFeedViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyFeedPreview"));
    PreviewPlaceholderLook::centredLabel(this, QStringLiteral("emptyFeedText"))->setText(tr("No Items"));
}
