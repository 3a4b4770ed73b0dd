/*
 * Builds the General pane in its constructor and keeps three parts of it in step: the cloud switch
 * with its error controls, the account form and the window settings. The switch is not a source of
 * truth: a click only opens a question, and updateForCloudStatus then sets the box from the
 * library's own setting. The account form is judged against m_savedFields, which loading and
 * saving replace, so the Save and Revert buttons depend on that comparison alone. All widgets must
 * exist before reloadAccount and updateForCloudStatus run, because both write to them without null
 * checks.
 */
#include "app/preferences/NVLGeneralPreferencesController.h"

#include "cloud/NVLCloudDatabaseManager.h"
#include "feedsettingscore/CloudServiceName.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/ItemOperations.h"
#include "widgets/Alert.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLPopover.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Used as the placeholder of the database path field, and through that as the file dialog's first
// selection. It is not put into the field's text, so a field the user leaves empty is still handed
// on as an empty path.
QString defaultCloudFilePath()
{
    return NVLCloudDatabaseManager::defaultCloudDatabasePath();
}

} // namespace

NVLGeneralPreferencesController::NVLGeneralPreferencesController(Services services, EditorServices editorServices,
                                                                 QWidget* parent)
    : NVLPreferencesViewController(editorServices.defaults, parent), m_services(std::move(services)),
      m_editorServices(editorServices)
{
    setObjectName(toolbarIdentifier());
    setWindowTitle(title());
    auto* column = new QVBoxLayout(this);
    // The build calls set the member pointers that everything later in the constructor uses, and
    // their order is also the order of the sections from top to bottom.
    buildCloudSection(column);
    buildAccountSection(column);
    buildSettingsSection(column);
    column->addStretch(1);
    column->addLayout(makeButtonRow());

    nvl::NotificationCenter& center = m_editorServices.notifications;
    nvl::OperationQueue* main = nvl::OperationQueue::mainQueue();
    // The observer blocks hold the pane weakly. One that runs after the pane is gone finds a null
    // pointer and does nothing.
    QPointer<NVLGeneralPreferencesController> pane = this;
    m_cloudObservers.push_back(center.addObserver(NVLLibrary::StoreInCloudSettingDidChangeNotification, nullptr, main,
                                                  [pane](const nvl::Notification&) {
                                                      if (pane) {
                                                          pane->updateForCloudStatus();
                                                      }
                                                  }));
    // Suspending or resuming cloud work does not change the library's setting, so these two
    // notices refresh only the error button and Take Online, while the notice above refreshes the
    // switch as well.
    for (const QString& name : {NVLCloudDatabaseManager::DidDisableCloudOperationsNotification,
                                NVLCloudDatabaseManager::DidEnableCloudOperationsNotification}) {
        m_cloudObservers.push_back(center.addObserver(name, nullptr, main, [pane](const nvl::Notification&) {
            if (pane) {
                pane->updateCloudErrorMessage();
            }
        }));
    }
    // Runs last, when the form and its connections are complete. It gives m_savedFields its first
    // real value; until then every comparison would be against a default-made Fields.
    reloadAccount();
    updateForCloudStatus();
}

NVLGeneralPreferencesController::~NVLGeneralPreferencesController() = default;

QString NVLGeneralPreferencesController::toolbarIdentifier() const
{
    return PreferencesPanes::GeneralIdentifier;
}

