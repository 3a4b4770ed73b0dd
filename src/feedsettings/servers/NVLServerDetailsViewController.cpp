#include "feedsettings/servers/NVLServerDetailsViewController.h"
#include "feedsettingscore/PasswordPlaceholder.h"
#include "feedsettingscore/ServerLoginEdits.h"
#include "model/publishing/NVLKeychainPasswords.h"

#include "feedsettings/servers/NVLChooseS3BucketController.h"
#include "feedsettings/servers/NVLServerBrowserController.h"
#include "feedsettings/servers/NVLServerOptionsSheets.h"
#include "feedsettings/servers/PasswordNoteLabel.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLValueTransformers.h"
#include "useroperations/ValueOperations.h"
#include "widgets/Alert.h"
#include "widgets/NVLPathControl.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using nvl::feedsettings::ServerDetailsKind;

namespace {

const QString URLTransformer = QString::fromUtf16(NVLValueTransformers::StringToURLTransformerName);

FieldBinding::Options urlField()
{
    FieldBinding::Options options;
    options.valueTransformerName = URLTransformer;
    return options;
}

} // namespace

NVLServerDetailsViewController::NVLServerDetailsViewController(QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setColumnStretch(1, 1);
}

NVLServerDetailsViewController*
NVLServerDetailsViewController::makeForProtocol(qint64 protocol, nvl::UserDefaults& defaults, QWidget* parent)
{
    switch (nvl::feedsettings::detailsKindForProtocol(protocol)) {
    case ServerDetailsKind::FTP:
        return new NVLFTPServerViewController(defaults, parent);
    case ServerDetailsKind::FileExport:
        return new NVLFileExportServerViewController(parent);
    case ServerDetailsKind::AmazonS3:
        return new NVLAmazonS3ServerViewController(parent);
    case ServerDetailsKind::WebDAV:
        return new NVLWebDAVServerViewController(parent);
    case ServerDetailsKind::Unknown:
        break;
    }
    return new NVLUnknownServerViewController(parent);
}

void NVLServerDetailsViewController::setServer(NVLServer* server)
{
    if (server == m_server) {
        return;
    }
    commitEditing();
    m_server = server;
    for (const QPointer<FieldBinding>& field : std::as_const(m_fields)) {
        if (field) {
            field->setObject(server);
        }
    }
    for (const QPointer<FieldStateBinding>& state : std::as_const(m_states)) {
        if (state) {
            state->setObject(server);
        }
    }
    if (m_passwordField) {
        showPasswordPlaceholder();
    }
    serverDidChange();
    Q_EMIT serverChanged(server);
}

QDialog* NVLServerDetailsViewController::makeOptionsViewController(QWidget* parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

int NVLServerDetailsViewController::naturalLabelColumnWidth() const
{
    int width = 0;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        if (QLayoutItem* item = m_grid->itemAtPosition(row, 0); item && item->widget()) {
            width = std::max(width, item->widget()->sizeHint().width());
        }
    }
    return width;
}

void NVLServerDetailsViewController::setLabelColumnWidth(int width)
{
    m_grid->setColumnMinimumWidth(0, width);
}

bool NVLServerDetailsViewController::commitEditing()
{
    bool committed = true;
    for (const QPointer<FieldBinding>& field : std::as_const(m_fields)) {
        if (field && !field->commitPendingEdit()) {
            committed = false;
        }
    }
    if (m_passwordField && m_passwordField->isModified()) {
        passwordEditingFinished();
    }
    return committed;
}

NVLServerBrowserController* NVLServerDetailsViewController::serverBrowserController()
{
    if (!m_browser) {
        m_browser = new NVLServerBrowserController(this);
    }
    return m_browser;
}

void NVLServerDetailsViewController::choosePathOnServer(const QString& startPath, const PathCompletion& completion)
{
    if (!m_server) {
        if (completion) {
            completion(0, QString());
        }
        return;
    }
    NVLServerBrowserController* browser = serverBrowserController();
    browser->setCanCreateFolders(true);
    browser->setCanBrowseBelowServerPath(false);
    browser->showBrowserSheetForServer(m_server, startPath, window(), [browser, completion](int result) {
        if (completion) {
            completion(result, result == 1 ? browser->selectedPath() : QString());
        }
    });
}

