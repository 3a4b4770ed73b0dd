#pragma once

#include <QScrollArea>

// A form's scroll view: the focused control stays in view with some context above and below it,
// and a text editor scrolls its cursor into view.
class NVLStackViewClipView final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int ContextMargin = 100;

    explicit NVLStackViewClipView(QWidget* parent = nullptr);
    ~NVLStackViewClipView() override;

private:
    void focusChanged(QWidget* old, QWidget* now);
};
