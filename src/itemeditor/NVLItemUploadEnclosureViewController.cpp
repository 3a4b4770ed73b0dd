/*
 * Builds the enclosure row for a local file awaiting upload and keeps it in step with the model.
 * User actions go to the enclosure editor or the base controller, and the changes they make come
 * back through observations of the enclosure.upload paths, which refill the path, check box, error
 * button and summary in uploadDidChange. The upload can disappear at any moment, so it is fetched
 * anew at each use and tested for null. Questions and sheets answer later, through callbacks that
 * hold a guarded pointer to the controller. Three commands are handled here, and the others fall
 * through to the base class.
 */
#include "itemeditor/NVLItemUploadEnclosureViewController.h"

#include "feedsettings/publishing/NVLUploadSettingsController.h"
#include "itemeditorcore/EnclosureDrops.h"
#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/FileManagerReveal.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Observed by itself and as the prefix of longer key paths, such as enclosure.upload.fileURL.
const QString UploadKey = QStringLiteral("enclosure.upload");

} // namespace

NVLItemUploadEnclosureViewController::NVLItemUploadEnclosureViewController(NVLFeedItem* item,
                                                                           const EditorServices& services,
                                                                           EnclosureProbeNotifier& probes,
                                                                           QWidget* parent)
    : NVLItemEnclosureViewController(item, services, probes, parent), m_box(new NVLEnclosureBox(this)),
      m_pathControl(new NVLPathControl(m_box)), m_uploadCheckBox(new QCheckBox(tr("Upload next time"), m_box)),
      m_errorButton(makeErrorButton(QStringLiteral("uploadErrorButton"), tr("Error for the enclosure file"), m_box)),
      m_downloadButton(new QToolButton(m_box)), m_chooseFileButton(new QToolButton(m_box)),
      m_summaryLabel(new QLabel(m_box))
{
    setObjectName(QStringLiteral("uploadEnclosureEditor"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_box);
    m_box->setDelegate(this);
    auto* lines = new QVBoxLayout(m_box);
    lines->setContentsMargins(6, 4, 6, 4);
    lines->setSpacing(2);
    auto* pathLine = new QHBoxLayout;
    auto* row = new QHBoxLayout;
    lines->addLayout(pathLine);
    lines->addLayout(row);
    m_summaryLabel->setObjectName(QStringLiteral("enclosureSummaryLabel"));
    m_summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pathControl->setObjectName(QStringLiteral("enclosurePathControl"));
    m_pathControl->setPlaceholderText(tr("No file"));
    m_pathControl->setDelegate(this);
    m_pathControl->setRevealHandler([this](const QUrl& url) { showPathItem(url); });
    // Tells the surrounding box when the path control inside it is accepting a drag, as both can
    // be the target of one.
    connect(m_pathControl, &NVLPathControl::dragAcceptanceChanged, m_box, &NVLEnclosureBox::setSubviewAcceptingDrag);
    pathLine->addWidget(m_pathControl, 1);
    row->addWidget(m_summaryLabel);
    row->addWidget(m_errorButton);
    m_uploadCheckBox->setObjectName(QStringLiteral("uploadNextTimeCheckBox"));
    row->addWidget(m_uploadCheckBox);
    row->addStretch(1);
    m_downloadButton->setObjectName(QStringLiteral("downloadEnclosureButton"));
    m_downloadButton->setText(tr("Download…"));
    m_downloadButton->setAccessibleName(tr("Download File…"));
    m_downloadButton->setToolTip(m_downloadButton->accessibleName());
    pathLine->addWidget(m_downloadButton);
    m_chooseFileButton->setObjectName(QStringLiteral("chooseEnclosureFileButton"));
    m_chooseFileButton->setText(tr("Choose…"));
    m_chooseFileButton->setAccessibleName(tr("Choose File…"));
    m_chooseFileButton->setToolTip(m_chooseFileButton->accessibleName());
    pathLine->addWidget(m_chooseFileButton);

    // The clicked signal comes from the user alone. Connected to toggled, the setChecked call in
    // uploadDidChange would write the model's own value back as a new edit.
    connect(m_uploadCheckBox, &QCheckBox::clicked, this, &NVLItemUploadEnclosureViewController::uploadClicked);
    connect(m_errorButton, &QToolButton::clicked, this, &NVLItemUploadEnclosureViewController::showUploadError);
    connect(m_downloadButton, &QToolButton::clicked, this, &NVLItemEnclosureViewController::downloadEnclosureFile);
    connect(m_chooseFileButton, &QToolButton::clicked, this,
            &NVLItemEnclosureViewController::chooseEnclosureFileToUpload);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        // The bare path reports an upload being attached, replaced or removed, and the longer ones
        // report changes within it. All lead to the same full refresh, so their order does not
        // matter.
        for (const QString& key :
             {UploadKey, UploadKey + QStringLiteral(".fileURL"), UploadKey + QStringLiteral(".uploadNextTime"),
              UploadKey + QStringLiteral(".errors"), QStringLiteral("enclosure.url")}) {
            m_observations.push_back(context->observe(item, key, [this] { uploadDidChange(); }));
        }
    }
    // Length and type belong to the enclosure and come from its editor, so they touch the summary
    // alone.
    connect(&editor(), &EnclosureEditor::lengthChanged, this, &NVLItemUploadEnclosureViewController::updateSummary);
    connect(&editor(), &EnclosureEditor::typeChanged, this, &NVLItemUploadEnclosureViewController::updateSummary);
    // The notifier reports on whatever file was probed. No filter is needed, because updateSummary
    // looks up the duration for this row's own file.
    connect(&probes, &EnclosureProbeNotifier::fileProbed, this, &NVLItemUploadEnclosureViewController::updateSummary);
    uploadDidChange();
    updateSummary();
    // A file attached in an earlier run: its duration is read again, as the line showed it then.
    // Only when the editor opens on it: a file chosen now is probed whole, and a second read of it
    // beside that probe would stand in the probe's way.
    if (const NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
        upload && !probes.probedDuration(upload->localFileURL()) &&
        NVLFileUpload::isFileReachable(upload->localFileURL())) {
        editor().readDurationOfFile(upload->localFileURL());
    }
}

