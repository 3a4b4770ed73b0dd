#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <QDialog>

#include <optional>

class NVLCloudDatabaseManager;
class NVLFeed;
class LibraryAccess;
class NVLShareProgressController;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

// Sharing a feed with other people of the cloud database, where the desktop has no sharing window
// of its own. For the user's own feed: the people to invite (they can make changes), then the
// people it is shared with, the invitation address to copy and Stop Sharing; for a feed another
// user shares with this one: who shares it, and Stop Sharing, which removes it here. Saving goes
// through the share progress sheet; the window's didSaveShare and didStopSharing answer.
class NVLShareFeedDialog final : public QDialog {
    Q_OBJECT

public:
    NVLShareFeedDialog(NVLCloudDatabaseManager* cloud, LibraryAccess* libraryManager, QWidget* parent = nullptr);
    ~NVLShareFeedDialog() override;

    // Shows the dialog for the feed, window-modal.
    void showForFeed(NVLFeed* feed);
    const QString& feedIdentifier() const { return m_feedIdentifier; }
    // The share as the feed stores it; none while it is not shared.
    std::optional<nvl::cloud::Record> share() const;
    // The address a participant opens to accept; empty unless the user shares the feed.
    QString invitationAddress() const;
    // The people of the shown share as last read from the database.
    const QList<nvl::cloud::ShareParticipant>& participants() const { return m_participants; }
    NVLShareProgressController* progressSheet() const { return m_progress; }

Q_SIGNALS:
    // A share was saved: the participants it now has, the owner included.
    void didSaveShare(const nvl::cloud::Record& share, int participantCountWithOwner);
    void didStopSharing(const nvl::cloud::Record& share);
    // The list of people was read again (or could not be).
    void participantsRead();

private:
    NVLFeed* feed() const;
    void update();
    void invite();
    void confirmStopSharing();
    void readParticipants();

    NVLCloudDatabaseManager* m_cloud;
    LibraryAccess* m_libraryManager;
    QString m_feedIdentifier;
    QList<nvl::cloud::ShareParticipant> m_participants;
    QLabel* m_heading;
    QLabel* m_explanation;
    QLineEdit* m_invitees;
    QLabel* m_refused;
    QPushButton* m_inviteButton;
    QTreeWidget* m_people;
    QLineEdit* m_address;
    QPushButton* m_copyButton;
    QPushButton* m_stopButton;
    QLabel* m_status;
    QWidget* m_ownerPart;
    QWidget* m_addressPart;
    NVLShareProgressController* m_progress;
};
