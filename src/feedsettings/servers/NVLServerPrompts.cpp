/*
 * Asks for a server's login, an SSH key's passphrase, or trust in a host key. In the two secret
 * prompts, Save runs accept(), which hands the typed values to ServerLoginEdits and then checks
 * for a keyring note. With a note the dialog stays open and the completion waits; without one it
 * closes and the completion gets 1. The host key prompt stores nothing itself and only reports the
 * answer.
 */
#include "feedsettings/servers/NVLServerPrompts.h"

#include "feedsettings/servers/PasswordNoteLabel.h"
#include "feedsettingscore/ServerLoginEdits.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* messageLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text, as the message can hold a server's name or a file path: angle brackets in a name
    // show as typed and are not taken as markup.
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QDialogButtonBox* saveButtons(QDialog* dialog, const QString& saveTitle)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* save = buttons->addButton(saveTitle, QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    // accept() is virtual, so this reaches the panels' own overrides, which save first and may
    // return with the dialog still open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Application-modal, as the prompts interrupt whatever asked for them, without waiting: the
// completion hears the answer and the prompt goes after it.
void openApplicationModal(QDialog* dialog, std::function<void(int)> completion)
{
    dialog->setWindowModality(Qt::ApplicationModal);
    // The dialog must come from new and must not be kept after its completion, since closing
    // schedules its deletion. A Save that stays does not close, so the dialog lives on.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted only when the dialog really closes, so an accept() that returns early
    // sends nothing. Cancel and Escape arrive as Rejected and are reported as 0.
    QObject::connect(dialog, &QDialog::finished, dialog, [completion = std::move(completion)](int result) {
        completion(result == QDialog::Accepted ? 1 : 0);
    });
    dialog->open();
}

// Save stays to show what the keyring did not keep; the secret is held for the session already.
bool staysToShow(PasswordNoteLabel* label, const nvl::feedsettings::PasswordNote& note)
{
    if (note.text.isEmpty()) {
        return false;
    }
    label->showNoteInDialog(note);
    return true;
}

} // namespace

// The user name and the box start from the server's values, and the password field starts empty.
// Focus goes to the user name when the server has none, otherwise to the password.
NVLServerPasswordPanel::NVLServerPasswordPanel(NVLServer* server, QWidget* parent, bool refused)
    : QDialog(parent), m_server(server), m_userName(new QLineEdit(this)), m_password(new QLineEdit(this)),
      m_keep(new QCheckBox(tr("Remember in keyring"), this)), m_note(new PasswordNoteLabel(this))
{
    setObjectName(QStringLiteral("serverPasswordPanel"));
    setWindowTitle(tr("Password Required"));
    const qint64 protocol = server->protocol();
    auto* layout = new QVBoxLayout(this);
    const QString name = server->displayName();
    const bool s3 = protocol == NVLServer::AmazonS3Protocol;
    // Two choices make four messages: refused picks between a rejected login and a plain request,
    // s3 picks the words. S3 with refused set speaks of the access key or secret key.
    layout->addWidget(
        messageLabel(refused ? (s3 ? tr("“%1” refused the access key or secret key. Enter them again.").arg(name)
                                   : tr("“%1” refused the user name or password. Enter them again.").arg(name))
                             : (s3 ? tr("Enter the access key and secret key for “%1”.").arg(name)
                                   : tr("Enter the password for “%1”.").arg(name)),
                     this));
    auto* form = new QFormLayout;
    m_userName->setObjectName(QStringLiteral("userNameField"));
    m_userName->setText(server->userName());
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(passwordLabel(protocol));
    m_userName->setAccessibleName(userNameLabel(protocol));
    form->addRow(userNameLabel(protocol) + u':', m_userName);
    form->addRow(passwordLabel(protocol) + u':', m_password);
    // The empty label places the note in the field column, under the password it speaks of.
    form->addRow(QString(), m_note);
    layout->addLayout(form);
    m_keep->setObjectName(QStringLiteral("keepPasswordBox"));
    m_keep->setChecked(server->savePassword());
    layout->addWidget(m_keep);
    layout->addWidget(saveButtons(this, tr("Save")));
    (server->userName().isEmpty() ? m_userName : m_password)->setFocus();
}

QString NVLServerPasswordPanel::userNameLabel(qint64 protocol)
{
    return protocol == NVLServer::AmazonS3Protocol ? tr("Access Key") : tr("User Name");
}

QString NVLServerPasswordPanel::passwordLabel(qint64 protocol)
{
    return protocol == NVLServer::AmazonS3Protocol ? tr("Secret Key") : tr("Password");
}

void NVLServerPasswordPanel::showPanel(std::function<void(int)> completion)
{
    openApplicationModal(this, std::move(completion));
}

