/*
 * Holds the last steps shared by the editors of a new feed: validate, then save the scratch
 * context, then end the sheet with 1. A refused validation switches on a flag that makes
 * revalidateIfLive() check the feed again at later changes. A failed save raises an alert and
 * sends no endSheet, so the editor stays open.
 */
#include "feedsettings/newfeed/NVLNewFeedEditorViewController.h"

#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/ValueOperations.h"
#include "widgets/Alert.h"
#include "widgets/NVLIcons.h"

#include <QToolButton>

void NVLNewFeedEditorViewController::showMissingInformationAlert(const QString& informativeText)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("missingInformationAlert");
    alert.message = tr("The feed cannot be created, because some information is missing.");
    alert.informativeText = informativeText;
    Alert::show(alert, window(), {});
}

void NVLNewFeedEditorViewController::saveFeedAndEndSheet()
{
    // Without a feed, or with one that belongs to no context, there is nothing to save and the
    // sheet stays open.
    if (!m_feed || !m_feed->managedObjectContext()) {
        return;
    }
    if (const nvl::Result<void> saved = ValueOperations::keepEdits(m_feed->managedObjectContext()); !saved) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("saveFailedAlert");
        alert.message = tr("The feed could not be created.");
        alert.informativeText = saved.error().localizedDescription();
        Alert::show(alert, window(), {});
        return;
    }
    Q_EMIT endSheet(1);
}

QToolButton* NVLNewFeedEditorViewController::makeFieldErrorButton(QWidget* parent, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(NVLIcons::itemErrorStatus());
    button->setAutoRaise(true);
    button->setAccessibleName(tr("Show the error"));
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    button->hide();
    return button;
}

// Needs a feed set beforehand by setFeed().
bool NVLNewFeedEditorViewController::validateFeedForCreate()
{
    if (m_feed->validate()) {
        return true;
    }
    // Nothing clears the flag again, so changes go unchecked until the first refusal and are
    // checked for the rest of the editor's life.
    m_performLiveValidation = true;
    return false;
}

void NVLNewFeedEditorViewController::revalidateIfLive()
{
    if (m_performLiveValidation && m_feed) {
        m_feed->validate();
    }
}
