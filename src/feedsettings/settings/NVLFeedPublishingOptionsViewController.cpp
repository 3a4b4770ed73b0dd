/*
 * Builds the feed-wide publishing form and keeps it in step with the feed's publishing settings
 * through key paths. The constructor makes and binds the widgets once; feedDidChange then looks up
 * the feed's library and refreshes the script menu and the note. The future-items pop-up is bound
 * directly, and a second binding on the same path reschedules the feed. The script pop-up is
 * filled by hand from the scripts folder, and a user's choice goes through scriptItemActivated,
 * which either stores a file name or opens the folder. The fixed menu order is what the index
 * arithmetic in these methods relies on.
 */
#include "feedsettings/settings/NVLFeedPublishingOptionsViewController.h"

#include "feedsettingscore/PublishingOptionsRules.h"
#include "model/LibraryLocations.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryServices.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLPublishingManaging.h"
#include "platform/system/FileManager.h"
#include "widgets/Alert.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>

namespace {

// Ends in a dot so that a field's name can be appended directly: with "showConfirmation" it gives
// publishingSettings.showConfirmation.
const QString Settings = QStringLiteral("publishingSettings.");
const QString ScriptKeyPath = QStringLiteral("publishingSettings.postPublishingScriptFilename");

} // namespace

void NVLWillPopUpComboBox::showPopup()
{
    // The signal must come before the base call: a directly connected slot has then finished
    // rebuilding the items when the list opens. The other way round, the list would open with the
    // old ones.
    Q_EMIT willPopUp();
    QComboBox::showPopup();
}

