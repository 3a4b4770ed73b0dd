/*
 * Shows the files of a publish as a two-column table and gathers the passwords and passphrases it
 * needs. Setting the jobs stores the uploads and resolves their web addresses once, and painting
 * then reads those lists by row. Ticking a row writes into the upload object itself. Collecting
 * secrets works on its own copy of the list, looks servers up by ID at each step, and reports
 * through a callback, with a flag that keeps a second collection from starting meanwhile.
 */
#include "feedsettingscore/PublishJobsModel.h"

#include "feedsettingscore/PublishSheetRules.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "publishing/PublishingLogging.h"

#include "platform/store/ManagedObjectContext.h"

#include <QMimeDatabase>

namespace {

// Gives null for a missing context, a null ID, a failed lookup or an object of another class, so
// callers have one case to test.
NVLServer* serverWithID(nvl::ManagedObjectContext* context, const nvl::ManagedObjectID& serverID)
{
    if (!context || serverID.isNull()) {
        return nullptr;
    }
    auto object = context->existingObjectWithID(serverID);
    return object ? dynamic_cast<NVLServer*>(*object) : nullptr;
}

// Accepts a null server, which lets callers pass a lookup's result straight in. Servers of other
// protocols have no key settings to ask about.
NVLSFTPServerSettings* keySettings(NVLServer* server)
{
    return server && server->protocol() == NVLServer::SFTPProtocol ? server->sftpSettings() : nullptr;
}

} // namespace

PublishJobsModel::PublishJobsModel(QObject* parent) : QAbstractTableModel(parent)
{
}

void PublishJobsModel::setJobs(NVLFeed* feed, const NVLPublishFileUploads& uploads)
{
    beginResetModel();
    m_context = feed ? feed->managedObjectContext() : nullptr;
    // The copied list still points at the caller's upload objects, so a later tick changes those
    // objects.
    m_uploads = uploads;
    m_webAddresses.clear();
    for (const auto& upload : uploads) {
        NVLServer* server = serverWithID(m_context, upload->serverID);
        // An upload without a server still adds an empty string, which keeps this list in step
        // with the rows.
        m_webAddresses.append(server ? NVLPublishFileUpload::displayWebAddressString(server->webAddress()) : QString());
    }
    endResetModel();
}

int PublishJobsModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_uploads.size());
}

int PublishJobsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QIcon PublishJobsModel::iconForFileName(const QString& fileName) const
{
    static const QMimeDatabase database;
    // Only the name is matched and no file is read, as the name given is the one on the server.
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // The cache is keyed by type and not by name, so "a.html" and "b.html" share one icon.
    auto found = m_iconsByMimeType.constFind(type.name());
    if (found != m_iconsByMimeType.cend()) {
        return *found;
    }
    // The type's own icon comes first, with its generic one as the fallback; the result is null
    // only if the theme has neither.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) {
        // Without an icon theme (or a name it lacks): our own pictures, so no row is blank.
        const bool image = type.name().startsWith(QStringLiteral("image/"));
        icon = image ? QIcon::fromTheme(QStringLiteral("image-x-generic"),
                                        QIcon(QStringLiteral(":/icons/image-x-generic.svg")))
                     : QIcon::fromTheme(QStringLiteral("text-x-generic"),
                                        QIcon(QStringLiteral(":/icons/text-x-generic.svg")));
    }
    // One pixmap per type, made now, so that painting a row draws a ready picture.
    QIcon sized(icon.pixmap(IconSize, IconSize));
    m_iconsByMimeType.insert(type.name(), sized);
    return sized;
}

QVariant PublishJobsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_uploads.size()) {
        return {};
    }
    const NVLPublishFileUpload& upload = *m_uploads.at(index.row());
    if (index.column() == PathColumn) {
        switch (role) {
        case Qt::DisplayRole:
            return upload.displayFilePath();
        case Qt::DecorationRole:
            return iconForFileName(upload.serverFilename);
        case Qt::CheckStateRole:
            return upload.shouldUpload ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole:
            return upload.canChangeShouldUpload() ? tr("Untick to leave this file out of this publish.")
                                                  : tr("The feed file is always published.");
        default:
            return {};
        }
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return m_webAddresses.value(index.row());
    }
    return {};
}

