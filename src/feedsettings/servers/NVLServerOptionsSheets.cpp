/*
 * Three window-modal sheets edit a server's protocol options and keep them on Save. The FTP and
 * SFTP sheets bind their widgets to a copy of the settings in a child context: Save keeps that
 * context's edits, Cancel rolls them back. The S3 sheet holds its two values in plain members and
 * passes both to the settings in one call. SFTP has the longest Save: pending passphrase, keyring
 * note, validation, keeping the edits, and last handing over the typed passphrase. Each of the
 * first steps can leave the sheet open with the edits in place.
 */
#include "feedsettings/servers/NVLServerOptionsSheets.h"

#include "connections/NVLSecureFTPConnection.h"
#include "feedsettings/servers/PasswordNoteLabel.h"
#include "feedsettingscore/ErrorKeyPaths.h"
#include "feedsettingscore/S3EndpointCleaning.h"
#include "feedsettingscore/ServerLoginEdits.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/ValueOperations.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"
#include "widgets/NVLPathControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// A main-queue child of the object's context that merges its parent's changes, and the object in it.
template <class T>
T* copyInChildContext(T* object, std::unique_ptr<nvl::ManagedObjectContext>& child)
{
    // The context goes back through the out parameter, and the caller must keep it for as long as
    // it uses the returned object.
    child = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    child->setParentContext(object->managedObjectContext());
    child->setAutomaticallyMergesChangesFromParent(true);
    // The result is null when the lookup fails or the object is not a T, so callers test it before
    // binding widgets to it.
    auto found = child->existingObjectWithID(object->objectID());
    return found ? dynamic_cast<T*>(*found) : nullptr;
}

// The caller still has to connect accepted and rejected and add the box to its layout. Save is the
// default button, so Return triggers it.
QDialogButtonBox* saveAndCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Save)->setDefault(true);
    return buttons;
}

// Shown over the sheet, which its callers leave open so the edits survive for another try. The
// answer needs no handling.
void showSaveError(QWidget* window, const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("optionsSaveErrorAlert");
    alert.message = QCoreApplication::translate("NVLServerOptionsSheets", "The options could not be saved.");
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, window, [](const UserInteraction::AlertAnswer&) {});
}

} // namespace

// FTP.

NVLFTPServerOptionsViewController::NVLFTPServerOptionsViewController(NVLFTPServerSettings* settings, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ftpServerOptionsSheet"));
    setWindowTitle(tr("FTP Server Options"));
    setWindowModality(Qt::WindowModal);
    // Bindings below write to this copy, so the caller's settings object keeps its values while
    // the switches are being changed.
    m_privateSettings = copyInChildContext(settings, m_privateContext);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("FTP Server Options"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    // Each key is both the checkbox's object name and the key path it is bound to, so it has to
    // match a property of the settings.
    const std::pair<QString, QString> switches[] = {
        {QStringLiteral("usePassiveMode"), tr("Use passive mode")},
        {QStringLiteral("useEPSV"), tr("Use extended passive mode (EPSV)")},
        {QStringLiteral("useEPRT"), tr("Use extended active mode (EPRT)")},
        {QStringLiteral("reuseConnections"), tr("Reuse connections between uploads")},
        {QStringLiteral("keepAlive"), tr("Keep idle connections alive")},
        {QStringLiteral("verifyPeerCertificate"), tr("Verify the server’s certificate (FTP with SSL/TLS)")},
    };
    for (const auto& [key, text] : switches) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(key);
        box->setAccessibleName(text);
        layout->addWidget(box);
        if (m_privateSettings) {
            new FieldBinding(box, m_privateSettings, key);
        } else {
            // With no copy there is nothing to write to, so the switch is shown but cannot be
            // changed.
            box->setEnabled(false);
        }
    }
    m_warning = new QLabel(
        tr("Without verification, another computer could pose as the server and receive the password and the files."),
        this);
    m_warning->setObjectName(QStringLiteral("verificationWarning"));
    m_warning->setWordWrap(true);
    QPalette warning = m_warning->palette();
    warning.setColor(QPalette::WindowText, QColor(0xb0, 0x3a, 0x00));
    m_warning->setPalette(warning);
    layout->addWidget(m_warning);
    // The condition is negated: with verifyPeerCertificate true the warning is hidden, with false
    // it appears. As it is bound to the copy, it follows the checkbox before Save. Without a copy
    // it simply stays visible.
    if (m_privateSettings) {
        FieldBinding::bindVisibility(m_warning, m_privateSettings, QStringLiteral("verifyPeerCertificate"),
                                     FieldBinding::Condition::Negated);
    }
    layout->addStretch(1);
    QDialogButtonBox* buttons = saveAndCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &NVLFTPServerOptionsViewController::saveSettings);
    connect(buttons, &QDialogButtonBox::rejected, this, &NVLFTPServerOptionsViewController::cancelOperation);
    layout->addWidget(buttons);
}

