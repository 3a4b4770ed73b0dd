/*
 * Joins an artwork well and two enclosure editors in one row and decides which editor shows, which
 * takes a command and whether the fields sit beside or below the artwork. Model observations drive
 * the display: a changed upload swaps the editors, a changed preview image refreshes the well. New
 * artwork arrives as a file or as a fetched address and goes through m_artworkEditor; a refused
 * image goes on to handleArtworkError. Menu, validation and execution of artwork commands share
 * the answer computed from artworkState.
 */
#include "itemeditor/NVLItemPodcastEnclosureViewController.h"

#include "feedsettings/NVLArtworkInfoAccessoryViewController.h"
#include "feedsettings/NVLImageOpenPanel.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/NVLPodcastArtworkFixUp.h"
#include "feedsettings/publishing/NVLUploadSettingsController.h"
#include "itemeditor/NVLItemManualEnclosureViewController.h"
#include "itemeditor/NVLItemUploadEnclosureViewController.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "itemeditorcore/EpisodeArtworkEditor.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>

#include <algorithm>

namespace {

// The well's drag filter and the file dialog both get this list, while
// artworkImageViewControllerCanAcceptFileURL names the same two types itself. A change to one has
// to be made in the other.
const QStringList ArtworkMIMETypes{QStringLiteral("image/png"), QStringLiteral("image/jpeg")};

} // namespace

NVLItemPodcastEnclosureViewController::NVLItemPodcastEnclosureViewController(NVLFeedItem* item, nvl::Clock& clock,
                                                                             const EditorServices& services,
                                                                             EnclosureProbeNotifier& probes,
                                                                             QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_artwork(new NVLArtworkImageViewController(this)),
      m_artworkMenu(new QMenu(this)), m_artworkEditor(new EpisodeArtworkEditor(item, this)),
      m_manual(new NVLItemManualEnclosureViewController(item, clock, services, probes, this)),
      m_upload(new NVLItemUploadEnclosureViewController(item, services, probes, this)), m_services(services)
{
    setObjectName(QStringLiteral("podcastEnclosureEditor"));
    auto* stack = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_stack = stack;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_artworkMenu->setObjectName(QStringLiteral("podcastArtworkMenu"));
    using EnclosureEditing::ArtworkCommand;
    // The action's object name carries the command identifier, which updateArtworkMenu later turns
    // back into a command. Triggering goes through performCommand, so a menu choice passes the
    // same enabled check as a command that comes from elsewhere.
    const auto add = [this](ArtworkCommand command, const QString& title) {
        QAction* action = m_artworkMenu->addAction(title);
        action->setObjectName(EnclosureEditing::artworkCommandIdentifier(command));
        connect(action, &QAction::triggered, this,
                [this, command] { performCommand({EnclosureEditing::artworkCommandIdentifier(command)}); });
    };
    add(ArtworkCommand::UseFeedImage, tr("Use Podcast Image"));
    add(ArtworkCommand::ChooseFile, tr("Choose Image File…"));
    add(ArtworkCommand::OpenURL, tr("Image From Address…"));
    m_artworkMenu->addSeparator();
    add(ArtworkCommand::UploadSettings, tr("Upload Settings…"));
    add(ArtworkCommand::CopyURL, tr("Copy Image Address"));
    // The entries are not kept current in between; their state is worked out each time the menu is
    // about to open.
    connect(m_artworkMenu, &QMenu::aboutToShow, this, &NVLItemPodcastEnclosureViewController::updateArtworkMenu);

    m_artwork->setObjectName(QStringLiteral("podcastArtworkWell"));
    m_artwork->setOptionsMenu(m_artworkMenu);
    m_artwork->setAcceptableDragTypes(ArtworkMIMETypes);
    m_artwork->setDelegate(this);
    m_artwork->setAccessibleName(tr("Podcast Image"));
    m_artwork->setEdgeInsets(QMargins(20, 10, 10, 10));
    m_artwork->setPlaceholderText(tr("Episode Artwork"));
    m_artwork->setFixedSize(130, 130);
    connect(m_artwork, &NVLArtworkImageViewController::placeholderClicked, this,
            &NVLItemPodcastEnclosureViewController::choosePodcastImageUploadFile);
    stack->addWidget(m_artwork, 0, Qt::AlignTop);
    auto* editors = new QVBoxLayout;
    m_editors = editors;
    editors->setContentsMargins(4, 10, 20, 10);
    editors->addWidget(m_manual);
    editors->addWidget(m_upload);
    editors->addStretch(1);
    stack->addLayout(editors, 1);
    // The fields' wanted width changes with their values.
    m_manual->installEventFilter(this);
    m_upload->installEventFilter(this);

    // The handles are kept in m_observations for the life of the row. Without a context nothing is
    // observed, and the two calls at the end of the constructor still give the row its first
    // state.
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_observations.push_back(
            context->observe(item, QStringLiteral("enclosure.upload"), [this] { updateEnclosureEditors(); }));
        m_observations.push_back(
            context->observe(item, QStringLiteral("podcastImageForPreview"), [this] { updateArtworkImage(); }));
    }
    connect(m_artworkEditor, &EpisodeArtworkEditor::artworkUndone, this,
            &NVLItemPodcastEnclosureViewController::updateArtworkImage);
    updateEnclosureEditors();
    updateArtworkImage();
}

