/*
 * Extends the standard new-feed editor for an appcast by adding a separator and a signing pane
 * under the channel fields. Both panes edit the same feed, while Create, Cancel and the validation
 * stay those of the base class.
 */
#include "feedsettings/newfeed/NVLNewSparkleFeedViewController.h"

#include "feedsettings/newfeed/NVLNewStandardFeedOverviewController.h"
#include "feedsettings/settings/NVLFeedSparkleSettingsViewController.h"

#include <QFrame>

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

NVLNewSparkleFeedViewController::NVLNewSparkleFeedViewController(QWidget* parent)
    : NVLNewStandardFeedViewController(parent)
{
    setObjectName(QStringLiteral("newSparkleFeedView"));
    // The base constructor has already built the heading and keeps no pointer to it, so it is
    // found by object name; renaming it there would leave the general text here.
    if (auto* heading = findChild<QLabel*>(QStringLiteral("editorHeading"))) {
        heading->setText(tr("Enter the appcast's title, a link to the application's website and a description, "
                            "then how its updates are signed."));
    }
    m_separator = new QFrame(this);
    m_separator->setObjectName(QStringLiteral("appcastSeparator"));
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);
    stackView()->addWidget(m_separator);
    m_sparkleSettings = new NVLFeedSparkleSettingsViewController(this);
    stackView()->addWidget(m_sparkleSettings);
    // The appcast pane's labels end where the channel fields' labels do.
    const int width =
        std::max(m_sparkleSettings->naturalLabelColumnWidth(), overviewController()->naturalLabelColumnWidth());
    // Both panes take the wider of the two natural widths, so 90 and 120 give 120 for each.
    m_sparkleSettings->setLabelColumnWidth(width);
    overviewController()->setLabelColumnWidth(width);
}

void NVLNewSparkleFeedViewController::setFeed(NVLFeed* feed)
{
    // The base call is what gives Create its feed and observes the channel fields.
    NVLNewStandardFeedViewController::setFeed(feed);
    m_sparkleSettings->setFeed(feed);
}

QString NVLNewSparkleFeedViewController::helpAnchor() const
{
    return QStringLiteral("newappcast");
}