bool PublishJobsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The view is not the only guard: an upload that cannot be changed is refused here too,
    // whatever flags() reported.
    if (!index.isValid() || index.column() != PathColumn || role != Qt::CheckStateRole ||
        !m_uploads.at(index.row())->canChangeShouldUpload()) {
        return false;
    }
    // Only Qt::Checked, which is 2, counts as ticked; 0 and the partial state 1 both store false.
    m_uploads.at(index.row())->shouldUpload = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags PublishJobsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Rows are never selected; the switch is the only thing to change.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (index.column() == PathColumn && m_uploads.at(index.row())->canChangeShouldUpload()) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant PublishJobsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == PathColumn ? tr("File on the Server") : tr("Web Address");
}

void PublishJobsModel::collectSecrets(PasswordPrompt askPassword, PassphrasePrompt askPassphrase,
                                      std::function<void(std::optional<Secrets>)> done)
{
    // A call made during a collection is dropped, and its done callback is never run.
    if (m_collecting) {
        return;
    }
    // Later steps refer to a job by its index, so they need a list that setJobs cannot replace
    // while a prompt is open. The context is held weakly and reads as null once destroyed, which
    // makes every later lookup give no server.
    const NVLPublishFileUploads uploads = m_uploads;
    const QPointer<nvl::ManagedObjectContext> context = m_context;
    // Looks the server up anew on each call instead of keeping a pointer, because it may be
    // deleted while a prompt is waiting.
    const auto serverOf = [context, uploads](int job) -> NVLServer* {
        return serverWithID(context, uploads.at(job)->serverID);
    };
    PublishSheetRules::Prompts prompts;
    prompts.server = [serverOf](int job) -> std::optional<PublishSheetRules::ServerSecrets> {
        NVLServer* server = serverOf(job);
        if (!server) {
            return std::nullopt;
        }
        PublishSheetRules::ServerSecrets secrets;
        secrets.identifier = server->identifier();
        // A password already present on the server is not asked for again.
        secrets.needsPassword = server->isPasswordRequired() && server->password().isEmpty();
        if (NVLSFTPServerSettings* settings = keySettings(server)) {
            secrets.needsKeyPassphrase = settings->shouldPromptForKeysPassphrase();
            secrets.keyIdentifier = settings->privateKeyPasswordIdentifier();
        }
        return secrets;
    };
    prompts.askPassword = [askPassword, serverOf](int job, PublishSheetRules::Answer answer) {
        NVLServer* server = serverOf(job);
        if (!server) {
            // A server that has gone is answered with none at once, without showing a prompt.
            answer(std::nullopt);
            return;
        }
        askPassword(server, [serverOf, job, answer](bool typed) {
            // The prompt reports only whether something was entered. It must have put the password
            // on the server object before calling back, since the answer is read from there.
            NVLServer* answered = typed ? serverOf(job) : nullptr;
            answer(answered ? std::optional<QString>(answered->password()) : std::nullopt);
        });
    };
    prompts.askPassphrase = [askPassphrase, serverOf](int job, PublishSheetRules::Answer answer) {
        NVLSFTPServerSettings* settings = keySettings(serverOf(job));
        if (!settings) {
            answer(std::nullopt);
            return;
        }
        askPassphrase(settings, [serverOf, job, answer](bool typed) {
            NVLSFTPServerSettings* answered = typed ? keySettings(serverOf(job)) : nullptr;
            if (!answered) {
                answer(std::nullopt);
                return;
            }
            // As with the password, the prompt must have stored the passphrase in the settings
            // first. An empty one is logged but still passed on as an answer, unlike the missing
            // value that stands for a cancelled prompt.
            const QString passphrase = answered->keysPassphrase();
            if (passphrase.isEmpty()) {
                qCInfo(lcPublishing, "Returned passphrase is empty");
            }
            answer(passphrase);
        });
    };
    // The prompts answer later; a second Publish waits for them.
    m_collecting = true;
    // The completion may run after the model is destroyed; it then returns without calling done.
    QPointer<PublishJobsModel> self(this);
    PublishSheetRules::collectSecrets(int(uploads.size()), std::move(prompts),
                                      [self, done = std::move(done)](std::optional<Secrets> secrets) {
                                          if (!self) {
                                              return;
                                          }
                                          // Cleared before done runs, so that done may itself
                                          // start another collection.
                                          self->m_collecting = false;
                                          done(std::move(secrets));
                                      });
}
