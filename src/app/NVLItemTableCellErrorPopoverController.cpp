#include "app/NVLItemTableCellErrorPopoverController.h"

#include "app/ItemDisplayValues.h"
#include "model/feed/NVLFeedItem.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

NVLItemTableCellErrorPopoverController::NVLItemTableCellErrorPopoverController(QWidget* parent)
    : QFrame(parent, Qt::Popup), m_title(new QLabel(this)), m_messages(new QLabel(this)),
      m_editButton(new QPushButton(tr("Edit Item…"), this))
{
    setObjectName(QStringLiteral("itemErrorPopover"));
    setAccessibleName(tr("Item Errors"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setWordWrap(true);
    m_messages->setWordWrap(true);
    m_messages->setTextFormat(Qt::PlainText);
    m_messages->setMaximumWidth(fontMetrics().averageCharWidth() * 48);
    // Item windows are not part of this build: the button waits for them.
    m_editButton->setEnabled(false);
    m_editButton->setToolTip(tr("Item windows are not part of this build yet."));
    connect(m_editButton, &QPushButton::clicked, this, [this] {
        if (m_item) {
            Q_EMIT editItemRequested(m_item);
        }
    });
    auto* layout = new QVBoxLayout(this);
    const int m = fontMetrics().averageCharWidth() * 2;
    layout->setContentsMargins(m, m, m, m);
    layout->addWidget(m_title);
    layout->addWidget(m_messages);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_editButton);
    layout->addLayout(buttons);
}

void NVLItemTableCellErrorPopoverController::setItem(NVLFeedItem* item, const QStringList& messages)
{
    m_item = item;
    const QString title = item ? ItemDisplayValues::titleForPreview(item) : QString();
    m_title->setText(title.isEmpty() ? tr("This item has errors") : tr("“%1” has errors").arg(title));
    QStringList lines;
    for (const QString& message : messages) {
        lines.append(QStringLiteral("• ") + message);
    }
    m_messages->setText(lines.join(QLatin1Char('\n')));
    adjustSize();
}

void NVLItemTableCellErrorPopoverController::showRelativeToRect(const QRect& globalRect)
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