void NVLGeneralPreferencesController::buildCloudSection(QVBoxLayout* column)
{
    auto* group = new QGroupBox(CloudServiceName, this);
    auto* row = new QHBoxLayout(group);
    m_cloudCheckbox = new QCheckBox(tr("Keep the library in %1").arg(CloudServiceName), this);
    m_cloudCheckbox->setObjectName(QStringLiteral("cloudCheckbox"));
    // Connected to clicked, which Qt sends for a user's click but not for setChecked, so setting
    // the box from code cannot open a question.
    connect(m_cloudCheckbox, &QCheckBox::clicked, this, [this] { toggleCloud(); });
    m_cloudErrorButton = new QToolButton(this);
    m_cloudErrorButton->setObjectName(QStringLiteral("cloudErrorButton"));
    m_cloudErrorButton->setIcon(NVLIcons::icon(QStringLiteral("item-error-status")));
    m_cloudErrorButton->setAutoRaise(true);
    m_cloudErrorButton->setAccessibleName(tr("Why %1 is not working").arg(CloudServiceName));
    m_cloudErrorButton->setToolTip(m_cloudErrorButton->accessibleName());
    connect(m_cloudErrorButton, &QToolButton::clicked, this, &NVLGeneralPreferencesController::showCloudError);
    m_takeOnline = new QPushButton(tr("Take Online"), this);
    m_takeOnline->setObjectName(QStringLiteral("takeCloudOnlineButton"));
    connect(m_takeOnline, &QPushButton::clicked, this, &NVLGeneralPreferencesController::takeCloudOnline);
    row->addWidget(m_cloudCheckbox);
    row->addWidget(m_cloudErrorButton);
    row->addStretch(1);
    row->addWidget(m_takeOnline);
    column->addWidget(group);
}