void NVLServerDetailsViewController::chooseSiteFolder()
{
    if (!m_server || !commitEditing()) {
        return;
    }
    NVLServerBrowserController* browser = serverBrowserController();
    browser->setCanCreateFolders(false);
    browser->setCanBrowseBelowServerPath(true);
    NVLServer* const target = m_server;
    browser->showBrowserSheetForServer(target, target->path(), window(), [this, browser, target](int result) {
        if (result != 1 || m_server != target) {
            return;
        }
        nvl::ManagedObjectContext* context = target->managedObjectContext();
        const QVariant original = target->storedPath();
        ValueOperations::setValue(context, target, QStringLiteral("path"), QVariant(browser->selectedPath()), original,
                                  QString());
    });
}

FieldBinding* NVLServerDetailsViewController::bind(QWidget* widget, const QString& keyPath,
                                                   const FieldBinding::Options& options)
{
    auto* binding = new FieldBinding(widget, m_server, keyPath, options);
    m_fields.append(binding);
    return binding;
}

FieldStateBinding* NVLServerDetailsViewController::bindState(QWidget* widget, const QString& keyPath,
                                                             FieldStateBinding::Apply apply)
{
    auto* state = new FieldStateBinding(widget, m_server, keyPath, std::move(apply));
    m_states.append(state);
    return state;
}

QLabel* NVLServerDetailsViewController::addRow(const QString& label, QWidget* field)
{
    const int row = m_grid->rowCount();
    auto* labelWidget = new QLabel(label, this);
    labelWidget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (field) {
        labelWidget->setBuddy(field);
        if (field->accessibleName().isEmpty()) {
            field->setAccessibleName(QString(label).remove(QLatin1Char(':')));
        }
        m_grid->addWidget(field, row, 1);
    }
    m_grid->addWidget(labelWidget, row, 0);
    return labelWidget;
}

QLineEdit* NVLServerDetailsViewController::addLineEdit(const QString& label, const QString& keyPath,
                                                       const QString& placeholder, const FieldBinding::Options& options)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(keyPath);
    field->setPlaceholderText(placeholder);
    addRow(label, field);
    bind(field, keyPath, options);
    if (!m_equalWidthView) {
        m_equalWidthView = field;
    }
    if (!m_initialFirstResponder) {
        m_initialFirstResponder = field;
    }
    return field;
}

