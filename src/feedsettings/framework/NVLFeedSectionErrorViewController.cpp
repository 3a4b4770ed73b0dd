/*
 * Shows the message found at one key path of a feed and follows its changes. setFeed swaps the
 * observation and refreshes, and each notification leads to update, which reads the message again
 * and hides the widget when it is empty.
 */
#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"

#include "feedsettingscore/ErrorKeyPaths.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

NVLFeedSectionErrorViewController::NVLFeedSectionErrorViewController(const QString& errorKeyPath, QWidget* parent)
    : QWidget(parent), m_errorKeyPath(errorKeyPath), m_titleField(new QLabel(this))
{
    setObjectName(QStringLiteral("error:") + errorKeyPath);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(this);
    const int size = fontMetrics().height();
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    m_titleField->setWordWrap(true);
    m_titleField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_titleField, 1);
    update();
}

NVLFeedSectionErrorViewController*
NVLFeedSectionErrorViewController::errorControllerForKeyPath(const QString& errorKeyPath)
{
    // Created without a parent, so the caller has to place or own it.
    return new NVLFeedSectionErrorViewController(errorKeyPath);
}

void NVLFeedSectionErrorViewController::setFeed(NVLFeed* feed)
{
    // The old observation ends before the feed changes, so its callback cannot report for the
    // previous feed.
    m_observation.reset();
    m_feed = feed;
    // A feed without a context is not observed; its message is read just once below.
    if (m_feed && m_feed->managedObjectContext()) {
        m_observation = m_feed->managedObjectContext()->observe(m_feed, m_errorKeyPath, [this] { update(); });
    }
    update();
}

QString NVLFeedSectionErrorViewController::message() const
{
    return nvl::feedsettings::errorMessageAtKeyPath(m_feed, m_errorKeyPath);
}

// Hides QWidget::update(), so calls inside this class refresh the message instead of scheduling a
// repaint.
void NVLFeedSectionErrorViewController::update()
{
    const QString text = message();
    m_titleField->setText(text);
    setAccessibleName(text);
    setHidden(text.isEmpty());
}
