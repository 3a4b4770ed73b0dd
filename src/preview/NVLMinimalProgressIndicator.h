#pragma once

#include <QColor>
#include <QWidget>

// A thin progress line: the completed part (from the leading edge) in the palette's highlight, the
// rest in the background colour (transparent when none is set).
class NVLMinimalProgressIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit NVLMinimalProgressIndicator(QWidget* parent = nullptr);

    double completed() const { return m_completed; }
    // 0.0 to 1.0.
    void setCompleted(double completed);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_completed = 0.0;
    QColor m_background = Qt::transparent;
};
