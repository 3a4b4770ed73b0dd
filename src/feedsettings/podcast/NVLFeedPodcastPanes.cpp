/*
 * Builds four settings panes for a feed's podcast data: artwork with general fields, owner, store
 * options and legacy texts. Their constructors lay out the fields and bind them by key paths that
 * start at the feed's podcast attributes, so the plain fields need no further code here. The
 * artwork pane does more: menu commands, clicks on the placeholder and dropped files end in its
 * ArtworkWellEditor, which decides what is allowed and takes the image. When the feed changes,
 * that pane hands the new one to the editor, the choosers and the fetch progress, and the legacy
 * pane commits its summary before showing the next.
 */
#include "feedsettings/podcast/NVLFeedPodcastPanes.h"

#include "feedsettings/NVLArtworkInfoAccessoryViewController.h"
#include "feedsettings/NVLImageOpenPanel.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/NVLPodcastArtworkFixUp.h"
#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"
#include "feedsettings/podcast/ArtworkPaneSupport.h"
#include "feedsettings/podcast/MultiLineFieldBinding.h"
#include "feedsettings/podcast/NVLFeedAssetsProgress.h"
#include "feedsettings/podcast/NVLFeedPodcastChoosers.h"
#include "feedsettings/publishing/NVLUploadSettingsController.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLResizingTextField.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Joined with a property name to form a key path: "author" becomes "podcastAttributes.author". The
// error rows spell their paths out in full.
const QString Attributes = QStringLiteral("podcastAttributes.");

// The grid becomes the pane's layout only if the pane has none; otherwise it comes back without a
// parent and the caller has to place it. Column 1 takes the spare width, so fields grow and labels
// do not.
QGridLayout* makeGrid(QWidget* pane)
{
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    if (!pane->layout()) {
        pane->setLayout(grid);
    }
    return grid;
}

// Set url for a property that holds a URL and not a string: the binding then gets the transformer
// between the two.
FieldBinding::Options named(const QString& actionName, bool url = false)
{
    FieldBinding::Options options;
    options.actionName = actionName;
    if (url) {
        options.valueTransformerName = QString::fromUtf16(NVLValueTransformers::StringToURLTransformerName);
    }
    return options;
}

// Rows are added in the order given. The paths are read as Latin-1, so they must stay within it.
void addErrorRows(NVLFeedViewSectionDetailViewController* pane, std::initializer_list<const char*> keyPaths)
{
    for (const char* keyPath : keyPaths) {
        pane->addErrorViewController(
            NVLFeedSectionErrorViewController::errorControllerForKeyPath(QString::fromLatin1(keyPath)));
    }
}

