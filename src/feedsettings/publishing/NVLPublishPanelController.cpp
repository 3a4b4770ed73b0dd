#include "feedsettings/publishing/NVLPublishPanelController.h"

#include "feedsettings/servers/NVLServerPrompts.h"
#include "feedsettingscore/PublishSheetRules.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "publishing/NVLPublishingManager.h"
#include "publishing/PublishingLogging.h"

#include "platform/store/ManagedObjectContext.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

NVLServer* serverWithID(NVLFeed* feed, const nvl::ManagedObjectID& serverID)
{
    if (serverID.isNull() || !feed->managedObjectContext()) {
        return nullptr;
    }
    auto object = feed->managedObjectContext()->existingObjectWithID(serverID);
    return object ? dynamic_cast<NVLServer*>(*object) : nullptr;
}

NVLSFTPServerSettings* keySettings(NVLServer* server)
{
    return server && server->protocol() == NVLServer::SFTPProtocol ? server->sftpSettings() : nullptr;
}

constexpr int IconSize = 32;

} // namespace

NVLPublishJobsModel::NVLPublishJobsModel(QObject* parent) : QAbstractTableModel(parent)
{
}

void NVLPublishJobsModel::setUploads(const NVLPublishFileUploads& uploads, const QStringList& webAddresses)
{
    beginResetModel();
    m_uploads = uploads;
    m_webAddresses = webAddresses;
    endResetModel();
}

int NVLPublishJobsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_uploads.size());
}

int NVLPublishJobsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QIcon NVLPublishJobsModel::iconForFileName(const QString& fileName) const
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    auto found = m_iconsByMimeType.constFind(type.name());
    if (found != m_iconsByMimeType.cend()) {
        return *found;
    }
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

QVariant NVLPublishJobsModel::data(const QModelIndex& index, int role) const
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

bool NVLPublishJobsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != PathColumn || role != Qt::CheckStateRole ||
        !m_uploads.at(index.row())->canChangeShouldUpload()) {
        return false;
    }
    m_uploads.at(index.row())->shouldUpload = value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags NVLPublishJobsModel::flags(const QModelIndex& index) const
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

QVariant NVLPublishJobsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == PathColumn ? tr("File on the Server") : tr("Web Address");
}

