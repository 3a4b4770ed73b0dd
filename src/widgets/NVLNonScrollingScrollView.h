#pragma once

#include <QScrollArea>

// A scroll view inside another that never scrolls itself: the wheel scrolls the one around it.
class NVLNonScrollingScrollView final : public QScrollArea {
    Q_OBJECT

public:
    explicit NVLNonScrollingScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