void NVLServerDetailsViewController::addAccountRows(const QString& userLabel, const QString& passwordLabel,
                                                    const QString& keepTitle)
{
    addLineEdit(userLabel, QStringLiteral("userName"));
    m_passwordField = new QLineEdit(this);
    m_passwordField->setObjectName(QStringLiteral("password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    addRow(passwordLabel, m_passwordField);
    connect(m_passwordField, &QLineEdit::editingFinished, this,
            &NVLServerDetailsViewController::passwordEditingFinished);
    connect(m_passwordField, &QLineEdit::textEdited, this, &NVLServerDetailsViewController::showPasswordNote);
    m_passwordNote = new PasswordNoteLabel(this);
    m_grid->addWidget(m_passwordNote, m_grid->rowCount(), 1);
    auto* save = new QCheckBox(keepTitle.isEmpty() ? tr("Keep the password in the keyring") : keepTitle, this);
    save->setObjectName(QStringLiteral("savePassword"));
    save->setAccessibleName(save->text());
    m_grid->addWidget(save, m_grid->rowCount(), 1);
    bind(save, QStringLiteral("savePassword"));
    // The keyring's item is named by the account too: one saved elsewhere (the Publish Setup sheet,
    // whose save brings the account in) shows at once.
    for (const QString& keyPath : {QStringLiteral("savePassword"), QStringLiteral("userName")}) {
        bindState(m_passwordField, keyPath, [this](QWidget*, const QVariant&) { showPasswordPlaceholder(); });
    }
    // Whether publishing needs the password follows the feed's choice and the protocol.
    for (const QString& keyPath : {QStringLiteral("feedPublishingSettings.futureItemsAction"),
                                   QStringLiteral("protocol"), QStringLiteral("sftpSettings.usePasswordlessSSH")}) {
        bindState(m_passwordNote, keyPath, [this](QWidget*, const QVariant&) { showPasswordNote(); });
    }
}

void NVLServerDetailsViewController::showPasswordPlaceholder()
{
    // The keyring is never read to show a password (that could ask to unlock it): a kept
    // password shows as a placeholder, and a typed one stays what was typed. Whether it holds
    // one is asked once here, by attributes alone.
    const QSignalBlocker blocker(m_passwordField);
    m_passwordField->clear();
    m_passwordField->setModified(false);
    const bool keep = m_server && m_server->savePassword();
    const nvl::Result<bool> held = keep ? m_server->holdsKeychainPassword() : nvl::Result<bool>(false);
    m_keyringHoldsPassword = held.value_or(false);
    m_keyringUnreachable = !held && NVLKeychainIsUnreachable(held.error());
    const QString placeholder = nvl::feedsettings::passwordPlaceholder(keep, [&held] { return held; });
    m_passwordField->setPlaceholderText(placeholder);
    m_passwordField->setAccessibleDescription(placeholder);
    showPasswordNote();
}

QLabel* NVLServerDetailsViewController::passwordNote() const
{
    return m_passwordNote;
}

void NVLServerDetailsViewController::showPasswordNote()
{
    if (!m_passwordNote) {
        return;
    }
    nvl::feedsettings::PasswordFacts facts;
    if (m_server) {
        facts.keep = m_server->savePassword();
        facts.typing = m_passwordField->isModified() && !m_passwordField->text().isEmpty();
        facts.keyringUnreachable = m_keyringUnreachable;
        facts.keyringError = m_server->keychainError();
        facts.held = !m_server->passwordInMemory().isEmpty();
        if (!(facts.keep && m_keyringHoldsPassword)) {
            facts.requiredMessage = m_server->passwordRequiredMessage();
        }
    }
    m_passwordNote->showNote(nvl::feedsettings::passwordNote(facts));
}

bool NVLServerDetailsViewController::event(QEvent* event)
{
    // Back in the window after a sheet or another window kept a password for this account: an
    // empty field says so (what is typed stays).
    if (event->type() == QEvent::WindowActivate && m_passwordField && m_passwordField->text().isEmpty() &&
        !m_passwordField->hasFocus()) {
        showPasswordPlaceholder();
    }
    return QWidget::event(event);
}

void NVLServerDetailsViewController::passwordEditingFinished()
{
    if (!m_server || !m_passwordField->isModified()) {
        return;
    }
    m_passwordField->setModified(false);
    ServerLoginEdits::setPassword(m_server, m_passwordField->text());
    showPasswordNote();
}

QLineEdit* NVLServerDetailsViewController::addFolderRowWithBrowser(const QString& label, const QString& keyPath,
                                                                   const QString& placeholder)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit(row);
    field->setObjectName(keyPath);
    field->setPlaceholderText(placeholder);
    layout->addWidget(field, 1);
    auto* choose = new QPushButton(tr("Choose…"), row);
    choose->setObjectName(QStringLiteral("chooseSiteFolder"));
    choose->setAccessibleName(tr("Choose the site folder on the server"));
    connect(choose, &QPushButton::clicked, this, &NVLServerDetailsViewController::chooseSiteFolder);
    layout->addWidget(choose);
    addRow(label, row);
    field->setAccessibleName(QString(label).remove(QLatin1Char(':')));
    FieldBinding::Options options;
    options.validate = [](QVariant& value) { return nvl::feedsettings::refusalOfTypedServerPath(value.toString()); };
    bind(field, keyPath, options);
    return field;
}

// FTP family.

NVLFTPServerViewController::NVLFTPServerViewController(nvl::UserDefaults& defaults, QWidget* parent)
    : NVLServerDetailsViewController(parent), m_defaults(&defaults)
{
    FieldBinding::Options address;
    address.validate = [](QVariant& value) -> std::optional<QString> {
        value = NVLFTPServerSettings::normalizedAddress(value.toString());
        return std::nullopt;
    };
    addLineEdit(tr("Address:"), QStringLiteral("ftpSettings.address"), tr("ftp.example.com"), address);
    auto* port = new QSpinBox(this);
    port->setObjectName(QStringLiteral("port"));
    port->setRange(0, 65535);
    port->setSpecialValueText(tr("Standard"));
    addRow(tr("Port:"), port);
    grid()->setAlignment(port, Qt::AlignLeft);
    bind(port, QStringLiteral("port"));
    addAccountRows(tr("User name:"), tr("Password:"));
    bindState(passwordField(), QStringLiteral("protocol"),
              [this](QWidget* field, const QVariant&) { field->setEnabled(canEnterPassword()); });
    bindState(passwordField(), QStringLiteral("sftpSettings.usePasswordlessSSH"),
              [this](QWidget* field, const QVariant&) { field->setEnabled(canEnterPassword()); });
    addFolderRowWithBrowser(tr("Site folder:"), QStringLiteral("path"), tr("public_html"));
    addLineEdit(tr("Web address:"), QStringLiteral("webAddress"), tr("https://www.example.com/"), urlField());
}

bool NVLFTPServerViewController::canEnterPassword() const
{
    if (!server()) {
        return true;
    }
    const auto* sftp = server()->sftpSettings();
    return nvl::feedsettings::canEnterPassword(server()->protocol(), sftp && sftp->usePasswordlessSSH());
}

QDialog* NVLFTPServerViewController::makeOptionsViewController(QWidget* parent)
{
    if (!server()) {
        return nullptr;
    }
    if (server()->protocol() == NVLServer::SFTPProtocol) {
        return server()->sftpSettings()
                   ? new NVLSFTPServerOptionsViewController(server()->sftpSettings(), *m_defaults, parent)
                   : nullptr;
    }
    return server()->ftpSettings() ? new NVLFTPServerOptionsViewController(server()->ftpSettings(), parent) : nullptr;
}

// File Export.

NVLFileExportServerViewController::NVLFileExportServerViewController(QWidget* parent)
    : NVLServerDetailsViewController(parent), m_siteFolder(new NVLPathControl(this))
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_siteFolder->setPlaceholderText(tr("No site folder chosen"));
    m_siteFolder->setAccessibleName(tr("Site folder"));
    layout->addWidget(m_siteFolder, 1);
    auto* choose = new QPushButton(tr("Choose…"), row);
    choose->setObjectName(QStringLiteral("chooseSiteFolder"));
    choose->setAccessibleName(tr("Choose the site folder"));
    layout->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, &NVLFileExportServerViewController::choosePathURL);
    addRow(tr("Site folder:"), row);
    bindState(m_siteFolder, QStringLiteral("fileExportSettings.pathURL"), [](QWidget* widget, const QVariant& value) {
        static_cast<NVLPathControl*>(widget)->setURL(value.toUrl());
    });
    setInitialFirstResponder(choose);
    QLineEdit* web =
        addLineEdit(tr("Web address:"), QStringLiteral("webAddress"), tr("https://www.example.com/"), urlField());
    setEqualWidthView(web);
}