// Size, type and duration: the episode's stored duration in a podcast, else what the probe read.
void NVLItemUploadEnclosureViewController::updateSummary()
{
    const NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
    // Stays empty without an upload or before the file has been probed, and attributesSummary
    // receives it that way.
    std::optional<qint64> duration = upload ? editor().probes().probedDuration(upload->localFileURL()) : std::nullopt;
    const NVLFeed* feed = item()->feed();
    // A stored duration of zero counts as not set. With 1800 probed, a stored 1795 is shown as
    // 1795, while a stored 0 leaves the 1800. Without the podcast extension the stored value is
    // ignored.
    if (feed && feed->settings() && feed->settings()->usePodcastsExtension() && item()->podcastAttributes() &&
        item()->podcastAttributes()->duration() > 0) {
        duration = item()->podcastAttributes()->duration();
    }
    m_summaryLabel->setText(EnclosureEditing::attributesSummary(length(), type(), duration, locale()));
}

NVLItemUploadEnclosureViewController::~NVLItemUploadEnclosureViewController() = default;

// Refills every control from the current upload, or empties and disables them when there is none,
// so it serves equally for an attached, changed or removed file.
void NVLItemUploadEnclosureViewController::uploadDidChange()
{
    const NVLItemEnclosure* current = enclosure();
    const NVLItemEnclosureUpload* upload = current ? current->upload() : nullptr;
    m_pathControl->setURL(upload ? upload->localFileURL() : QUrl());
    m_uploadCheckBox->setChecked(upload && upload->uploadNextTime());
    m_uploadCheckBox->setEnabled(upload != nullptr);
    // Just the error kept under fileURL is shown here; other entries in the upload's errors do not
    // make the button appear.
    const QString error = upload ? upload->errors().value(QStringLiteral("fileURL")).toString() : QString();
    m_errorButton->setVisible(!error.isEmpty());
    // A popover that already exists follows the error, so one left open does not keep showing an
    // old message.
    if (m_errorPopover) {
        m_errorPopover->setTitle(error);
    }
    // The enabling comes from the same rule as the menu commands, which keeps button and menu in
    // agreement.
    m_downloadButton->setEnabled(EnclosureEditing::isEnabled(EnclosureEditing::Command::Download, editorState()));
    updateSummary();
}

