/*
 * A flat push button is dressed as a link, and tinting it replaces only the text role in a copy of
 * its current palette.
 */
#include "preview/podcast/NVLPodcastPreviewLinkButton.h"

NVLPodcastPreviewLinkButton::NVLPodcastPreviewLinkButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

void NVLPodcastPreviewLinkButton::setTintColor(const QColor& color)
{
    QPalette tinted = palette();
    tinted.setColor(QPalette::ButtonText, color);
    setPalette(tinted);
}
