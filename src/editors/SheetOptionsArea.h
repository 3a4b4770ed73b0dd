#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QToolButton;
class QVBoxLayout;

// The options part of the link and image sheets: closed it takes no room; opening and closing
// animate its height and its opacity together, and the sheet grows or shrinks with it.
class SheetOptionsArea final : public QWidget {
    Q_OBJECT

public:
    explicit SheetOptionsArea(QWidget* parent = nullptr);

    // The disclosure button that opens and closes the area ("Options"); the sheet places it.
    QToolButton* disclosureButton() const { return m_disclosureButton; }
    // Where the optional fields go.
    QVBoxLayout* contentLayout() const { return m_layout; }
    QWidget* content() const { return m_content; }
    // Shows the area open or closed at once, without animating.
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    // Animates to the other state; the completion runs once the animation has ended.
    void toggle(std::function<void()> completion);
    bool isAnimating() const { return m_animation != nullptr; }

    static constexpr int AnimationDuration = 200;

private:
    void showState();

    QToolButton* m_disclosureButton;
    QWidget* m_content;
    QVBoxLayout* m_layout;
    QGraphicsOpacityEffect* m_opacity;
    QPointer<QAbstractAnimation> m_animation;
    bool m_open = false;
};