NVLFeedPublishingOptionsViewController::NVLFeedPublishingOptionsViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_futureItems(new QComboBox(this)),
      m_futureItemsInfo(new QLabel(this)), m_scriptPopUp(new NVLWillPopUpComboBox(this)),
      m_showConfirmation(new QCheckBox(tr("Show confirmation before publishing"), this)),
      m_openFolder([](const QString& path) { nvl::FileManager::showFolder(path); })
{
    setObjectName(QStringLiteral("publishingOptions"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);

    // Each item stands for the stored choice.
    m_futureItems->setObjectName(QStringLiteral("futureItemsPopUp"));
    m_futureItems->addItem(tr("Publish with the other items"), qint64(NVLFeedPublishingSettings::PublishAtOnce));
    m_futureItems->addItem(tr("Hold back until their date"), qint64(NVLFeedPublishingSettings::PublishWhenDue));
    m_futureItems->addItem(tr("Publish automatically on their date"),
                           qint64(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue));
    m_futureItems->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QLabel* label = addFormRow(grid, tr("Future items:"), m_futureItems);
    grid->setAlignment(m_futureItems, Qt::AlignLeft);
    setLeadingAlignmentView(label);
    FieldBinding::Options future;
    future.actionName = tr("Change Future Items");
    bind(m_futureItems, Settings + QStringLiteral("futureItemsAction"), future);
    bindEnabled(m_futureItems, Settings + QStringLiteral("canChangeFutureItemsAction"),
                FieldBinding::Condition::AsItIs);
    // A change of the choice, typed here or undone, rebuilds the feed's schedule.
    bindState(m_futureItems, Settings + QStringLiteral("futureItemsAction"),
              [this](QWidget*, const QVariant& value) { futureItemsActionDidChange(value); });

    m_futureItemsInfo->setObjectName(QStringLiteral("futureItemsInfoLabel"));
    m_futureItemsInfo->setWordWrap(true);
    m_futureItemsInfo->setForegroundRole(QPalette::PlaceholderText);
    // rowCount() is one past the last row, so the note gets a row of its own, in the field column
    // and without a label.
    grid->addWidget(m_futureItemsInfo, grid->rowCount(), 1);
    bindState(m_futureItemsInfo, Settings + QStringLiteral("futureItemsActionWarningMessage"),
              [this](QWidget*, const QVariant&) { updateFutureItemsInfoLabel(); });
    // The note names the scheduling computer, which the message's own dependencies do not cover.
    m_deviceObservation = new FieldStateBinding(m_futureItemsInfo, nullptr, QStringLiteral("scheduledFeedsDevice.name"),
                                                [this](QWidget*, const QVariant&) { updateFutureItemsInfoLabel(); });

    m_scriptPopUp->setObjectName(QStringLiteral("scriptPopUp"));
    m_scriptPopUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addFormRow(grid, tr("After publishing:"), m_scriptPopUp);
    grid->setAlignment(m_scriptPopUp, Qt::AlignLeft);
    // Scripts may be put in or taken from the folder while the pane is shown. Rebuilding on each
    // opening picks them up without watching the folder.
    connect(m_scriptPopUp, &NVLWillPopUpComboBox::willPopUp, this,
            &NVLFeedPublishingOptionsViewController::updateScriptPopUp);
    // activated comes only from a choice by the user, not from setCurrentIndex, so
    // updateScriptPopUp can clear and reselect without storing anything by this route.
    connect(m_scriptPopUp, &QComboBox::activated, this, &NVLFeedPublishingOptionsViewController::scriptItemActivated);
    // Follows the stored name when it changes by another way than this menu, such as an undo.
    bindState(m_scriptPopUp, ScriptKeyPath, [this](QWidget*, const QVariant&) { updateScriptPopUp(); });

    m_showConfirmation->setObjectName(QStringLiteral("showConfirmationSwitch"));
    m_showConfirmation->setAccessibleName(m_showConfirmation->text());
    grid->addWidget(m_showConfirmation, grid->rowCount(), 1);
    FieldBinding::Options confirmation;
    confirmation.actionName = tr("Change Show Confirmation");
    bind(m_showConfirmation, Settings + QStringLiteral("showConfirmation"), confirmation);

    setInitialFirstResponder(m_futureItems);
    updateScriptPopUp();
    updateFutureItemsInfoLabel();
}

NVLFeedPublishingOptionsViewController::~NVLFeedPublishingOptionsViewController() = default;

void NVLFeedPublishingOptionsViewController::feedDidChange()
{
    NVLFeed* const current = feed();
    // The library is found through the feed's own object context, so it belongs to the same object
    // graph as the feed. The cast yields null when the object found is not an NVLLibrary.
    m_library = current ? dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
                              NVLLibrary::entityName(), current->managedObjectContext(), QStringLiteral("Library")))
                        : nullptr;
    // With no feed the observation is given null, the state in which the constructor created it.
    m_deviceObservation->setObject(m_library);
    updateScriptPopUp();
    updateFutureItemsInfoLabel();
}

// Runs for a switch of feeds as well as for a change of the choice, and only the latter may
// reschedule. Say feed A holds 1: the first call only records A and 1. Choosing 2 finds the same
// feed and another value, so the schedule is rebuilt. Moving on to feed B with 0 finds another
// feed, so B is just recorded although the value differs.
void NVLFeedPublishingOptionsViewController::futureItemsActionDidChange(const QVariant& value)
{
    NVLFeed* const current = feed();
    if (current && current == m_actionFeed && value != m_action) {
        NVLLibraryServices::forObject(current)->publishingManager().updateScheduleForFeed(current);
    }
    // Recorded on every call, so that the next one compares with the latest state. m_actionFeed is
    // only compared, never dereferenced.
    m_actionFeed = current;
    m_action = value;
}

void NVLFeedPublishingOptionsViewController::updateFutureItemsInfoLabel()
{
    // No feed, no settings and no warning all end in an empty message, which hides the label
    // instead of leaving a blank line in the form.
    const NVLFeedPublishingSettings* settings = feed() ? feed()->publishingSettings() : nullptr;
    const QString message = settings ? settings->futureItemsActionWarningMessage() : QString();
    m_futureItemsInfo->setText(message);
    m_futureItemsInfo->setVisible(!message.isEmpty());
}