// Destroying the context held by the unique_ptr needs the complete ManagedObjectContext type,
// which is included here.
NVLFTPServerOptionsViewController::~NVLFTPServerOptionsViewController() = default;

void NVLFTPServerOptionsViewController::saveSettings()
{
    // The sheet closes only once the edits are kept. On failure it stays open with the child
    // context untouched by a rollback, so Save can be tried again.
    if (auto saved = ValueOperations::keepEdits(m_privateContext.get()); !saved) {
        showSaveError(this, saved.error());
        return;
    }
    accept();
}

void NVLFTPServerOptionsViewController::cancelOperation()
{
    // The edits are dropped from the child context before the sheet reports its rejection, so a
    // slot on rejected already finds them gone.
    m_privateContext->rollback();
    reject();
}

// SFTP.

NVLSFTPServerOptionsViewController::NVLSFTPServerOptionsViewController(NVLSFTPServerSettings* settings,
                                                                       nvl::UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), m_defaults(&defaults), m_settings(settings)
{
    setObjectName(QStringLiteral("sftpServerOptionsSheet"));
    setWindowTitle(tr("SFTP Server Options"));
    setWindowModality(Qt::WindowModal);
    m_privateSettings = copyInChildContext(settings, m_privateContext);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("SFTP Server Options"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    m_passwordless = new QCheckBox(tr("Log in with SSH keys instead of a password"), this);
    m_passwordless->setObjectName(QStringLiteral("usePasswordlessSSH"));
    m_passwordless->setAccessibleName(m_passwordless->text());
    layout->addWidget(m_passwordless);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // Builds one key file row: label, path, warning button and Choose button. The key does triple
    // duty as object name, bound key path and, behind "errors.", the path of the message. For
    // example, "publicKeyFile" takes its problem from "errors.publicKeyFile".
    const auto keyRow = [this, grid](const QString& label, const QString& key, bool isPublic) {
        // An empty QGridLayout already counts one row, so the public key lands in row 1 and the
        // private key in row 2; row 0 stays empty and takes no height.
        const int row = grid->rowCount();
        auto* labelWidget = new QLabel(label, this);
        labelWidget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(labelWidget, row, 0);
        auto* path = new NVLPathControl(this);
        path->setObjectName(key);
        path->setPlaceholderText(tr("No key file chosen"));
        path->setAccessibleName(QString(label).remove(QLatin1Char(':')));
        grid->addWidget(path, row, 1);
        auto* error = new QPushButton(this);
        error->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        error->setFlat(true);
        error->setAccessibleName(tr("Show the problem with this key file"));
        grid->addWidget(error, row, 2);
        auto* choose = new QPushButton(tr("Choose…"), this);
        choose->setAccessibleName(isPublic ? tr("Choose the public key file") : tr("Choose the private key file"));
        grid->addWidget(choose, row, 3);
        connect(choose, &QPushButton::clicked, this, [this, isPublic] { chooseKeyFile(isPublic); });
        // Without a copy the row is built but unbound, and Choose has no effect because
        // chooseKeyFile returns early.
        if (!m_privateSettings) {
            return;
        }
        new FieldStateBinding(path, m_privateSettings, key, [](QWidget* widget, const QVariant& value) {
            static_cast<NVLPathControl*>(widget)->setURL(value.toUrl());
        });
        // The warning button exists for both rows from the start and is visible only while its key
        // has a message. The same message serves as its tooltip.
        new FieldStateBinding(error, m_privateSettings, QStringLiteral("errors.") + key,
                              [](QWidget* widget, const QVariant& value) {
                                  widget->setVisible(!value.toString().isEmpty());
                                  widget->setToolTip(value.toString());
                              });
        // The message is looked up at the click, not captured, so the alert shows what the latest
        // validation left.
        connect(error, &QPushButton::clicked, this, [this, key] {
            UserInteraction::Alert alert;
            alert.name = QStringLiteral("keyFileErrorAlert");
            alert.message = m_privateSettings->errors().value(key).toString();
            alert.informativeText = tr("Correct the issue and try again.");
            Alert::show(alert, this, [](const UserInteraction::AlertAnswer&) {});
        });
    };
    keyRow(tr("Public key:"), QStringLiteral("publicKeyFile"), true);
    keyRow(tr("Private key:"), QStringLiteral("privateKeyFile"), false);
    // Said before the login fails: current servers may refuse what this SSH library signs with RSA.
    auto* keyHelp = new QLabel(NVLSecureFTPConnection::refusedRSAKeyReason(), this);
    keyHelp->setObjectName(QStringLiteral("keyHelp"));
    keyHelp->setWordWrap(true);
    keyHelp->setForegroundRole(QPalette::PlaceholderText);
    grid->addWidget(keyHelp, grid->rowCount(), 1, 1, 3);
    auto* passphraseLabel = new QLabel(tr("Key passphrase:"), this);
    passphraseLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Read once, before the rows below are added, and used as their base. With the help text in
    // row 3 this is 4, which puts the note in row 5 and the keyring switch in row 6.
    const int row = grid->rowCount();
    grid->addWidget(passphraseLabel, row, 0);
    m_passphraseField = new QLineEdit(this);
    m_passphraseField->setObjectName(QStringLiteral("keysPassphrase"));
    m_passphraseField->setEchoMode(QLineEdit::Password);
    m_passphraseField->setAccessibleName(tr("Key passphrase"));
    passphraseLabel->setBuddy(m_passphraseField);
    grid->addWidget(m_passphraseField, row, 1, 1, 3);
    m_passphraseNote = new PasswordNoteLabel(this);
    grid->addWidget(m_passphraseNote, row + 1, 1, 1, 3);
    auto* keep = new QCheckBox(tr("Keep the passphrase in the keyring"), this);
    keep->setObjectName(QStringLiteral("saveKeysPassphrase"));
    keep->setAccessibleName(keep->text());
    grid->addWidget(keep, row + 2, 1, 1, 3);
    if (m_privateSettings) {
        // These bindings must be made before the toggled connections below. Qt runs slots in
        // connection order, and showPassphraseNote reads the switch from the settings, not from
        // the checkbox.
        new FieldBinding(m_passwordless, m_privateSettings, QStringLiteral("usePasswordlessSSH"));
        new FieldBinding(keep, m_privateSettings, QStringLiteral("saveKeysPassphrase"));
        connect(m_passwordless, &QCheckBox::toggled, this,
                &NVLSFTPServerOptionsViewController::toggleUsePasswordLessSSH);
        // The passphrase is written when editing ends; the keyring is not read to show it.
        connect(m_passphraseField, &QLineEdit::editingFinished, this, [this] {
            // Only typed text counts as modified; text set by code does not. Clearing the flag
            // first keeps a second editingFinished, such as Return followed by a loss of focus,
            // and saveSettings from storing the same text again.
            if (m_passphraseField->isModified()) {
                m_passphraseField->setModified(false);
                ServerLoginEdits::keepKeysPassphrase(m_privateSettings, std::nullopt, m_passphraseField->text());
            }
            // Moving on within the sheet leaves the note in view; Return or a click on Save or
            // Cancel ends the editing and the sheet with it.
            const QWidget* next = QApplication::focusWidget();
            // Tabbing to the keyring switch gives true. Clicking Save gives false when the button
            // takes the focus, because its parent is the button box. Return gives false because
            // the focus is still in the field, and so does having no focus widget at all.
            showPassphraseNote(next != m_passphraseField && next &&
                               !qobject_cast<const QDialogButtonBox*>(next->parentWidget()));
        });
        // Keeping and the key file both write the passphrase into the keyring (after the binding).
        connect(keep, &QCheckBox::toggled, this, [this] { showPassphraseNote(true); });
        // The keys whose changes can alter the validation result. The loop bound repeats this
        // array's length, so adding a key means changing both and making sure m_liveValidation has
        // a slot for it.
        const QString keys[] = {QStringLiteral("usePasswordlessSSH"), QStringLiteral("publicKeyFile"),
                                QStringLiteral("privateKeyFile")};
        for (int index = 0; index < 3; ++index) {
            m_liveValidation[index] =
                m_privateContext->observe(m_privateSettings, keys[index], [this] { validateLive(); });
        }
    }
    layout->addStretch(1);
    QDialogButtonBox* buttons = saveAndCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &NVLSFTPServerOptionsViewController::saveSettings);
    connect(buttons, &QDialogButtonBox::rejected, this, &NVLSFTPServerOptionsViewController::cancelOperation);
    layout->addWidget(buttons);
}

