/*
 * Runs a dialog that edits the server folder and file name of one upload inside a child managed
 * object context. showSheetOnWindow makes the context, finds the upload in it and hands that copy
 * to setUpload, which points both field bindings at it and refreshes the server name, the Choose…
 * button and the address. Typed text goes through the bindings, a chosen folder through
 * setServerPath. save and cancelOperation both end in finish, which closes the sheet and hands 1
 * or 0 to the completion. The copy has to be let go before its context is replaced or destroyed.
 */
#include "feedsettings/publishing/NVLUploadSettingsController.h"

#include "feedsettings/publishing/SiteFolderChoice.h"

#include "feedsettings/servers/NVLServerBrowserController.h"
#include "feedsettings/servers/NVLServerDetailsViewController.h"
#include "feedsettingscore/ServerViewRules.h"
#include "feedsettingscore/UploadPaths.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLFileUpload.h"
#include "model/publishing/NVLServer.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UserInteraction.h"
#include "useroperations/ValueOperations.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"
#include "widgets/WindowExtensions.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NVLUploadSettingsController::NVLUploadSettingsController(QWidget* parent)
    : QDialog(parent), m_serverLabel(new QLabel(this)), m_serverPath(new QLineEdit(this)),
      m_serverFilename(new QLineEdit(this)), m_choosePath(new QPushButton(tr("Choose…"), this)),
      m_addressLabel(new QLabel(this)), m_errorLabel(new QLabel(this)), m_okButton(nullptr)
{
    setObjectName(QStringLiteral("uploadSettingsSheet"));
    setWindowTitle(tr("Upload Settings"));
    setWindowModality(Qt::WindowModal);
    const int em = fontMetrics().height();
    setMinimumWidth(em * 30);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Where this file is uploaded"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    // The row number is taken once, before the label is added: adding the label makes the grid one
    // row longer, so asking again would put the field a row below its label.
    const auto addRow = [grid](const QString& text, QWidget* field) {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(field);
        field->setAccessibleName(QString(text).remove(QLatin1Char(':')));
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
    };
    m_serverLabel->setObjectName(QStringLiteral("serverLabel"));
    m_serverLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(tr("Server:"), m_serverLabel);

    auto* pathRow = new QWidget(this);
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    m_serverPath->setObjectName(QStringLiteral("serverPath"));
    m_serverPath->setPlaceholderText(tr("The server's root folder"));
    pathLayout->addWidget(m_serverPath, 1);
    m_choosePath->setObjectName(QStringLiteral("choosePath"));
    m_choosePath->setAccessibleName(tr("Choose the folder"));
    pathLayout->addWidget(m_choosePath);
    addRow(tr("Folder:"), pathRow);
    // addRow named only the container that holds the field and the button, so the line edit needs
    // an accessible name of its own.
    m_serverPath->setAccessibleName(tr("Folder"));

    m_serverFilename->setObjectName(QStringLiteral("serverFilename"));
    addRow(tr("File name:"), m_serverFilename);

    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setWordWrap(true);
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    m_errorLabel->setPalette(errorPalette);
    m_errorLabel->hide();
    // The refusal sits in the field column of a row of its own, just below the file name, and
    // takes no space while it is hidden.
    grid->addWidget(m_errorLabel, grid->rowCount(), 1);

    m_addressLabel->setObjectName(QStringLiteral("addressLabel"));
    m_addressLabel->setWordWrap(true);
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_addressLabel->setForegroundRole(QPalette::PlaceholderText);
    addRow(tr("Address:"), m_addressLabel);
    layout->addLayout(grid);

    // Both bindings start without an object and get one from setUpload. They share one error
    // label, and their validators only answer a refusal: the value passed in is left as it was
    // typed.
    FieldBinding::Options pathOptions;
    pathOptions.continuous = true;
    pathOptions.errorLabel = m_errorLabel;
    pathOptions.validate = [](QVariant& value) {
        return nvl::feedsettings::refusalOfTypedServerPath(value.toString());
    };
    m_pathBinding = new FieldBinding(m_serverPath, nullptr, QStringLiteral("serverPath"), pathOptions);
    FieldBinding::Options nameOptions;
    nameOptions.continuous = true;
    nameOptions.errorLabel = m_errorLabel;
    nameOptions.validate = [](QVariant& value) { return nvl::feedsettings::refusalOfTypedFileName(value.toString()); };
    m_filenameBinding = new FieldBinding(m_serverFilename, nullptr, QStringLiteral("serverFilename"), nameOptions);
    // textChanged also fires when code sets the text, so the address follows the bindings and
    // setServerPath as well as typing.
    connect(m_serverPath, &QLineEdit::textChanged, this, &NVLUploadSettingsController::updateAddress);
    connect(m_serverFilename, &QLineEdit::textChanged, this, &NVLUploadSettingsController::updateAddress);
    connect(m_choosePath, &QPushButton::clicked, this, &NVLUploadSettingsController::choosePath);
    m_serverFolderBrowser = remoteFolderBrowser(this);

    auto* buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(QDialogButtonBox::Ok);
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_okButton->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    // OK is wired to save and not to accept, because a refused field or a failed save has to leave
    // the sheet open.
    connect(m_okButton, &QPushButton::clicked, this, &NVLUploadSettingsController::save);
    connect(cancel, &QPushButton::clicked, this, &NVLUploadSettingsController::cancelOperation);
    layout->addWidget(buttons);
}

