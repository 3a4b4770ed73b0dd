/*
 * Gives an item's enclosure its commands: choosing a file to upload, downloading, copying the
 * address and taking dropped files. A file chosen, dropped or saved by a download ends up in
 * uploadEnclosureFile, whichever way it came. The lasting work, such as fetching attributes and
 * remembering the dialog's folder, lies with m_editor, which also holds the services. The
 * enclosure is looked up afresh in each method and may be null, so every use checks it first.
 */
#include "itemeditor/NVLItemEnclosureViewController.h"

#include "itemeditor/EnclosureDownload.h"
#include "itemeditorcore/EnclosureDrops.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "widgets/NVLIcons.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMimeData>
#include <QPointer>
#include <QToolButton>
#include <utility>

NVLItemEnclosureViewController::NVLItemEnclosureViewController(NVLFeedItem* item, const EditorServices& services,
                                                               EnclosureProbeNotifier& probes, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent),
      m_editor(std::make_unique<EnclosureEditor>(item, services, probes))
{
    m_editor->setAlertWindow(this);
    // Gives the view usable defaults from the start; the form row sets its own when it takes the
    // editor in through setCustomViewController.
    setDefaults(services.defaults);
}

NVLItemEnclosureViewController::~NVLItemEnclosureViewController() = default;

// Returns while the dialog is still open; the upload starts later from its signal. A second call
// only raises the open dialog.
void NVLItemEnclosureViewController::chooseEnclosureFileToUpload()
{
    if (m_fileDialog) {
        m_fileDialog->raise();
        return;
    }
    auto* dialog = new QFileDialog(window(), tr("Choose the enclosure file"));
    m_fileDialog = dialog;
    dialog->setObjectName(QStringLiteral("enclosureFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    if (const QString folder = m_editor->fileDialogStartFolder(); !folder.isEmpty()) {
        dialog->setDirectory(folder);
    }
    // finished comes for a choice and for a cancel alike. Deleting later instead of at once keeps
    // the dialog alive while its signals are handled, as the fileSelected handler still reads its
    // directory.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // Lets the next call make a new dialog instead of raising one that is about to be deleted.
    connect(dialog, &QDialog::finished, this, [this] { m_fileDialog = nullptr; });
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString& file) {
        if (file.isEmpty()) {
            return;
        }
        // The folder is remembered only when a file was chosen, so browsing and then cancelling
        // leaves the old start folder.
        m_editor->rememberFileDialogFolder(dialog->directory().absolutePath());
        uploadEnclosureFile(QUrl::fromLocalFile(file));
    });
    dialog->open();
}

void NVLItemEnclosureViewController::fetchAttributesFromURL(const QUrl& url)
{
    // Taking the focus away makes a line edit report the end of editing, so that typed text is
    // written before the fetch begins.
    if (QWidget* focus = window()->focusWidget()) {
        focus->clearFocus();
    }
    m_editor->fetchAttributesFromURL(url);
}

bool NVLItemEnclosureViewController::canCopyEnclosureURL() const
{
    const NVLItemEnclosure* current = enclosure();
    return current && EnclosureEditing::canCopyOrDownload(current->url());
}

