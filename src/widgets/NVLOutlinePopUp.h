#pragma once

#include <QComboBox>

// A pop-up whose list shows levels by leading spaces in its item texts (a combo box has no levels of
// its own), while the closed pop-up shows the chosen item without them.
class NVLOutlinePopUp final : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};