// The members, the context among them, are destroyed right after this body, but the text fields
// are child widgets that QWidget deletes later still. Clearing the upload here keeps the bindings
// from holding an object of a context that is gone.
NVLUploadSettingsController::~NVLUploadSettingsController()
{
    // The bindings let go of the copy before its context goes.
    setUpload(nullptr);
}

NVLUploadSettingsController::ServerFolderBrowser NVLUploadSettingsController::remoteFolderBrowser(QWidget* owner)
{
    // Copies of the returned function share this one slot, so they reuse one browser sheet, and
    // the lambda can fill it although its own captures are const. The QPointer turns null if the
    // sheet is deleted, and the next call then makes a new one.
    auto browser = std::make_shared<QPointer<NVLServerBrowserController>>();
    QPointer<QWidget> guard(owner);
    return [browser, guard](NVLServer* server, QWidget* window, const QString& startPath,
                            std::function<void(int, const QString&)> completion) {
        // With the owner gone nothing is shown and the completion is not called.
        if (!guard) {
            return;
        }
        if (!*browser) {
            *browser = new NVLServerBrowserController(guard);
        }
        NVLServerBrowserController* sheet = *browser;
        sheet->setCanCreateFolders(true);
        sheet->setCanBrowseBelowServerPath(false);
        // The path is read from the sheet only for result 1; any other result passes on an empty
        // path, so callers must test the result and not the path.
        sheet->showBrowserSheetForServer(server, startPath, window, [sheet, completion](int result) {
            if (completion) {
                completion(result, result == 1 ? sheet->selectedPath() : QString());
            }
        });
    };
}

void NVLUploadSettingsController::setServerFolderBrowser(ServerFolderBrowser browser)
{
    m_serverFolderBrowser = std::move(browser);
    // For a server other than File Export the button depends on having a browser, so it is worked
    // out again at once.
    updateChooseButton();
}

// Takes null to detach the sheet: the server then reads "No server" and Choose… is disabled.
// m_upload is set first because the refreshes below, and updateAddress when a binding changes a
// field's text, read it.
void NVLUploadSettingsController::setUpload(NVLFileUpload* upload)
{
    m_upload = upload;
    m_pathBinding->setObject(upload);
    m_filenameBinding->setObject(upload);
    // A refusal left from the upload edited before says nothing about this one.
    m_errorLabel->hide();
    NVLServer* server = upload ? upload->effectiveServer() : nullptr;
    m_serverLabel->setText(server ? server->displayName() : tr("No server"));
    // A File Export folder is chosen in the panel, not typed.
    m_serverPath->setReadOnly(upload && !upload->canManuallyEditPath());
    updateChooseButton();
    // Called outright because textChanged stays silent when the new upload has the same folder and
    // name as the last.
    updateAddress();
}

// A File Export server enables the button even without a remote browser, since its folder is
// chosen on this computer. Any other server needs the browser; lacking it, the button is disabled
// and its tooltip gives the reason. With no server it is disabled without a tooltip.
void NVLUploadSettingsController::updateChooseButton()
{
    NVLServer* server = m_upload ? m_upload->effectiveServer() : nullptr;
    const bool local = server && server->protocol() == NVLServer::FileExportProtocol;
    const bool enabled = server && (local || m_serverFolderBrowser);
    m_choosePath->setEnabled(enabled);
    m_choosePath->setToolTip(enabled || !server ? QString() : nvl::feedsettings::serverBrowserUnavailableReason());
}

void NVLUploadSettingsController::updateAddress()
{
    const QUrl url = m_upload ? m_upload->serverFileURL() : QUrl();
    m_addressLabel->setText(url.isEmpty() ? tr("The server has no web address.") : url.toDisplayString());
}