void NVLItemEnclosureViewController::copyEnclosureURL()
{
    const NVLItemEnclosure* current = enclosure();
    if (!current || current->url().isEmpty()) {
        return;
    }
    auto* data = new QMimeData;
    // Offered both as a URL and as text, for targets that read only one of them. The text is
    // percent-encoded, so a space in the address is pasted as %20.
    data->setUrls({current->url()});
    data->setText(current->url().toString(QUrl::FullyEncoded));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void NVLItemEnclosureViewController::downloadEnclosureFile()
{
    const NVLItemEnclosure* current = enclosure();
    if (!current || current->url().isEmpty()) {
        return;
    }
    const NVLItemEnclosureUpload* upload = current->upload();
    QString name = upload ? upload->localFilename() : QString();
    // The name of the file once uploaded from here comes first. Failing that, the last part of the
    // address is used: /audio/show.mp3 gives show.mp3, and an address ending in a slash gives an
    // empty name.
    if (name.isEmpty()) {
        name = current->url().fileName();
    }
    // The download can outlast this view. The guarded pointer turns null when the view is
    // destroyed, and the callback then does nothing with the saved file.
    QPointer<NVLItemEnclosureViewController> self(this);
    EnclosureDownload::show(window(), m_editor->services().queue, current->url(), name, [self](const QUrl& savedFile) {
        if (self) {
            self->uploadEnclosureFile(savedFile);
        }
    });
}

// Gathered anew at each call, so commands are judged by the present state. Without an enclosure or
// an upload the flags that depend on them are false.
EnclosureEditing::EditorState NVLItemEnclosureViewController::editorState() const
{
    const NVLItemEnclosure* current = enclosure();
    const NVLItemEnclosureUpload* upload = current ? current->upload() : nullptr;
    EnclosureEditing::EditorState state;
    state.hasURL = current && EnclosureEditing::canCopyOrDownload(current->url());
    state.fetchInProgress = m_editor->isFetchInProgress();
    state.hasUpload = upload != nullptr;
    state.uploadFileReachable = upload && NVLFileUpload::isFileReachable(upload->localFileURL());
    state.downloadAvailable = EnclosureDownload::isAvailable();
    return state;
}

std::optional<bool> NVLItemEnclosureViewController::validateCommand(const CommandID& command) const
{
    using EnclosureEditing::Command;
    const std::optional<Command> known = EnclosureEditing::commandForIdentifier(command.identifier);
    // Other identifiers, including enclosure commands this view does not carry out, get nullopt
    // instead of a disabled state. The three listed here match the cases in performCommand.
    if (!known || (*known != Command::ChooseFile && *known != Command::Download && *known != Command::CopyURL)) {
        return std::nullopt;
    }
    return EnclosureEditing::isEnabled(*known, editorState());
}

void NVLItemEnclosureViewController::performCommand(const CommandID& command)
{
    using EnclosureEditing::Command;
    // An unknown identifier is mapped to StopFetching, which has no case here and so falls to the
    // default and does nothing.
    switch (EnclosureEditing::commandForIdentifier(command.identifier).value_or(Command::StopFetching)) {
    case Command::ChooseFile:
        chooseEnclosureFileToUpload();
        break;
    case Command::Download:
        downloadEnclosureFile();
        break;
    case Command::CopyURL:
        copyEnclosureURL();
        break;
    default:
        break;
    }
}

bool NVLItemEnclosureViewController::enclosureBoxCanAcceptURL(NVLEnclosureBox* box, const QUrl& fileURL)
{
    Q_UNUSED(box);
    return EnclosureDrops::canUploadEnclosureFile(fileURL);
}

// Returns whether the upload was accepted. The box does not matter here or in the check above,
// since both go by the file alone.
bool NVLItemEnclosureViewController::enclosureBoxAcceptURL(NVLEnclosureBox* box, const QUrl& fileURL)
{
    Q_UNUSED(box);
    return uploadEnclosureFile(fileURL);
}

// A spontaneous hide comes from the window system, as when minimising. If the window is still
// visible, only this row was hidden. The probes are cancelled when neither applies.
void NVLItemEnclosureViewController::hideEvent(QHideEvent* event)
{
    NVLItemEditorCustomFieldViewController::hideEvent(event);
    // The window went away (a minimised window stays): its probes end without a word. A row that
    // only switched to its twin editor (the upload just made) keeps probing the file it attached;
    // a removed row cancels in the destructor.
    if (!event->spontaneous() && !window()->isVisible()) {
        m_editor->cancelOperations();
    }
}

QToolButton* NVLItemEnclosureViewController::makePopoverButton(const QString& title, const QString& name,
                                                               QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setObjectName(name);
    button->setAccessibleName(title);
    QFont font = button->font();
    // A tenth smaller than the button's normal font: 10 points become 9.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    return button;
}

// The button shows only an icon, so the accessible name doubles as its tooltip. It starts hidden,
// and the caller shows it when there is an error.
QToolButton* NVLItemEnclosureViewController::makeErrorButton(const QString& name, const QString& accessibleName,
                                                             QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(NVLIcons::itemErrorStatus());
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->hide();
    return button;
}

void NVLItemEnclosureViewController::askQuestion(const UserInteraction::Alert& alert,
                                                 UserInteraction::AlertCompletion completion)
{
    // The answer arrives through the completion, which is moved along and must not be used here
    // afterwards.
    m_editor->services().interaction.showAlert(alert, this, std::move(completion));
}