void NVLFileExportServerViewController::choosePathURL()
{
    if (!server() || !server()->fileExportSettings()) {
        return;
    }
    auto* dialog = new QFileDialog(window(), tr("Choose the site folder"));
    dialog->setObjectName(QStringLiteral("siteFolderDialog"));
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    if (const QUrl current = server()->fileExportSettings()->sitePathURL();
        current.isLocalFile() && QFileInfo(current.toLocalFile()).isDir()) {
        dialog->setDirectory(current.toLocalFile());
    }
    NVLServer* const target = server();
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    connect(dialog, &QFileDialog::fileSelected, this, [this, target](const QString& folder) {
        if (server() != target || folder.isEmpty() || !target->fileExportSettings()) {
            return;
        }
        NVLFileExportServerSettings* settings = target->fileExportSettings();
        nvl::ManagedObjectContext* context = target->managedObjectContext();
        const QVariant original = settings->pathURL();
        ValueOperations::setValue(context, settings, QStringLiteral("pathURL"), QVariant(QUrl::fromLocalFile(folder)),
                                  original, QString());
    });
    dialog->open();
}

void NVLFileExportServerViewController::chooseURLOnServer(const QUrl& startURL, const URLCompletion& completion)
{
    const QUrl site =
        server() && server()->fileExportSettings() ? server()->fileExportSettings()->sitePathURL() : QUrl();
    const QString sitePath = site.toLocalFile();
    if (sitePath.isEmpty() || !QFileInfo(sitePath).isDir()) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("siteFolderMissingAlert");
        alert.message = tr("Cannot browse the server path because the site folder does not exist.");
        alert.informativeText =
            tr("The site folder at \"%1\" cannot be found. Choose a site folder and try again.").arg(sitePath);
        Alert::show(alert, window(), [](const UserInteraction::AlertAnswer&) {});
        return;
    }
    auto* dialog = new NVLSiteFolderDialog(sitePath, window());
    dialog->setDirectory(startURL.isLocalFile() ? startURL.toLocalFile() : sitePath);
    connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (completion) {
            completion(result,
                       result == QDialog::Accepted && !chosen.isEmpty() ? QUrl::fromLocalFile(chosen.first()) : QUrl());
        }
        dialog->deleteLater();
    });
    dialog->open();
}

