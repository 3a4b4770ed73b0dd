#include "feedsettings/publishing/NVLHTMLUploadWindowController.h"

#include "connections/NVLPublishFileUpload.h"
#include "feedsettings/publishing/SiteFolderChooser.h"
#include "feedsettingscore/ServerViewRules.h"
#include "feedsettingscore/UploadPaths.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLServer.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using nvl::feedsettings::HTMLUploadServerKind;

NVLHTMLUploadWindowController::NVLHTMLUploadWindowController(QWidget* parent)
    : QDialog(parent), m_pathField(new QLineEdit(this)), m_nameField(new QLineEdit(this)),
      m_choosePath(new QPushButton(tr("Choose…"), this)), m_preview(new QLabel(this)), m_note(new QLabel(this)),
      m_okButton(nullptr)
{
    setObjectName(QStringLiteral("htmlUploadSheet"));
    setWindowTitle(tr("Upload File"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(fontMetrics().height() * 32);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Where the file is uploaded before it is linked"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* widget = new QLabel(text, this);
        widget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        widget->setBuddy(buddy);
        return widget;
    };
    auto* group = new QButtonGroup(this);
    const QStringList titles{tr("The feed’s server"), tr("The enclosures’ server"), tr("The images’ server")};
    for (int kind = 0; kind < int(titles.size()); ++kind) {
        auto* choice = new QRadioButton(titles.at(kind), this);
        choice->setObjectName(QStringLiteral("serverKind%1").arg(kind));
        group->addButton(choice, kind);
        m_serverChoices.append(choice);
        if (kind == 0) {
            grid->addWidget(label(tr("Server:"), choice), 0, 0);
        }
        grid->addWidget(choice, kind, 1);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int kind) { setServerKind(quint64(kind)); });

    auto* pathRow = new QWidget(this);
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    m_pathField->setObjectName(QStringLiteral("serverPath"));
    m_pathField->setAccessibleName(tr("Folder"));
    m_pathField->setPlaceholderText(tr("The server's root folder"));
    pathLayout->addWidget(m_pathField, 1);
    m_choosePath->setObjectName(QStringLiteral("choosePath"));
    m_choosePath->setAccessibleName(tr("Choose the folder"));
    pathLayout->addWidget(m_choosePath);
    int row = grid->rowCount();
    grid->addWidget(label(tr("Folder:"), m_pathField), row, 0);
    grid->addWidget(pathRow, row, 1);
    m_nameField->setObjectName(QStringLiteral("serverFilename"));
    m_nameField->setAccessibleName(tr("File name"));
    row = grid->rowCount();
    grid->addWidget(label(tr("File name:"), m_nameField), row, 0);
    grid->addWidget(m_nameField, row, 1);
    m_preview->setObjectName(QStringLiteral("previewServerURL"));
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setWordWrap(true);
    row = grid->rowCount();
    grid->addWidget(label(tr("Address:"), m_preview), row, 0);
    grid->addWidget(m_preview, row, 1);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_note->setForegroundRole(QPalette::PlaceholderText);
    grid->addWidget(m_note, grid->rowCount(), 1);
    layout->addLayout(grid);

    connect(m_pathField, &QLineEdit::textEdited, this, &NVLHTMLUploadWindowController::setServerPath);
    connect(m_nameField, &QLineEdit::textEdited, this, &NVLHTMLUploadWindowController::setServerFilename);
    connect(m_choosePath, &QPushButton::clicked, this, &NVLHTMLUploadWindowController::choosePath);

    auto* buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(QDialogButtonBox::Ok);
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_okButton->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_okButton, &QPushButton::clicked, this, &NVLHTMLUploadWindowController::uploadFile);
    connect(cancel, &QPushButton::clicked, this, &NVLHTMLUploadWindowController::cancelOperation);
    layout->addWidget(buttons);
}

NVLHTMLUploadWindowController::~NVLHTMLUploadWindowController() = default;

void NVLHTMLUploadWindowController::setServerFolderBrowser(NVLUploadSettingsController::ServerFolderBrowser browser)
{
    m_serverFolderBrowser = std::move(browser);
    updateControls();
}

void NVLHTMLUploadWindowController::showSheetOnWindow(QWidget* window, const QUrl& fileURL, NVLFeed* feed,
                                                      std::function<void(int)> completion)
{
    m_feed = feed;
    m_fileURL = fileURL;
    const nvl::feedsettings::HTMLUploadProposal proposal = nvl::feedsettings::proposalForFile(feed, fileURL);
    m_serverKind = proposal.serverKind;
    m_serverPath = proposal.serverPath;
    m_serverFilename = proposal.serverFilename;
    m_completion = std::move(completion);
    updateControls();
    if (window && parentWidget() != window) {
        setParent(window, windowFlags());
    }
    open();
    m_nameField->setFocus(Qt::OtherFocusReason);
}

void NVLHTMLUploadWindowController::setServerKind(quint64 kind)
{
    if (kind == m_serverKind) {
        updateControls();
        return;
    }
    m_serverKind = kind;
    m_serverPath = defaultServerPath();
    updateControls();
}

