#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;

// The view of one section: its rows stacked top to bottom, and a remove button that fades in
// while the pointer is over the section (or the button has the keyboard focus) and out when it
// leaves; a section just put into a window shows no remove button until the pointer enters.
class NVLFeedSectionView final : public QWidget {
    Q_OBJECT

public:
    explicit NVLFeedSectionView(QWidget* parent = nullptr);

    QVBoxLayout* stackView() const { return m_stack; }
    QToolButton* removeButton() const { return m_removeButton; }
    // The remove button's opacity now (0 hidden, 1 shown).
    qreal removeButtonOpacity() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fadeRemoveButton(qreal to);

    QVBoxLayout* m_stack;
    QToolButton* m_removeButton;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
};