void NVLGeneralPreferencesController::buildAccountSection(QVBoxLayout* column)
{
    auto* group = new QGroupBox(PreferencesPanes::cloudAccountSectionTitle(), this);
    group->setObjectName(QStringLiteral("cloudAccountSection"));
    auto* groupColumn = new QVBoxLayout(group);
    auto* form = new QFormLayout;
    // The order of the entries here must match the order in which pages are added to
    // m_backendPages, since showBackendPage uses the combo box index directly as the page index: 0
    // is the file page, 1 the server page. The enum value travels separately, as the item's data.
    m_backend = new QComboBox(this);
    m_backend->setObjectName(QStringLiteral("cloudBackend"));
    m_backend->addItem(tr("A database file on this computer (SQLite)"), int(nvl::cloud::CloudBackendKind::Sqlite));
    m_backend->addItem(tr("A database server (PostgreSQL)"), int(nvl::cloud::CloudBackendKind::Postgres));
    form->addRow(tr("Records are kept in:"), m_backend);
    groupColumn->addLayout(form);

    m_backendPages = new QStackedWidget(this);
    auto* sqlitePage = new QWidget(this);
    auto* sqliteForm = new QFormLayout(sqlitePage);
    sqliteForm->setContentsMargins(0, 0, 0, 0);
    m_sqlitePath = new QLineEdit(this);
    m_sqlitePath->setObjectName(QStringLiteral("cloudSqlitePath"));
    m_sqlitePath->setPlaceholderText(defaultCloudFilePath());
    auto* chooseSqliteFile = new QPushButton(tr("Choose…"), this);
    chooseSqliteFile->setObjectName(QStringLiteral("cloudSqlitePathButton"));
    // The last argument lets the user name a file that does not exist yet; the certificate button
    // below passes false and so accepts only an existing file.
    connect(chooseSqliteFile, &QPushButton::clicked, this,
            [this] { chooseFile(m_sqlitePath, tr("Choose the Database File"), true); });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_sqlitePath, 1);
    fileRow->addWidget(chooseSqliteFile);
    sqliteForm->addRow(tr("Database file:"), fileRow);
    m_backendPages->addWidget(sqlitePage);

    auto* serverPage = new QWidget(this);
    auto* serverForm = new QFormLayout(serverPage);
    serverForm->setContentsMargins(0, 0, 0, 0);
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("cloudHost"));
    m_host->setPlaceholderText(tr("db.example.com"));
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("cloudPort"));
    // The validator limits typing, but it lets an unfinished entry such as an empty field stand.
    // The port is therefore passed on as text and can still be empty when CloudAccountForm::save
    // gets it. QLineEdit also holds back returnPressed while the entry is unfinished, so Return
    // does not save from this field then.
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_port->setMaximumWidth(fontMetrics().averageCharWidth() * 10);
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(m_host, 1);
    hostRow->addWidget(new QLabel(tr("Port:"), this));
    hostRow->addWidget(m_port);
    serverForm->addRow(tr("Server:"), hostRow);
    m_database = new QLineEdit(this);
    m_database->setObjectName(QStringLiteral("cloudDatabase"));
    serverForm->addRow(tr("Database:"), m_database);
    m_tls = new QComboBox(this);
    m_tls->setObjectName(QStringLiteral("cloudTls"));
    // As with the backend, each entry carries its enum value as an int. accountFields casts it
    // back and showAccountFields searches for it, so the order of these entries can change freely,
    // except that the first one is the fallback for a value that is not found.
    m_tls->addItem(tr("Check the certificate and the server's name"), int(nvl::cloud::PostgresTls::VerifyFull));
    m_tls->addItem(tr("Encrypt without checking the certificate"), int(nvl::cloud::PostgresTls::RequireUnverified));
    m_tls->addItem(tr("No encryption (a server on this computer only)"),
                   int(nvl::cloud::PostgresTls::DisabledOnLoopback));
    serverForm->addRow(tr("Security:"), m_tls);
    m_rootCertificate = new QLineEdit(this);
    m_rootCertificate->setObjectName(QStringLiteral("cloudRootCertificate"));
    m_rootCertificate->setPlaceholderText(tr("The system's certificates"));
    auto* chooseCertificate = new QPushButton(tr("Choose…"), this);
    chooseCertificate->setObjectName(QStringLiteral("cloudRootCertificateButton"));
    connect(chooseCertificate, &QPushButton::clicked, this,
            [this] { chooseFile(m_rootCertificate, tr("Choose the Root Certificate"), false); });
    auto* certificateRow = new QHBoxLayout;
    certificateRow->addWidget(m_rootCertificate, 1);
    certificateRow->addWidget(chooseCertificate);
    serverForm->addRow(tr("Root certificate:"), certificateRow);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("cloudPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Unchanged"));
    m_password->setToolTip(tr("Kept in the keyring; leave it empty to keep the stored password."));
    serverForm->addRow(tr("Password:"), m_password);
    m_backendPages->addWidget(serverPage);
    groupColumn->addWidget(m_backendPages);

    auto* userForm = new QFormLayout;
    // This row sits below the stacked pages because both backends use it. Only its label and
    // placeholder differ, and updateAccountState switches them.
    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QStringLiteral("cloudUserName"));
    m_userNameLabel = new QLabel(this);
    m_userNameLabel->setBuddy(m_userName);
    userForm->addRow(m_userNameLabel, m_userName);
    // The pages' label columns line up with the form's: every label as wide as the widest.
    QList<QWidget*> labels;
    // The four forms are separate layouts and would each size their own label column. The loop
    // gathers the label widgets of all of them so that one common width can be applied; rows
    // without a label are skipped.
    for (QFormLayout* each : {form, sqliteForm, serverForm, userForm}) {
        each->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        each->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (int row = 0; row < each->rowCount(); ++row) {
            if (QLayoutItem* item = each->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                labels.append(item->widget());
            }
        }
    }
    // The label has been empty so far and needs a text before the widths are measured.
    // updateAccountState replaces it later, and the minimum width set below stays in force.
    m_userNameLabel->setText(tr("Role name:"));
    int labelWidth = 0;
    for (QWidget* label : std::as_const(labels)) {
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    }
    for (QWidget* label : std::as_const(labels)) {
        label->setMinimumWidth(labelWidth);
        if (auto* text = qobject_cast<QLabel*>(label)) {
            text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    groupColumn->addLayout(userForm);

    auto* buttons = new QHBoxLayout;
    m_accountStatus = new QLabel(this);
    m_accountStatus->setObjectName(QStringLiteral("cloudAccountStatus"));
    m_accountStatus->setWordWrap(true);
    m_revertAccount = new QPushButton(tr("Revert"), this);
    m_revertAccount->setObjectName(QStringLiteral("cloudAccountRevert"));
    connect(m_revertAccount, &QPushButton::clicked, this, &NVLGeneralPreferencesController::reloadAccount);
    m_saveAccount = new QPushButton(tr("Save Account"), this);
    m_saveAccount->setObjectName(QStringLiteral("cloudAccountSave"));
    connect(m_saveAccount, &QPushButton::clicked, this, &NVLGeneralPreferencesController::saveAccount);
    buttons->addWidget(m_accountStatus, 1);
    buttons->addWidget(m_revertAccount);
    buttons->addWidget(m_saveAccount);
    groupColumn->addLayout(buttons);
    column->addWidget(group);

    // These connections come after the fields are filled on purpose. Adding the first entry to a
    // combo box moves its index from -1 to 0 and sends currentIndexChanged, which would otherwise
    // reach updateAccountState while m_accountStatus and the buttons are still null.
    connect(m_backend, &QComboBox::currentIndexChanged, this, [this](int index) {
        showBackendPage(index);
        updateAccountState();
    });
    for (QLineEdit* field : {m_sqlitePath, m_host, m_port, m_database, m_rootCertificate, m_userName, m_password}) {
        // textEdited is sent for the user's typing only, not for setText. Code that fills a field
        // must call updateAccountState itself, as reloadAccount, saveAccount and chooseFile do.
        connect(field, &QLineEdit::textEdited, this, [this] { updateAccountState(); });
        // Return in a field saves the account, as the button does.
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (accountEdited()) {
                saveAccount();
            }
        });
    }
    connect(m_tls, &QComboBox::currentIndexChanged, this, [this] { updateAccountState(); });
}