void NVLUploadSettingsController::showSheetOnWindow(QWidget* window, NVLFileUpload* upload,
                                                    std::function<void(int)> completion)
{
    // Object IDs are permanent from insertion, so a just-inserted upload is found too.
    nvl::ManagedObjectContext* parentContext = upload ? upload->managedObjectContext() : nullptr;
    // Built in a local first, so the context of the last showing stays alive until
    // setUpload(nullptr) has detached the fields from it.
    std::unique_ptr<nvl::ManagedObjectContext> context;
    NVLFileUpload* copy = nullptr;
    // Without an upload, or with one that is in no context, the sheet still opens but has nothing
    // to edit, and OK then ends it with 0.
    if (parentContext) {
        context = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        context->setParentContext(parentContext);
        context->setAutomaticallyMergesChangesFromParent(true);
        if (auto found = context->existingObjectWithID(upload->objectID())) {
            // An object of another type gives null here, which is treated like an upload that was
            // not found.
            copy = dynamic_cast<NVLFileUpload*>(*found);
        }
    }
    // The order matters: the bindings drop the old copy, then the assignment destroys the old
    // context, then the new copy goes in.
    setUpload(nullptr);
    m_privateContext = std::move(context);
    setUpload(copy);
    m_completion = std::move(completion);
    // The flags are passed along because setParent with a parent alone clears the window type,
    // which would embed the dialog in the window as a plain child. A null window leaves the parent
    // as it is.
    if (window && parentWidget() != window) {
        setParent(window, windowFlags());
    }
    // open returns at once; the outcome arrives through the completion.
    open();
    m_serverFilename->setFocus(Qt::OtherFocusReason);
}

// Ends the sheet only once everything has gone through. A refused field or a failed save returns
// early with the sheet open and the completion still waiting, so the user can correct the entry or
// cancel.
void NVLUploadSettingsController::save()
{
    if (!m_upload || !m_privateContext) {
        finish(0);
        return;
    }
    // The folder is committed first; if it is refused, the file name is not committed in this
    // round.
    if (!m_pathBinding->commitPendingEdit() || !m_filenameBinding->commitPendingEdit()) {
        return;
    }
    if (auto saved = ValueOperations::keepEdits(m_privateContext.get()); !saved) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("uploadSettingsSaveErrorAlert");
        alert.message = tr("The upload settings could not be saved.");
        alert.informativeText = saved.error().localizedDescription();
        Alert::show(alert, this, {});
        return;
    }
    finish(1);
}

void NVLUploadSettingsController::cancelOperation()
{
    if (m_privateContext) {
        // Drops the edits in the child context, so none of them is left to be pushed to the
        // caller's context.
        m_privateContext->rollback();
    }
    finish(0);
}

bool NVLUploadSettingsController::event(QEvent* event)
{
    // QDialog handles the event first, so the height is fitted to the layout and width that result
    // from it. A new width wraps the labels differently and so changes the height they need.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
        WindowExtensions::fitHeightToWidth(this);
    }
    return handled;
}

// QDialog also calls this when the window is closed, so that counts as Cancel too.
void NVLUploadSettingsController::reject()
{
    // Escape, like the Cancel button.
    cancelOperation();
}

void NVLUploadSettingsController::finish(int result)
{
    // Calls the base class directly: going through reject() would lead back to cancelOperation and
    // here again.
    QDialog::done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
    // The completion is moved out before it runs, so it is called at most once per showing, and it
    // may show this sheet again with a new completion without losing that one.
    if (auto completion = std::exchange(m_completion, {})) {
        completion(result);
    }
}

void NVLUploadSettingsController::setServerPath(const QString& path)
{
    if (m_upload) {
        ValueOperations::setValueUnrecorded(m_privateContext.get(), m_upload, QStringLiteral("serverPath"), path);
        // The field gets the path read back from the upload, not the argument, so it shows what
        // the model holds. setText also works while the field is read-only, as it can be for a
        // File Export server.
        m_serverPath->setText(m_upload->serverPath());
        // setText emits nothing when the text stays the same, so the address is refreshed here in
        // any case.
        updateAddress();
    }
}

void NVLUploadSettingsController::choosePath()
{
    NVLServer* server = m_upload ? m_upload->effectiveServer() : nullptr;
    if (!server) {
        return;
    }
    if (server->protocol() == NVLServer::FileExportProtocol) {
        choosePathOnFileSystem();
    } else {
        choosePathOnServer();
    }
}

// Can be called without going through choosePath, so it checks the server and the browser itself.
void NVLUploadSettingsController::choosePathOnServer()
{
    NVLServer* server = m_upload ? m_upload->effectiveServer() : nullptr;
    if (!server || !m_serverFolderBrowser) {
        return;
    }
    // The answer comes later, when the sheet may be editing another upload. The pointer is kept
    // only for comparison and is not dereferenced, so a late answer cannot put its folder into the
    // wrong upload.
    NVLFileUpload* const target = m_upload;
    m_serverFolderBrowser(server, this, m_upload->serverPath(), [this, target](int result, const QString& path) {
        if (result == 1 && m_upload == target) {
            setServerPath(path);
        }
    });
}

void NVLUploadSettingsController::choosePathOnFileSystem()
{
    NVLServer* server = m_upload ? m_upload->effectiveServer() : nullptr;
    if (!server) {
        return;
    }
    NVLFileUpload* const target = m_upload;
    // This callback has no result to test: it runs only when a folder was chosen. The upload is
    // compared as in choosePathOnServer.
    chooseServerPathInSiteFolder(server, this, m_upload->serverPath(), [this, target](const QString& path) {
        if (m_upload == target) {
            setServerPath(path);
        }
    });
}
