#pragma once

#include <QPushButton>

// A flat button of the podcast page that looks and acts like a link: the pointing hand over it.
class NVLPodcastPreviewLinkButton final : public QPushButton {
    Q_OBJECT

public:
    explicit NVLPodcastPreviewLinkButton(const QString& title, QWidget* parent = nullptr);

    // The text colour (the page's tint).
    void setTintColor(const QColor& color);
};
