/*
 * Lays out an information row and passes a click on its close button to a handler set by the
 * owner. The row does not hide itself: hideInfo() only runs the handler, which has to bring about
 * the change of visibility.
 */
#include "feedsettings/framework/NVLFeedSectionInfoViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

NVLFeedSectionInfoViewController::NVLFeedSectionInfoViewController(const QString& title, QWidget* parent)
    : QWidget(parent), m_titleField(new QLabel(title, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(this);
    const int size = fontMetrics().height();
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
    // Top alignment, here and for the button, keeps both level with the first line when the text
    // wraps.
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    m_titleField->setWordWrap(true);
    layout->addWidget(m_titleField, 1);
    auto* dismiss = new QToolButton(this);
    dismiss->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    dismiss->setAutoRaise(true);
    dismiss->setToolTip(tr("Hide"));
    dismiss->setAccessibleName(tr("Hide this information"));
    connect(dismiss, &QToolButton::clicked, this, &NVLFeedSectionInfoViewController::hideInfo);
    layout->addWidget(dismiss, 0, Qt::AlignTop);
}

QString NVLFeedSectionInfoViewController::title() const
{
    return m_titleField->text();
}

void NVLFeedSectionInfoViewController::setTitle(const QString& title)
{
    m_titleField->setText(title);
}

void NVLFeedSectionInfoViewController::hideInfo()
{
    // A click before a handler is set does nothing; calling an empty std::function would throw.
    if (m_hideViewHandler) {
        m_hideViewHandler();
    }
}
