/*
 * Builds a grid of labelled fields, each bound by key to one weblog, and fills in that weblog's
 * settings by running a detection that can be cancelled. A new weblog first receives the old one's
 * typed password, then ends the running detection and re-targets the bindings. Detection works on
 * another thread and may stop there to wait for a yes or no from the GUI thread. Ending it early
 * therefore takes three steps in order: answer the open questions, cancel the operations, mark the
 * detection as over. The detection counter lets a late completion be told from that of the current
 * run.
 */
#include "feedsettings/settings/NVLWeblogViewController.h"
#include "feedsettings/servers/PasswordNoteLabel.h"
#include "feedsettingscore/PasswordNote.h"
#include "feedsettingscore/PasswordPlaceholder.h"
#include "feedsettingscore/ServerLoginEdits.h"
#include "model/publishing/NVLKeychainPasswords.h"

#include "model/weblog/NVLWeblog.h"
#include "platform/foundation/GuiThreadQuestion.h"
#include "platform/foundation/OperationQueue.h"
#include "text/NVLValueTransformers.h"
#include "useroperations/UserInteraction.h"
#include "weblog/NVLDetectWeblogSettingsOperation.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

// Bindings are created without an object, and the closing setWeblog(nullptr) puts the form in its
// empty state. Rows are appended at rowCount(); an empty QGridLayout already counts one row, so
// the first field lands in row 1 and row 0 stays empty.
NVLWeblogViewController::NVLWeblogViewController(EditorServices services, QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_operations(services.queue, 1)
{
    setObjectName(QStringLiteral("weblogView"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setColumnStretch(1, 1);

    addLineEdit(tr("Weblog name:"), QStringLiteral("name"), tr("My Weblog"));
    QLineEdit* site = addLineEdit(tr("Home page:"), QStringLiteral("siteURL"), tr("https://www.example.com/"),
                                  QString::fromUtf16(NVLValueTransformers::StringToURLTransformerName));

    // Auto-Detect beside the home page, which is all it needs.
    m_detectButton = new QPushButton(detectButtonTitle(), this);
    m_detectButton->setObjectName(QStringLiteral("autodetectButton"));
    m_detectButton->setAccessibleName(tr("Detect the weblog's settings from its home page"));
    // The home page was the last row added, so it is rowCount() - 1. Adding any row between
    // addLineEdit and this line would put the button beside the wrong field.
    const int siteRow = m_grid->rowCount() - 1;
    // The field must leave the grid before it joins the nested layout. removeWidget neither
    // deletes it nor touches its binding, and its label stays in column 0.
    m_grid->removeWidget(site);
    auto* siteRowWidget = new QWidget(this);
    auto* siteLayout = new QHBoxLayout(siteRowWidget);
    siteLayout->setContentsMargins(0, 0, 0, 0);
    siteLayout->addWidget(site, 1);
    siteLayout->addWidget(m_detectButton);
    m_grid->addWidget(siteRowWidget, siteRow, 1);
    connect(m_detectButton, &QPushButton::clicked, this, &NVLWeblogViewController::autodetectSettings);

    auto* protocol = new QComboBox(this);
    protocol->setObjectName(QStringLiteral("protocol"));
    // Each item carries its protocol number as data, so the value does not depend on the
    // translated text or the item's position.
    protocol->addItem(tr("MetaWeblog"), qint64(NVLWeblog::MetaWeblogProtocol));
    protocol->addItem(tr("WordPress"), qint64(NVLWeblog::WordPressProtocol));
    protocol->addItem(tr("Movable Type"), qint64(NVLWeblog::MovableTypeProtocol));
    protocol->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* protocolLabel = new QLabel(tr("Interface:"), this);
    protocolLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    protocolLabel->setBuddy(protocol);
    protocol->setAccessibleName(tr("Interface"));
    const int row = m_grid->rowCount();
    m_grid->addWidget(protocolLabel, row, 0);
    m_grid->addWidget(protocol, row, 1, Qt::AlignLeft);
    FieldBinding::Options protocolOptions;
    protocolOptions.actionName = tr("Change Interface");
    m_bindings.append(new FieldBinding(protocol, nullptr, QStringLiteral("protocol"), protocolOptions));

    addLineEdit(tr("API address:"), QStringLiteral("endpointURL"), tr("https://www.example.com/xmlrpc.php"),
                QString::fromUtf16(NVLValueTransformers::StringToURLTransformerName));
    addLineEdit(tr("Blog ID:"), QStringLiteral("blogID"), tr("1"));
    addLineEdit(tr("User name:"), QStringLiteral("userName"), QString());

    m_passwordField = new QLineEdit(this);
    m_passwordField->setObjectName(QStringLiteral("password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    auto* passwordLabel = new QLabel(tr("Password:"), this);
    passwordLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    passwordLabel->setBuddy(m_passwordField);
    m_passwordField->setAccessibleName(tr("Password"));
    const int passwordRow = m_grid->rowCount();
    m_grid->addWidget(passwordLabel, passwordRow, 0);
    m_grid->addWidget(m_passwordField, passwordRow, 1);
    connect(m_passwordField, &QLineEdit::editingFinished, this, &NVLWeblogViewController::passwordEditingFinished);
    // textEdited comes from the person's typing, not from setText() or clear(), so the form's own
    // resets do not pass through here.
    connect(m_passwordField, &QLineEdit::textEdited, this, &NVLWeblogViewController::showPasswordNote);
    m_passwordNote = new PasswordNoteLabel(this);
    m_grid->addWidget(m_passwordNote, m_grid->rowCount(), 1);

    m_savePassword = new QCheckBox(tr("Keep the password in the keyring"), this);
    m_savePassword->setObjectName(QStringLiteral("savePassword"));
    m_savePassword->setAccessibleName(m_savePassword->text());
    m_grid->addWidget(m_savePassword, m_grid->rowCount(), 1);
    m_bindings.append(new FieldBinding(m_savePassword, nullptr, QStringLiteral("savePassword")));
    // The slot reads savePassword from the weblog rather than from the box, so the placeholder
    // shows what the weblog holds at that moment. It also empties the password field.
    connect(m_savePassword, &QCheckBox::toggled, this, &NVLWeblogViewController::showPasswordPlaceholder);

    m_endpointQuestion = [this](const QUrl& endpoint, std::function<void(bool)> answered) {
        askToUseEndpoint(endpoint, std::move(answered));
    };
    // Needs every widget above to exist, since it disables the button and the password field and
    // refreshes the placeholder and the note.
    setWeblog(nullptr);
}

NVLWeblogViewController::~NVLWeblogViewController()
{
    // A detection waiting on a question is answered first: the wait below would hold it forever.
    dropEndpointQuestions();
    m_operations.cancelAll();
    // Cancelling only asks an operation to stop. The wait blocks until it has, so no worker is
    // still running when the members are destroyed.
    m_operations.waitUntilAllFinished();
}

// The key serves both as the object name and as the path the binding edits, so renaming one
// renames the other.
QLineEdit* NVLWeblogViewController::addLineEdit(const QString& label, const QString& key, const QString& placeholder,
                                                const QString& transformer)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(key);
    field->setPlaceholderText(placeholder);
    auto* labelWidget = new QLabel(label, this);
    labelWidget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelWidget->setBuddy(field);
    // Screen readers get the label without its colon: "Blog ID:" becomes "Blog ID".
    field->setAccessibleName(QString(label).remove(QLatin1Char(':')));
    // The first label created, the weblog name's, becomes the view that others can align to.
    if (!m_leadingAlignmentView) {
        m_leadingAlignmentView = labelWidget;
    }
    const int row = m_grid->rowCount();
    m_grid->addWidget(labelWidget, row, 0);
    m_grid->addWidget(field, row, 1);
    FieldBinding::Options options;
    options.valueTransformerName = transformer;
    m_bindings.append(new FieldBinding(field, nullptr, key, options));
    return field;
}

// Setting the same weblog again is a no-op, but null is let through even when none is shown,
// because the constructor relies on that call to set up the empty form.
void NVLWeblogViewController::setWeblog(NVLWeblog* weblog)
{
    if (weblog == m_weblog && weblog) {
        return;
    }
    // Must run before m_weblog changes: it writes to the weblog m_weblog points to, so later the
    // old password would land in the new weblog.
    passwordEditingFinished();
    // A detection belongs to the weblog it was started for.
    if (m_detectionInProgress) {
        dropEndpointQuestions();
        m_operations.cancelAll();
        setDetectionInProgress(false);
    }
    m_weblog = weblog;
    // Reset before showPasswordPlaceholder() below, whose note reports this flag as a held
    // password.
    m_passwordTyped = false;
    for (const QPointer<FieldBinding>& binding : std::as_const(m_bindings)) {
        if (binding) {
            binding->setObject(weblog);
        }
    }
    m_detectButton->setEnabled(weblog != nullptr);
    m_passwordField->setEnabled(weblog != nullptr);
    showPasswordPlaceholder();
}

// A refused field does not stop the loop: the remaining bindings still commit, and the result is
// false if one or more refused. The password is written either way and has no say in the result.
bool NVLWeblogViewController::commitEditing()
{
    bool committed = true;
    for (const QPointer<FieldBinding>& binding : std::as_const(m_bindings)) {
        if (binding && !binding->commitPendingEdit()) {
            committed = false;
        }
    }
    passwordEditingFinished();
    return committed;
}

void NVLWeblogViewController::showPasswordPlaceholder()
{
    // The keyring is never read to show a password: a kept one shows as a placeholder.
    const QSignalBlocker blocker(m_passwordField);
    m_passwordField->clear();
    // Clearing can leave the field marked as modified. Without this reset, the next
    // passwordEditingFinished() could write the empty text over the weblog's password.
    m_passwordField->setModified(false);
    const bool keep = m_weblog && m_weblog->savePassword();
    // With savePassword off the keychain is not asked at all, and the result is a plain successful
    // false.
    const nvl::Result<bool> held = keep ? m_weblog->holdsKeychainPassword() : nvl::Result<bool>(false);
    // !held means that the question failed, not that the answer was false, so error() is read only
    // after a failure. A keychain that answers "no password" is still reachable.
    m_keyringUnreachable = !held && NVLKeychainIsUnreachable(held.error());
    const QString placeholder = nvl::feedsettings::passwordPlaceholder(keep, [&held] { return held; });
    m_passwordField->setPlaceholderText(placeholder);
    m_passwordField->setAccessibleDescription(placeholder);
    showPasswordNote();
}

// Typing and held follow each other: while text is being entered the field is modified and typing
// is true. Once passwordEditingFinished() has written it, typing turns false and held turns true.
// Without a weblog the facts keep their defaults.
void NVLWeblogViewController::showPasswordNote()
{
    nvl::feedsettings::PasswordFacts facts;
    if (m_weblog) {
        facts.keep = m_weblog->savePassword();
        facts.typing = m_passwordField->isModified() && !m_passwordField->text().isEmpty();
        facts.keyringUnreachable = m_keyringUnreachable;
        facts.keyringError = m_weblog->keychainError();
        facts.held = m_passwordTyped;
    }
    m_passwordNote->showNote(nvl::feedsettings::passwordNote(facts));
}

// Runs on leaving the field, on Return, and from setWeblog() and commitEditing(), so it must be
// harmless to repeat. The modified flag decides: an untouched field showing only a placeholder
// writes nothing, while text the person deleted is written as an empty password and leaves
// m_passwordTyped false.
void NVLWeblogViewController::passwordEditingFinished()
{
    if (!m_weblog || !m_passwordField->isModified()) {
        return;
    }
    m_passwordField->setModified(false);
    ServerLoginEdits::setWeblogPassword(m_weblog, m_passwordField->text());
    m_passwordTyped = !m_passwordField->text().isEmpty();
    showPasswordNote();
}

QString NVLWeblogViewController::detectButtonTitle() const
{
    return m_detectionInProgress ? tr("Cancel") : tr("Auto-Detect");
}

void NVLWeblogViewController::setDetectionInProgress(bool inProgress)
{
    if (m_detectionInProgress == inProgress) {
        return;
    }
    m_detectionInProgress = inProgress;
    // Counts ends as well as starts. A first detection raises 0 to 1 and its completion remembers
    // 1; cancelling makes it 2 and a new start 3, so the late completion finds a different number
    // and does nothing.
    ++m_detection;
    m_detectButton->setText(detectButtonTitle());
    Q_EMIT detectionInProgressChanged(inProgress);
}

void NVLWeblogViewController::autodetectSettings()
{
    if (m_detectionInProgress) {
        // The cancelled operation calls back nothing.
        dropEndpointQuestions();
        m_operations.cancelAll();
        setDetectionInProgress(false);
        return;
    }
    if (!m_weblog) {
        return;
    }
    // The operation works from the weblog, so a home page still being typed has to reach it first.
    // A field that refuses its text does not stop the detection.
    commitEditing();
    // Raises m_detection, so it must come before the counter is captured for the completion block
    // below.
    setDetectionInProgress(true);
    auto operation = std::make_shared<NVLDetectWeblogSettingsOperation>(m_weblog);
    QPointer<NVLWeblogViewController> guard(this);
    // The operation keeps the blocks set on it; a shared pointer inside them would make it own
    // itself and never be freed.
    std::weak_ptr<NVLDetectWeblogSettingsOperation> weak = operation;
    // Asked on the operation's thread, which waits on the question alone; the person answers on the
    // main thread, whose loop goes on. A cancelled detection stops waiting.
    operation->setEndpointConfirmation([guard, weak](const QUrl& endpoint) {
        // An operation that is already gone counts as cancelled.
        const auto cancelled = [weak] {
            const auto detecting = weak.lock();
            return !detecting || detecting->isCancelled();
        };
        return nvl::askOnGuiThread<bool>(
            [guard, endpoint, cancelled](std::function<void(bool)> answer) {
                // Time passes between the worker's question and this turn of the main loop, so the
                // form, the question and the detection are checked again. The worker is waiting,
                // so even here it must get an answer.
                if (!guard || !guard->m_endpointQuestion || !guard->m_detectionInProgress || cancelled()) {
                    answer(false);
                    return;
                }
                // Recorded before the question is shown, so that dropEndpointQuestions() can
                // answer it while the box is still open.
                guard->m_endpointAnswers.append(answer);
                guard->m_endpointQuestion(endpoint, answer);
            },
            false, cancelled);
    });
    // A detection cancelled (or ended by its window) reports nothing, even when its operation has
    // gone by the time its end comes to the main thread.
    const quint64 detection = m_detection;
    operation->setDetectionCompletionBlock([guard, weak, detection](const std::optional<nvl::Error>& error) {
        auto finished = weak.lock();
        if (!guard || guard->m_detection != detection || (finished && finished->isCancelled())) {
            return;
        }
        // Its worker waits no more: the answers it was given go.
        guard->m_endpointAnswers.clear();
        // Comes before the alert, so the button already offers Auto-Detect again when the error
        // shows.
        guard->setDetectionInProgress(false);
        // Detection saved into the weblog's context: the bindings show the results.
        if (error) {
            guard->reportDetectionError(*error);
        }
    });
    m_operations.add(operation);
}

void NVLWeblogViewController::reportDetectionError(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("detectWeblogSettingsErrorAlert");
    alert.message = tr("Cannot Detect Settings");
    alert.informativeText = error.localizedDescription();
    Alert::show(alert, window(), {});
}

void NVLWeblogViewController::askToUseEndpoint(const QUrl& endpointURL, std::function<void(bool use)> answered)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("confirmWeblogEndpointAlert");
    alert.title = tr("Use This Weblog Address?");
    alert.message = tr("The weblog's settings point to “%1”.").arg(endpointURL.toDisplayString());
    // The scheme is tested first, so a plain http address on another host gets only the warning
    // about the unencrypted connection.
    alert.informativeText = endpointURL.scheme() == QLatin1String("http")
                                ? tr("Your user name and password would be sent over an unencrypted connection.")
                                : tr("This address is on another host than the weblog's home page.");
    // Cancel first: it is the default button.
    alert.buttons = {{QString(), UserInteraction::ButtonRole::Cancel},
                     {tr("Use Address"), UserInteraction::ButtonRole::Default}};
    // The answer's button is an index into the list above: 0 is Cancel and 1 is Use Address, so
    // reordering the buttons means changing the comparison too.
    QMessageBox* box = Alert::show(
        alert, window(), [answered](const UserInteraction::AlertAnswer& answer) { answered(answer.button == 1); });
    m_endpointBox = box;
    // A box that goes without an answer (its window closed under it) answers no.
    connect(box, &QObject::destroyed, this, [answered] { answered(false); });
    // The form may have moved to another window since the last question. The filter follows it,
    // and is not installed again while the window stays the same.
    if (QWidget* shownOver = window(); shownOver != m_watchedWindow) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = shownOver;
        shownOver->installEventFilter(this);
    }
}

// The list is emptied before the first answer is called, so a nested call finds nothing left to
// answer. The box closes last; the no that its closing sends arrives after the one given here.
void NVLWeblogViewController::dropEndpointQuestions()
{
    // An answer given already stands: only the first counts.
    const QList<std::function<void(bool)>> answers = std::exchange(m_endpointAnswers, {});
    for (const std::function<void(bool)>& answer : answers) {
        answer(false);
    }
    if (m_endpointBox) {
        m_endpointBox->close();
    }
}

// The event is passed on, so the window goes on closing. The filter sees it before the window
// does, so the detection ends even if the window then refuses to close.
bool NVLWeblogViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The window going mid-question ends the detection as its Cancel does.
    if (watched == m_watchedWindow && event->type() == QEvent::Close && m_detectionInProgress) {
        dropEndpointQuestions();
        m_operations.cancelAll();
        setDetectionInProgress(false);
    }
    return QWidget::eventFilter(watched, event);
}

// Takes the widest label's size hint, so hints of 80, 95 and 60 give 95. Rows with nothing in
// column 0, such as the password note's, are skipped.
int NVLWeblogViewController::naturalLabelColumnWidth() const
{
    int width = 0;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        if (QLayoutItem* item = m_grid->itemAtPosition(row, 0); item && item->widget()) {
            width = std::max(width, item->widget()->sizeHint().width());
        }
    }
    return width;
}

void NVLWeblogViewController::setLabelColumnWidth(int width)
{
    // This is a minimum: a label wider than the given width still widens the column.
    m_grid->setColumnMinimumWidth(0, width);
}
