#pragma once

#include <QWidget>

// The preview pane's child for a feed without items.
class NVLEmptyFeedViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLEmptyFeedViewController(QWidget* parent = nullptr);
};