QLineEdit* lineEdit(QWidget* pane, const QString& name, const QString& placeholder = QString())
{
    auto* field = new QLineEdit(pane);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

// The choosers start without attributes and get them from setChooserAttributes() once there is a
// feed. m_grid is created without a parent; the fields widget takes it over through setLayout().
NVLFeedPodcastsOverviewViewController::NVLFeedPodcastsOverviewViewController(EditorServices services, QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent),
      m_editor(ArtworkWellEditor::Artwork::PodcastArtwork, services, this),
      m_artwork(new NVLArtworkImageViewController(this)), m_optionsMenu(new QMenu(tr("Podcast Image"), this)),
      m_grid(new QGridLayout), m_author(lineEdit(this, {})),
      m_category(new NVLFeedPodcastCategoryViewController(nullptr, 0, this)),
      m_type(new NVLFeedPodcastTypeViewController(nullptr, this)),
      m_advisory(new NVLFeedPodcastAdvisoryViewController(nullptr, this)),
      m_progress(new NVLFeedAssetsProgress(m_artwork, NVLFeedAssetsProgress::Picture::PodcastArtwork,
                                           services.notifications, this))
{
    setObjectName(QStringLiteral("feedPodcastsOverview"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    // The well: PNG and JPEG only; its picture and load error follow the attributes.
    m_artwork->setObjectName(QStringLiteral("podcastArtworkWell"));
    m_artwork->setPlaceholderText(tr("No Image"));
    m_artwork->setOptionsMenu(m_optionsMenu);
    // The open panel is given this same list, so dropping and choosing a file accept the same
    // types.
    m_artwork->setAcceptableDragTypes(m_editor.acceptedMimeTypes());
    m_artwork->setDelegate(this);
    m_artwork->setAccessibleName(tr("Podcast Image"));
    m_artwork->setFixedHeight(190);
    bindState(m_artwork, Attributes + QStringLiteral("cachedImage"), &ArtworkPaneSupport::showImage);
    bindState(m_artwork, Attributes + QStringLiteral("imageLoadError"), &ArtworkPaneSupport::showLoadError);
    connect(m_artwork, &NVLArtworkImageViewController::placeholderClicked, this,
            &NVLFeedPodcastsOverviewViewController::choosePodcastImageUploadFile);
    stack->addWidget(m_artwork);

    // The menu: the pane takes its commands.
    const QStringList identifiers = m_editor.commandIdentifiers();
    // Paired with the identifiers by position: a change in the order or number of the editor's
    // commands has to be repeated here.
    const QStringList titles{tr("Choose Image File to Upload…"), tr("Open Image URL…"), tr("Upload Settings…"),
                             tr("Copy Image URL")};
    // Each item goes through performCommand(), so it is validated once more when triggered.
    ArtworkPaneSupport::addCommandItems(m_optionsMenu, identifiers, titles, this,
                                        [this](const QString& identifier) { performCommand({identifier}); });
    // What the commands allow depends on the feed's current state, so the items are validated each
    // time the menu opens.
    connect(m_optionsMenu, &QMenu::aboutToShow, this, &NVLFeedPodcastsOverviewViewController::validateArtworkMenu);
    // Where the menu also stands in another menu (the Editor menu), it offers itself for podcasts.
    bindState(this, QStringLiteral("settings.usePodcastsExtension"), [this](QWidget*, const QVariant& value) {
        // Without a feed the entry is disabled and hidden, whatever the setting's value is.
        m_optionsMenu->menuAction()->setEnabled(feed() && value.toBool());
        m_optionsMenu->menuAction()->setVisible(feed() && value.toBool());
    });

    // The field grid: the author, then the three choosers in column 1, rows 1 to 3.
    auto* fields = new QWidget(this);
    fields->setObjectName(QStringLiteral("podcastOverviewFields"));
    // Set before any row is added: widgets placed in the grid, though created with the pane as
    // parent, then become children of the fields widget.
    fields->setLayout(m_grid);
    m_grid->setContentsMargins(0, 0, 0, 0);
    // Column 2 takes the spare width. The choosers keep to column 1 at their own width, while the
    // author field spans columns 1 and 2 and grows with the pane.
    m_grid->setColumnStretch(2, 1);
    setLabelColumnLayout(m_grid);
    m_author->setObjectName(QStringLiteral("podcastAuthorField"));
    m_author->setPlaceholderText(tr("Author"));
    // Row 0 by hand: an empty grid already counts one row.
    auto* authorLabel = new QLabel(tr("Author:"), fields);
    authorLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    authorLabel->setBuddy(m_author);
    m_author->setAccessibleName(tr("Author"));
    m_grid->addWidget(authorLabel, 0, 0);
    m_grid->addWidget(m_author, 0, 1, 1, 2);
    setLeadingAlignmentView(authorLabel);
    bind(m_author, Attributes + QStringLiteral("author"), named(tr("Change Podcast Author")));
    addFormRow(m_grid, tr("Category:"), m_category);
    addFormRow(m_grid, tr("Type:"), m_type);
    addFormRow(m_grid, tr("Content advisory:"), m_advisory);
    // Type and advisory as wide as the category chooser.
    m_type->setMinimumWidth(m_category->sizeHint().width());
    m_advisory->setMinimumWidth(m_category->sizeHint().width());
    stack->addWidget(fields);
    // Covers attributes that are replaced while the feed stays the same, when feedDidChange()
    // would not run.
    bindState(this, QStringLiteral("podcastAttributes"), [this](QWidget*, const QVariant&) { setChooserAttributes(); });

    addErrorRows(this, {"podcastAttributes.errors.imageURL", "podcastAttributes.errors.categories",
                        "podcastAttributes.imageUpload.errors.fileURL", "podcastAttributes.errors.advisory"});
    setInitialFirstResponder(m_author);

    // A refused picture goes to the fix-up, which offers a compliant copy.
    m_editor.setRefusalHandler([this](const nvl::Error& error, const QUrl& source, const QByteArray& data) {
        // Looked up when the refusal arrives, not when the handler is set, so the fix-up works on
        // the feed shown at that time. With no feed the refusal goes no further.
        if (NVLPodcastChannelAttributes* attributes = podcastAttributes()) {
            NVLPodcastArtworkFixUp::handlePodcastArtworkError(this, error, attributes, source, data, {});
        }
    });
}

NVLFeedPodcastsOverviewViewController::~NVLFeedPodcastsOverviewViewController() = default;

// Null without a feed; callers have to check.
NVLPodcastChannelAttributes* NVLFeedPodcastsOverviewViewController::podcastAttributes() const
{
    return feed() ? feed()->podcastAttributes() : nullptr;
}

void NVLFeedPodcastsOverviewViewController::setFeedAssetsManager(NVLFeedAssetsManager* manager)
{
    m_progress->setManager(manager);
}

QAction* NVLFeedPodcastsOverviewViewController::artworkAction(const QString& identifier) const
{
    return ArtworkPaneSupport::commandItem(m_optionsMenu, identifier);
}

// Reached from feedDidChange() and from the binding on the attributes. Comparing first makes the
// second call for the same object do nothing, where setPodcastAttributes() would drop and rebuild
// the observations.
void NVLFeedPodcastsOverviewViewController::setChooserAttributes()
{
    NVLPodcastChannelAttributes* attributes = podcastAttributes();
    if (m_category->podcastAttributes() != attributes) {
        m_category->setPodcastAttributes(attributes);
    }
    if (m_type->podcastAttributes() != attributes) {
        m_type->setPodcastAttributes(attributes);
    }
    if (m_advisory->podcastAttributes() != attributes) {
        m_advisory->setPodcastAttributes(attributes);
    }
}

// These helpers hold on to what they were given and do not follow feed() by themselves; one left
// out here would go on working with the previous feed.
void NVLFeedPodcastsOverviewViewController::feedDidChange()
{
    m_editor.setFeed(feed());
    setChooserAttributes();
    m_progress->setFeed(feed());
}

// A fetch may have begun while the pane was hidden, so it is looked for whenever the pane appears.
void NVLFeedPodcastsOverviewViewController::showEvent(QShowEvent* event)
{
    NVLFeedViewSectionDetailViewController::showEvent(event);
    checkForFeedAssetsOperation();
}

void NVLFeedPodcastsOverviewViewController::checkForFeedAssetsOperation()
{
    m_progress->checkForFeedAssetsOperation();
}

std::optional<bool> NVLFeedPodcastsOverviewViewController::validateCommand(const CommandID& command) const
{
    return m_editor.validateCommand(command.identifier);
}

// Validates again, since a command need not come from a freshly validated menu. An empty answer
// from validateCommand() counts as no.
void NVLFeedPodcastsOverviewViewController::performCommand(const CommandID& command)
{
    if (!validateCommand(command).value_or(false)) {
        return;
    }
    switch (m_editor.commandNamed(command.identifier)) {
    case ArtworkWellEditor::Command::ChooseUploadFile:
        choosePodcastImageUploadFile();
        break;
    case ArtworkWellEditor::Command::OpenURL:
        openPodcastImageURL();
        break;
    case ArtworkWellEditor::Command::ShowUploadSettings:
        showPodcastImageUploadSettings();
        break;
    case ArtworkWellEditor::Command::CopyURL:
        copyPodcastImageURL();
        break;
    case ArtworkWellEditor::Command::Other:
        break;
    }
}

// An action's object name is its command identifier, so items added to this menu need one the
// editor knows.
void NVLFeedPodcastsOverviewViewController::validateArtworkMenu()
{
    for (QAction* action : m_optionsMenu->actions()) {
        const ArtworkWellEditor::Validation validation = m_editor.validation(action->objectName());
        ArtworkPaneSupport::applyValidation(action, validation.enabled, validation.checked);
    }
}

void NVLFeedPodcastsOverviewViewController::copyPodcastImageURL()
{
    ArtworkPaneSupport::copyImageURL(m_editor.imageURL());
}

// The panel answers later, when the pane may already be gone; the guard then turns null and the
// file is ignored. An empty URL is not a local file either, so it too ends without an upload.
void NVLFeedPodcastsOverviewViewController::choosePodcastImageUploadFile()
{
    if (!podcastAttributes()) {
        return;
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->configureForPodcastImage();
    accessory->layoutForOpenPanel();
    QPointer<NVLFeedPodcastsOverviewViewController> guard(this);
    NVLImageOpenPanel::show(m_editor.services().defaults, window(), accessory, m_editor.acceptedMimeTypes(),
                            m_editor.uploadFolder(), [guard](const QUrl& chosen) {
                                if (guard && chosen.isLocalFile()) {
                                    (void)guard->uploadPodcastImageFile(chosen);
                                }
                            });
}

// The one way in for files, whether chosen or dropped. The result tells the well whether the drop
// was taken; the open panel's callback has no use for it.
bool NVLFeedPodcastsOverviewViewController::uploadPodcastImageFile(const QUrl& fileURL)
{
    return m_editor.takeImageFile(fileURL);
}

void NVLFeedPodcastsOverviewViewController::openPodcastImageURL()
{
    if (!podcastAttributes()) {
        return;
    }
    // One address sheet at a time: an earlier one is discarded before the new one opens.
    // deleteLater() leaves it alive until control returns to the event loop, in case its own code
    // is still running.
    if (m_imageURLPanel) {
        m_imageURLPanel->deleteLater();
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->configureForPodcastImage();
    m_imageURLPanel = ArtworkPaneSupport::newImageURLSheet(m_editor.services().queue, window(),
                                                           QStringLiteral("openPodcastImageURLSheet"),
                                                           m_editor.imageURL(), accessory);
    // The callback keeps its own pointer to this sheet, because m_imageURLPanel may name a newer
    // one by the time it runs. It needs both pane and sheet alive, as URL and data are read from
    // the sheet, and any code but Fetched leaves the image alone.
    QPointer<NVLOpenImageURLController> sheet = m_imageURLPanel;
    QPointer<NVLFeedPodcastsOverviewViewController> guard(this);
    m_imageURLPanel->showSheetOnWindow([guard, sheet](int code) {
        if (guard && sheet && code == NVLOpenImageURLController::Fetched) {
            (void)guard->m_editor.takeImageFromURL(sheet->url(), sheet->imageData());
        }
    });
}

void NVLFeedPodcastsOverviewViewController::showPodcastImageUploadSettings()
{
    NVLFileUpload* upload = m_editor.upload();
    if (!upload) {
        return;
    }
    // Created at first use, then kept as a child of the pane and used again for later uploads.
    if (!m_uploadSettings) {
        m_uploadSettings = new NVLUploadSettingsController(this);
    }
    QPointer<NVLFeedPodcastsOverviewViewController> guard(this);
    m_uploadSettings->showSheetOnWindow(window(), upload, [guard](int result) {
        // Only result 1 tells the editor that the settings were saved; any other result changes
        // nothing here.
        if (guard && result == 1) {
            guard->m_editor.uploadSettingsSaved();
        }
    });
}

// Asks the editor without taking the file; the upload itself happens in
// artworkImageViewControllerDidAcceptFileURL().
bool NVLFeedPodcastsOverviewViewController::artworkImageViewControllerCanAcceptFileURL(
    NVLArtworkImageViewController* /*controller*/, const QString& filePath)
{
    return m_editor.acceptsFile(filePath);
}

bool NVLFeedPodcastsOverviewViewController::artworkImageViewControllerDidAcceptFileURL(
    NVLArtworkImageViewController* /*controller*/, const QString& filePath)
{
    return uploadPodcastImageFile(QUrl::fromLocalFile(filePath));
}

// The result of retry() goes back to the well unchanged.
bool NVLFeedPodcastsOverviewViewController::artworkImageViewControllerRetryImageLoad(
    NVLArtworkImageViewController* /*controller*/)
{
    return m_progress->retry();
}

// Needs no feedDidChange() of its own: the fields are reached by key path through the bindings.
// Name and e-mail each have an error row below the grid.
NVLFeedPodcastOwnerViewController::NVLFeedPodcastOwnerViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent),
      m_name(lineEdit(this, QStringLiteral("podcastOwnerNameField"), tr("Jane Doe"))),
      m_email(lineEdit(this, QStringLiteral("podcastOwnerEmailField"), tr("jane@example.com")))
{
    setObjectName(QStringLiteral("feedPodcastOwner"));
    QGridLayout* grid = makeGrid(this);
    setLabelColumnLayout(grid);
    setLeadingAlignmentView(addFormRow(grid, tr("Name:"), m_name));
    bind(m_name, Attributes + QStringLiteral("ownerName"), named(tr("Change Owner Name")));
    addFormRow(grid, tr("E-mail:"), m_email);
    bind(m_email, Attributes + QStringLiteral("ownerEmail"), named(tr("Change Owner E-mail")));
    addErrorRows(this, {"podcastAttributes.errors.ownerName", "podcastAttributes.errors.ownerEmail"});
    setInitialFirstResponder(m_name);
}

NVLFeedPodcastStoreOptionsViewController::NVLFeedPodcastStoreOptionsViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_title(lineEdit(this, QStringLiteral("podcastTitleField"))),
      m_newFeedURL(lineEdit(this, QStringLiteral("podcastNewFeedURLField"), tr("https://example.com/new-feed.xml"))),
      m_block(new QCheckBox(tr("Hide the podcast from Apple Podcasts"), this)),
      m_complete(new QCheckBox(tr("No more episodes will be published"), this))
{
    setObjectName(QStringLiteral("feedPodcastStoreOptions"));
    QGridLayout* grid = makeGrid(this);
    setLabelColumnLayout(grid);
    setLeadingAlignmentView(addFormRow(grid, tr("Podcast title:"), m_title));
    bind(m_title, Attributes + QStringLiteral("title"), named(tr("Change Podcast Title")));
    // An empty podcast title falls back to the channel's: shown as the placeholder.
    bindState(m_title, QStringLiteral("channel.title"), [](QWidget* widget, const QVariant& value) {
        // The cast holds because bindState() was given m_title, a QLineEdit, and passes that
        // widget on. Only the placeholder is touched, so the channel's title is never written as
        // the podcast's. An empty channel title clears it.
        static_cast<QLineEdit*>(widget)->setPlaceholderText(value.toString());
    });
    addFormRow(grid, tr("New feed URL:"), m_newFeedURL);
    // The last argument asks for the URL transformer, since the field holds text while the
    // property is a URL. The title above is bound without it.
    bind(m_newFeedURL, Attributes + QStringLiteral("podcastNewFeedURL"), named(tr("Change New Feed URL"), true));
    m_block->setObjectName(QStringLiteral("podcastBlockSwitch"));
    addFormRow(grid, tr("Block:"), m_block);
    // A check box is bound with the same call as a text field; only the key path and the action
    // name differ.
    bind(m_block, Attributes + QStringLiteral("block"), named(tr("Change Block")));
    m_complete->setObjectName(QStringLiteral("podcastCompleteSwitch"));
    addFormRow(grid, tr("Complete:"), m_complete);
    bind(m_complete, Attributes + QStringLiteral("complete"), named(tr("Change Complete")));
    addErrorRows(this, {"podcastAttributes.errors.title", "podcastAttributes.errors.podcastNewFeedURL"});
    setInitialFirstResponder(m_title);
}

// Keywords and subtitle are ordinary bound fields. The summary has several lines and goes through
// a MultiLineFieldBinding instead.
NVLFeedPodcastLegacyViewController::NVLFeedPodcastLegacyViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent),
      m_keywords(lineEdit(this, QStringLiteral("podcastKeywordsField"), tr("Keywords, separated by commas"))),
      m_subtitle(lineEdit(this, QStringLiteral("podcastSubtitleField"))), m_summary(new NVLResizingTextField(this))
{
    setObjectName(QStringLiteral("feedPodcastLegacy"));
    QGridLayout* grid = makeGrid(this);
    setLabelColumnLayout(grid);
    setLeadingAlignmentView(addFormRow(grid, tr("Keywords:"), m_keywords));
    bind(m_keywords, Attributes + QStringLiteral("keywords"), named(tr("Change Keywords")));
    addFormRow(grid, tr("Subtitle:"), m_subtitle);
    bind(m_subtitle, Attributes + QStringLiteral("subtitle"), named(tr("Change Subtitle")));
    m_summary->setObjectName(QStringLiteral("podcastSummaryField"));
    addFormRow(grid, tr("Summary:"), m_summary);
    // Has to exist before the bindState() call below, whose callback uses it unchecked. The
    // binding asks the lambda for its target instead of storing one, so it follows the pane from
    // feed to feed, and it gets null while there is none.
    m_summaryBinding = new MultiLineFieldBinding(
        m_summary, [this]() -> NVLLibraryObject* { return feed() ? feed()->podcastAttributes() : nullptr; },
        QStringLiteral("summary"), tr("Change Summary"));
    // Carries only model changes to the field, such as an undo; typed text takes the other way,
    // through the binding's commit().
    bindState(m_summary, Attributes + QStringLiteral("summary"),
              [this](QWidget*, const QVariant&) { m_summaryBinding->show(); });
    addErrorRows(this, {"podcastAttributes.errors.keywords", "podcastAttributes.errors.subtitle",
                        "podcastAttributes.errors.summary"});
    setInitialFirstResponder(m_keywords);
}

void NVLFeedPodcastLegacyViewController::feedDidChange()
{
    // Text typed for the previous feed goes to it before the new feed's text is shown.
    m_summaryBinding->commit();
    m_summaryBinding->show();
}
