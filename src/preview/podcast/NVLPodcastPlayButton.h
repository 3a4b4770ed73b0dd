#pragma once

#include <QPushButton>

// The podcast page's play button: white title and icon on a rounded rectangle (3 pixels corner
// radius) filled with the page's tint; the icon moves 1.5 pixels left and the title 1.5 right,
// opening 3 pixels between them, and the button is that much (and half its height) wider.
class NVLPodcastPlayButton final : public QPushButton {
    Q_OBJECT

public:
    explicit NVLPodcastPlayButton(QWidget* parent = nullptr);

    QColor contentTintColor() const { return m_tint; }
    void setContentTintColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
};