NVLSiteFolderDialog::NVLSiteFolderDialog(const QString& siteFolder, QWidget* parent)
    : QFileDialog(parent, tr("Choose a folder inside the site folder")), m_siteFolder(siteFolder)
{
    setObjectName(QStringLiteral("siteSubfolderDialog"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setLabelText(QFileDialog::Accept, tr("Choose"));
    setWindowModality(Qt::WindowModal);
}

bool NVLSiteFolderDialog::validateFolder(const QString& folder, QString* message, QString* informative) const
{
    if (nvl::feedsettings::isInsideSiteFolder(m_siteFolder, folder)) {
        return true;
    }
    if (message) {
        *message = tr("You cannot choose a folder that is not a subfolder of the Site Folder.");
    }
    if (informative) {
        *informative = tr("The web site is currently served from “%1”. You cannot choose a folder that is not a "
                          "subfolder of this folder.")
                           .arg(m_siteFolder);
    }
    return false;
}

void NVLSiteFolderDialog::accept()
{
    const QStringList chosen = selectedFiles();
    QString message;
    QString informative;
    if (!chosen.isEmpty() && !validateFolder(chosen.first(), &message, &informative)) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("notInSiteFolderAlert");
        alert.message = message;
        alert.informativeText = informative;
        Alert::show(alert, this, [](const UserInteraction::AlertAnswer&) {});
        return;
    }
    QFileDialog::accept();
}

// Amazon S3.

NVLAmazonS3ServerViewController::NVLAmazonS3ServerViewController(QWidget* parent)
    : NVLServerDetailsViewController(parent)
{
    addAccountRows(tr("Access key ID:"), tr("Secret access key:"), tr("Keep the secret key in the keyring"));
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bucket = new QLineEdit(row);
    bucket->setObjectName(QStringLiteral("amazonS3Settings.bucket"));
    bucket->setPlaceholderText(tr("my-podcast"));
    layout->addWidget(bucket, 1);
    auto* choose = new QPushButton(tr("Choose…"), row);
    choose->setObjectName(QStringLiteral("chooseBucket"));
    choose->setAccessibleName(tr("Choose the bucket"));
    connect(choose, &QPushButton::clicked, this, &NVLAmazonS3ServerViewController::chooseBucket);
    layout->addWidget(choose);
    addRow(tr("Bucket:"), row);
    bucket->setAccessibleName(tr("Bucket"));
    bind(bucket, QStringLiteral("amazonS3Settings.bucket"));
    auto* secure = new QCheckBox(tr("Public addresses use https"), this);
    secure->setObjectName(QStringLiteral("amazonS3Settings.generateSecureURLs"));
    secure->setAccessibleName(secure->text());
    grid()->addWidget(secure, grid()->rowCount(), 1);
    bind(secure, QStringLiteral("amazonS3Settings.generateSecureURLs"));
    addLineEdit(tr("Web address:"), QStringLiteral("amazonS3Settings.customURL"),
                tr("Optional: https://cdn.example.com/ (else the bucket’s own)"), urlField());
}

QDialog* NVLAmazonS3ServerViewController::makeOptionsViewController(QWidget* parent)
{
    return server() && server()->amazonS3Settings()
               ? new NVLAmazonS3ServerOptionsViewController(server()->amazonS3Settings(), parent)
               : nullptr;
}

NVLChooseS3BucketController* NVLAmazonS3ServerViewController::chooseBucketController()
{
    if (!m_chooseBucket) {
        m_chooseBucket = new NVLChooseS3BucketController(this);
    }
    return m_chooseBucket;
}

void NVLAmazonS3ServerViewController::chooseBucket()
{
    if (!server() || !server()->amazonS3Settings() || !commitEditing()) {
        return;
    }
    NVLChooseS3BucketController* chooser = chooseBucketController();
    NVLServer* const target = server();
    chooser->showSheetForServer(target, window(), [this, chooser, target](int result) {
        if (result != 1 || server() != target || !target->amazonS3Settings()) {
            return;
        }
        NVLAmazonS3ServerSettings* settings = target->amazonS3Settings();
        nvl::ManagedObjectContext* context = target->managedObjectContext();
        const QVariant original = settings->bucket();
        ValueOperations::setValue(context, settings, QStringLiteral("bucket"), QVariant(chooser->selectedBucketName()),
                                  original, QString());
    });
}

// WebDAV.

NVLWebDAVServerViewController::NVLWebDAVServerViewController(QWidget* parent) : NVLServerDetailsViewController(parent)
{
    addLineEdit(tr("Address:"), QStringLiteral("webDAVSettings.addressURL"), tr("https://dav.example.com/site/"),
                urlField());
    addAccountRows(tr("User name:"), tr("Password:"));
    addFolderRowWithBrowser(tr("Site folder:"), QStringLiteral("path"), tr("Folder in the collection (optional)"));
    addLineEdit(tr("Web address:"), QStringLiteral("webAddress"), tr("https://www.example.com/"), urlField());
}

// Unknown.

NVLUnknownServerViewController::NVLUnknownServerViewController(QWidget* parent) : NVLServerDetailsViewController(parent)
{
    auto* note = new QLabel(tr("This server uses a protocol this version of Nivolo does not know."), this);
    note->setWordWrap(true);
    note->setEnabled(false);
    grid()->addWidget(note, 0, 1);
}
