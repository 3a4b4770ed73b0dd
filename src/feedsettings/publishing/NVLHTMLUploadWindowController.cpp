/*
 * Runs a window-modal sheet that asks where on a feed's servers a file should go and then prepares
 * the upload. showSheetOnWindow fills the fields from a proposal and stores a completion. From
 * then on each change of server, path or name passes through updateControls, which derives the
 * preview, the note and the state of the OK button from the current fields. uploadFile,
 * cancelOperation and reject all end in finish, which closes the sheet and hands the result to the
 * completion: 1 for upload, 0 for cancel.
 */
#include "feedsettings/publishing/NVLHTMLUploadWindowController.h"

#include "connections/NVLPublishFileUpload.h"
#include "feedsettings/publishing/NVLUploadSettingsController.h"
#include "feedsettings/publishing/SiteFolderChoice.h"
#include "feedsettingscore/ServerViewRules.h"
#include "feedsettingscore/UploadPaths.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLServer.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Paths = nvl::feedsettings;

NVLHTMLUploadWindowController::NVLHTMLUploadWindowController(QWidget* parent)
    : QDialog(parent), m_serverChoice(new QButtonGroup(this)), m_serverPath(new QLineEdit(this)),
      m_serverFilename(new QLineEdit(this)), m_choosePath(new QPushButton(tr("Choose…"), this)),
      m_preview(new QLabel(this)), m_note(new QLabel(this)), m_okButton(nullptr)
{
    setObjectName(QStringLiteral("htmlUploadSheet"));
    setWindowTitle(tr("Upload File"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(fontMetrics().height() * 30);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    auto* servers = new QVBoxLayout;
    const QStringList titles{tr("Feed server"), tr("Enclosures server"), tr("Images server")};
    // The loop index becomes the button's id, and that id is used as the server kind throughout,
    // so the order of the titles must match the values of HTMLUploadServerKind.
    for (int kind = 0; kind < titles.size(); ++kind) {
        auto* button = new QRadioButton(titles.at(kind), this);
        m_serverChoice->addButton(button, kind);
        servers->addWidget(button);
    }
    form->addRow(tr("Upload to:"), servers);
    auto* pathRow = new QHBoxLayout;
    m_serverPath->setObjectName(QStringLiteral("serverPath"));
    m_serverPath->setAccessibleName(tr("Server Path"));
    m_serverPath->setPlaceholderText(tr("The server's root folder"));
    // An auto-default button in a dialog takes over the Enter key when it gets focus; turning this
    // off leaves Enter to the OK button.
    m_choosePath->setAutoDefault(false);
    pathRow->addWidget(m_serverPath, 1);
    pathRow->addWidget(m_choosePath);
    form->addRow(tr("Server path:"), pathRow);
    m_serverFilename->setObjectName(QStringLiteral("serverFilename"));
    m_serverFilename->setAccessibleName(tr("File Name"));
    form->addRow(tr("File name:"), m_serverFilename);
    m_preview->setObjectName(QStringLiteral("previewAddress"));
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One line: an address has no spaces to wrap at, and a wrapped one was cut off.
    m_preview->setWordWrap(false);
    form->addRow(tr("Address:"), m_preview);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_note->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(QString(), m_note);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_okButton = buttons->addButton(QDialogButtonBox::Ok);
    m_okButton->setDefault(true);
    layout->addWidget(buttons);

    // idClicked comes from the user's clicks and not from setChecked, so updateControls can check
    // a button without ending up here again.
    connect(m_serverChoice, &QButtonGroup::idClicked, this, [this](int kind) { setServerKind(quint64(kind)); });
    connect(m_serverPath, &QLineEdit::textChanged, this, &NVLHTMLUploadWindowController::updateControls);
    connect(m_serverFilename, &QLineEdit::textChanged, this, &NVLHTMLUploadWindowController::updateControls);
    connect(m_choosePath, &QPushButton::clicked, this, &NVLHTMLUploadWindowController::choosePath);
    // Remote servers are browsed in the folder browser sheet unless the owner gives another.
    m_serverFolderBrowser = NVLUploadSettingsController::remoteFolderBrowser(this);
    // OK goes to uploadFile instead of accept(), so the sheet stays open if the fields turn out to
    // have a problem.
    connect(m_okButton, &QPushButton::clicked, this, &NVLHTMLUploadWindowController::uploadFile);
    connect(buttons, &QDialogButtonBox::rejected, this, &NVLHTMLUploadWindowController::cancelOperation);
}

NVLHTMLUploadWindowController::~NVLHTMLUploadWindowController() = default;

// Returns at once, because open() does not wait; the outcome arrives through the completion.
void NVLHTMLUploadWindowController::showSheetOnWindow(QWidget* window, const QUrl& fileURL, NVLFeed* feed,
                                                      std::function<void(int result)> completion)
{
    // The feed and the server kind are set before the texts, because each setText that changes a
    // field runs updateControls, which reads both.
    m_feed = feed;
    m_fileURL = fileURL;
    const Paths::HTMLUploadProposal proposal = Paths::proposalForFile(feed, fileURL);
    m_serverKind = proposal.serverKind;
    m_serverPath->setText(proposal.serverPath);
    m_serverFilename->setText(proposal.serverFilename);
    m_serverChoice->button(int(Paths::HTMLUploadServerKind::Enclosures))
        ->setEnabled(Paths::enablesEnclosuresServer(feed));
    m_serverChoice->button(int(Paths::HTMLUploadServerKind::Images))->setEnabled(Paths::enablesImagesServer(feed));
    // Needed even after the setText calls: a proposal equal to the old texts emits no textChanged,
    // yet the feed or the kind may be new.
    updateControls();
    m_completion = std::move(completion);
    if (window != nullptr && window->window() != parentWidget()) {
        // Passing the window flags keeps the sheet a dialog; setParent without them would turn it
        // into a plain child widget. Changing the parent also hides a widget, so this comes before
        // open().
        setParent(window->window(), windowFlags());
    }
    setWindowModality(Qt::WindowModal);
    open();
    m_serverFilename->setFocus(Qt::OtherFocusReason);
}

// Clicking the kind already chosen keeps a path the user has edited, while another kind replaces
// it with that kind's default. updateControls is called as well, since two kinds may share a
// default path and the text would then not change.
void NVLHTMLUploadWindowController::setServerKind(quint64 kind)
{
    if (kind == m_serverKind) {
        return;
    }
    m_serverKind = kind;
    m_serverPath->setText(Paths::defaultServerPathForKind(m_feed, kind));
    updateControls();
}

QString NVLHTMLUploadWindowController::serverPath() const
{
    return m_serverPath->text();
}

QString NVLHTMLUploadWindowController::serverFilename() const
{
    return m_serverFilename->text();
}

NVLServer* NVLHTMLUploadWindowController::effectiveServer() const
{
    return Paths::serverForKind(m_feed, m_serverKind);
}

// An empty URL stands for both a missing server and a server that yields no link; uploadProblem
// tells the two apart.
QUrl NVLHTMLUploadWindowController::previewServerURL() const
{
    NVLServer* server = effectiveServer();
    return server ? Paths::previewServerURL(server->webAddress(), serverPath(), serverFilename()) : QUrl();
}

// Derives the state of all controls afresh and stores nothing, so it may run at any time and as
// often as needed.
void NVLHTMLUploadWindowController::updateControls()
{
    if (QAbstractButton* button = m_serverChoice->button(int(m_serverKind))) {
        button->setChecked(true);
    }
    NVLServer* server = effectiveServer();
    const bool fileExport = server && server->protocol() == NVLServer::FileExportProtocol;
    // A File Export folder is chosen in its site folder, never typed.
    m_serverPath->setReadOnly(fileExport);
    // File Export has its own folder chooser; for other servers the button works only if a browser
    // function is set.
    m_choosePath->setEnabled(server && (fileExport || m_serverFolderBrowser));
    const QUrl preview = previewServerURL();
    m_preview->setText(preview.isEmpty() ? tr("The server has no web address.") : preview.toString());
    const QString problem = uploadProblem();
    m_note->setText(problem);
    m_note->setVisible(!problem.isEmpty());
    // OK is enabled exactly when the note is empty, so a disabled button comes with its reason.
    m_okButton->setEnabled(problem.isEmpty());
}

// Returns the first problem found, or an empty string. The order matters: the server is checked
// before the address, because a missing server also gives an empty preview and would otherwise be
// reported as a missing web address. A name of blanks alone counts as empty.
QString NVLHTMLUploadWindowController::uploadProblem() const
{
    // Nothing is uploaded that would give no link or land outside the site folder.
    if (const auto refusal = nvl::feedsettings::refusalOfTypedServerPath(serverPath())) {
        return *refusal;
    }
    if (const auto refusal = nvl::feedsettings::refusalOfTypedFileName(serverFilename())) {
        return *refusal;
    }
    if (serverFilename().trimmed().isEmpty()) {
        return tr("Enter the file's name on the server.");
    }
    if (!effectiveServer()) {
        return tr("This feed has no such server.");
    }
    if (previewServerURL().isEmpty()) {
        return tr("This server has no web address, so the file would have no link. Enter the server's web address "
                  "in the feed's Publishing settings.");
    }
    return {};
}

void NVLHTMLUploadWindowController::choosePath()
{
    NVLServer* server = effectiveServer();
    if (!server) {
        return;
    }
    // Setting the text works on a read-only field too, and its textChanged refreshes the preview
    // and the note, so neither chooser has to call updateControls.
    const auto setPath = [this](const QString& path) { m_serverPath->setText(path); };
    if (server->protocol() == NVLServer::FileExportProtocol) {
        chooseServerPathInSiteFolder(server, this, serverPath(), setPath);
    } else if (m_serverFolderBrowser) {
        m_serverFolderBrowser(server, this, serverPath(), [setPath](int result, const QString& path) {
            if (result == 1) {
                setPath(path);
            }
        });
    }
}

// Checks again before acting and, on a problem, refreshes the controls and leaves the sheet open.
void NVLHTMLUploadWindowController::uploadFile()
{
    NVLServer* server = effectiveServer();
    if (!server || !uploadProblem().isEmpty()) {
        updateControls();
        return;
    }
    m_upload = NVLPublishFileUpload::uploadForFile(m_fileURL, server, serverPath(), serverFilename());
    if (m_upload) {
        // Taken from the same function as the preview, so the link recorded is the address the
        // sheet showed.
        m_upload->publishedURL = previewServerURL();
        // The folder is made on the server when it is not there yet.
        m_upload->createServerPathIfNeccessary = true;
    }
    finish(1);
}

void NVLHTMLUploadWindowController::cancelOperation()
{
    finish(0);
}

// Qt calls this for Escape and when the window is closed; going through cancelOperation makes sure
// the completion hears of those too.
void NVLHTMLUploadWindowController::reject()
{
    cancelOperation();
}

// Closes the sheet first and then runs the completion. The completion is moved out of the member
// before the call, so it runs at most once for each showing, and it may itself show the sheet
// again and store a new one without having that wiped.
void NVLHTMLUploadWindowController::finish(int result)
{
    QDialog::done(result);
    if (std::function<void(int)> completion = std::exchange(m_completion, nullptr)) {
        completion(result);
    }
}
