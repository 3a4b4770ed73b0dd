#pragma once

#include "connections/NVLPublishFileUpload.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class NVLFeed;
class NVLServer;
class NVLSFTPServerSettings;

namespace nvl {
class ManagedObjectContext;
}

// The rows of the publish sheet: one per job (icon, path on the server, web address, and the
// upload switch where the job may be left out), and the passwords and key passphrases the jobs'
// servers lack, gathered before the publish. Icons come from a cache per MIME type, so a list of
// hundreds of enclosures looks each type up once.
class PublishJobsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { PathColumn = 0, AddressColumn = 1, ColumnCount = 2 };
    static constexpr int IconSize = 32;

    explicit PublishJobsModel(QObject* parent = nullptr);

    // The jobs of the feed's next publish, each with its server's web address as the sheet shows it.
    void setJobs(NVLFeed* feed, const NVLPublishFileUploads& uploads);
    const NVLPublishFileUploads& uploads() const { return m_uploads; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The 32-pixel icon of a file name's type, looked up once per type.
    QIcon iconForFileName(const QString& fileName) const;

    // The prompts the collection opens: they write what was typed into the server or its SFTP
    // settings and answer through the completion (true after Save).
    using PasswordPrompt = std::function<void(NVLServer* server, std::function<void(bool saved)> answered)>;
    using PassphrasePrompt =
        std::function<void(NVLSFTPServerSettings* settings, std::function<void(bool saved)> answered)>;
    using Secrets = QHash<QString, QString>;
    // Asks once per server and once per key file, in job order, for what the servers lack; `done`
    // gets the secrets (server identifier or key path -> secret), none after a cancelled password
    // prompt. One collection at a time: a second call while one runs is ignored.
    void collectSecrets(PasswordPrompt askPassword, PassphrasePrompt askPassphrase,
                        std::function<void(std::optional<Secrets> secrets)> done);
    bool isCollecting() const { return m_collecting; }

private:
    NVLPublishFileUploads m_uploads;
    QStringList m_webAddresses;
    // The prompts answer later: the servers are looked up again in the feed's context each time.
    QPointer<nvl::ManagedObjectContext> m_context;
    mutable QHash<QString, QIcon> m_iconsByMimeType;
    bool m_collecting = false;
};
