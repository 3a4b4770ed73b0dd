/*
 * Connects the feed image's well, form fields, podcast note and error rows to the selected feed.
 * Plain fields go through key path bindings, while the description has its own binding that must
 * be committed before the pane moves to another feed. Menu commands, clicks on the placeholder and
 * dropped files end in the ArtworkWellEditor, which decides what is allowed and takes the chosen
 * file or fetched picture. Fetch progress and retries are left to NVLFeedAssetsProgress. The file
 * panel and the sheets answer later, so their callbacks first check that the pane still exists.
 */
#include "feedsettings/podcast/NVLFeedImageViewController.h"

#include "feedsettings/NVLArtworkInfoAccessoryViewController.h"
#include "feedsettings/NVLImageOpenPanel.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"
#include "feedsettings/framework/NVLFeedSectionInfoViewController.h"
#include "feedsettings/podcast/ArtworkPaneSupport.h"
#include "feedsettings/podcast/MultiLineFieldBinding.h"
#include "feedsettings/podcast/NVLFeedAssetsProgress.h"
#include "feedsettings/publishing/NVLUploadSettingsController.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedSettings.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLResizingTextField.h"

#include <QAction>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Ends with a dot so that a key can be appended directly: "url" gives "channel.image.url".
const QString Image = QStringLiteral("channel.image.");

// Options for a field whose edits carry the given action name. With url set, a transformer
// converts between the field's text and the model's URL.
FieldBinding::Options named(const QString& actionName, bool url = false)
{
    FieldBinding::Options options;
    options.actionName = actionName;
    if (url) {
        options.valueTransformerName = QString::fromUtf16(NVLValueTransformers::StringToURLTransformerName);
    }
    return options;
}

} // namespace