NVLSFTPServerOptionsViewController::~NVLSFTPServerOptionsViewController()
{
    // The observation callbacks use this sheet, so they are ended here, before the destruction of
    // its members begins. Otherwise the order in which the context and the observations go would
    // depend on their declaration order.
    for (auto& observation : m_liveValidation) {
        observation.reset();
    }
}

void NVLSFTPServerOptionsViewController::showEvent(QShowEvent* event)
{
    // Each showing starts without live validation, so a user still filling in the form sees no
    // complaints until a Save has failed validation.
    m_performLiveValidation = false;
    QDialog::showEvent(event);
}

void NVLSFTPServerOptionsViewController::validateLive()
{
    // Called on each observed change but idle at first. Choosing a private key before the first
    // Save changes no messages; after a refused Save the same choice validates again, and the
    // bound warning buttons follow.
    if (m_performLiveValidation && m_privateSettings) {
        m_privateSettings->validate();
    }
}

void NVLSFTPServerOptionsViewController::toggleUsePasswordLessSSH(bool on)
{
    // Only switching on fills in files. Switching off leaves the chosen key files in the copy, so
    // turning the option on again does not start from nothing.
    if (on) {
        ServerLoginEdits::fillInRememberedKeyFiles(m_privateSettings, *m_defaults);
    }
}