NVLItemEditorErrorPopoverController* NVLItemUploadEnclosureViewController::errorPopoverController()
{
    // The popover is a child of this controller and is kept for later openings. Its message is not
    // set here: showUploadError and uploadDidChange do that.
    if (!m_errorPopover) {
        m_errorPopover = new NVLItemEditorErrorPopoverController(this);
        m_errorPopover->setObjectName(QStringLiteral("uploadErrorPopover"));
        const auto add = [this](const QString& title, const QString& name, auto action) {
            QToolButton* button = makePopoverButton(title, name, m_errorPopover);
            connect(button, &QToolButton::clicked, this, [this, action] {
                // The popover leaves the screen before the action runs, since the action may open
                // a dialog or a question of its own.
                m_errorPopover->hide();
                (this->*action)();
            });
            m_errorPopover->addCustomView(button);
        };
        add(tr("Choose File…"), QStringLiteral("popoverChooseFileButton"),
            &NVLItemEnclosureViewController::chooseEnclosureFileToUpload);
        add(tr("Download File…"), QStringLiteral("popoverDownloadFileButton"),
            &NVLItemEnclosureViewController::downloadEnclosureFile);
        add(tr("Remove Upload…"), QStringLiteral("popoverRemoveUploadButton"),
            &NVLItemUploadEnclosureViewController::removeEnclosureUpload);
    }
    return m_errorPopover;
}

NVLUploadSettingsController* NVLItemUploadEnclosureViewController::uploadSettingsController()
{
    // Kept after first use; the controller is its parent and so deletes it.
    if (!m_uploadSettings) {
        m_uploadSettings = new NVLUploadSettingsController(this);
    }
    return m_uploadSettings;
}

void NVLItemUploadEnclosureViewController::uploadClicked(bool checked)
{
    editor().setUploadNextTime(checked);
}

void NVLItemUploadEnclosureViewController::showEnclosureUploadSettings()
{
    NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
    if (!upload) {
        return;
    }
    QPointer<NVLItemUploadEnclosureViewController> self(this);
    // The sheet answers 1 when it was accepted. With any other result the enclosure keeps its URL.
    uploadSettingsController()->showSheetOnWindow(window(), upload, [self](int result) {
        if (!self || result != 1) {
            return;
        }
        // Read after the sheet has pushed the new folder and name into the upload.
        if (const NVLItemEnclosureUpload* now = self->enclosure() ? self->enclosure()->upload() : nullptr) {
            self->setUrl(now->serverFileURL());
        }
    });
}

void NVLItemUploadEnclosureViewController::refreshEnclosureAttributesFromUpload()
{
    const NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
    // A missing upload or a file that cannot be reached leaves the attributes as they are, without
    // a message.
    if (upload && NVLFileUpload::isFileReachable(upload->localFileURL())) {
        fetchAttributesFromURL(upload->localFileURL());
    }
}

