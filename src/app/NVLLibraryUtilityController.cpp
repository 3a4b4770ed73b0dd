/*
 * Asks, before the library is opened, how the start should go on, and reports one answer as an
 * action code with an optional backup URL. A model of the choices holds the state: the radio
 * buttons, check box and pop-up write to it, and showChoices() copies the result back to the
 * buttons and the check box. Continue takes its code from the model, after a confirmation where
 * the model wants one, while Quit and Get Support… pass their codes directly. These endings meet
 * in finish(), which closes the dialog and calls the completion given to run().
 */
#include "app/NVLLibraryUtilityController.h"

#include "widgets/Alert.h"
#include "widgets/FormWheelFilter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

NVLLibraryUtilityController::NVLLibraryUtilityController(LibraryUtilityChoices choices,
                                                         std::function<void()> openLogsFolder,
                                                         std::function<void()> showLibraryFolder, QWidget* parent)
    : QDialog(parent), m_choices(std::move(choices)), m_removeFromCloud(new QCheckBox(this)),
      m_backupPopUp(new QComboBox(this))
{
    setObjectName(QStringLiteral("startupUtilityWindow"));
    setWindowTitle(tr("Nivolo Start-up Utility"));
    setWindowModality(Qt::ApplicationModal);

    auto* heading = new QLabel(tr("<b>Nivolo has not opened the library yet.</b>"), this);
    auto* explanation = new QLabel(
        tr("If the library cannot be opened or Nivolo quits while opening it, choose what to do before it loads."),
        this);
    explanation->setWordWrap(true);

    auto* group = new QButtonGroup(this);
    // The action serves as both the button's id in the group and its key in m_choiceButtons, so
    // idToggled hands the handler an action directly. Actions must therefore differ from each
    // other and must not be -1, which QButtonGroup takes as a request to assign an id itself.
    const auto addChoice = [&](int action, const QString& title, const QString& detail) {
        auto* button = new QRadioButton(title, this);
        button->setToolTip(detail);
        group->addButton(button, action);
        m_choiceButtons.insert(action, button);
        return button;
    };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(explanation);
    layout->addSpacing(fontMetrics().height() / 2);
    layout->addWidget(addChoice(LibraryUtilityChoices::DoNothing, tr("Open the library as usual"), QString()));
    layout->addWidget(addChoice(LibraryUtilityChoices::RebuildLibrary, tr("Rebuild the library from its snapshot"),
                                tr("Rebuilds the store from the snapshot the library keeps.")));
    auto* restoreRow = new QHBoxLayout;
    restoreRow->addWidget(addChoice(LibraryUtilityChoices::RestoreBackup, tr("Restore the backup:"), QString()));
    restoreRow->addWidget(m_backupPopUp, 1);
    layout->addLayout(restoreRow);
    layout->addWidget(addChoice(LibraryUtilityChoices::TrashFiles, tr("Move the library files to the Trash"),
                                tr("Starts with a new, empty library.")));
    layout->addWidget(addChoice(LibraryUtilityChoices::DisableCloud, tr("Stop using the cloud"), QString()));
    m_removeFromCloud->setText(tr("Also remove the library's data from the cloud"));
    auto* removeRow = new QHBoxLayout;
    removeRow->addSpacing(fontMetrics().horizontalAdvance(u'M') * 2);
    removeRow->addWidget(m_removeFromCloud);
    layout->addLayout(removeRow);
    layout->addStretch(1);

    m_backupPopUp->addItems(m_choices.backupTitles());
    m_backupPopUp->setAccessibleName(tr("Backup"));
    // Availability is read from the model once, here, and isn't refreshed while the dialog is up.
    m_backupPopUp->setEnabled(m_choices.canRestoreBackup());
    m_choiceButtons.value(LibraryUtilityChoices::RestoreBackup)->setEnabled(m_choices.canRestoreBackup());
    m_choiceButtons.value(LibraryUtilityChoices::RebuildLibrary)->setEnabled(m_choices.canRebuildLibrary());

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* support = buttons->addButton(tr("Get Support…"), QDialogButtonBox::HelpRole);
    QPushButton* logs = buttons->addButton(tr("Open Logs Folder"), QDialogButtonBox::ActionRole);
    QPushButton* library = buttons->addButton(tr("Show Library Folder"), QDialogButtonBox::ActionRole);
    QPushButton* quit = buttons->addButton(tr("Quit"), QDialogButtonBox::RejectRole);
    m_continueButton = buttons->addButton(tr("Continue"), QDialogButtonBox::AcceptRole);
    m_continueButton->setDefault(true);
    layout->addWidget(buttons);

    connect(group, &QButtonGroup::idToggled, this, [this](int action, bool checked) {
        // Moving from one radio button to another toggles both, the old one with false. Only the
        // newly checked one may write to the model.
        if (!checked) {
            return;
        }
        switch (action) {
        case LibraryUtilityChoices::RebuildLibrary:
            m_choices.setRebuildLibrary(true);
            break;
        case LibraryUtilityChoices::RestoreBackup:
            m_choices.setRestoreBackup(true);
            break;
        case LibraryUtilityChoices::TrashFiles:
            m_choices.setTrashFiles(true);
            break;
        case LibraryUtilityChoices::DisableCloud:
            m_choices.setDisableCloud(true);
            break;
        default:
            m_choices.setDoNothing(true);
            break;
        }
        showChoices();
    });
    connect(m_removeFromCloud, &QCheckBox::toggled, this, [this](bool checked) {
        m_choices.setRemoveFromCloud(checked);
        showChoices();
    });
    // activated comes only from the user's picks, so filling the pop-up above selects no backup.
    // The entry counts in the order of backupTitles().
    connect(m_backupPopUp, &QComboBox::activated, this, [this](int entry) { m_choices.selectBackup(entry); });
    connect(support, &QPushButton::clicked, this, [this] { finish(LibraryUtilityChoices::SendSupportRequest); });
    // The folder buttons leave the dialog open, since they don't go through finish(). Both
    // callbacks must be set, because calling an empty std::function throws.
    connect(logs, &QPushButton::clicked, this, [openLogsFolder] { openLogsFolder(); });
    connect(library, &QPushButton::clicked, this, [showLibraryFolder] { showLibraryFolder(); });
    connect(quit, &QPushButton::clicked, this, [this] { finish(LibraryUtilityChoices::Quit); });
    connect(m_continueButton, &QPushButton::clicked, this, &NVLLibraryUtilityController::continueLoad);
    // A stray wheel turn over the backups picks none.
    FormWheelFilter::install(this);
    // No radio button is checked until this call, which shows the choice the model came with.
    showChoices();
}

