/*
 * Asks for a user name and password, one challenge at a time, and hands the login to the callback
 * that came with the question. showPanelWithMessage queues each question, showNextQuestion fills
 * and opens the dialog for the front one, and done answers it, removes it and moves on to the
 * next. The question on screen stays at the front of the queue until it is answered, so a queue
 * that is not empty means the prompt is busy.
 */
#include "feedsettings/servers/NVLAuthenticationPrompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

NVLAuthenticationPrompt::NVLAuthenticationPrompt(QWidget* parent)
    : QDialog(parent), m_message(new QLabel(this)), m_detail(new QLabel(this)), m_warning(new QLabel(this)),
      m_userName(new QLineEdit(this)), m_password(new QLineEdit(this)),
      m_keep(new QCheckBox(tr("Remember in keyring"), this))
{
    setObjectName(QStringLiteral("authenticationPrompt"));
    setWindowTitle(tr("Authentication Required"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Authentication Required"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    for (QLabel* label : {m_message, m_detail, m_warning}) {
        label->setWordWrap(true);
        // The message and realm are shown letter for letter; by default QLabel would render text
        // that looks like HTML as rich text.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    m_detail->setObjectName(QStringLiteral("detailLabel"));
    m_warning->setObjectName(QStringLiteral("warningLabel"));
    m_warning->setText(tr("This page is not encrypted: the user name and password are sent readable by anyone on "
                          "the way."));
    auto* form = new QFormLayout;
    m_userName->setObjectName(QStringLiteral("userNameField"));
    m_userName->setAccessibleName(tr("User Name"));
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setAccessibleName(tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("User Name:"), m_userName);
    form->addRow(tr("Password:"), m_password);
    layout->addLayout(form);
    m_keep->setObjectName(QStringLiteral("keepInKeyringBox"));
    // Ticked only here. prepare leaves the box alone, so the user's last choice stands for later
    // questions.
    m_keep->setChecked(true);
    layout->addWidget(m_keep);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* proceed = buttons->addButton(tr("Continue"), QDialogButtonBox::AcceptRole);
    proceed->setObjectName(QStringLiteral("continueButton"));
    proceed->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(fontMetrics().averageCharWidth() * 56);
}

// Names the port only when it is above zero and not the usual one for the protocol: https on 443
// shows "example.com", https on 8443 shows "example.com:8443", and http on 443 shows
// "example.com:443" because 80 is expected there.
QString NVLAuthenticationPrompt::detailText(const nvl::HTTPAuthenticationChallenge& challenge)
{
    const QString host = challenge.port > 0 && challenge.port != (isUnencrypted(challenge) ? 80 : 443)
                             ? QStringLiteral("%1:%2").arg(challenge.host).arg(challenge.port)
                             : challenge.host;
    // Host and realm go in with a single arg call, which fills both places in one pass, so a "%1"
    // or "%2" inside either is kept as text.
    return challenge.realm.isEmpty() ? tr("The server %1 asks for a login.").arg(host)
                                     : tr("The server %1 asks for a login to “%2”.").arg(host, challenge.realm);
}

// Anything but "https", in upper or lower case, counts as unencrypted, an empty protocol included.
bool NVLAuthenticationPrompt::isUnencrypted(const nvl::HTTPAuthenticationChallenge& challenge)
{
    return challenge.protocol.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
}

bool NVLAuthenticationPrompt::saveInKeychain() const
{
    return m_keep->isChecked();
}

void NVLAuthenticationPrompt::prepare(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge)
{
    m_message->setText(message);
    m_detail->setText(detailText(challenge));
    m_warning->setVisible(isUnencrypted(challenge));
    // Focus then goes to the first field still to be filled: the user name if none was proposed,
    // otherwise the password.
    m_userName->setText(challenge.proposedCredential.user);
    m_password->clear();
    (m_userName->text().isEmpty() ? m_userName : m_password)->setFocus();
}

void NVLAuthenticationPrompt::showPanelWithMessage(const QString& message,
                                                   const nvl::HTTPAuthenticationChallenge& challenge,
                                                   LoginAnswer answer)
{
    // The message and challenge are copied into the queue, so the caller's own need not last until
    // the prompt is answered.
    m_questions.push_back({message, challenge, std::move(answer)});
    // A size of one means nothing was on screen. With more, done brings this question up when its
    // turn comes.
    if (m_questions.size() == 1) {
        showNextQuestion();
    }
}

void NVLAuthenticationPrompt::showNextQuestion()
{
    // Needs a queue that is not empty; both callers make sure of that.
    const Question& next = m_questions.front();
    prepare(next.message, next.challenge);
    setWindowModality(Qt::ApplicationModal);
    open();
}

// Continue, Cancel and Escape all arrive here through accept or reject. The login is read before
// the password field is cleared, and it stays without a value unless the prompt was accepted,
// which is how the answer learns of a cancel.
void NVLAuthenticationPrompt::done(int result)
{
    std::optional<nvl::HTTPCredential> credential;
    if (result == QDialog::Accepted) {
        credential = nvl::HTTPCredential{m_userName->text(), m_password->text(),
                                         m_keep->isChecked() ? nvl::HTTPCredential::Persistence::Permanent
                                                             : nvl::HTTPCredential::Persistence::ForSession};
    }
    // The password is not kept in the prompt once handed over.
    m_password->clear();
    QDialog::done(result);
    // The dialog can also be filled by prepare alone, and then there is no question to answer.
    if (m_questions.empty()) {
        return;
    }
    // The callback is moved out and its question removed before it runs, so a question it asks in
    // turn joins the queue behind those already waiting.
    const LoginAnswer answer = std::move(m_questions.front().answer);
    m_questions.pop_front();
    if (answer) {
        answer(credential);
    }
    if (!m_questions.empty()) {
        showNextQuestion();
    }
}