void NVLHTMLUploadWindowController::setServerPath(const QString& path)
{
    m_serverPath = path;
    updateControls();
}

void NVLHTMLUploadWindowController::setServerFilename(const QString& name)
{
    m_serverFilename = name;
    updateControls();
}

NVLServer* NVLHTMLUploadWindowController::effectiveServer() const
{
    return nvl::feedsettings::serverForKind(m_feed, m_serverKind);
}

QString NVLHTMLUploadWindowController::defaultServerPath() const
{
    return nvl::feedsettings::defaultServerPathForKind(m_feed, m_serverKind);
}

bool NVLHTMLUploadWindowController::canManuallyEditPath() const
{
    const NVLServer* server = effectiveServer();
    return !server || server->protocol() != NVLServer::FileExportProtocol;
}

bool NVLHTMLUploadWindowController::enableImagesServer() const
{
    return nvl::feedsettings::enablesImagesServer(m_feed);
}

bool NVLHTMLUploadWindowController::enableEnclosuresServer() const
{
    return nvl::feedsettings::enablesEnclosuresServer(m_feed);
}

QUrl NVLHTMLUploadWindowController::previewServerURL() const
{
    const NVLServer* server = effectiveServer();
    return server ? nvl::feedsettings::previewServerURL(server->webAddress(), m_serverPath, m_serverFilename) : QUrl();
}

QRadioButton* NVLHTMLUploadWindowController::serverChoice(quint64 kind) const
{
    return kind < quint64(m_serverChoices.size()) ? m_serverChoices.at(qsizetype(kind)) : nullptr;
}

void NVLHTMLUploadWindowController::updateControls()
{
    if (m_updating) {
        return;
    }
    m_updating = true;
    m_serverChoices.at(1)->setEnabled(enableEnclosuresServer());
    m_serverChoices.at(2)->setEnabled(enableImagesServer());
    if (QRadioButton* choice = serverChoice(m_serverKind)) {
        choice->setChecked(true);
    }
    if (m_pathField->text() != m_serverPath) {
        m_pathField->setText(m_serverPath);
    }
    if (m_nameField->text() != m_serverFilename) {
        m_nameField->setText(m_serverFilename);
    }
    m_pathField->setReadOnly(!canManuallyEditPath());
    NVLServer* server = effectiveServer();
    const bool local = server && server->protocol() == NVLServer::FileExportProtocol;
    m_choosePath->setEnabled(server && (local || m_serverFolderBrowser));
    m_choosePath->setToolTip(
        m_choosePath->isEnabled() || !server ? QString() : nvl::feedsettings::serverBrowserUnavailableReason());
    const QUrl preview = previewServerURL();
    m_preview->setText(preview.isEmpty() ? tr("None") : preview.toDisplayString());
    // A folder or name that leads out of the site folder, no name, or no address: nothing to insert.
    QString problem;
    if (const auto refusal = nvl::feedsettings::refusalOfTypedServerPath(m_serverPath)) {
        problem = *refusal;
    } else if (const auto name = nvl::feedsettings::refusalOfTypedFileName(m_serverFilename)) {
        problem = *name;
    } else if (m_serverFilename.trimmed().isEmpty()) {
        problem = tr("Enter the file's name on the server.");
    } else if (!server) {
        problem = tr("This feed has no such server.");
    } else if (preview.isEmpty()) {
        problem = tr("This server has no web address, so the file would have no link. Enter the server's web address "
                     "in the feed's Publishing settings.");
    }
    m_note->setText(problem);
    m_note->setVisible(!problem.isEmpty());
    m_okButton->setEnabled(problem.isEmpty());
    m_updating = false;
}

void NVLHTMLUploadWindowController::uploadFile()
{
    updateControls();
    if (!m_okButton->isEnabled()) {
        return;
    }
    m_upload = NVLPublishFileUpload::uploadForFile(m_fileURL, effectiveServer(), m_serverPath, m_serverFilename);
    m_upload->createServerPathIfNeccessary = true;
    m_upload->publishedURL = previewServerURL();
    finish(1);
}

void NVLHTMLUploadWindowController::cancelOperation()
{
    finish(0);
}

void NVLHTMLUploadWindowController::reject()
{
    cancelOperation();
}

void NVLHTMLUploadWindowController::finish(int result)
{
    QDialog::done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
    if (auto completion = std::exchange(m_completion, {})) {
        completion(result);
    }
}

void NVLHTMLUploadWindowController::choosePath()
{
    NVLServer* server = effectiveServer();
    if (!server) {
        return;
    }
    const quint64 kind = m_serverKind;
    if (server->protocol() == NVLServer::FileExportProtocol) {
        nvl::feedsettings::chooseFolderInSiteFolder(this, server, m_serverPath, [this, kind](const QString& path) {
            if (m_serverKind == kind) {
                setServerPath(path);
            }
        });
    } else if (m_serverFolderBrowser) {
        m_serverFolderBrowser(server, this, m_serverPath, [this, kind](int result, const QString& path) {
            if (result == 1 && m_serverKind == kind) {
                setServerPath(path);
            }
        });
    }
}