void NVLGeneralPreferencesController::buildSettingsSection(QVBoxLayout* column)
{
    auto* group = new QGroupBox(tr("Windows and Preview"), this);
    auto* form = new QFormLayout(group);
    QList<std::pair<QString, QVariant>> tabbing;
    // makePopUp takes pairs of title and value, so the shared choices are repacked here; the key
    // passed with them names the setting that the pop-up belongs to.
    for (const PreferencesPanes::Choice& choice : PreferencesPanes::windowsTabbingChoices()) {
        tabbing.append({choice.title, choice.value});
    }
    form->addRow(tr("Open item windows in tabs:"), makePopUp(PreferencesPanes::WindowsTabbingSettingKey, tabbing));
    auto* note = new QLabel(tr("Windows on Linux have no tabs: item windows always open on their own. The "
                               "setting is kept for your other computers."),
                            this);
    note->setObjectName(QStringLiteral("tabbingNote"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    // An empty label text leaves the label column free, which lines the note and the check box up
    // under the pop-up instead of under its label.
    form->addRow(QString(), note);
    form->addRow(QString(), makeCheckBox(tr("Use the accent color in the item preview"),
                                         PreferencesPanes::PreviewUseAccentColorKey));
    column->addWidget(group);
}

// Works through the stored defaults alone: it removes the keys listed for this pane and does not
// itself ask about the cloud switch or reread the account form.
void NVLGeneralPreferencesController::resetToDefaultValues()
{
    PreferencesPanes::removeKeys(m_editorServices.defaults, PreferencesPanes::generalResetKeys());
}

// The cloud state is read again each time the pane appears, before the base class handles the
// event. The account form is left alone, so typed but unsaved values survive hiding and showing
// the pane.
void NVLGeneralPreferencesController::showEvent(QShowEvent* event)
{
    updateForCloudStatus();
    NVLPreferencesViewController::showEvent(event);
}

// ---- the Cloud Sync switch

void NVLGeneralPreferencesController::toggleCloud()
{
    // The click has already flipped the box, so the choice of question rests on the library's
    // setting instead. With the setting off, a click shows a tick and asks the start question;
    // Cancel then brings updateForCloudStatus, which reads false and removes the tick. Without a
    // library there is nothing to ask, and the box is put back at once.
    const NVLLibrary* library = m_services.libraryManager ? m_services.libraryManager->library() : nullptr;
    if (!library) {
        updateForCloudStatus();
        return;
    }
    if (library->storeInCloudDatabase()) {
        confirmStopUsingCloud();
    } else {
        confirmStartUsingCloud();
    }
}

void NVLGeneralPreferencesController::confirmStopUsingCloud()
{
    const PreferencesPanes::CloudSwitchQuestion question = PreferencesPanes::stopUsingCloudQuestion();
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("stopUsingCloudAlert");
    alert.message = question.message;
    alert.informativeText = question.informativeText;
    alert.checkBoxTitle = question.accessoryTitle;
    alert.checkBoxName = QStringLiteral("removeCloudData");
    // The answer is tested by position below: button 0 is the action, so it has to stay first in
    // this list. The start question follows the same rule.
    alert.buttons = {{question.actionTitle, UserInteraction::ButtonRole::Destructive},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    QPointer<NVLGeneralPreferencesController> pane = this;
    // The pane may be gone by the time the answer arrives, hence the weak pointer. The check box
    // picks between the two removals: ticked calls removeLibraryFromCloud, unticked calls
    // removeCloudDataFromLibrary. Any other button changes nothing and only has the switch set
    // back.
    Alert::show(alert, window(), [pane](const UserInteraction::AlertAnswer& answer) {
        if (!pane) {
            return;
        }
        if (answer.button == 0 && pane->m_services.cloud) {
            if (answer.checkBoxChecked) {
                pane->m_services.cloud->removeLibraryFromCloud();
            } else {
                pane->m_services.cloud->removeCloudDataFromLibrary();
            }
        }
        // The switch follows the library's setting, which the removal changes when it is done.
        pane->updateForCloudStatus();
    });
}

void NVLGeneralPreferencesController::confirmStartUsingCloud()
{
    const PreferencesPanes::CloudSwitchQuestion question = PreferencesPanes::startUsingCloudQuestion();
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("startUsingCloudAlert");
    alert.style = UserInteraction::AlertStyle::Informational;
    alert.message = question.message;
    alert.informativeText = question.informativeText;
    alert.checkBoxTitle = question.accessoryTitle;
    alert.checkBoxName = QStringLiteral("storeUnpublishedEnclosures");
    // The box starts from the stored default for enclosures, and the user's answer, not that
    // default, is what startUsingCloud receives.
    alert.checkBoxChecked = m_editorServices.defaults.boolForKey(PreferencesPanes::StoreEnclosuresInCloudByDefaultKey);
    alert.buttons = {{question.actionTitle, UserInteraction::ButtonRole::Default},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    QPointer<NVLGeneralPreferencesController> pane = this;
    Alert::show(alert, window(), [pane](const UserInteraction::AlertAnswer& answer) {
        if (!pane) {
            return;
        }
        // Manager and library are looked up again when the answer comes, because the library may
        // have changed or gone while the question was open. A non-null library implies a non-null
        // manager, which the dereference below relies on.
        NVLLibraryManager* manager = pane->m_services.libraryManager;
        NVLLibrary* library = manager ? manager->library() : nullptr;
        if (answer.button == 0 && library) {
            PreferencesPanes::startUsingCloud(*library, pane->m_editorServices.defaults, answer.checkBoxChecked);
            // A failed save is only logged. The activity window is still opened and the switch is
            // still refreshed from the library object in memory.
            if (auto saved = ItemOperations::keepInStore(*manager); !saved) {
                qWarning("Cannot save the library: %s", qUtf8Printable(saved.error().debugDescription()));
            }
            if (pane->m_services.showActivity) {
                pane->m_services.showActivity();
            }
        }
        pane->updateForCloudStatus();
    });
}

// Shows the message that updateCloudErrorMessage last stored and does not ask the cloud manager
// again. The popover is made on first use and reused after that, with its contents replaced each
// time; it is placed by the button's rectangle in screen coordinates.
void NVLGeneralPreferencesController::showCloudError()
{
    if (m_errorState.message.isEmpty()) {
        return;
    }
    if (!m_cloudErrorPopover) {
        m_cloudErrorPopover = new NVLPopover(this);
        m_cloudErrorPopover->setObjectName(QStringLiteral("cloudErrorPopover"));
    }
    m_cloudErrorPopover->setContents(CloudServiceName, {m_errorState.message});
    m_cloudErrorPopover->showRelativeToRect(
        QRect(m_cloudErrorButton->mapToGlobal(QPoint(0, 0)), m_cloudErrorButton->size()));
}

void NVLGeneralPreferencesController::takeCloudOnline()
{
    if (!m_services.cloud) {
        return;
    }
    // A refusal is reported in an alert that needs no answer handling. The error state is read
    // again in either case, so the button and Take Online show what the manager reports after the
    // attempt.
    if (auto enabled = m_services.cloud->enableCloudOperationsOnRequest(); !enabled) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("cannotTakeCloudOnlineAlert");
        alert.message = PreferencesPanes::cannotTakeCloudOnlineMessage();
        alert.informativeText = enabled.error().localizedDescription();
        Alert::show(alert, window(), {});
    }
    updateCloudErrorMessage();
}

// Brings the switch in line with the library and can be called at any time, with or without a
// library. It also makes sure the pane is listening to the library's current context.
void NVLGeneralPreferencesController::updateForCloudStatus()
{
    const NVLLibrary* library = m_services.libraryManager ? m_services.libraryManager->library() : nullptr;
    // Connects once per context: repeated calls with the same context skip this block, so handlers
    // do not pile up. m_observedContext is a QPointer and turns null when its context is
    // destroyed, so a new context at the same address still counts as new.
    if (library && m_observedContext != library->managedObjectContext()) {
        // The setting's notice can come before the main context has merged the save that changed
        // it: the switch also follows the library object itself.
        m_observedContext = library->managedObjectContext();
        connect(m_observedContext, &nvl::ManagedObjectContext::objectsDidChange, this,
                [this](const nvl::ManagedObjectContext::ObjectsDidChange& changes) {
                    // The library is looked up at the time of the change instead of being
                    // captured, so the handler compares against the object in use now. Changes to
                    // other objects in the context are ignored.
                    nvl::ManagedObject* current =
                        m_services.libraryManager ? m_services.libraryManager->library() : nullptr;
                    if (current && (changes.updated.contains(current) || changes.refreshed.contains(current))) {
                        updateForCloudStatus();
                    }
                });
    }
    {
        const QSignalBlocker blocker(m_cloudCheckbox);
        m_cloudCheckbox->setChecked(library && library->storeInCloudDatabase());
    }
    // The box can be used only when there is a library, a cloud manager, and that manager allows
    // cloud storage. A box that is ticked but disabled is therefore possible.
    m_cloudCheckbox->setEnabled(library && m_services.cloud && m_services.cloud->canEnableCloudStorage());
    updateCloudErrorMessage();
}

// Reads the cloud manager's state into m_errorState and sets both controls from it. An open
// popover is hidden first, since its text belongs to the earlier state.
void NVLGeneralPreferencesController::updateCloudErrorMessage()
{
    if (m_cloudErrorPopover) {
        m_cloudErrorPopover->hide();
    }
    m_errorState = m_services.cloud ? PreferencesPanes::cloudErrorState(m_services.cloud->cloudOperationsAreSuspended(),
                                                                        m_services.cloud->accountStatus())
                                    : PreferencesPanes::CloudErrorState{};
    m_cloudErrorButton->setVisible(!m_errorState.message.isEmpty());
    m_takeOnline->setVisible(m_errorState.canTakeCloudOnline);
}

// ---- the account

CloudAccountForm::Fields NVLGeneralPreferencesController::accountFields() const
{
    // Takes a snapshot of the form as it stands, without checking it. The password is included, so
    // typing one is enough to make accountEdited true even when every other field matches.
    CloudAccountForm::Fields fields;
    fields.backend = nvl::cloud::CloudBackendKind(m_backend->currentData().toInt());
    fields.sqlitePath = m_sqlitePath->text();
    fields.host = m_host->text();
    fields.port = m_port->text();
    fields.databaseName = m_database->text();
    fields.tls = nvl::cloud::PostgresTls(m_tls->currentData().toInt());
    fields.rootCertificatePath = m_rootCertificate->text();
    fields.userName = m_userName->text();
    fields.password = m_password->text();
    return fields;
}

bool NVLGeneralPreferencesController::accountEdited() const
{
    // This works only while m_savedFields holds exactly what showAccountFields leaves in the
    // widgets. As that method always empties the password field, the saved fields need an empty
    // password too, or the form would count as edited straight after loading.
    return accountFields() != m_savedFields;
}

// Fills the form without reporting an edit. Callers set m_savedFields first and call
// updateAccountState afterwards, because nothing here refreshes the buttons or the user label.
void NVLGeneralPreferencesController::showAccountFields(const CloudAccountForm::Fields& fields)
{
    {
        // Without the blockers, setCurrentIndex would run updateAccountState on a half-filled
        // form, which would look edited and lose the status text. Blocking also stops the
        // automatic page change, so showBackendPage is called by hand.
        const QSignalBlocker backendBlocker(m_backend);
        const QSignalBlocker tlsBlocker(m_tls);
        // findData returns -1 for a value the box does not offer, and max turns that into 0, the
        // first entry. A stored Postgres value is found at 1 and stays 1.
        m_backend->setCurrentIndex(std::max(0, m_backend->findData(int(fields.backend))));
        showBackendPage(m_backend->currentIndex());
        m_tls->setCurrentIndex(std::max(0, m_tls->findData(int(fields.tls))));
    }
    m_sqlitePath->setText(fields.sqlitePath);
    m_host->setText(fields.host);
    m_port->setText(fields.port);
    m_database->setText(fields.databaseName);
    m_rootCertificate->setText(fields.rootCertificatePath);
    m_userName->setText(fields.userName);
    m_password->clear();
}

// Shows the page and makes the window fit it. A stacked layout normally asks for room for its
// largest page; pages with an Ignored policy count as nothing. For index 1, page 0 becomes Ignored
// and page 1 Preferred, so only the server page decides the height.
void NVLGeneralPreferencesController::showBackendPage(int index)
{
    m_backendPages->setCurrentIndex(index);
    // The form takes the shown page's height.
    for (int i = 0; i < m_backendPages->count(); ++i) {
        const QSizePolicy::Policy policy = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        m_backendPages->widget(i)->setSizePolicy(policy, policy);
    }
    // Each container up to the window caches its contents' size hint.
    for (QWidget* widget = m_backendPages; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        widget->updateGeometry();
    }
    // Once the layouts have taken the change.
    QTimer::singleShot(0, this, [this] {
        // Nothing is resized when the pane is itself the window or when the window is not on
        // screen yet, as during construction. The width is kept as the user has it and only the
        // height follows the new size hint. The timer is bound to the pane and does not fire once
        // it is destroyed.
        if (QWidget* top = window(); top != this && top->isVisible()) {
            // The window's layout keeps its size hint until told.
            if (QLayout* layout = top->layout()) {
                layout->invalidate();
            }
            top->resize(top->width(), top->sizeHint().height());
        }
    });
}

// Also the action of the Revert button: typed values are dropped in favour of the stored ones.
// When the settings cannot be read, the form falls back to the fields of empty settings and the
// reason is shown. That text survives updateAccountState below, which clears the status only for
// an edited form.
void NVLGeneralPreferencesController::reloadAccount()
{
    auto settings = nvl::cloud::CloudAccount::settings();
    if (!settings) {
        m_accountStatus->setText(settings.error().localizedDescription());
        m_savedFields = CloudAccountForm::fieldsFromSettings({});
    } else {
        m_savedFields = CloudAccountForm::fieldsFromSettings(*settings);
        m_accountStatus->clear();
    }
    showAccountFields(m_savedFields);
    updateAccountState();
}

// Run after every change to the form. It sets the wording for the chosen backend, then enables
// Save and Revert only while something differs from m_savedFields. Typing a value back to its
// saved state disables both again. An edit also clears the last message, which no longer describes
// the form.
void NVLGeneralPreferencesController::updateAccountState()
{
    const bool server = m_backend->currentData().toInt() == int(nvl::cloud::CloudBackendKind::Postgres);
    m_userNameLabel->setText(server ? tr("Role name:") : tr("User name:"));
    m_userName->setPlaceholderText(server ? QString() : tr("Optional"));
    const bool edited = accountEdited();
    m_saveAccount->setEnabled(edited);
    m_revertAccount->setEnabled(edited);
    if (edited) {
        m_accountStatus->clear();
    }
}

// On failure the form and m_savedFields stay as they are, so the edit is still pending and can be
// corrected and saved again. The return value matters to commitEditing; the button ignores it.
bool NVLGeneralPreferencesController::saveAccount()
{
    auto saved = CloudAccountForm::save(accountFields());
    if (!saved) {
        m_accountStatus->setText(saved.error().localizedDescription());
        return false;
    }
    // The new baseline comes from the settings that save returned, not from the typed text, and
    // the form is filled from it. This also empties the password field, so the form counts as
    // unedited again.
    m_savedFields = CloudAccountForm::fieldsFromSettings(*saved);
    showAccountFields(m_savedFields);
    updateAccountState();
    // Set after updateAccountState, which would clear the message if the form still counted as
    // edited.
    m_accountStatus->setText(tr("Saved. %1 checks the account again.").arg(CloudServiceName));
    return true;
}

bool NVLGeneralPreferencesController::commitEditing()
{
    // The order matters: saveAccount runs only if there is an edit, so leaving an untouched form
    // writes nothing. If saving fails, its reason is already in m_accountStatus, and the window is
    // brought forward so that the user sees it.
    if (!accountEdited() || saveAccount()) {
        return true;
    }
    window()->activateWindow();
    m_accountStatus->setFocus();
    return false;
}

// Opens a file dialog for one of the path fields and returns at once; the chosen path arrives
// through fileSelected. Cancelling leaves the field as it was. The dialog deletes itself when
// closed.
void NVLGeneralPreferencesController::chooseFile(QLineEdit* field, const QString& caption, bool mayNotExist)
{
    auto* dialog = new QFileDialog(window(), caption);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("cloudFileDialog"));
    dialog->setFileMode(mayNotExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A save dialog is used because it lets the user type a new name. The overwrite question is
    // turned off, as choosing an existing database here only points the account at it.
    if (mayNotExist) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    // An empty field falls back to its placeholder, which for the database is the default path.
    // The test for a leading slash keeps out placeholders that are plain words, such as the
    // certificate field's, and relative paths as well.
    const QString current = field->text().isEmpty() ? field->placeholderText() : field->text();
    if (current.startsWith(u'/')) {
        dialog->selectFile(current);
    }
    connect(dialog, &QFileDialog::fileSelected, this, [this, field](const QString& path) {
        // setText does not send textEdited, so the buttons have to be refreshed explicitly.
        field->setText(path);
        updateAccountState();
    });
    dialog->open();
}
