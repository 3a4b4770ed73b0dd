#include "feedsettings/newfeed/NVLNewSparkleFeedViewController.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

NVLNewSparkleFeedViewController::NVLNewSparkleFeedViewController(QWidget* parent)
    : NVLNewStandardFeedViewController(parent)
{
    setObjectName(QStringLiteral("newSparkleFeedView"));
    if (auto* heading = findChild<QLabel*>(QStringLiteral("editorHeading"))) {
        heading->setText(tr("Enter the appcast's title, a link to the application's website and a description, "
                            "then how its updates are signed."));
    }
    m_separator = new QFrame(this);
    m_separator->setObjectName(QStringLiteral("appcastSeparator"));
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);
    stackView()->addWidget(m_separator);
}

void NVLNewSparkleFeedViewController::setFeed(NVLFeed* feed)
{
    NVLNewStandardFeedViewController::setFeed(feed);
}

QString NVLNewSparkleFeedViewController::helpAnchor() const
{
    return QStringLiteral("newappcast");
}
