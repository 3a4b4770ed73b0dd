#pragma once

#include <QWidget>

class QLabel;

// A small view that states the artwork rules, for the image address sheet and for the file
// choosers of images.
class NVLArtworkInfoAccessoryViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLArtworkInfoAccessoryViewController(QWidget* parent = nullptr);

    QString infoString() const;
    void setInfoString(const QString& text);

    void configureForPodcastImage();
    void configureForFeedImageUsingApplePodcasts(bool usingApplePodcasts);
    // The margins for a file dialog's accessory: 12 above and below, 20 at the sides.
    void layoutForOpenPanel();

private:
    QLabel* m_label;
};
