/*
 * Lays out a title, bulleted messages and a button row in a window with the popup flag, which
 * closes on a click outside. Contents belong in place before showRelativeToRect: it positions by
 * the current size, while a later setContents resizes the window without moving it.
 */
#include "widgets/NVLPopover.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

NVLPopover::NVLPopover(QWidget* parent)
    : QFrame(parent, Qt::Popup), m_title(new QLabel(this)), m_messages(new QLabel(this)), m_buttons(new QHBoxLayout)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setWordWrap(true);
    m_messages->setWordWrap(true);
    // Plain text shows characters such as < in a message literally instead of reading them as
    // markup.
    m_messages->setTextFormat(Qt::PlainText);
    m_messages->setMaximumWidth(fontMetrics().averageCharWidth() * 48);
    auto* layout = new QVBoxLayout(this);
    const int m = fontMetrics().averageCharWidth() * 2;
    layout->setContentsMargins(m, m, m, m);
    layout->addWidget(m_title);
    layout->addWidget(m_messages);
    // The stretch comes first, so buttons appended to the row gather at the right.
    m_buttons->addStretch(1);
    layout->addLayout(m_buttons);
}

QString NVLPopover::title() const
{
    return m_title->text();
}

QString NVLPopover::messages() const
{
    return m_messages->text();
}

void NVLPopover::setContents(const QString& title, const QStringList& messages)
{
    m_title->setText(title);
    QStringList lines;
    for (const QString& message : messages) {
        lines.append(QStringLiteral("• ") + message);
    }
    m_messages->setText(lines.join(QLatin1Char('\n')));
    // A popover of commands only has no list under its title.
    m_messages->setVisible(!lines.isEmpty());
    adjustSize();
}

// For a control at x 200, y 300, sized 100 by 20, a popover of 300 by 80 goes to x 99, y 321. If
// the available area ends at 380, 321 + 80 is past it, and y becomes 300 - 80 - 2 = 218.
void NVLPopover::showRelativeToRect(const QRect& globalRect)
{
    adjustSize();
    QPoint position(globalRect.center().x() - width() / 2, globalRect.bottom() + 2);
    if (const QScreen* screen = QGuiApplication::screenAt(globalRect.center())) {
        const QRect available = screen->availableGeometry();
        position.setX(qBound(available.left(), position.x(), available.right() - width()));
        if (position.y() + height() > available.bottom()) {
            position.setY(globalRect.top() - height() - 2);
        }
    }
    move(position);
    show();
}
