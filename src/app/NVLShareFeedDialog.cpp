/*
 * Runs the sharing dialog for one feed, known here by its identifier; the methods that need the
 * feed or its share look them up anew, so what is shown follows the library's current state.
 * showForFeed() starts it: update() derives texts, visibility and enabling from the stored share,
 * and readParticipants() fetches the people in the background. invite() passes the typed names to
 * the progress sheet and refreshes both when a save ends, while confirmStopSharing() asks and then
 * leaves the removal to whoever is connected to didStopSharing. Widgets and m_participants are
 * changed on the main thread only.
 */
#include "app/NVLShareFeedDialog.h"

#include "app/NVLShareProgressController.h"
#include "appcore/FeedSharingRules.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "library/LibraryAccess.h"
#include "library/NVLLibraryManager.h"
#include "model/feed/FeedShareState.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/OperationQueue.h"
#include "widgets/Alert.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace nvl::cloud;

// The heading, explanation and invite button get their texts in update(), so the dialog is
// incomplete until showForFeed() has run. One progress sheet is made here and reused for each
// invitation.
NVLShareFeedDialog::NVLShareFeedDialog(NVLCloudDatabaseManager* cloud, LibraryAccess* libraryManager, QWidget* parent)
    : QDialog(parent), m_cloud(cloud), m_libraryManager(libraryManager), m_heading(new QLabel(this)),
      m_explanation(new QLabel(this)), m_invitees(new QLineEdit(this)), m_refused(new QLabel(this)),
      m_inviteButton(new QPushButton(this)), m_people(new QTreeWidget(this)), m_address(new QLineEdit(this)),
      m_copyButton(new QPushButton(tr("Copy"), this)), m_stopButton(new QPushButton(tr("Stop Sharing"), this)),
      m_status(new QLabel(this)), m_ownerPart(new QWidget(this)), m_addressPart(new QWidget(this)),
      m_progress(new NVLShareProgressController(cloud, libraryManager, this))
{
    setObjectName(QStringLiteral("shareFeedDialog"));
    setWindowTitle(tr("Share Feed"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_heading->setFont(bold);
    m_heading->setObjectName(QStringLiteral("shareHeading"));
    m_explanation->setObjectName(QStringLiteral("shareExplanation"));
    m_explanation->setWordWrap(true);

    auto* ownerLayout = new QGridLayout(m_ownerPart);
    ownerLayout->setContentsMargins(0, 0, 0, 0);
    auto* inviteLabel = new QLabel(tr("Invite people by their user names:"), m_ownerPart);
    inviteLabel->setBuddy(m_invitees);
    m_invitees->setObjectName(QStringLiteral("participantsField"));
    m_invitees->setPlaceholderText(tr("Names, separated by commas"));
    m_invitees->setAccessibleName(tr("People to invite"));
    m_inviteButton->setObjectName(QStringLiteral("inviteButton"));
    // Return in the names field invites.
    m_inviteButton->setDefault(true);
    m_refused->setObjectName(QStringLiteral("refusedNames"));
    m_refused->setWordWrap(true);
    m_refused->hide();
    auto* permission = new QLabel(tr("People you invite can make changes."), m_ownerPart);
    permission->setObjectName(QStringLiteral("sharePermission"));
    permission->setEnabled(false);
    ownerLayout->addWidget(inviteLabel, 0, 0, 1, 2);
    ownerLayout->addWidget(m_invitees, 1, 0);
    ownerLayout->addWidget(m_inviteButton, 1, 1);
    ownerLayout->addWidget(m_refused, 2, 0, 1, 2);
    ownerLayout->addWidget(permission, 3, 0, 1, 2);

    m_people->setObjectName(QStringLiteral("shareParticipants"));
    m_people->setRootIsDecorated(false);
    m_people->setHeaderLabels({tr("Name"), tr("Permission"), tr("Status")});
    m_people->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_people->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_people->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_people->setAccessibleName(tr("People the feed is shared with"));
    m_people->setMinimumHeight(fontMetrics().height() * 6);

    auto* addressLayout = new QHBoxLayout(m_addressPart);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    auto* addressLabel = new QLabel(tr("Invitation address:"), m_addressPart);
    addressLabel->setBuddy(m_address);
    m_address->setObjectName(QStringLiteral("invitationAddress"));
    m_address->setReadOnly(true);
    m_copyButton->setObjectName(QStringLiteral("copyInvitationButton"));
    addressLayout->addWidget(addressLabel);
    addressLayout->addWidget(m_address, 1);
    addressLayout->addWidget(m_copyButton);

    m_status->setObjectName(QStringLiteral("shareStatus"));
    m_status->setWordWrap(true);
    // The status shows error descriptions, so characters such as < must appear as written and not
    // be taken for rich text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_stopButton->setObjectName(QStringLiteral("stopSharingButton"));
    // The box's accepted and rejected signals don't report a click on a destructive button, which
    // is why its clicked signal is connected by hand below.
    buttons->addButton(m_stopButton, QDialogButtonBox::DestructiveRole);
    QPushButton* doneButton = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    // An auto-default button becomes the default when it gets the focus; without this, Done could
    // take Return from the invite button.
    doneButton->setAutoDefault(false);
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_explanation);
    layout->addWidget(m_ownerPart);
    layout->addWidget(m_people);
    layout->addWidget(m_addressPart);
    layout->addWidget(m_status);
    layout->addStretch();
    layout->addWidget(buttons);
    setMinimumWidth(fontMetrics().averageCharWidth() * 70);

    // This is the dialog's own update(), which hides QWidget::update(); it recomputes the state at
    // each change of the text, so the button and the refused names follow the typing.
    connect(m_invitees, &QLineEdit::textChanged, this, &NVLShareFeedDialog::update);
    connect(m_inviteButton, &QPushButton::clicked, this, &NVLShareFeedDialog::invite);
    connect(m_copyButton, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_address->text()); });
    connect(m_stopButton, &QPushButton::clicked, this, &NVLShareFeedDialog::confirmStopSharing);
}