void NVLSFTPServerOptionsViewController::setPublicKeyFile(const QUrl& url)
{
    // The defaults are passed along because chosen key files are remembered there, which is where
    // toggleUsePasswordLessSSH later finds them.
    ServerLoginEdits::chooseKeyFile(m_privateSettings, ServerLoginEdits::KeyFile::Public, url, *m_defaults);
}

void NVLSFTPServerOptionsViewController::setPrivateKeyFile(const QUrl& url)
{
    if (!m_privateSettings) {
        return;
    }
    ServerLoginEdits::chooseKeyFile(m_privateSettings, ServerLoginEdits::KeyFile::Private, url, *m_defaults);
    // Must follow chooseKeyFile, since the note reports the keyring error which that call may have
    // left. The public key has no passphrase and needs no such refresh.
    showPassphraseNote(true);
}

void NVLSFTPServerOptionsViewController::showPassphraseNote(bool inView)
{
    // A keyring error means a passphrase was there to store.
    nvl::feedsettings::PasswordFacts facts;
    // Needs a copy of the settings. The signal handlers that lead here are connected only when one
    // exists, and setPrivateKeyFile returns early without one.
    facts.keep = m_privateSettings->saveKeysPassphrase();
    facts.keyringError = m_privateSettings->keychainError();
    // An empty field with a keyring error therefore still counts as held, while an empty field
    // without an error does not.
    facts.held = facts.keyringError.has_value() || !m_passphraseField->text().isEmpty();
    const nvl::feedsettings::PasswordNote note = nvl::feedsettings::passwordNote(facts);
    m_passphraseNote->showNoteInDialog(note);
    // Remembers the text only when the user had a chance to read it. saveSettings passes it to
    // noteBeforeClosing, so the sheet need not be held open for a note already seen.
    if (inView) {
        m_stayedForNote = note.text;
    }
}