// Widgets are created in the initializer list, then named, laid out and bound in the body. The
// progress object receives m_artwork there, so the well has to be initialized before it.
NVLFeedImageViewController::NVLFeedImageViewController(EditorServices services, QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_editor(ArtworkWellEditor::Artwork::FeedImage, services, this),
      m_artwork(new NVLArtworkImageViewController(this)), m_optionsMenu(new QMenu(tr("Feed Image"), this)),
      m_url(new QLineEdit(this)), m_title(new QLineEdit(this)), m_link(new QLineEdit(this)),
      m_width(new QSpinBox(this)), m_height(new QSpinBox(this)), m_description(new NVLResizingTextField(this)),
      m_info(new NVLFeedSectionInfoViewController(
          tr("The feed image will not be used by Apple Podcasts. See the Apple Podcasts section below."))),
      m_progress(
          new NVLFeedAssetsProgress(m_artwork, NVLFeedAssetsProgress::Picture::FeedImage, services.notifications, this))
{
    setObjectName(QStringLiteral("feedImage"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    m_artwork->setObjectName(QStringLiteral("feedImageWell"));
    m_artwork->setPlaceholderText(tr("No Image"));
    m_artwork->setOptionsMenu(m_optionsMenu);
    m_artwork->setShowTransparencyPattern(false);
    m_artwork->setAcceptableDragTypes(m_editor.acceptedMimeTypes());
    m_artwork->setDelegate(this);
    m_artwork->setAccessibleName(tr("Feed Image"));
    m_artwork->setFixedHeight(184);
    // The picture is decoded from the data: a change of either shows the image's picture.
    for (const char* key : {"cachedImage", "cachedImageData"}) {
        // The delivered value is ignored because for "cachedImageData" it stands for the data and
        // not for a picture; the picture is read from the image object for both keys. Without an
        // image object the well gets an empty value and so a null picture.
        bindState(m_artwork, Image + QString::fromLatin1(key), [this](QWidget* well, const QVariant&) {
            const NVLFeedImage* current = image();
            ArtworkPaneSupport::showImage(well, current ? current->cachedImage() : QVariant());
        });
    }
    bindState(m_artwork, Image + QStringLiteral("imageLoadError"), &ArtworkPaneSupport::showLoadError);
    connect(m_artwork, &NVLArtworkImageViewController::placeholderClicked, this,
            &NVLFeedImageViewController::chooseFeedImageUploadFile);
    stack->addWidget(m_artwork);

    const QStringList identifiers = m_editor.commandIdentifiers();
    // Titles are matched to the editor's identifiers by position alone, so a change of order or
    // number there must be repeated here. Otherwise an item would run a different command from the
    // one it names.
    const QStringList titles{tr("Choose Image File to Upload…"), tr("Open Image URL…"), tr("Upload Settings…"),
                             tr("Copy Image URL")};
    ArtworkPaneSupport::addCommandItems(m_optionsMenu, identifiers, titles, this,
                                        [this](const QString& identifier) { performCommand({identifier}); });
    // Validation happens on each opening, so the items reflect the feed as it is at that moment.
    connect(m_optionsMenu, &QMenu::aboutToShow, this, &NVLFeedImageViewController::validateImageMenu);

    auto* fields = new QWidget(this);
    fields->setObjectName(QStringLiteral("feedImageFields"));
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);
    m_url->setObjectName(QStringLiteral("imageURLField"));
    m_url->setPlaceholderText(tr("https://example.com/image.png"));
    setLeadingAlignmentView(addFormRow(grid, tr("URL:"), m_url));
    bind(m_url, Image + QStringLiteral("url"), named(tr("Change Image URL"), true));
    m_title->setObjectName(QStringLiteral("imageTitleField"));
    addFormRow(grid, tr("Title:"), m_title);
    bind(m_title, Image + QStringLiteral("title"), named(tr("Change Image Title")));
    m_link->setObjectName(QStringLiteral("imageLinkField"));
    m_link->setPlaceholderText(tr("https://example.com/"));
    addFormRow(grid, tr("Link:"), m_link);
    bind(m_link, Image + QStringLiteral("link"), named(tr("Change Image Link"), true));
    // Width and height differ only in these values, so one loop builds both rows and both edits
    // share an action name.
    for (auto [spin, name, label, key, maximum] :
         {std::tuple{m_width, "imageWidthField", tr("Width:"), "width", NVLFeedImage::MaximumWidth},
          std::tuple{m_height, "imageHeightField", tr("Height:"), "height", NVLFeedImage::MaximumHeight}}) {
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(0, maximum);
        // QSpinBox shows this text in place of the minimum, here 0: a stored 0 reads "Not set",
        // while 144 reads "144 px".
        spin->setSpecialValueText(tr("Not set"));
        spin->setSuffix(tr(" px"));
        // Holds back the value until typing is finished. Otherwise typing 144 would report 1, 14
        // and 144, each as a change of its own.
        spin->setKeyboardTracking(false);
        addFormRow(grid, label, spin);
        grid->setAlignment(spin, Qt::AlignLeft);
        bind(spin, Image + QString::fromLatin1(key), named(tr("Change Image Size")));
    }
    m_description->setObjectName(QStringLiteral("imageDescriptionField"));
    addFormRow(grid, tr("Description:"), m_description);
    // Has to exist before the state binding below, whose callback uses it. The target is a
    // function rather than a pointer, so each show() asks for the image of the feed selected at
    // that time.
    m_descriptionBinding = new MultiLineFieldBinding(
        m_description, [this]() -> NVLLibraryObject* { return image(); }, QStringLiteral("descriptionText"),
        tr("Change Image Description"));
    // Model changes from elsewhere, such as an undo, reach the field through show(), which leaves
    // text alone while it is being typed.
    bindState(m_description, Image + QStringLiteral("descriptionText"),
              [this](QWidget*, const QVariant&) { m_descriptionBinding->show(); });
    stack->addWidget(fields);

    // The note shows while the feed is a podcast and the person has not hidden it for the feed.
    m_info->setObjectName(QStringLiteral("imagePodcastsNote"));
    // Hiding is stored in the feed's view settings as a named edit, and the binding on that key
    // then updates the note. Without view settings there is nowhere to store it, and nothing
    // happens.
    m_info->setHideViewHandler([this] {
        if (feed() && feed()->channel() && feed()->channel()->viewSettings()) {
            setValueAtKeyPath(QStringLiteral("channel.viewSettings.hideImageWarningForPodcasts"), true,
                              tr("Hide Note"));
        }
    });
    // Both keys lead to the same function, because the note depends on the two values together.
    const auto update = [this](QWidget*, const QVariant&) { updateInfo(); };
    bindState(m_info, QStringLiteral("settings.usePodcastsExtension"), update);
    bindState(m_info, QStringLiteral("channel.viewSettings.hideImageWarningForPodcasts"), update);
    updateInfo();

    // Only these key paths get an error row; the size and the description have none here.
    for (const char* keyPath : {"channel.image.errors.url", "channel.image.errors.title", "channel.image.errors.link",
                                "channel.image.upload.errors.fileURL"}) {
        addErrorViewController(
            NVLFeedSectionErrorViewController::errorControllerForKeyPath(QString::fromLatin1(keyPath)));
    }
    setInitialFirstResponder(m_url);
}

NVLFeedImageViewController::~NVLFeedImageViewController() = default;

// Null when the feed, its channel or the image is missing, so callers have to check the result.
NVLFeedImage* NVLFeedImageViewController::image() const
{
    return feed() && feed()->channel() ? feed()->channel()->image() : nullptr;
}

void NVLFeedImageViewController::setFeedAssetsManager(NVLFeedAssetsManager* manager)
{
    m_progress->setManager(manager);
}

QAction* NVLFeedImageViewController::imageAction(const QString& identifier) const
{
    return ArtworkPaneSupport::commandItem(m_optionsMenu, identifier);
}

QList<QWidget*> NVLFeedImageViewController::infoViews() const
{
    return {m_info};
}

void NVLFeedImageViewController::updateInfo()
{
    const NVLFeed* current = feed();
    const NVLFeedChannelViewSettings* viewSettings =
        current && current->channel() ? current->channel()->viewSettings() : nullptr;
    const bool podcasts = current && current->settings() && current->settings()->usePodcastsExtension();
    // Missing view settings count as "not hidden": a podcast feed without them shows the note, one
    // with hideImageWarningForPodcasts set does not, and a feed without the extension does not in
    // either case.
    m_info->setVisible(podcasts && !(viewSettings && viewSettings->hideImageWarningForPodcasts()));
}

// The order matters for the description: commit() still writes to the previous feed's image, which
// the binding remembers, and only then does show() load the new text. The other way round, show()
// could replace the typed text or, with the focus still in the field, keep the old text under the
// new feed.
void NVLFeedImageViewController::feedDidChange()
{
    m_editor.setFeed(feed());
    m_descriptionBinding->commit();
    m_descriptionBinding->show();
    m_progress->setFeed(feed());
}

void NVLFeedImageViewController::showEvent(QShowEvent* event)
{
    NVLFeedViewSectionDetailViewController::showEvent(event);
    // A pane that was hidden checks the queue again, so the well matches the fetches queued when
    // it appears.
    checkForFeedAssetsOperation();
}

void NVLFeedImageViewController::checkForFeedAssetsOperation()
{
    m_progress->checkForFeedAssetsOperation();
}

std::optional<bool> NVLFeedImageViewController::validateCommand(const CommandID& command) const
{
    return m_editor.validateCommand(command.identifier);
}

void NVLFeedImageViewController::performCommand(const CommandID& command)
{
    // Checked again here because a command can arrive without the menu having been opened and
    // validated. A command the editor does not know has no value and is refused like a disabled
    // one.
    if (!validateCommand(command).value_or(false)) {
        return;
    }
    switch (m_editor.commandNamed(command.identifier)) {
    case ArtworkWellEditor::Command::ChooseUploadFile:
        chooseFeedImageUploadFile();
        break;
    case ArtworkWellEditor::Command::OpenURL:
        openFeedImageURL();
        break;
    case ArtworkWellEditor::Command::ShowUploadSettings:
        showFeedImageUploadSettings();
        break;
    case ArtworkWellEditor::Command::CopyURL:
        copyFeedImageURL();
        break;
    case ArtworkWellEditor::Command::Other:
        break;
    }
}

void NVLFeedImageViewController::validateImageMenu()
{
    for (QAction* action : m_optionsMenu->actions()) {
        // The object name is the command's identifier, set when the items were added.
        const ArtworkWellEditor::Validation validation = m_editor.validation(action->objectName());
        ArtworkPaneSupport::applyValidation(action, validation.enabled, validation.checked);
    }
}

void NVLFeedImageViewController::copyFeedImageURL()
{
    ArtworkPaneSupport::copyImageURL(m_editor.imageURL());
}

// Also runs directly from a click on the placeholder, without command validation, so it checks for
// an image object itself.
void NVLFeedImageViewController::chooseFeedImageUploadFile()
{
    if (!image()) {
        return;
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->configureForFeedImageUsingApplePodcasts(m_editor.usesApplePodcasts());
    accessory->layoutForOpenPanel();
    // The panel calls back after this method has returned, and the pane may have been destroyed by
    // then; the guard turns null in that case.
    QPointer<NVLFeedImageViewController> guard(this);
    NVLImageOpenPanel::show(m_editor.services().defaults, window(), accessory, m_editor.acceptedMimeTypes(),
                            m_editor.uploadFolder(), [guard](const QUrl& chosen) {
                                // An address that is not a local file, such as an empty one, is
                                // ignored.
                                if (guard && chosen.isLocalFile()) {
                                    (void)guard->uploadImageFile(chosen);
                                }
                            });
}

// Files chosen in the panel and files dropped on the well both come through here, so they are
// handled alike. The result is the editor's answer on whether it took the file.
bool NVLFeedImageViewController::uploadImageFile(const QUrl& fileURL)
{
    return m_editor.takeImageFile(fileURL);
}

void NVLFeedImageViewController::openFeedImageURL()
{
    const NVLFeedImage* current = image();
    if (!current) {
        return;
    }
    // Each opening builds a new sheet with the current address and rules. The old one is deleted
    // later rather than at once, so that code of its own that is still running can finish.
    if (m_imageURLPanel) {
        m_imageURLPanel->deleteLater();
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->configureForFeedImageUsingApplePodcasts(m_editor.usesApplePodcasts());
    m_imageURLPanel = ArtworkPaneSupport::newImageURLSheet(
        m_editor.services().queue, window(), QStringLiteral("openFeedImageURLSheet"), current->url(), accessory);
    // The callback holds guarded pointers to both objects, since it reads the address and data
    // from the sheet and hands them to this pane's editor. Any code other than Fetched leaves the
    // image as it was.
    QPointer<NVLOpenImageURLController> sheet = m_imageURLPanel;
    QPointer<NVLFeedImageViewController> guard(this);
    m_imageURLPanel->showSheetOnWindow([guard, sheet](int code) {
        if (guard && sheet && code == NVLOpenImageURLController::Fetched) {
            (void)guard->m_editor.takeImageFromURL(sheet->url(), sheet->imageData());
        }
    });
}

void NVLFeedImageViewController::showFeedImageUploadSettings()
{
    NVLFileUpload* upload = m_editor.upload();
    // Without an upload there is nothing to set up, so no sheet opens.
    if (!upload) {
        return;
    }
    // Created on first use and kept for later ones; each call passes the upload to edit, so no
    // earlier one is reused.
    if (!m_uploadSettings) {
        m_uploadSettings = new NVLUploadSettingsController(this);
    }
    QPointer<NVLFeedImageViewController> guard(this);
    m_uploadSettings->showSheetOnWindow(window(), upload, [guard](int result) {
        // Only a result of 1 reaches the editor as saved; other results change nothing here.
        if (guard && result == 1) {
            guard->m_editor.uploadSettingsSaved();
        }
    });
}

// Answers during a drag whether the file would be taken; nothing is changed yet.
bool NVLFeedImageViewController::artworkImageViewControllerCanAcceptFileURL(
    NVLArtworkImageViewController* /*controller*/, const QString& filePath)
{
    return m_editor.acceptsFile(filePath);
}

bool NVLFeedImageViewController::artworkImageViewControllerDidAcceptFileURL(
    NVLArtworkImageViewController* /*controller*/, const QString& filePath)
{
    // The well passes a plain path, while the shared route expects a URL. The returned result
    // tells the well whether the drop was taken.
    return uploadImageFile(QUrl::fromLocalFile(filePath));
}

bool NVLFeedImageViewController::artworkImageViewControllerRetryImageLoad(NVLArtworkImageViewController* /*controller*/)
{
    // False tells the well that no fetch could be queued, for instance without a feed or a
    // manager.
    return m_progress->retry();
}
