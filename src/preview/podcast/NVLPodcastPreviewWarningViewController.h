#pragma once

#include <QFrame>

class QLabel;

// One warning row of the podcast page: its text on a tinted box with rounded corners.
class NVLPodcastPreviewWarningViewController final : public QFrame {
    Q_OBJECT

public:
    explicit NVLPodcastPreviewWarningViewController(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

private:
    QLabel* m_label;
};