void NVLItemUploadEnclosureViewController::removeEnclosureUpload()
{
    if (!enclosure() || !enclosure()->upload()) {
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("removeEnclosureUploadAlert");
    alert.style = UserInteraction::AlertStyle::Warning;
    alert.message = tr("Are you sure you want to remove the enclosure upload?");
    alert.informativeText =
        tr("The file will no longer be associated with this enclosure. The published enclosure will not be affected.");
    alert.buttons = {{tr("Remove"), UserInteraction::ButtonRole::Destructive},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    QPointer<NVLItemUploadEnclosureViewController> self(this);
    askQuestion(alert, [self](const UserInteraction::AlertAnswer& answer) {
        // The answer is the index in alert.buttons: 0 is Remove and 1 is Cancel.
        if (!self || answer.button != 0) {
            return;
        }
        // The upload is fetched again because it may have been replaced or removed while the
        // question was open; what is detached is the one present now.
        if (const NVLItemEnclosureUpload* upload = self->enclosure() ? self->enclosure()->upload() : nullptr) {
            self->removeEnclosureUploadFile(upload->localFileURL());
        }
    });
}

void NVLItemUploadEnclosureViewController::showUploadError()
{
    const NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
    NVLItemEditorErrorPopoverController* popover = errorPopoverController();
    // Read at the moment of the click, so the kept popover opens with the current error.
    popover->setTitle(upload ? upload->errors().value(QStringLiteral("fileURL")).toString() : QString());
    popover->showRelativeToButton(m_errorButton);
}

void NVLItemUploadEnclosureViewController::showPathItem(const QUrl& url)
{
    // Over D-Bus with the file's address; the folder opens when no file manager answers.
    static const nvl::FileManagerReveal reveal([](const QUrl& folder) { QDesktopServices::openUrl(folder); });
    // The reveal object is static: it is built at the first call and then shared by all rows.
    reveal.reveal({url});
}

std::optional<bool> NVLItemUploadEnclosureViewController::validateCommand(const CommandID& command) const
{
    using EnclosureEditing::Command;
    const std::optional<Command> known = EnclosureEditing::commandForIdentifier(command.identifier);
    // Validation takes on just the commands that performCommand handles here. An identifier that
    // is not known also goes to the base class, which gives the answer for it.
    if (known && (*known == Command::UploadSettings || *known == Command::RefreshFromUpload ||
                  *known == Command::RemoveUpload)) {
        return EnclosureEditing::isEnabled(*known, editorState());
    }
    return NVLItemEnclosureViewController::validateCommand(command);
}

void NVLItemUploadEnclosureViewController::performCommand(const CommandID& command)
{
    using EnclosureEditing::Command;
    // An unknown identifier is mapped to StopFetching merely to reach the default branch. The base
    // class receives the original command, so nothing is stopped by the substitution.
    switch (EnclosureEditing::commandForIdentifier(command.identifier).value_or(Command::StopFetching)) {
    case Command::UploadSettings:
        showEnclosureUploadSettings();
        return;
    case Command::RefreshFromUpload:
        refreshEnclosureAttributesFromUpload();
        return;
    case Command::RemoveUpload:
        removeEnclosureUpload();
        return;
    default:
        NVLItemEnclosureViewController::performCommand(command);
    }
}

void NVLItemUploadEnclosureViewController::pathControlWillPopUpMenu(NVLPathControl* control, QMenu* menu)
{
    Q_UNUSED(control);
    using EnclosureEditing::Command;
    // The Choose File action, found by its object name, marks a menu that has been extended
    // already. Without that test each opening of a reused menu would add the entries again.
    const QString chooseName = EnclosureEditing::commandIdentifier(Command::ChooseFile);
    for (const QAction* action : menu->actions()) {
        if (action->objectName() == chooseName) {
            // Added at an earlier opening; only their enabling is refreshed.
            for (QAction* own : menu->actions()) {
                // Entries that came with the menu carry no known command name and keep their own
                // enabling.
                if (const std::optional<Command> known = EnclosureEditing::commandForIdentifier(own->objectName())) {
                    own->setEnabled(EnclosureEditing::isEnabled(*known, editorState()));
                }
            }
            return;
        }
    }
    // Each insertion goes before this same action, so the entries end up in the order they are
    // written: Choose File, Upload Settings, Refresh Attributes, a separator, then the old first
    // entry. In an empty menu it is null, and Qt appends instead.
    QAction* before = menu->actions().value(0);
    const auto insert = [&](Command command, const QString& title) {
        // Owned by the menu, so the action goes when the menu does.
        auto* action = new QAction(title, menu);
        action->setObjectName(EnclosureEditing::commandIdentifier(command));
        action->setEnabled(EnclosureEditing::isEnabled(command, editorState()));
        connect(action, &QAction::triggered, this,
                [this, command] { performCommand({EnclosureEditing::commandIdentifier(command)}); });
        menu->insertAction(before, action);
    };
    insert(Command::ChooseFile, tr("Choose File…"));
    insert(Command::UploadSettings, tr("Upload Settings…"));
    insert(Command::RefreshFromUpload, tr("Refresh Attributes from Upload File"));
    menu->insertSeparator(before);
}

bool NVLItemUploadEnclosureViewController::pathControlValidateDrop(NVLPathControl* control, const QMimeData* data)
{
    Q_UNUSED(control);
    const std::optional<QUrl> file = EnclosureDrops::singleFileURL(data);
    // Answers while the drag is over the control and changes nothing. Data that does not yield a
    // single file is refused before the upload rule is asked.
    return file && EnclosureDrops::canUploadEnclosureFile(*file);
}

bool NVLItemUploadEnclosureViewController::pathControlAcceptDrop(NVLPathControl* control, const QMimeData* data)
{
    Q_UNUSED(control);
    const std::optional<QUrl> file = EnclosureDrops::singleFileURL(data);
    // The file is read from the data again, as nothing is kept from the validation. The result
    // tells the control whether the file really became the upload.
    return file && uploadEnclosureFile(*file);
}