void NVLSFTPServerOptionsViewController::chooseKeyFile(bool isPublic)
{
    if (!m_privateSettings) {
        return;
    }
    auto* dialog =
        new QFileDialog(this, isPublic ? tr("Choose the public key file:") : tr("Choose the private key file:"));
    dialog->setObjectName(QStringLiteral("NVLSFTPKeyFiles"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Key files usually sit in .ssh, which the dialog would otherwise leave out as hidden.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setWindowModality(Qt::ApplicationModal);
    const QUrl current = isPublic ? m_privateSettings->publicKeyFileURL() : m_privateSettings->privateKeyFileURL();
    // Starts beside the current key: /home/me/keys/id_a opens /home/me/keys. An empty or non-local
    // URL falls back to .ssh in the home folder.
    if (current.isLocalFile()) {
        dialog->setDirectory(QFileInfo(current.toLocalFile()).absolutePath());
    } else {
        dialog->setDirectory(QDir::homePath() + QStringLiteral("/.ssh"));
    }
    // Deletion waits for the event loop, so the fileSelected slot below still runs when that
    // signal comes after finished.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    connect(dialog, &QFileDialog::fileSelected, this, [this, isPublic](const QString& file) {
        if (isPublic) {
            setPublicKeyFile(QUrl::fromLocalFile(file));
        } else {
            setPrivateKeyFile(QUrl::fromLocalFile(file));
        }
    });
    // Returns at once, without a nested event loop; the choice arrives later through fileSelected,
    // and cancelling leaves the current key as it is.
    dialog->open();
}

void NVLSFTPServerOptionsViewController::saveSettings()
{
    // With no copy there is nothing to save, so Save ends the sheet the way Cancel does.
    if (!m_privateSettings) {
        reject();
        return;
    }
    // Picks up text that editingFinished has not stored yet. It has to happen before the note and
    // the validation, which both look at the state this leaves in the copy.
    if (m_passphraseField->isModified()) {
        m_passphraseField->setModified(false);
        ServerLoginEdits::keepKeysPassphrase(m_privateSettings, std::nullopt, m_passphraseField->text());
    }
    // A passphrase the keyring refused as Save began (Return or a click ends its editing) is said
    // before the sheet goes.
    if (const nvl::feedsettings::PasswordNote note = nvl::feedsettings::noteBeforeClosing(
            m_privateSettings->saveKeysPassphrase(), m_privateSettings->keychainError(), m_stayedForNote);
        !note.text.isEmpty()) {
        // Recorded so that the next Save can tell noteBeforeClosing which note was already shown.
        // Without it the same note could hold the sheet open again and again.
        m_stayedForNote = note.text;
        m_passphraseNote->showNoteInDialog(note);
        return;
    }
    // Validation comes before keepEdits, so invalid options stay in the copy. From here on,
    // changes to the observed keys validate again. The alert gives just the first message;
    // problems with the key files also show on their own rows.
    if (!m_privateSettings->validate()) {
        m_performLiveValidation = true;
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("sftpOptionsInvalidAlert");
        alert.message = nvl::feedsettings::firstErrorMessage(m_privateSettings->errors());
        alert.informativeText = tr("Correct the issue and try again.");
        Alert::show(alert, this, [](const UserInteraction::AlertAnswer&) {});
        return;
    }
    // A failure here leaves the sheet open, and the typed passphrase is not yet handed to
    // m_settings, which happens only after the edits are kept.
    if (auto saved = ValueOperations::keepEdits(m_privateContext.get()); !saved) {
        showSaveError(this, saved.error());
        return;
    }
    // The save does not carry the passphrase typed here, which is held for the session.
    m_settings->holdKeysPassphraseOf(*m_privateSettings);
    accept();
}

void NVLSFTPServerOptionsViewController::cancelOperation()
{
    // Only the copy is rolled back. This class passes the passphrase to m_settings in saveSettings
    // alone, so cancelling has nothing to undo there.
    m_privateContext->rollback();
    reject();
}