NVLPublishPanelController::NVLPublishPanelController(NVLPublishingManager* publishing, QWidget* parent)
    : QDialog(parent), m_publishing(publishing), m_model(new NVLPublishJobsModel(this)), m_table(new QTableView(this))
{
    setObjectName(QStringLiteral("publishPanel"));
    setWindowTitle(tr("Publish"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("These files will be uploaded:"), this);
    layout->addWidget(intro);
    m_table->setObjectName(QStringLiteral("publishJobsTable"));
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setIconSize(QSize(IconSize, IconSize));
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(IconSize + fontMetrics().height() / 2);
    m_table->horizontalHeader()->setSectionResizeMode(NVLPublishJobsModel::PathColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(NVLPublishJobsModel::AddressColumn, QHeaderView::Stretch);
    m_table->setAccessibleName(tr("Files to upload"));
    layout->addWidget(m_table);
    auto* buttons = new QDialogButtonBox(this);
    m_settingsButton = buttons->addButton(tr("Settings…"), QDialogButtonBox::ResetRole);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setAutoDefault(false);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    m_publishButton = buttons->addButton(tr("Publish"), QDialogButtonBox::AcceptRole);
    m_publishButton->setObjectName(QStringLiteral("publishButton"));
    m_publishButton->setDefault(true);
    connect(m_settingsButton, &QPushButton::clicked, this, &NVLPublishPanelController::showSettings);
    connect(m_publishButton, &QPushButton::clicked, this, &NVLPublishPanelController::publish);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(fontMetrics().averageCharWidth() * 90, sizeHint().height());
    getPasswordForServer = [this](NVLServer* server, std::function<void(bool)> answered) {
        qCInfo(lcPublishing, "Prompting for password for %s", qUtf8Printable(server->displayName()));
        auto* prompt = new NVLServerPasswordPanel(server, this);
        prompt->showPanel([answered = std::move(answered)](int result) {
            if (result != 1) {
                qCInfo(lcPublishing, "Password prompt cancelled");
            }
            answered(result == 1);
        });
    };
    getPassphraseForSSHKeyFile = [this](NVLSFTPServerSettings* settings, std::function<void(bool)> answered) {
        qCInfo(lcPublishing, "Prompting for keys passphrase for %s",
               qUtf8Printable(settings->privateKeyFileDisplayPath()));
        auto* prompt = new NVLGetSSHKeyPassphraseController(settings, this);
        prompt->showPanel([answered = std::move(answered)](int result) {
            if (result != 1) {
                qCInfo(lcPublishing, "Passphrase prompt cancelled");
            }
            answered(result == 1);
        });
    };
}

void NVLPublishPanelController::showSheetForFeed(NVLFeed* feed, const NVLPublishFileUploads& uploads, QWidget* window,
                                                 std::function<void(int)> completion)
{
    m_feed = feed;
    m_completion = std::move(completion);
    QStringList webAddresses;
    for (const auto& upload : uploads) {
        NVLServer* server = serverWithID(feed, upload->serverID);
        webAddresses.append(server ? NVLPublishFileUpload::displayWebAddressString(server->webAddress()) : QString());
    }
    m_model->setUploads(uploads, webAddresses);
    updateTableHeight();
    if (window && parentWidget() != window) {
        setParent(window, windowFlags());
    }
    setWindowModality(Qt::WindowModal);
    open();
}

void NVLPublishPanelController::updateTableHeight()
{
    QList<int> heights;
    const int rows = std::min(m_model->rowCount(), 6);
    for (int row = 0; row < rows; ++row) {
        heights.append(m_table->verticalHeader()->sectionSize(row));
    }
    // The table has no spacing between rows; the rule's fixed part holds its header, and the
    // frame comes on top.
    const int chrome = 2 * m_table->frameWidth();
    m_table->setFixedHeight(PublishSheetRules::tableHeight(heights, 0) + chrome);
}

void NVLPublishPanelController::publish()
{
    if (m_collecting) {
        return;
    }
    const NVLPublishFileUploads uploads = m_model->uploads();
    // The prompts answer later: the servers are looked up again in the feed's context each time.
    QPointer<nvl::ManagedObjectContext> context(m_feed ? m_feed->managedObjectContext() : nullptr);
    const auto serverOf = [context, uploads](int job) -> NVLServer* {
        const nvl::ManagedObjectID& serverID = uploads.at(job)->serverID;
        if (!context || serverID.isNull()) {
            return nullptr;
        }
        auto object = context->existingObjectWithID(serverID);
        return object ? dynamic_cast<NVLServer*>(*object) : nullptr;
    };
    PublishSheetRules::Prompts prompts;
    prompts.server = [serverOf](int job) -> std::optional<PublishSheetRules::ServerSecrets> {
        NVLServer* server = serverOf(job);
        if (!server) {
            return std::nullopt;
        }
        PublishSheetRules::ServerSecrets secrets;
        secrets.identifier = server->identifier();
        secrets.needsPassword = server->isPasswordRequired() && server->password().isEmpty();
        if (NVLSFTPServerSettings* settings = keySettings(server)) {
            secrets.needsKeyPassphrase = settings->shouldPromptForKeysPassphrase();
            secrets.keyIdentifier = settings->privateKeyPasswordIdentifier();
        }
        return secrets;
    };
    prompts.askPassword = [this, serverOf](int job, PublishSheetRules::Answer answer) {
        NVLServer* server = serverOf(job);
        if (!server) {
            answer(std::nullopt);
            return;
        }
        getPasswordForServer(server, [serverOf, job, answer](bool typed) {
            NVLServer* answered = typed ? serverOf(job) : nullptr;
            answer(answered ? std::optional<QString>(answered->password()) : std::nullopt);
        });
    };
    prompts.askPassphrase = [this, serverOf](int job, PublishSheetRules::Answer answer) {
        NVLSFTPServerSettings* settings = keySettings(serverOf(job));
        if (!settings) {
            answer(std::nullopt);
            return;
        }
        getPassphraseForSSHKeyFile(settings, [serverOf, job, answer](bool typed) {
            NVLSFTPServerSettings* answered = typed ? keySettings(serverOf(job)) : nullptr;
            if (!answered) {
                answer(std::nullopt);
                return;
            }
            const QString passphrase = answered->keysPassphrase();
            if (passphrase.isEmpty()) {
                qCInfo(lcPublishing, "Returned passphrase is empty");
            }
            answer(passphrase);
        });
    };
    // The prompts answer later; the Publish button waits for them.
    m_collecting = true;
    QPointer<NVLPublishPanelController> self(this);
    PublishSheetRules::collectSecrets(int(uploads.size()), std::move(prompts),
                                      [self](std::optional<QHash<QString, QString>> secrets) {
                                          if (!self) {
                                              return;
                                          }
                                          self->m_collecting = false;
                                          if (!secrets) {
                                              return;
                                          }
                                          self->m_additionalPasswords = std::move(*secrets);
                                          self->done(1);
                                      });
}

void NVLPublishPanelController::showSettings()
{
    done(SettingsCode);
}

void NVLPublishPanelController::done(int code)
{
    QDialog::done(code);
    if (auto completion = std::exchange(m_completion, {})) {
        completion(code);
    }
}
