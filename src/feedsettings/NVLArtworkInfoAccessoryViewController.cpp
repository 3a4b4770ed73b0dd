/*
 * Shows a short, wrapped text about artwork in one slightly smaller, dimmed label. The two
 * configure methods take the wording from OpenImageURLRules and pass it to setInfoString, so the
 * text is held just in the label.
 */
#include "feedsettings/NVLArtworkInfoAccessoryViewController.h"

#include "feedsettingscore/OpenImageURLRules.h"

#include <QLabel>
#include <QVBoxLayout>

NVLArtworkInfoAccessoryViewController::NVLArtworkInfoAccessoryViewController(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("ArtworkInfoAccessoryView"));
    m_label->setWordWrap(true);
    QFont font = m_label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    m_label->setFont(font);
    // A palette role instead of a fixed colour, so the text follows the theme.
    m_label->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
}

QString NVLArtworkInfoAccessoryViewController::infoString() const
{
    return m_label->text();
}

void NVLArtworkInfoAccessoryViewController::setInfoString(const QString& text)
{
    m_label->setText(text);
}

void NVLArtworkInfoAccessoryViewController::configureForPodcastImage()
{
    setInfoString(OpenImageURLRules::podcastImageInfo());
}

void NVLArtworkInfoAccessoryViewController::configureForFeedImageUsingApplePodcasts(bool usingApplePodcasts)
{
    setInfoString(OpenImageURLRules::feedImageInfo(usingApplePodcasts));
}

void NVLArtworkInfoAccessoryViewController::layoutForOpenPanel()
{
    // Replaces the zero margins of the constructor, which suit a view nested in another layout's
    // spacing.
    layout()->setContentsMargins(20, 12, 20, 12);
}
