/*
 * Shows one warning as a word-wrapped label inside a styled frame. The title is read back from the
 * label, so a change of title updates the label and the accessible name together.
 */
#include "preview/podcast/NVLPodcastPreviewWarningViewController.h"

#include <QHBoxLayout>
#include <QLabel>

NVLPodcastPreviewWarningViewController::NVLPodcastPreviewWarningViewController(const QString& title, QWidget* parent)
    : QFrame(parent), m_label(new QLabel(title, this))
{
    // The style sheet selects by this name, so the border and background stay off the label
    // inside.
    setObjectName(QStringLiteral("podcastPreviewWarning"));
    // The box's colours follow the palette; its radius is the row's own.
    setStyleSheet(QStringLiteral("#podcastPreviewWarning { background: palette(alternate-base); border-radius: 5px; "
                                 "border: 1px solid palette(mid); }"));
    m_label->setWordWrap(true);
    // Markup in a title is shown literally.
    m_label->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    const int margin = fontMetrics().height() / 2;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(m_label);
    setAccessibleName(title);
}

QString NVLPodcastPreviewWarningViewController::title() const
{
    return m_label->text();
}

void NVLPodcastPreviewWarningViewController::setTitle(const QString& title)
{
    m_label->setText(title);
    setAccessibleName(title);
}