NVLShareFeedDialog::~NVLShareFeedDialog() = default;

// The feed must not be null here, since its identifier is read at once. The dialog is reused, so
// what belongs to the feed shown before is dropped first.
void NVLShareFeedDialog::showForFeed(NVLFeed* feed)
{
    m_feedIdentifier = feed->identifier();
    // invite() adds these people to its count, so those of the feed shown before must not remain.
    m_participants.clear();
    m_invitees->clear();
    m_status->hide();
    // The share stored with the feed is shown at once; the list of people follows when the
    // database has answered.
    update();
    readParticipants();
    setWindowModality(Qt::WindowModal);
    open();
    // Over its window also where no window manager stacks it.
    raise();
    activateWindow();
    m_invitees->setFocus();
}

// Answers null when the identifier leads to no feed or the feed is marked deleted, as may happen
// while the dialog is open. Callers must test the result each time and not keep it.
NVLFeed* NVLShareFeedDialog::feed() const
{
    auto* feed = dynamic_cast<NVLFeed*>(NVLLibraryObject::libraryObjectForEntityName(
        NVLFeed::entityName(), m_libraryManager->mainContext(), m_feedIdentifier));
    return feed && !feed->isDeleted() ? feed : nullptr;
}

std::optional<Record> NVLShareFeedDialog::share() const
{
    const NVLFeed* shown = feed();
    return shown ? Record::fromSystemFields(shown->cloudShareData()) : std::nullopt;
}

QString NVLShareFeedDialog::invitationAddress() const
{
    const NVLFeed* shown = feed();
    CloudDatabase* database = m_cloud->privateDatabase();
    // An address exists only for a share of the user's own: for a feed shared by somebody else the
    // current user's name would be the wrong owner in it.
    if (!shown || !database || !share() || !FeedShareState::isLocalRecord(shown->cloudShareData())) {
        return {};
    }
    // Fully encoded text can be pasted anywhere as one piece; a space in a part of the address,
    // for example, comes out as %20.
    return sharing::invitationURL({database->currentUserName(), m_feedIdentifier}).toString(QUrl::FullyEncoded);
}