// Null for an action that has no radio button, such as Quit.
QRadioButton* NVLLibraryUtilityController::choiceButton(int action) const
{
    return m_choiceButtons.value(action);
}

void NVLLibraryUtilityController::showChoices()
{
    const std::pair<int, bool> states[] = {
        {LibraryUtilityChoices::DoNothing, m_choices.doNothing()},
        {LibraryUtilityChoices::RebuildLibrary, m_choices.rebuildLibrary()},
        {LibraryUtilityChoices::RestoreBackup, m_choices.restoreBackup()},
        {LibraryUtilityChoices::TrashFiles, m_choices.trashFiles()},
        {LibraryUtilityChoices::DisableCloud, m_choices.disableCloud()},
    };
    for (const auto& [action, chosen] : states) {
        QRadioButton* button = m_choiceButtons.value(action);
        // Checking a button runs the idToggled handler, which calls this method again. If the
        // model has moved from RebuildLibrary to DoNothing, the DoNothing button is checked, the
        // group unchecks the other, and the nested call finds DoNothing already checked and stops.
        // Without the isChecked() test, setChecked() would still be harmless, but the test makes
        // the end of the recursion plain.
        if (chosen && !button->isChecked()) {
            button->setChecked(true);
        }
    }
    // Without the blocker, setChecked() would send the model's own value back through the toggled
    // handler and start another round of showChoices().
    const QSignalBlocker blocker(m_removeFromCloud);
    m_removeFromCloud->setChecked(m_choices.removeFromCloud());
    m_removeFromCloud->setEnabled(m_choices.disableCloud());
}

// Returns at once, as open() doesn't wait; the answer arrives through the completion, which is
// stored before the dialog can be used. One dialog gives one answer, since m_finished is not reset
// here.
void NVLLibraryUtilityController::run(std::function<void(int, const QUrl&)> completion)
{
    m_completion = std::move(completion);
    open();
    raise();
    activateWindow();
}

void NVLLibraryUtilityController::continueLoad()
{
    if (!m_choices.continueNeedsConfirmation()) {
        finish(m_choices.action());
        return;
    }
    UserInteraction::Alert confirmation = Alert::confirmation(
        QStringLiteral("rebuildLibraryAlert"), tr("Rebuild library?"), tr("Rebuild library?"), tr("Rebuild"));
    confirmation.informativeText = tr("Rebuilding can take some time. Only do this if the library cannot be opened.");
    // Button 0 is the confirming one. Any other answer withdraws the rebuild in the model and
    // keeps the dialog open, with showChoices() moving the radio buttons to match.
    Alert::show(confirmation, this, [this](const UserInteraction::AlertAnswer& answer) {
        if (answer.button == 0) {
            finish(m_choices.action());
        } else {
            m_choices.cancelRebuild();
            showChoices();
        }
    });
}

// QDialog also calls this for the Escape key. Going through finish() lets the completion hear of
// it, which the base class alone would not do.
void NVLLibraryUtilityController::reject()
{
    // Closing the window is no choice: the library opens as usual only through Continue.
    finish(LibraryUtilityChoices::Quit);
}

void NVLLibraryUtilityController::finish(int code)
{
    // The first ending wins, so the completion runs at most once even if closing leads back here.
    if (m_finished) {
        return;
    }
    m_finished = true;
    // Only RestoreBackup carries a URL. The completion runs last, when the dialog is already
    // hidden: Quit gives Rejected and an empty URL, while SendSupportRequest gives Accepted and an
    // empty URL, so the code, not the dialog result, tells the endings apart.
    const QUrl backup = code == LibraryUtilityChoices::RestoreBackup ? m_choices.backupFileURL() : QUrl();
    done(code == LibraryUtilityChoices::Quit ? QDialog::Rejected : QDialog::Accepted);
    if (m_completion) {
        m_completion(code, backup);
    }
}
