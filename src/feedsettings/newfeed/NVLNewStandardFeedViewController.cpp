/*
 * Lays out the editor of a new feed and decides when its feed may be saved. Setting a feed hands
 * it to the base class and the field pane, then observes the three channel values so that typing
 * can trigger validation again. Create saves and ends the sheet only after validation succeeds;
 * Cancel ends it with 0 and saves nothing. Subclasses add their own panes through the inner stack
 * and choose the help page.
 */
#include "feedsettings/newfeed/NVLNewStandardFeedViewController.h"

#include "appcore/HelpBook.h"
#include "feedsettings/newfeed/NVLNewStandardFeedOverviewController.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NVLNewStandardFeedViewController::NVLNewStandardFeedViewController(QWidget* parent)
    : NVLNewFeedEditorViewController(parent)
{
    setObjectName(QStringLiteral("newStandardFeedView"));
    auto* layout = new QVBoxLayout(this);
    const int em = fontMetrics().height();
    // Spacing follows the font: a height of 16 gives side margins of 24, top and bottom margins of
    // 16 and a minimum width of 480.
    layout->setContentsMargins(em * 3 / 2, em, em * 3 / 2, em);
    layout->setSpacing(em);
    auto* heading = new QLabel(tr("Enter the feed's title, a link to its website and a description."), this);
    heading->setObjectName(QStringLiteral("editorHeading"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // A layout of its own, so that panes added later by a subclass land below the channel fields
    // but above the stretch and the buttons.
    m_stack = new QVBoxLayout;
    m_stack->setSpacing(em);
    layout->addLayout(m_stack);
    m_overview = new NVLNewStandardFeedOverviewController(this);
    m_stack->addWidget(m_overview);
    layout->addStretch(1);

    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("editorButtons"));
    QPushButton* create = m_buttons->addButton(tr("Create"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("createButton"));
    create->setDefault(true);
    QPushButton* cancel = m_buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* help = m_buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("helpButton"));
    connect(create, &QPushButton::clicked, this, &NVLNewStandardFeedViewController::createFeed);
    connect(cancel, &QPushButton::clicked, this, &NVLNewStandardFeedViewController::cancelOperation);
    connect(help, &QPushButton::clicked, this, &NVLNewStandardFeedViewController::showHelp);
    layout->addWidget(m_buttons);
    setMinimumWidth(em * 30);
}

void NVLNewStandardFeedViewController::setFeed(NVLFeed* feed)
{
    NVLNewFeedEditorViewController::setFeed(feed);
    m_overview->setFeed(feed);
    // Cleared before the early return, so no observation of the former feed outlives a change to
    // null.
    m_observations.clear();
    if (!feed || !feed->managedObjectContext()) {
        return;
    }
    // The paths run from the feed through its channel, and all three lead to the same handler,
    // which leaves it to the base class whether validation is live yet.
    for (const QString& keyPath :
         {QStringLiteral("channel.title"), QStringLiteral("channel.link"), QStringLiteral("channel.descriptionText")}) {
        m_observations.push_back(feed->managedObjectContext()->observe(feed, keyPath, [this] { channelDidChange(); }));
    }
}

QWidget* NVLNewStandardFeedViewController::initialFirstResponder() const
{
    return m_overview->initialFirstResponder();
}

void NVLNewStandardFeedViewController::channelDidChange()
{
    revalidateIfLive();
}

void NVLNewStandardFeedViewController::createFeed()
{
    NVLFeed* newFeed = feed();
    if (!newFeed) {
        return;
    }
    // A refusal returns before the save, so the sheet stays open with the typed values for
    // correction.
    if (!validateFeedForCreate()) {
        showMissingInformationAlert(tr("Enter all the required information and try again."));
        return;
    }
    saveFeedAndEndSheet();
}

void NVLNewStandardFeedViewController::cancelOperation()
{
    Q_EMIT endSheet(0);
}

QString NVLNewStandardFeedViewController::helpAnchor() const
{
    return QStringLiteral("newfeed");
}

void NVLNewStandardFeedViewController::showHelp()
{
    HelpBook::openAnchor(helpAnchor());
}
