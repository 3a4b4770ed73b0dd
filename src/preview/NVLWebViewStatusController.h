#pragma once

#include <QLabel>
#include <QPoint>

class QPropertyAnimation;
class QGraphicsOpacityEffect;

// The overlay in the lower leading corner of a web view that shows the address of the link under
// the pointer. It fades in while there is a text and the pointer is elsewhere, and fades out when
// the pointer moves onto it, so it never covers what the person points at.
class NVLWebViewStatusController final : public QLabel {
    Q_OBJECT

public:
    // view: the widget it lies over (and whose pointer moves it follows through pointerMoved).
    explicit NVLWebViewStatusController(QWidget* view);

    const QString& statusText() const { return m_statusText; }
    void setStatusText(const QString& text);
    // The pointer's position in the view's coordinates (its mouse moves report it).
    void pointerMoved(const QPoint& position);
    // Whether it is being shown (fading in or shown); false while fading out or hidden.
    bool isShowingText() const { return m_showing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void updateStatusField();
    void place();

    QWidget* m_view;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    QString m_statusText;
    QPoint m_pointer{-1, -1};
    bool m_pointerInside = false;
    bool m_showing = false;
};
