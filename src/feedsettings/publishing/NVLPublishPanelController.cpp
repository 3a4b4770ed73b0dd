/*
 * Lists the files of the next publish and gathers the secrets it lacks before the sheet closes.
 * showSheetForFeed() fills the table model, sizes the table and opens the sheet; publish() then
 * has the model ask through the two replaceable prompt functions, and the secrets are stored
 * before the sheet ends with 1. Publish, Settings and Cancel all end in done(), which hands the
 * code to the caller's completion once, so the caller can take the secrets from inside it.
 */
#include "feedsettings/publishing/NVLPublishPanelController.h"

#include "feedsettings/servers/NVLServerPrompts.h"
#include "feedsettingscore/PublishSheetRules.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "publishing/PublishingLogging.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

NVLPublishPanelController::NVLPublishPanelController(QWidget* parent)
    : QDialog(parent), m_model(new PublishJobsModel(this)), m_table(new QTableView(this))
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
    m_table->setIconSize(QSize(PublishJobsModel::IconSize, PublishJobsModel::IconSize));
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Half a text line of air is added to the icon: with a font 16 pixels high, a row is 8 pixels
    // taller than its icon.
    m_table->verticalHeader()->setDefaultSectionSize(PublishJobsModel::IconSize + fontMetrics().height() / 2);
    m_table->horizontalHeader()->setSectionResizeMode(PublishJobsModel::PathColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(PublishJobsModel::AddressColumn, QHeaderView::Stretch);
    m_table->setAccessibleName(tr("Files to upload"));
    layout->addWidget(m_table);
    auto* buttons = new QDialogButtonBox(this);
    m_settingsButton = buttons->addButton(tr("Settings…"), QDialogButtonBox::ResetRole);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, so with the focus on
    // Settings, Enter would press it instead of Publish.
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
            // A cancelled prompt is answered too, with false, so that the collection is not left
            // waiting.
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
    // The jobs go in before the height is set, because updateTableHeight() measures the model's
    // rows.
    m_model->setJobs(feed, uploads);
    updateTableHeight();
    if (window && parentWidget() != window) {
        // The flags are passed along because setParent() without them would turn the dialog into a
        // plain child widget inside the window.
        setParent(window, windowFlags());
    }
    setWindowModality(Qt::WindowModal);
    open();
}

void NVLPublishPanelController::updateTableHeight()
{
    QList<int> heights;
    // Six heights are enough for the rule: ten jobs pass six, two jobs pass two, and no jobs an
    // empty list.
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
    // The prompts answer later, and the sheet may be destroyed by then; the guarded pointer turns
    // null in that case.
    QPointer<NVLPublishPanelController> self(this);
    m_model->collectSecrets(getPasswordForServer, getPassphraseForSSHKeyFile,
                            [self](std::optional<PublishJobsModel::Secrets> secrets) {
                                // Without secrets the sheet stays open and keeps its completion,
                                // so Publish can be pressed again.
                                if (!self || !secrets) {
                                    return;
                                }
                                // Stored before done(), since the completion runs inside it and
                                // may take them there.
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
    // The member is emptied before the call, so the completion can show the sheet again with a new
    // completion, and a second done() reports nothing.
    if (auto completion = std::exchange(m_completion, {})) {
        completion(code);
    }
}
