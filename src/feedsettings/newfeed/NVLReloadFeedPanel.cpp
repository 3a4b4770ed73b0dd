/*
 * Asks for an address and reloads an existing feed from it through a queued operation, with a busy
 * bar while that runs. The sheet ends through done(), whose finished signal passes the code to the
 * caller's completion: 1 after a successful reload, 0 after a cancel or a failure, and
 * ReloadFromFile when the user would rather use a file. One flag marks a running transfer; it
 * disables the inputs and holds off a second reload, but leaves Cancel usable.
 */
#include "feedsettings/newfeed/NVLReloadFeedPanel.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "retrieval/NVLReloadFeedOperation.h"
#include "widgets/Alert.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

NVLReloadFeedPanel::NVLReloadFeedPanel(nvl::ManagedObjectContext* mainContext, EditorServices services, QWidget* parent)
    : QDialog(parent), m_mainContext(mainContext), m_operations(services.queue)
{
    setObjectName(QStringLiteral("reloadFeedSheet"));
    setWindowTitle(tr("Reload Feed"));
    const int em = fontMetrics().height();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(em * 3 / 2, em, em * 3 / 2, em);
    layout->setSpacing(em * 2 / 3);
    m_feedName = new QLabel(this);
    m_feedName->setObjectName(QStringLiteral("reloadPrompt"));
    m_feedName->setWordWrap(true);
    layout->addWidget(m_feedName);
    m_urlField = new QLineEdit(this);
    m_urlField->setObjectName(QStringLiteral("urlField"));
    m_urlField->setAccessibleName(tr("Feed address"));
    m_urlField->setMinimumWidth(em * 28);
    m_feedName->setBuddy(m_urlField);
    layout->addWidget(m_urlField);
    auto* note = new QLabel(tr("Items in the feed are updated from the address; items you added stay."), this);
    note->setObjectName(QStringLiteral("reloadNote"));
    note->setWordWrap(true);
    note->setEnabled(false);
    layout->addWidget(note);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("reloadProgress"));
    // An empty range makes Qt show a busy indicator, as no share of the work done is reported
    // here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    QSizePolicy policy = m_progress->sizePolicy();
    // The hidden bar keeps its place in the layout, so the sheet does not change height when a
    // transfer starts or ends.
    policy.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(policy);
    m_progress->hide();
    layout->addWidget(m_progress);
    auto* buttons = new QDialogButtonBox(this);
    m_reload = buttons->addButton(tr("Reload"), QDialogButtonBox::AcceptRole);
    m_reload->setObjectName(QStringLiteral("reloadButton"));
    m_reload->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_fromFile = buttons->addButton(tr("Reload from File…"), QDialogButtonBox::ResetRole);
    m_fromFile->setObjectName(QStringLiteral("reloadFromFileButton"));
    // Keeps Return from choosing this button when it has the focus; Reload stays the default.
    m_fromFile->setAutoDefault(false);
    connect(m_reload, &QPushButton::clicked, this, &NVLReloadFeedPanel::reloadFeed);
    connect(cancel, &QPushButton::clicked, this, &NVLReloadFeedPanel::cancelOperation);
    connect(m_fromFile, &QPushButton::clicked, this, &NVLReloadFeedPanel::reloadFromFile);
    layout->addWidget(buttons);
    connect(this, &QDialog::finished, this, [this](int code) {
        // The completion is taken out before it is called, so it runs once per showing, and it may
        // itself show the panel again with a new completion without that one being wiped.
        if (auto completion = std::exchange(m_completion, {})) {
            completion(code);
        }
    });
}

NVLReloadFeedPanel::~NVLReloadFeedPanel()
{
    m_operations.cancelAll();
}

void NVLReloadFeedPanel::showSheetOnWindow(NVLFeed* feed, std::function<void(int code)> completion)
{
    m_feed = feed;
    m_completion = std::move(completion);
    // A feed without settings gives an empty URL and so an empty field.
    const QUrl source = feed && feed->settings() ? feed->settings()->sourceURL() : QUrl();
    m_urlField->setText(source.toString());
    m_feedName->setText(tr("Reload “%1” from:").arg(feed ? feed->name() : QString()));
    // The panel can be shown again, so the state of an earlier showing is reset before it opens.
    setTransferInProgress(false);
    m_urlField->setFocus(Qt::OtherFocusReason);
    setWindowModality(Qt::WindowModal);
    open();
}

QUrl NVLReloadFeedPanel::feedURL() const
{
    const QString text = m_urlField->text().trimmed();
    // A path typed into the field names a local file.
    if (text.startsWith(QLatin1Char('/'))) {
        return QUrl::fromLocalFile(text);
    }
    return QUrl(text, QUrl::TolerantMode);
}

void NVLReloadFeedPanel::setTransferInProgress(bool inProgress)
{
    m_transferInProgress = inProgress;
    m_progress->setVisible(inProgress);
    m_urlField->setEnabled(!inProgress);
    m_reload->setEnabled(!inProgress);
    m_fromFile->setEnabled(!inProgress);
}

void NVLReloadFeedPanel::reloadFeed()
{
    if (m_transferInProgress || !m_feed) {
        return;
    }
    const QUrl url = feedURL();
    // An address without a scheme is refused too: "example.com/feed.xml" parses as a valid
    // relative URL but has no scheme, whereas "/tmp/feed.xml" has become a file URL and passes.
    if (!url.isValid() || url.scheme().isEmpty()) {
        reportError(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Validation,
                               tr("“%1” is not an address.").arg(m_urlField->text().trimmed())));
        return;
    }
    setTransferInProgress(true);
    auto operation = NVLReloadFeedOperation::reloadOperationForFeed(m_feed, url, m_mainContext);
    operation->setAuthenticationPanel(m_authenticationPanel);
    // The panel may be destroyed before the operation completes, so the block holds a guarded
    // pointer, which turns null, rather than this.
    QPointer<NVLReloadFeedPanel> guard(this);
    operation->setReloadCompletionBlock([guard](std::optional<nvl::Error> error) {
        if (!guard) {
            return;
        }
        // The inputs are enabled again on success and failure alike, before the outcome is
        // handled.
        guard->setTransferInProgress(false);
        if (error) {
            guard->reportError(*error);
            return;
        }
        guard->done(1);
    });
    // Added last, once the panel and completion block are set, because the queue may start the
    // operation from here on.
    m_operations.add(operation);
}

void NVLReloadFeedPanel::reportError(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("reloadFailedAlert");
    alert.message = tr("The feed could not be reloaded.");
    alert.informativeText = error.localizedDescription();
    QPointer<NVLReloadFeedPanel> guard(this);
    // The sheet ends when the alert is answered, also for a mistyped address, so another try needs
    // a new showing.
    Alert::show(alert, this, [guard](const UserInteraction::AlertAnswer&) {
        if (guard) {
            guard->done(0);
        }
    });
}

void NVLReloadFeedPanel::reloadFromFile()
{
    // No file is chosen or read here; the code leaves that to the caller's completion.
    done(ReloadFromFile);
}

void NVLReloadFeedPanel::cancelOperation()
{
    // Work is cancelled before the sheet ends, so a reload is not left running behind a caller
    // that was told 0.
    m_operations.cancelAll();
    setTransferInProgress(false);
    done(0);
}

void NVLReloadFeedPanel::reject()
{
    // Qt calls reject() for Escape and for closing the dialog; routing it here makes both cancel a
    // running transfer just as the Cancel button does.
    cancelOperation();
}
