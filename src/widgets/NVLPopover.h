#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;

// A small window that closes when the user clicks elsewhere, shown next to the control that
// opened it: below it, or above when the screen ends below. It holds a bold title, a list of
// messages and a row of buttons, which the subclasses fill.
class NVLPopover : public QFrame {
    Q_OBJECT

public:
    explicit NVLPopover(QWidget* parent = nullptr);

    // Shows the popover below the control's rectangle (global coordinates).
    void showRelativeToRect(const QRect& globalRect);
    QString title() const;
    QString messages() const;
    void setContents(const QString& title, const QStringList& messages);

protected:
    QHBoxLayout* buttonRow() const { return m_buttons; }

private:
    QLabel* m_title;
    QLabel* m_messages;
    QHBoxLayout* m_buttons;
};