// The values are written before the note is checked, so a Save that stays has already changed the
// server. A Cancel after that reports 0 but does not take the change back.
void NVLServerPasswordPanel::accept()
{
    // Keeping follows the box before the password is set, so that an unticked box stores nothing.
    ServerLoginEdits::keepLogin(m_server, m_userName->text(), m_keep->isChecked(), m_password->text());
    // The keyring was asked just now: what it did not keep is said here before the prompt goes.
    if (staysToShow(m_note, nvl::feedsettings::noteBeforeClosing(m_server->savePassword(), m_server->keychainError(),
                                                                 m_note->text()))) {
        return;
    }
    // Emptied before closing, as the completion runs inside QDialog::accept() and then finds no
    // password left in the field.
    m_password->clear();
    QDialog::accept();
}

NVLGetSSHKeyPassphraseController::NVLGetSSHKeyPassphraseController(NVLSFTPServerSettings* settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_passphrase(new QLineEdit(this)),
      m_keep(new QCheckBox(tr("Remember in keyring"), this)), m_note(new PasswordNoteLabel(this))
{
    setObjectName(QStringLiteral("sshKeyPassphrasePanel"));
    setWindowTitle(tr("Passphrase Required"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(messageLabel(
        tr("Enter the passphrase for the SSH key “%1”.").arg(settings->privateKeyFileDisplayPath()), this));
    auto* form = new QFormLayout;
    m_passphrase->setObjectName(QStringLiteral("passphraseField"));
    m_passphrase->setEchoMode(QLineEdit::Password);
    m_passphrase->setAccessibleName(tr("Passphrase"));
    form->addRow(tr("Passphrase:"), m_passphrase);
    form->addRow(QString(), m_note);
    layout->addLayout(form);
    m_keep->setObjectName(QStringLiteral("keepPassphraseBox"));
    m_keep->setChecked(settings->saveKeysPassphrase());
    layout->addWidget(m_keep);
    layout->addWidget(saveButtons(this, tr("Save")));
    m_passphrase->setFocus();
}

void NVLGetSSHKeyPassphraseController::showPanel(std::function<void(int)> completion)
{
    openApplicationModal(this, std::move(completion));
}

void NVLGetSSHKeyPassphraseController::accept()
{
    // After it stayed to say what the keyring did not keep, Save stores only a changed passphrase.
    std::optional<QString> passphrase;
    // On the first Save the note is hidden, so the text is passed on even if nothing was typed. If
    // the note then stays, a second Save with the field untouched passes no value, while new
    // typing sets the modified flag again and passes the new text.
    if (m_note->isHidden() || m_passphrase->isModified()) {
        // Cleared by hand, since reading the text leaves the flag set and the next Save would take
        // the same passphrase for a new one.
        m_passphrase->setModified(false);
        passphrase = m_passphrase->text();
    }
    ServerLoginEdits::keepKeysPassphrase(m_settings, m_keep->isChecked(), passphrase);
    // The label's present text goes in as well, so that a Save repeated under the same note can go
    // on to close.
    if (staysToShow(m_note, nvl::feedsettings::noteBeforeClosing(m_settings->saveKeysPassphrase(),
                                                                 m_settings->keychainError(), m_note->text()))) {
        return;
    }
    m_passphrase->clear();
    QDialog::accept();
}

NVLHostKeyPrompt::NVLHostKeyPrompt(const QString& host, const QString& keyType, const QString& fingerprint,
                                   QWidget* parent)
    : QDialog(parent), m_fingerprint(new QLabel(fingerprint, this))
{
    setObjectName(QStringLiteral("hostKeyPrompt"));
    setWindowTitle(tr("Unknown Host Key"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(messageLabel(tr("The server “%1” is not known on this computer.").arg(host), this));
    auto* text = new QLabel(tr("Its %1 key has the fingerprint below. Compare it with the one your hosting provider "
                               "gives before you trust it. Once trusted, the key is kept in this computer’s "
                               "known-hosts file and the server is not asked about again.")
                                .arg(keyType),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_fingerprint->setObjectName(QStringLiteral("fingerprintLabel"));
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fingerprint->setFont(QFont(QStringLiteral("monospace")));
    m_fingerprint->setAccessibleName(tr("Fingerprint"));
    layout->addWidget(m_fingerprint);
    // Built here and not with saveButtons, which makes the accepting button the default. The box
    // would also promote its first accepting button when shown if no default were set, so Cancel
    // has to be made the default explicitly.
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* trust = buttons->addButton(tr("Trust and Connect"), QDialogButtonBox::AcceptRole);
    trust->setObjectName(QStringLiteral("trustButton"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Trusting a key is never the answer Return gives by accident.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void NVLHostKeyPrompt::ask(const QString& host, const QString& keyType, const QString& fingerprint, QWidget* parent,
                           std::function<void(bool)> answer)
{
    // Without a parent the active window stands in. That can be null too, and the prompt then
    // opens with no parent.
    auto* prompt = new NVLHostKeyPrompt(host, keyType, fingerprint, parent ? parent : QApplication::activeWindow());
    openApplicationModal(prompt, [answer = std::move(answer)](int result) { answer(result == 1); });
}