void NVLFeedPublishingOptionsViewController::updateScriptPopUp()
{
    // Unsetting a vanished script comes back here through the observation; this pass selects it.
    if (m_buildingMenu) {
        return;
    }
    // Every path from here must reach the reset at the end. A return in between would leave the
    // flag set, and the menu would never be rebuilt again.
    m_buildingMenu = true;
    const QList<PublishingOptionsRules::Script> scripts =
        PublishingOptionsRules::scriptsInFolder(LibraryLocations::userScriptsFolderURL());
    m_scriptPopUp->clear();
    // This item carries no data, so its itemData() reads as an empty string, which
    // choosePostPublishingScript takes as unsetting the script.
    m_scriptPopUp->addItem(tr("No Script"));
    for (const PublishingOptionsRules::Script& script : scripts) {
        m_scriptPopUp->addItem(script.title, script.fileName);
        m_scriptPopUp->setItemData(m_scriptPopUp->count() - 1, script.fileName, Qt::ToolTipRole);
    }
    // The separator counts as an item. With two scripts the menu is 0 No Script, 1 and 2 the
    // scripts, 3 the separator and 4 the folder command, so count() is 5 and
    // openScriptsFolderIndex() gives 4. The command must stay last for that to hold.
    m_scriptPopUp->insertSeparator(m_scriptPopUp->count());
    m_scriptPopUp->addItem(tr("Open Scripts Folder"));

    NVLFeedPublishingSettings* settings = feed() ? feed()->publishingSettings() : nullptr;
    const PublishingOptionsRules::Selection selection = PublishingOptionsRules::selectionForStoredName(
        scripts, settings ? settings->postPublishingScriptFilename() : QString());
    if (selection.unsetStoredName && settings) {
        // Not an edit of the user's: the script left the folder (or never qualified).
        PublishingOptionsRules::forgetScript(settings);
    }
    // The selection counts within the scripts alone, and No Script shifts the menu by one: script
    // 0 is item 1, and -1 lands on No Script at 0.
    m_scriptPopUp->setCurrentIndex(int(selection.index + 1));
    m_scriptPopUp->setEnabled(settings != nullptr);
    m_buildingMenu = false;
}

void NVLFeedPublishingOptionsViewController::scriptItemActivated(int index)
{
    if (index == openScriptsFolderIndex()) {
        openScriptsFolder();
    } else {
        choosePostPublishingScript(index);
    }
}

void NVLFeedPublishingOptionsViewController::choosePostPublishingScript(int index)
{
    NVLFeedPublishingSettings* settings = feed() ? feed()->publishingSettings() : nullptr;
    // The upper bound keeps the folder command, the last item, from being stored as if it were a
    // script.
    if (!settings || index < 0 || index >= openScriptsFolderIndex()) {
        return;
    }
    const QString fileName = m_scriptPopUp->itemData(index).toString();
    // activated also fires when the current item is chosen again; leaving here avoids an undo step
    // that changes nothing.
    if (fileName == settings->postPublishingScriptFilename()) {
        return;
    }
    setValueAtKeyPath(ScriptKeyPath, fileName.isEmpty() ? QVariant() : QVariant(fileName), tr("Choose Script"));
}

void NVLFeedPublishingOptionsViewController::openScriptsFolder()
{
    // The command never stays selected: back to the current script first.
    updateScriptPopUp();
    const QString path = LibraryLocations::userScriptsFolderURL().toLocalFile();
    // The path is tested first, since a URL that is not a local file gives an empty one. mkpath
    // also creates missing parent folders and succeeds when the folder already exists, so the
    // alert appears only when there is really no folder to show.
    if (path.isEmpty() || !QDir().mkpath(path)) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("scriptsFolderAlert");
        alert.title = tr("The scripts folder could not be created.");
        alert.message = path.isEmpty() ? tr("There is no folder for application data.")
                                       : tr("Check that you may write to “%1”.").arg(path);
        Alert::show(alert, window(), {});
        return;
    }
    m_openFolder(path);
}