NVLItemPodcastEnclosureViewController::~NVLItemPodcastEnclosureViewController() = default;

NVLPodcastItemAttributes* NVLItemPodcastEnclosureViewController::podcastAttributes() const
{
    return item()->podcastAttributes();
}

// Exactly one enclosure editor shows: the upload editor while the enclosure has an upload.
void NVLItemPodcastEnclosureViewController::updateEnclosureEditors()
{
    // An item with no enclosure at all counts as having no upload, so the manual editor shows.
    const NVLItemEnclosure* enclosure = item()->enclosure();
    const bool hasUpload = enclosure && enclosure->upload();
    m_manual->setVisible(!hasUpload);
    m_upload->setVisible(hasUpload);
}

// The episode's own artwork, else the feed's.
void NVLItemPodcastEnclosureViewController::updateArtworkImage()
{
    // The signal goes out on every refresh, even when the picture is the same as before, so a
    // receiver must not take it as proof of a change.
    m_artwork->setImage(item()->podcastImageForPreview());
    Q_EMIT artworkImageChanged();
}

bool NVLItemPodcastEnclosureViewController::attachEnclosureFromURL(const QUrl& fileURL)
{
    // The choice rests on the model's upload, the same test as in updateEnclosureEditors, and not
    // on which widget is visible. The chosen editor's answer is returned unchanged.
    const NVLItemEnclosure* enclosure = item()->enclosure();
    if (enclosure && enclosure->upload()) {
        return m_upload->uploadEnclosureFile(fileURL);
    }
    return m_manual->uploadEnclosureFile(fileURL);
}

// Takes a fresh snapshot of the facts that the artwork commands depend on. A missing feed,
// settings object or podcast attributes gives false for the facts read from it, so callers need no
// null checks of their own.
EnclosureEditing::ArtworkState NVLItemPodcastEnclosureViewController::artworkState() const
{
    EnclosureEditing::ArtworkState state;
    const NVLFeed* feed = item()->feed();
    state.podcastsExtension = feed && feed->settings() && feed->settings()->usePodcastsExtension();
    const NVLPodcastItemAttributes* podcast = podcastAttributes();
    state.episodeHasArtworkURL = podcast && !podcast->imageURL().isEmpty();
    state.episodeHasArtworkUpload = podcast && podcast->imageUpload();
    state.feedHasArtworkURL = feed && feed->podcastAttributes() && !feed->podcastAttributes()->imageURL().isEmpty();
    return state;
}

void NVLItemPodcastEnclosureViewController::updateArtworkMenu()
{
    const EnclosureEditing::ArtworkState state = artworkState();
    for (QAction* action : m_artworkMenu->actions()) {
        const auto command = EnclosureEditing::artworkCommandForIdentifier(action->objectName());
        // Entries that map to no command, such as the separator, are left as they are.
        if (!command) {
            continue;
        }
        const EnclosureEditing::CommandState answer = EnclosureEditing::artworkCommandState(*command, state);
        action->setEnabled(answer.enabled);
        // Only a command with a checked answer gets a check mark. The action is made checkable
        // first, because a check mark takes effect only on a checkable action.
        if (answer.checked) {
            action->setCheckable(true);
            action->setChecked(*answer.checked);
        }
    }
}

void NVLItemPodcastEnclosureViewController::usePodcastFeedImage()
{
    m_artworkEditor->useFeedImage();
    updateArtworkImage();
}