// Three states are told apart: not shared, shared by this user, and shared by another. It only
// reads the feed and the stored share, so it may be called after any change.
void NVLShareFeedDialog::update()
{
    const NVLFeed* shown = feed();
    const QString name = shown ? shown->name() : QString();
    const std::optional<Record> current = share();
    // A feed that is gone counts as own, and share() is then empty too: the dialog falls back to
    // the not-shared look, with the invite button disabled further down.
    const bool own = !shown || FeedShareState::isLocalRecord(shown->cloudShareData());
    m_heading->setText(tr("Share “%1”").arg(name));
    if (!current) {
        m_explanation->setText(tr("Invite people who use the same cloud database. They can see and change the "
                                  "feed and its items, and need the invitation address to accept."));
        m_inviteButton->setText(tr("Share"));
    } else if (own) {
        m_explanation->setText(tr("“%1” is shared. Send the invitation address to the people you invite.").arg(name));
        m_inviteButton->setText(tr("Add People"));
    } else {
        m_explanation->setText(tr("“%1” is shared with you by %2. Stop Sharing removes it from your library; "
                                  "its owner keeps it.")
                                   .arg(name, current->recordID().zoneID.ownerName));
    }
    m_ownerPart->setVisible(own);
    // The people and the address belong to the owner's view of an existing share; a participant
    // sees the explanation and Stop Sharing only.
    m_people->setVisible(current && own);
    m_addressPart->setVisible(current && own);
    m_address->setText(invitationAddress());
    m_stopButton->setVisible(current.has_value());
    CloudDatabase* database = m_cloud->privateDatabase();
    // invite() parses the text with the same function, so the button is enabled for just the names
    // that would be sent. Without a database the user name is empty and the button stays disabled.
    const FeedSharingRules::Participants typed =
        FeedSharingRules::participantsFromText(m_invitees->text(), database ? database->currentUserName() : QString());
    m_inviteButton->setEnabled(shown && database && !typed.names.isEmpty());
    m_refused->setVisible(!typed.refused.isEmpty());
    m_refused->setText(tr("Not offered (not a user name, or your own): %1").arg(typed.refused.join(tr(", "))));
}

// The feed, the database and the names are taken again and not from the last update(), as each of
// them may have changed since the button was enabled.
void NVLShareFeedDialog::invite()
{
    NVLFeed* shown = feed();
    CloudDatabase* database = m_cloud->privateDatabase();
    if (!shown || !database) {
        return;
    }
    const QStringList names =
        FeedSharingRules::participantsFromText(m_invitees->text(), database->currentUserName()).names;
    if (names.isEmpty()) {
        return;
    }
    // A set counts a person once who is typed again though already on the list.
    QSet<QString> everyone(names.cbegin(), names.cend());
    for (const ShareParticipant& participant : std::as_const(m_participants)) {
        everyone.insert(participant.name);
    }
    // The owner is added by hand. With anna and ben on the list and ben and carl typed, the set
    // holds three names and the count is 4.
    const int countWithOwner = int(everyone.size()) + 1;
    m_status->hide();
    // This dialog stands where the system's sharing window would, so it tells the errors itself.
    m_progress->setReportErrors(false);
    // The names must be set before the sheet is shown, because it hands them to its job while
    // starting.
    m_progress->setParticipants(names);
    QPointer<NVLShareFeedDialog> self(this);
    m_progress->showProgressSheetToShareFeed(shown, this, [self, countWithOwner](int code) {
        // Code 0 means cancelled: the typed names and the list stay as they are. A failed save
        // arrives with code 1 here, since the sheet doesn't report errors itself, and is told
        // apart by error().
        if (!self || code != 1) {
            return;
        }
        if (const auto& error = self->m_progress->error()) {
            self->m_status->setText(tr("Couldn't share feed.") + QLatin1Char(' ') + error->localizedDescription());
            self->m_status->show();
        } else if (const auto& saved = self->m_progress->share()) {
            // The field is emptied only after a successful save; after an error the names remain
            // for another try.
            self->m_invitees->clear();
            Q_EMIT self->didSaveShare(*saved, countWithOwner);
        }
        // The sheet has already stored the share with the feed when it reports success, so this
        // switches to the shared look, with the address and “Add People”.
        self->update();
        self->readParticipants();
    });
}

