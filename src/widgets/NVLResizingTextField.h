#pragma once

#include <QPlainTextEdit>

// A wrapping text field whose height follows its text while the user types, so that the form
// around it grows and shrinks with it.
class NVLResizingTextField final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit NVLResizingTextField(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height the text needs at the field's width, with its frame.
    int heightForText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