void NVLItemPodcastEnclosureViewController::choosePodcastImageUploadFile()
{
    // One dialog at a time: a second request, from the menu or a click on the placeholder, brings
    // the open one forward. m_imageDialog must therefore be null whenever no dialog is open.
    if (m_imageDialog) {
        m_imageDialog->raise();
        return;
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->configureForPodcastImage();
    accessory->layoutForOpenPanel();
    // The folder of the artwork file, else the one the panel was left in.
    QUrl folder;
    const NVLPodcastItemAttributes* podcast = podcastAttributes();
    if (const NVLPodcastItemImageUpload* upload = podcast ? podcast->imageUpload() : nullptr;
        upload && upload->localFileURL().isLocalFile()) {
        // An upload of /home/me/art/cover.png hands /home/me/art to startFolder. If there is no
        // upload, its file is not local or startFolder answers with nothing, folder stays empty
        // and the panel falls back on its own.
        if (const QString start =
                EnclosureEditing::startFolder(QFileInfo(upload->localFileURL().toLocalFile()).absolutePath());
            !start.isEmpty()) {
            folder = QUrl::fromLocalFile(start);
        }
    }
    // The dialog answers after this method has returned, and the row may have been destroyed by
    // then, so the callback holds a guarded pointer instead of this.
    QPointer<NVLItemPodcastEnclosureViewController> self(this);
    m_imageDialog = NVLImageOpenPanel::show(m_services.defaults, window(), accessory, ArtworkMIMETypes, folder,
                                            [self](const QUrl& chosen) {
                                                if (!self) {
                                                    return;
                                                }
                                                // Cleared before the answer is looked at, so that a
                                                // cancelled choice also lets the next request open a
                                                // new dialog. An empty URL leaves the artwork alone.
                                                self->m_imageDialog = nullptr;
                                                if (!chosen.isEmpty()) {
                                                    self->uploadImageFile(chosen);
                                                }
                                            });
    if (m_imageDialog) {
        m_imageDialog->setObjectName(QStringLiteral("podcastImageFileDialog"));
    }
}

// There are three outcomes. No result at all means the file was not taken and nothing more
// happens; an error returns false and queues the fix-up offer; success refreshes the well and
// returns true. The drop handler passes this answer on to the well.
bool NVLItemPodcastEnclosureViewController::uploadImageFile(const QUrl& fileURL)
{
    const std::optional<nvl::Result<void>> taken = m_artworkEditor->takeImageFile(fileURL);
    if (!taken) {
        return false;
    }
    if (!*taken) {
        // After the current event (a drop); the fix-up's step is registered only after a fix.
        QPointer<NVLItemPodcastEnclosureViewController> self(this);
        // Copied because taken is gone by the time the queued call runs; the lambda holds the
        // error and the URL by value. The caller has then already been told false, even if the
        // fix-up goes on to convert the image.
        const nvl::Error error = taken->error();
        QMetaObject::invokeMethod(
            this,
            [self, error, fileURL] {
                if (self) {
                    self->handleArtworkError(error, fileURL, {});
                }
            },
            Qt::QueuedConnection);
        return false;
    }
    updateArtworkImage();
    return true;
}

// Both ways of getting an image end here on an error. The file path passes empty image data, the
// address sheet passes the bytes it fetched. The editor is told and the well refreshed only if the
// image was converted; otherwise the artwork stays as it was.
void NVLItemPodcastEnclosureViewController::handleArtworkError(const nvl::Error& error, const QUrl& imageURL,
                                                               const QByteArray& imageData)
{
    NVLPodcastItemAttributes* podcast = podcastAttributes();
    if (!podcast) {
        return;
    }
    QPointer<NVLItemPodcastEnclosureViewController> self(this);
    NVLPodcastArtworkFixUp::handlePodcastArtworkError(this, error, podcast, imageURL, imageData,
                                                      [self](bool converted) {
                                                          if (self && converted) {
                                                              self->m_artworkEditor->artworkFixedUp();
                                                              self->updateArtworkImage();
                                                          }
                                                      });
}

void NVLItemPodcastEnclosureViewController::showImageUploadSettings()
{
    NVLPodcastItemAttributes* podcast = podcastAttributes();
    NVLPodcastItemImageUpload* upload = podcast ? podcast->imageUpload() : nullptr;
    // The settings belong to an upload, so artwork that is only an address, or none, opens no
    // sheet.
    if (!upload) {
        return;
    }
    // Made on first use and then reused; as a child of the row it goes when the row does.
    if (!m_uploadSettings) {
        m_uploadSettings = new NVLUploadSettingsController(this);
    }
    QPointer<NVLItemPodcastEnclosureViewController> self(this);
    m_uploadSettings->showSheetOnWindow(window(), upload, [self](int result) {
        // With any result other than 1 the artwork editor is not told of a change.
        if (self && result == 1) {
            self->m_artworkEditor->uploadSettingsSaved();
        }
    });
}

void NVLItemPodcastEnclosureViewController::openPodcastImageURL()
{
    NVLPodcastItemAttributes* podcast = podcastAttributes();
    if (!podcast) {
        return;
    }
    // The sheet starts with the first of these that is there: the episode's own address, the
    // feed's address, then whatever the clipboard offers.
    QUrl start = podcast->imageURL();
    if (start.isEmpty() && item()->feed() && item()->feed()->podcastAttributes()) {
        start = item()->feed()->podcastAttributes()->imageURL();
    }
    // A sheet from an earlier call is kept until the next one opens. The pointer is guarded, so it
    // reads null if that sheet has gone already, and deleteLater lets the old sheet finish the
    // event it may be handling.
    if (m_imageURLPanel) {
        m_imageURLPanel->deleteLater();
    }
    auto* panel = new NVLOpenImageURLController(m_services.queue, window());
    m_imageURLPanel = panel;
    panel->setObjectName(QStringLiteral("podcastImageURLSheet"));
    if (!start.isEmpty()) {
        panel->setURL(start);
    } else {
        panel->prefill(QGuiApplication::clipboard()->mimeData());
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->configureForPodcastImage();
    panel->setAccessoryView(accessory);
    QPointer<NVLItemPodcastEnclosureViewController> self(this);
    panel->showSheetOnWindow([self, panel](int code) {
        // Any code but Fetched, such as that of a cancelled sheet, ends here with the artwork
        // untouched.
        if (!self || code != NVLOpenImageURLController::Fetched) {
            return;
        }
        // The address and the bytes are read from the panel inside its own callback, so the image
        // is judged on what was fetched and is not loaded a second time here.
        const std::optional<nvl::Result<void>> taken =
            self->m_artworkEditor->takeImageFromURL(panel->url(), panel->imageData());
        if (!taken) {
            return;
        }
        if (!*taken) {
            // Called directly and not queued as in uploadImageFile, since no drop is waiting to
            // finish here.
            self->handleArtworkError(taken->error(), panel->url(), panel->imageData());
            return;
        }
        self->updateArtworkImage();
    });
}

void NVLItemPodcastEnclosureViewController::copyPodcastImageURL()
{
    QUrl address = podcastAttributes() ? podcastAttributes()->imageURL() : QUrl();
    if (address.isEmpty() && item()->feed() && item()->feed()->podcastAttributes()) {
        address = item()->feed()->podcastAttributes()->imageURL();
    }
    // With no address for either the episode or the feed, the clipboard keeps what it had.
    if (address.isEmpty()) {
        return;
    }
    auto* data = new QMimeData;
    data->setUrls({address});
    // The text form is percent-encoded, so that it can be pasted as an address: a file name of "my
    // art.png" is copied as "my%20art.png". The clipboard takes ownership of data, which must not
    // be deleted here.
    data->setText(address.toString(QUrl::FullyEncoded));
    QGuiApplication::clipboard()->setMimeData(data);
}

NVLItemEditorCustomFieldViewController* NVLItemPodcastEnclosureViewController::visibleEnclosureController() const
{
    // isHidden reports the editor's own hidden state. isVisible would also be false while the
    // window is not on screen yet, and the upload editor would then be picked wrongly.
    if (!m_manual->isHidden()) {
        return m_manual;
    }
    return m_upload;
}

nvl::Result<void> NVLItemPodcastEnclosureViewController::commitEditing()
{
    // Goes to the manual editor whichever of the two is shown, and its error is returned to the
    // caller as it is.
    return m_manual->commitEditing();
}

void NVLItemPodcastEnclosureViewController::discardEditing()
{
    m_manual->discardEditing();
}

QWidget* NVLItemPodcastEnclosureViewController::initialFirstResponder() const
{
    return visibleEnclosureController()->initialFirstResponder();
}

std::optional<bool> NVLItemPodcastEnclosureViewController::validateCommand(const CommandID& command) const
{
    // An artwork command always gets a definite yes or no here. Only for other commands can the
    // answer be empty, when the shown editor gives none.
    if (const auto artwork = EnclosureEditing::artworkCommandForIdentifier(command.identifier)) {
        return EnclosureEditing::artworkCommandState(*artwork, artworkState()).enabled;
    }
    return visibleEnclosureController()->validateCommand(command);
}

void NVLItemPodcastEnclosureViewController::performCommand(const CommandID& command)
{
    using EnclosureEditing::ArtworkCommand;
    const auto artwork = EnclosureEditing::artworkCommandForIdentifier(command.identifier);
    if (!artwork) {
        visibleEnclosureController()->performCommand(command);
        return;
    }
    // Checked again because a command can arrive without the menu having been opened or
    // validateCommand asked. A disabled command is dropped silently.
    if (!EnclosureEditing::artworkCommandState(*artwork, artworkState()).enabled) {
        return;
    }
    switch (*artwork) {
    case ArtworkCommand::UseFeedImage:
        usePodcastFeedImage();
        break;
    case ArtworkCommand::ChooseFile:
        choosePodcastImageUploadFile();
        break;
    case ArtworkCommand::UploadSettings:
        showImageUploadSettings();
        break;
    case ArtworkCommand::CopyURL:
        copyPodcastImageURL();
        break;
    case ArtworkCommand::OpenURL:
        openPodcastImageURL();
        break;
    }
}

bool NVLItemPodcastEnclosureViewController::artworkImageViewControllerCanAcceptFileURL(
    NVLArtworkImageViewController* controller, const QString& filePath)
{
    Q_UNUSED(controller);
    // The type is looked up for the file itself, not taken from the drag. inherits also accepts
    // types derived from PNG or JPEG, while a folder, whose type is inode/directory, is turned
    // down.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(filePath);
    if (!type.isValid()) {
        return false;
    }
    return type.inherits(QStringLiteral("image/png")) || type.inherits(QStringLiteral("image/jpeg"));
}

bool NVLItemPodcastEnclosureViewController::artworkImageViewControllerDidAcceptFileURL(
    NVLArtworkImageViewController* controller, const QString& filePath)
{
    Q_UNUSED(controller);
    return uploadImageFile(QUrl::fromLocalFile(filePath));
}

bool NVLItemPodcastEnclosureViewController::artworkImageViewControllerRetryImageLoad(
    NVLArtworkImageViewController* controller)
{
    Q_UNUSED(controller);
    // A retry does not load the image again by itself; it opens the address sheet, which starts
    // with the current address. The answer is true even if the sheet did not open for want of
    // podcast attributes.
    openPodcastImageURL();
    return true;
}

void NVLItemPodcastEnclosureViewController::resizeEvent(QResizeEvent* event)
{
    NVLItemEditorCustomFieldViewController::resizeEvent(event);
    placeFields();
}

bool NVLItemPodcastEnclosureViewController::eventFilter(QObject* watched, QEvent* event)
{
    // An editor receives LayoutRequest when its layout has to be redone, for instance after a
    // field's width limits change. The event is only watched: the base class decides whether it
    // goes on to the editor.
    if ((watched == m_manual || watched == m_upload) && event->type() == QEvent::LayoutRequest) {
        placeFields();
    }
    return NVLItemEditorCustomFieldViewController::eventFilter(watched, event);
}

void NVLItemPodcastEnclosureViewController::placeFields()
{
    const QMargins margins = m_editors->contentsMargins();
    // isVisibleTo asks whether the editor would show if this row did, so the right one is measured
    // before the window appears.
    const QWidget* shown = m_manual->isVisibleTo(this) ? static_cast<QWidget*>(m_manual) : m_upload;
    // With a hint of 300, the margins of 4 and 20 make 324. The row's minimum width is then 324,
    // as that is more than the 130 of the artwork, whereas side by side the two would take 454.
    const int fields = shown->minimumSizeHint().width() + margins.left() + margins.right();
    // Stacked, the row is as narrow as its wider part: the form may give it less than both side by side.
    setMinimumWidth(std::max(m_artwork->width(), fields));
    const bool below = EnclosureEditing::fieldsGoBelowArtwork(width(), m_artwork->width(), fields);
    const QBoxLayout::Direction direction = below ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Acting only on a real change of direction matters, because updateGeometry leads to another
    // layout pass that can come back here through resizeEvent.
    if (m_stack->direction() != direction) {
        m_stack->setDirection(direction);
        // The form gives the row the height it now needs.
        updateGeometry();
    }
}