// Amazon S3.

NVLAmazonS3ServerOptionsViewController::NVLAmazonS3ServerOptionsViewController(NVLAmazonS3ServerSettings* settings,
                                                                               QWidget* parent)
    : QDialog(parent), m_settings(settings), m_customEndpoint(settings->customEndpoint()),
      m_useHTTPSForEndpoint(settings->useHTTPSForEndpoint()), m_endpointField(new QLineEdit(this)),
      m_https(new QCheckBox(tr("Connect with https"), this))
{
    // No child context here: m_customEndpoint and m_useHTTPSForEndpoint are initialized from the
    // settings and carry the edits until saveSettings writes them.
    setObjectName(QStringLiteral("s3ServerOptionsSheet"));
    setWindowTitle(tr("Amazon S3 Server Options"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Amazon S3 Server Options"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* note = new QLabel(tr("For an S3-compatible store, enter its endpoint (host and port). Leave it empty for "
                               "Amazon S3."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    auto* label = new QLabel(tr("Custom endpoint:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(m_endpointField);
    grid->addWidget(label, 0, 0);
    m_endpointField->setObjectName(QStringLiteral("customEndpoint"));
    m_endpointField->setAccessibleName(tr("Custom endpoint"));
    // An empty field shows the default endpoint as a hint, but its text remains empty and that is
    // what gets saved.
    m_endpointField->setPlaceholderText(NVLAmazonS3ServerSettings::defaultEndpoint());
    m_endpointField->setText(m_customEndpoint);
    grid->addWidget(m_endpointField, 0, 1);
    m_https->setObjectName(QStringLiteral("useHTTPSForEndpoint"));
    m_https->setAccessibleName(m_https->text());
    // Set before toggled is connected, so showing the stored value does not count as a change.
    m_https->setChecked(m_useHTTPSForEndpoint);
    grid->addWidget(m_https, 1, 1);
    layout->addLayout(grid);
    // Immediate validation: the endpoint is cleaned as soon as it is entered.
    connect(m_endpointField, &QLineEdit::editingFinished, this,
            &NVLAmazonS3ServerOptionsViewController::commitEndpoint);
    connect(m_https, &QCheckBox::toggled, this, [this](bool on) { m_useHTTPSForEndpoint = on; });
    layout->addStretch(1);
    QDialogButtonBox* buttons = saveAndCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &NVLAmazonS3ServerOptionsViewController::saveSettings);
    // Cancel goes straight to reject, because the edits live only in this dialog's members and
    // vanish with it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void NVLAmazonS3ServerOptionsViewController::commitEndpoint()
{
    const nvl::feedsettings::CleanedS3Endpoint cleaned = nvl::feedsettings::cleanS3Endpoint(m_endpointField->text());
    m_customEndpoint = cleaned.endpoint;
    // The cleaning may or may not settle the scheme. If it yields false while the box is ticked,
    // both the member and the box become false; if it yields no value, the user's own choice
    // stands.
    if (cleaned.useHTTPS) {
        m_useHTTPSForEndpoint = *cleaned.useHTTPS;
        // The member is already up to date, so the toggled handler has nothing to add and is kept
        // quiet while the box catches up.
        const QSignalBlocker blocker(m_https);
        m_https->setChecked(m_useHTTPSForEndpoint);
    }
    // Rewriting the field moves the cursor to the end, so it is left alone when cleaning changed
    // nothing. Setting the text does not emit editingFinished, so this cannot call itself again.
    if (m_endpointField->text() != m_customEndpoint) {
        m_endpointField->setText(m_customEndpoint);
    }
}

void NVLAmazonS3ServerOptionsViewController::saveSettings()
{
    // Save can begin while typed text has not been committed, so the field is cleaned once more
    // before its value is used.
    commitEndpoint();
    // Both values go to the caller's settings object directly, together, so the endpoint and its
    // scheme cannot come from different edits. This step reports no result, and the sheet closes
    // right after it.
    ServerLoginEdits::setS3Endpoint(m_settings, m_customEndpoint, m_useHTTPSForEndpoint);
    accept();
}