// Nothing is removed here: a confirmed answer closes the dialog and emits didStopSharing.
void NVLShareFeedDialog::confirmStopSharing()
{
    const NVLFeed* shown = feed();
    const std::optional<Record> current = share();
    if (!shown || !current) {
        return;
    }
    const bool own = FeedShareState::isLocalRecord(shown->cloudShareData());
    UserInteraction::Alert alert =
        Alert::confirmation(QStringLiteral("stopSharingAlert"), tr("Stop sharing “%1”?").arg(shown->name()),
                            tr("Stop sharing “%1”?").arg(shown->name()), tr("Stop Sharing"));
    alert.informativeText = own ? tr("The people you shared it with will no longer see it or its changes.")
                                : tr("The feed is removed from your library. Its owner keeps it.");
    QPointer<NVLShareFeedDialog> self(this);
    // The share is captured by value, so the signal carries the one the question was about, even
    // if the feed's stored data changes while the alert is open.
    Alert::show(alert, this, [self, current](const UserInteraction::AlertAnswer& answer) {
        // Button 0 is the confirming one; any other answer leaves the share alone.
        if (!self || answer.button != 0) {
            return;
        }
        self->accept();
        Q_EMIT self->didStopSharing(*current);
    });
}

// Only the owner's share is read. The rows go at once, while m_participants keeps the previous
// people until the answer arrives.
void NVLShareFeedDialog::readParticipants()
{
    const std::optional<Record> current = share();
    const NVLFeed* shown = feed();
    CloudDatabase* database = m_cloud->privateDatabase();
    m_people->clear();
    // Nothing is asked in these cases, and participantsRead is not emitted either, so a listener
    // must not wait for it.
    if (!current || !shown || !database || !FeedShareState::isLocalRecord(shown->cloudShareData())) {
        return;
    }
    QPointer<NVLShareFeedDialog> self(this);
    const RecordZoneID zone = current->recordID().zoneID;
    // The database blocks: it is asked on the coordinator's utility queue, the answer shown here.
    m_cloud->utilityQueue().addOperationWithBlock([database, zone, self] {
        // On the utility queue self is only passed along; it is tested and used in the inner block
        // on the main thread, where the dialog may have been destroyed meanwhile. The database
        // pointer must stay valid until this call returns.
        const nvl::Result<QList<ShareParticipant>> people = database->shareParticipants(zone);
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, people] {
            if (!self) {
                return;
            }
            // A failed read leaves an empty list, and the reason goes to the status below.
            self->m_participants = people.value_or(QList<ShareParticipant>());
            // Cleared again, since two reads may overlap: both cleared the list when they started,
            // and without this the second answer would add its rows to those of the first.
            self->m_people->clear();
            for (const ShareParticipant& participant : std::as_const(self->m_participants)) {
                auto* row = new QTreeWidgetItem(self->m_people);
                row->setText(0, participant.name);
                row->setText(1, participant.writable ? tr("Can make changes") : tr("Can view"));
                row->setText(2, participant.accepted ? tr("Accepted") : tr("Invited"));
            }
            if (!people) {
                self->m_status->setText(
                    tr("The people of this share cannot be read: %1").arg(people.error().localizedDescription()));
                self->m_status->show();
            }
            Q_EMIT self->participantsRead();
        });
    });
}
