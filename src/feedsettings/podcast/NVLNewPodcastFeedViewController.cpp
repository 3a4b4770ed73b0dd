/*
 * Builds the sheet for creating a podcast feed: an artwork well with the basic fields, a
 * description box and an owner form, each a label-and-field form bound to one shared feed.
 * Constructors lay out the fields and register key paths; setFeed then points the bindings and
 * observations at the feed, so it has to follow construction. Edits flow through the bindings into
 * the feed, whose changes refresh the error buttons and ask the editor to revalidate. Create
 * validates first and saves if that succeeds; otherwise it asks for missing artwork or lists the
 * missing information. Refused artwork goes to the shared fix-up handler.
 */
#include "feedsettings/podcast/NVLNewPodcastFeedViewController.h"

#include "appcore/HelpBook.h"
#include "feedsettings/NVLArtworkInfoAccessoryViewController.h"
#include "feedsettings/NVLImageOpenPanel.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/NVLPodcastArtworkFixUp.h"
#include "feedsettings/framework/LabelColumns.h"
#include "feedsettings/podcast/NVLFeedPodcastChoosers.h"
#include "feedsettingscore/ErrorKeyPaths.h"
#include "feedsettingscore/NewPodcastFeedRules.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLValueTransformers.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// One list feeds the well's drag types, the file dialog and the drop check, so the three ways in
// accept the same formats.
const QStringList ArtworkMimeTypes{QStringLiteral("image/png"), QStringLiteral("image/jpeg")};

// Returns a row without a parent; adding it to the form's layout gives it one. The field and
// button become children of the row, whatever parent they were made with.
QWidget* withButton(QWidget* field, QToolButton* button)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives spare width to the field. The button stays at the top, level with the
    // first line of a tall field such as the description.
    layout->addWidget(field, 1);
    layout->addWidget(button, 0, Qt::AlignTop);
    return row;
}

// Does nothing for an empty message, so callers can pass on whatever the error lookup returned
// without testing it first.
void showFieldErrorAlert(QWidget* window, const QString& message)
{
    if (message.isEmpty()) {
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("feedFieldErrorAlert");
    alert.message = message;
    // A free function has no tr() of its own, so the text is looked up in the form controller's
    // translation context.
    alert.informativeText = NVLNewPodcastFormController::tr("Correct the issue and try again.");
    Alert::show(alert, window, {});
}

} // namespace

// The forms

NVLNewPodcastFormController::NVLNewPodcastFormController(QWidget* parent)
    : QWidget(parent), m_form(new QFormLayout(this))
{
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Moves the form to another feed, or to none. Bindings made in the constructors hold a null feed
// until this runs, and the observers registered by then become live subscriptions here.
void NVLNewPodcastFormController::setFeed(NVLFeed* feed)
{
    m_feed = feed;
    // Bindings are found through the QObject tree, so a new one has to be a descendant of this
    // form to follow the feed.
    for (FieldBinding* binding : findChildren<FieldBinding*>()) {
        binding->setObject(feed);
    }
    // The previous feed's handles are dropped before new ones are added; otherwise the list would
    // mix observations of two feeds.
    m_observations.clear();
    nvl::ManagedObjectContext* context = feed ? feed->managedObjectContext() : nullptr;
    if (context) {
        // A change at an error key path refreshes the whole set of buttons, not just the one
        // concerned.
        for (auto it = m_errorButtons.cbegin(); it != m_errorButtons.cend(); ++it) {
            m_observations.push_back(context->observe(feed, it.key(), [this] { showErrors(); }));
        }
        for (const auto& [keyPath, changed] : m_observed) {
            m_observations.push_back(context->observe(feed, keyPath, changed));
        }
    }
    // Shows errors the feed already has, without waiting for a change to announce them.
    showErrors();
}

// Records the key path and callback without subscribing. setFeed does that, so a call made after
// setFeed takes effect at the next setFeed.
void NVLNewPodcastFormController::observe(const QString& keyPath, std::function<void()> changed)
{
    m_observed.emplace_back(keyPath, std::move(changed));
}

QToolButton* NVLNewPodcastFormController::makeErrorButton(const QString& errorKeyPath)
{
    // The last part of the path names the button: "channel.errors.title" gives "title", and so
    // "titleErrorButton".
    const QString key = errorKeyPath.section(QLatin1Char('.'), -1);
    QToolButton* button =
        NVLNewFeedEditorViewController::makeFieldErrorButton(this, key + QStringLiteral("ErrorButton"));
    // The path is captured by value because the caller's string may be a temporary; the message
    // itself is looked up at the click, so it is the current one.
    connect(button, &QToolButton::clicked, this, [this, errorKeyPath] { showErrorForFeedKeyPath(errorKeyPath); });
    m_errorButtons.insert(errorKeyPath, button);
    return button;
}

// Adds a labelled row. With an error key path the field is wrapped together with its error button;
// with an empty one, as for the advisory row, the field goes in alone.
QLabel* NVLNewPodcastFormController::addRow(const QString& label, QWidget* field, const QString& errorKeyPath)
{
    QWidget* row = errorKeyPath.isEmpty() ? field : withButton(field, makeErrorButton(errorKeyPath));
    auto* text = new QLabel(label, this);
    // The buddy is the field itself, not the wrapping row, so the label's shortcut reaches the
    // field.
    text->setBuddy(field);
    m_form->addRow(text, row);
    // The first row added here supplies the alignment label. In the overview that is "Artwork:",
    // since the well above it is put into the form directly.
    if (!m_leadingAlignmentView) {
        m_leadingAlignmentView = text;
    }
    return text;
}

QLineEdit* NVLNewPodcastFormController::addLineField(const QString& label, const QString& keyPath,
                                                     const QString& errorKeyPath, const QString& name,
                                                     const QString& placeholder)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    // The label is copied and stripped of its shortcut mark and colon for screen readers: "Owner
    // &e-mail:" becomes "Owner e-mail".
    field->setAccessibleName(QString(label).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    addRow(label, field, errorKeyPath);
    FieldBinding::Options options;
    // Every keystroke reaches the feed, so live validation follows the typing.
    options.continuous = true;
    // The link is a URL in the model and text in the field, so paths ending in ".link" need a
    // transformer. "channel.link" matches; "channel.title" does not.
    if (keyPath.endsWith(QLatin1String(".link"))) {
        options.valueTransformerName = QString::fromUtf16(NVLValueTransformers::StringToURLTransformerName);
    }
    // The feed is still null when a constructor calls this; setFeed supplies the object later.
    new FieldBinding(field, m_feed, keyPath, options);
    return field;
}

// Brings the buttons in line with the feed's errors. An empty message hides the button, so a
// visible button has something to tell.
void NVLNewPodcastFormController::showErrors()
{
    for (auto it = m_errorButtons.cbegin(); it != m_errorButtons.cend(); ++it) {
        const QString message = nvl::feedsettings::errorMessageAtKeyPath(m_feed, it.key());
        it.value()->setToolTip(message);
        it.value()->setVisible(!message.isEmpty());
    }
}

void NVLNewPodcastFormController::showErrorForFeedKeyPath(const QString& errorKeyPath)
{
    showFieldErrorAlert(window(), nvl::feedsettings::errorMessageAtKeyPath(m_feed, errorKeyPath));
}

// Together with setLabelColumnWidth this lets the editor align separate forms: it asks for each
// natural width, then hands the largest back.
int NVLNewPodcastFormController::naturalLabelColumnWidth() const
{
    return nvl::feedsettings::naturalLabelColumnWidth(m_form);
}

void NVLNewPodcastFormController::setLabelColumnWidth(int width)
{
    nvl::feedsettings::setLabelColumnWidth(m_form, width);
}

// The overview

NVLNewPodcastFeedOverviewController::NVLNewPodcastFeedOverviewController(EditorServices services, QWidget* parent)
    : NVLNewPodcastFormController(parent), m_services(services), m_artwork(new NVLArtworkImageViewController(this)),
      m_artworkMenu(new QMenu(this)), m_categoryStack(new QHBoxLayout), m_typeStack(new QHBoxLayout),
      m_advisoryStack(new QHBoxLayout)
{
    setObjectName(QStringLiteral("newPodcastFeedOverview"));
    const int em = fontMetrics().height();

    // The well first, above the fields.
    m_artwork->setObjectName(QStringLiteral("artworkWell"));
    m_artwork->setPlaceholderText(tr("Drop image file or click for more options"));
    QAction* choose =
        m_artworkMenu->addAction(tr("Choose Image File…"), this, &NVLNewPodcastFeedOverviewController::chooseImageFile);
    choose->setObjectName(QStringLiteral("chooseImageFile"));
    QAction* open =
        m_artworkMenu->addAction(tr("Open Image URL…"), this, &NVLNewPodcastFeedOverviewController::openImageURL);
    open->setObjectName(QStringLiteral("openImageURL"));
    m_artwork->setOptionsMenu(m_artworkMenu);
    m_artwork->setAcceptableDragTypes(ArtworkMimeTypes);
    m_artwork->setDelegate(this);
    // The insets are changed in a local copy, so they have to be set back on the well; the other
    // three sides keep their values.
    QMargins insets = m_artwork->edgeInsets();
    insets.setTop(0);
    m_artwork->setEdgeInsets(insets);
    // The square follows the font: with a font height of 16 the well is 176 by 176 pixels.
    m_artwork->setFixedSize(em * 11, em * 11);
    m_artwork->setAccessibleName(tr("Artwork"));
    // A click on the empty well opens the same options menu that was attached above, so both ways
    // lead to the same two commands.
    connect(m_artwork, &NVLArtworkImageViewController::placeholderClicked, m_artwork,
            &NVLArtworkImageViewController::showOptionsMenu);
    // Added without a label, the well spans both columns of the form and can be centred across its
    // full width.
    form()->addRow(m_artwork);
    form()->setAlignment(m_artwork, Qt::AlignHCenter);
    auto* artworkError = new QWidget(this);
    auto* artworkErrorLayout = new QHBoxLayout(artworkError);
    artworkErrorLayout->setContentsMargins(0, 0, 0, 0);
    // The holder goes in while still empty, because addRow needs a widget to pair with the error
    // button; the note about the image's size is put into it afterwards.
    addRow(tr("Artwork:"), artworkError, QStringLiteral("podcastAttributes.errors.imageURL"));
    auto* artworkNote = new QLabel(tr("A square JPEG or PNG image, %1 to %2 pixels on a side.")
                                       .arg(NVLPodcastAttributes::MinimumImageSide)
                                       .arg(NVLPodcastAttributes::MaximumImageSide),
                                   artworkError);
    artworkNote->setForegroundRole(QPalette::PlaceholderText);
    artworkNote->setWordWrap(true);
    artworkErrorLayout->addWidget(artworkNote);

    m_title = addLineField(tr("&Title:"), QStringLiteral("channel.title"), QStringLiteral("channel.errors.title"),
                           QStringLiteral("titleField"), tr("My Podcast"));
    m_link = addLineField(tr("&Link:"), QStringLiteral("channel.link"), QStringLiteral("channel.errors.link"),
                          QStringLiteral("linkField"), tr("https://example.com/"));
    m_author =
        addLineField(tr("&Author:"), QStringLiteral("podcastAttributes.author"),
                     QStringLiteral("podcastAttributes.errors.author"), QStringLiteral("authorField"), tr("Jane Doe"));
    // Each chooser gets an empty holder now, which fixes its row's place. The choosers need the
    // podcast attributes and so arrive in addChoosers.
    const auto stackRow = [this](QHBoxLayout* stack) {
        auto* holder = new QWidget(this);
        stack->setContentsMargins(0, 0, 0, 0);
        holder->setLayout(stack);
        return holder;
    };
    m_categoryLabel =
        addRow(tr("&Category:"), stackRow(m_categoryStack), QStringLiteral("podcastAttributes.errors.categories"));
    m_typeLabel = addRow(tr("T&ype:"), stackRow(m_typeStack), QStringLiteral("podcastAttributes.errors.podcastType"));
    m_advisoryLabel = addRow(tr("Ad&visory:"), stackRow(m_advisoryStack), {});
    // The order is set as far as the author field here; addChoosers continues it from there once
    // the pop-ups exist.
    setTabOrder(m_title, m_link);
    setTabOrder(m_link, m_author);
    // The image can change without a direct call to showArtwork, for instance after an upload or a
    // fix-up, so the well follows the cached image.
    observe(QStringLiteral("podcastAttributes.cachedImage"), [this] { showArtwork(); });
}

NVLNewPodcastFeedOverviewController::~NVLNewPodcastFeedOverviewController()
{
    // The well is a child widget and is destroyed after this destructor's body. Clearing the
    // delegate keeps it from calling into an object that is already half gone.
    m_artwork->setDelegate(nullptr);
}

// The base class goes first, because the two calls after it read the feed through feed().
// showArtwork sets the starting image; later ones come through the observation.
void NVLNewPodcastFeedOverviewController::setFeed(NVLFeed* feed)
{
    NVLNewPodcastFormController::setFeed(feed);
    addChoosers();
    showArtwork();
}

void NVLNewPodcastFeedOverviewController::addChoosers()
{
    // The category, type and advisory choosers are given the attributes once: the feed does not
    // change while the editor lives.
    NVLPodcastChannelAttributes* podcast = feed() ? feed()->podcastAttributes() : nullptr;
    // The second test keeps a repeated setFeed from adding another set of choosers. Without
    // attributes nothing is built, and a later call can still do it.
    if (!podcast || m_categoryController) {
        return;
    }
    auto* category = new NVLFeedPodcastCategoryViewController(podcast, 0, this);
    auto* type = new NVLFeedPodcastTypeViewController(podcast, this);
    auto* advisory = new NVLFeedPodcastAdvisoryViewController(podcast, this);
    m_categoryController = category;
    m_typeController = type;
    m_advisoryController = advisory;
    m_categoryStack->addWidget(category);
    m_typeStack->addWidget(type);
    m_advisoryStack->addWidget(advisory);
    // The trailing stretch takes the spare width, so the choosers stay at the leading edge of
    // their rows.
    for (QHBoxLayout* stack : {m_categoryStack, m_typeStack, m_advisoryStack}) {
        stack->addStretch(1);
    }
    // The pop-ups as wide as the category's.
    const int width = category->sizeHint().width();
    // A minimum, not a fixed width: with a category hint of 180 the other two are at least 180
    // wide but can still grow for longer texts.
    type->setMinimumWidth(width);
    advisory->setMinimumWidth(width);
    // addRow made the empty holders the buddies. Moving them to the pop-ups lets the label
    // shortcuts open on the real controls.
    m_categoryLabel->setBuddy(category->categoryPopUp());
    m_typeLabel->setBuddy(type->typePopUp());
    m_advisoryLabel->setBuddy(advisory->advisoryPopUp());
    setTabOrder(m_author, category->categoryPopUp());
    setTabOrder(category->categoryPopUp(), type->typePopUp());
    setTabOrder(type->typePopUp(), advisory->advisoryPopUp());
}

NVLOpenImageURLController* NVLNewPodcastFeedOverviewController::openImageURLController() const
{
    return qobject_cast<NVLOpenImageURLController*>(m_openImageURL.data());
}

QWidget* NVLNewPodcastFeedOverviewController::initialFirstResponder() const
{
    return m_title;
}

// With no feed, no attributes or no cached image, a null QImage reaches the well and replaces
// whatever it showed before.
void NVLNewPodcastFeedOverviewController::showArtwork()
{
    const NVLPodcastChannelAttributes* podcast = feed() ? feed()->podcastAttributes() : nullptr;
    m_artwork->setImage(podcast ? podcast->cachedImage().value<QImage>() : QImage());
}

// Also reached from the missing-artwork alert. One dialog is kept at a time: a second call raises
// the open one.
void NVLNewPodcastFeedOverviewController::chooseImageFile()
{
    if (!feed() || !feed()->podcastAttributes()) {
        return;
    }
    if (m_fileDialog) {
        m_fileDialog->raise();
        return;
    }
    // The folder of the artwork being uploaded, when there is one.
    QUrl folder;
    if (const NVLFileUpload* upload = feed()->podcastAttributes()->imageUpload()) {
        // For an upload from /home/jane/art/cover.png the dialog starts in /home/jane/art. Without
        // a local file the folder stays empty.
        if (const QUrl file = upload->localFileURL(); file.isLocalFile()) {
            folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
        }
    }
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->setObjectName(QStringLiteral("artworkRulesAccessory"));
    accessory->configureForPodcastImage();
    accessory->layoutForOpenPanel();
    QFileDialog* dialog = NVLImageOpenPanel::show(m_services.defaults, window(), accessory, ArtworkMimeTypes, folder,
                                                  [this](const QUrl& chosen) {
                                                      // The choice takes the same route as a dropped file,
                                                      // so refused images are handled alike.
                                                      if (chosen.isLocalFile()) {
                                                          uploadImageFile(chosen.toLocalFile());
                                                      }
                                                  });
    dialog->setWindowTitle(tr("Choose the podcast's artwork"));
    m_fileDialog = dialog;
}

// Shared by the file dialog and the well's drop. Returns true if the attributes took the image,
// and false if there are none or the image was refused.
bool NVLNewPodcastFeedOverviewController::uploadImageFile(const QString& filePath)
{
    NVLPodcastChannelAttributes* podcast = feed() ? feed()->podcastAttributes() : nullptr;
    if (!podcast) {
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(filePath);
    if (const nvl::Result<void> updated = podcast->updateImageFromFileURL(url); !updated) {
        const nvl::Error error = updated.error();
        // The zero timer lets the dialog or drop handler return before the fix-up appears. The
        // error is copied because the result ends with this block, and using this object as
        // context cancels the call if it is destroyed first.
        QTimer::singleShot(0, this, [this, error, url] { handleArtworkError(error, url, {}); });
        return false;
    }
    return true;
}

void NVLNewPodcastFeedOverviewController::openImageURL()
{
    NVLPodcastChannelAttributes* podcast = feed() ? feed()->podcastAttributes() : nullptr;
    if (!podcast) {
        return;
    }
    // A sheet that is already up is raised, so its address and any fetch in progress are kept.
    if (m_openImageURL) {
        m_openImageURL->raise();
        return;
    }
    // The sheet deletes itself when it ends.
    auto* controller = new NVLOpenImageURLController(m_services.queue, window());
    auto* accessory = new NVLArtworkInfoAccessoryViewController;
    accessory->setObjectName(QStringLiteral("artworkRulesAccessory"));
    accessory->configureForPodcastImage();
    controller->setAccessoryView(accessory);
    controller->setAuthenticationPanel(m_panel);
    // A web address already in use is offered for editing. A local file's address is left out, as
    // this sheet is for images on the web.
    if (const QUrl current = podcast->imageURL(); !current.isEmpty() && !current.isLocalFile()) {
        controller->setURL(current);
    }
    m_openImageURL = controller;
    // The weak pointer lets the callback notice that the sheet has already deleted itself.
    QPointer<NVLOpenImageURLController> sheet(controller);
    controller->showSheetOnWindow([this, sheet](int code) {
        // The attributes are read afresh, since the feed may have changed while the sheet was
        // open. Results other than a finished fetch leave the artwork untouched.
        NVLPodcastChannelAttributes* attributes = feed() ? feed()->podcastAttributes() : nullptr;
        if (code != NVLOpenImageURLController::Fetched || !sheet || !attributes) {
            return;
        }
        // Address and bytes are copied out, because the delayed error handler can run after the
        // sheet is gone.
        const QUrl url = sheet->url();
        const QByteArray data = sheet->imageData();
        if (const nvl::Result<void> updated = attributes->updateImageFromURL(url, data); !updated) {
            const nvl::Error error = updated.error();
            QTimer::singleShot(0, this, [this, error, url, data] { handleArtworkError(error, url, data); });
        }
    });
}

// Runs later than the failure, so the feed is looked up again and the error dropped if it has
// gone. The bytes are empty for a local file and filled for a fetched image.
void NVLNewPodcastFeedOverviewController::handleArtworkError(const nvl::Error& error, const QUrl& url,
                                                             const QByteArray& data)
{
    if (NVLPodcastChannelAttributes* podcast = feed() ? feed()->podcastAttributes() : nullptr) {
        NVLPodcastArtworkFixUp::handlePodcastArtworkError(this, error, podcast, url, data, {});
    }
}

bool NVLNewPodcastFeedOverviewController::artworkImageViewControllerCanAcceptFileURL(NVLArtworkImageViewController*,
                                                                                     const QString& filePath)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(filePath);
    // inherits() matches the type itself as well as types derived from it, so a JPEG passes and a
    // plain text file is turned down.
    return std::any_of(ArtworkMimeTypes.cbegin(), ArtworkMimeTypes.cend(),
                       [&type](const QString& name) { return type.inherits(name); });
}

bool NVLNewPodcastFeedOverviewController::artworkImageViewControllerDidAcceptFileURL(NVLArtworkImageViewController*,
                                                                                     const QString& filePath)
{
    return uploadImageFile(filePath);
}

// Retrying goes through the address sheet, which starts with the current web address, so the user
// can correct it before fetching again.
bool NVLNewPodcastFeedOverviewController::artworkImageViewControllerRetryImageLoad(NVLArtworkImageViewController*)
{
    openImageURL();
    return true;
}

// The description and the owner

NVLNewPodcastDescriptionController::NVLNewPodcastDescriptionController(QWidget* parent)
    : NVLNewPodcastFormController(parent), m_description(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("newPodcastDescription"));
    m_description->setObjectName(QStringLiteral("descriptionField"));
    m_description->setPlaceholderText(tr("What the podcast is about"));
    m_description->setAccessibleName(tr("Description"));
    // Tab moves on to the next field, as in the single-line fields, and does not type a tab
    // character into the text.
    m_description->setTabChangesFocus(true);
    m_description->setFixedHeight(fontMetrics().height() * 5);
    addRow(tr("&Description:"), m_description, QStringLiteral("channel.errors.descriptionText"));
    // Made directly, not through addLineField, because this is a multi-line widget; it uses the
    // binding's default options, not the continuous ones.
    new FieldBinding(m_description, feed(), QStringLiteral("channel.descriptionText"));
}

void NVLNewPodcastDescriptionController::showDescriptionError()
{
    showErrorForFeedKeyPath(QStringLiteral("channel.errors.descriptionText"));
}

NVLNewPodcastOwnerController::NVLNewPodcastOwnerController(QWidget* parent) : NVLNewPodcastFormController(parent)
{
    setObjectName(QStringLiteral("newPodcastOwner"));
    m_name = addLineField(tr("Owner &name:"), QStringLiteral("podcastAttributes.ownerName"),
                          QStringLiteral("podcastAttributes.errors.ownerName"), QStringLiteral("ownerNameField"),
                          tr("Jane Doe"));
    m_email = addLineField(tr("Owner &e-mail:"), QStringLiteral("podcastAttributes.ownerEmail"),
                           QStringLiteral("podcastAttributes.errors.ownerEmail"), QStringLiteral("ownerEmailField"),
                           tr("jane@example.com"));
    setTabOrder(m_name, m_email);
}

// Takes the bare key: "ownerEmail" becomes "podcastAttributes.errors.ownerEmail".
void NVLNewPodcastOwnerController::showErrorForKey(const QString& key)
{
    showErrorForFeedKeyPath(QStringLiteral("podcastAttributes.errors.") + key);
}

NVLNewPodcastArtworkSourceAccessoryViewController::NVLNewPodcastArtworkSourceAccessoryViewController(QWidget* parent)
    : QWidget(parent), m_openFromURL(new QRadioButton(tr("Use an image on the &web"), this)),
      m_uploadFile(new QRadioButton(tr("&Upload an image file"), this))
{
    setObjectName(QStringLiteral("artworkSourceAccessory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_openFromURL->setObjectName(QStringLiteral("openFromURLButton"));
    m_uploadFile->setObjectName(QStringLiteral("uploadFileButton"));
    layout->addWidget(m_openFromURL);
    layout->addWidget(m_uploadFile);
    // The starting choice is made before the signals are connected, which works because
    // setImageSource stores the value itself.
    setImageSource(OpenFromURL);
    // Switching makes both buttons emit toggled. Acting just on the one turned on keeps the
    // other's signal from overwriting the choice.
    connect(m_openFromURL, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_imageSource = OpenFromURL;
        }
    });
    connect(m_uploadFile, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_imageSource = UploadFile;
        }
    });
}

// A value other than UploadFile counts as OpenFromURL. The buttons exclude each other, so checking
// the new one is what clears the old one; Qt ignores unchecking the current one directly.
void NVLNewPodcastArtworkSourceAccessoryViewController::setImageSource(int source)
{
    m_imageSource = source == UploadFile ? UploadFile : OpenFromURL;
    m_openFromURL->setChecked(m_imageSource == OpenFromURL);
    m_uploadFile->setChecked(m_imageSource == UploadFile);
}

// The editor

NVLNewPodcastFeedViewController::NVLNewPodcastFeedViewController(EditorServices services, QWidget* parent)
    : NVLNewFeedEditorViewController(parent), m_stack(new QVBoxLayout),
      m_overview(new NVLNewPodcastFeedOverviewController(services, this)),
      m_description(new NVLNewPodcastDescriptionController(this)), m_owner(new NVLNewPodcastOwnerController(this)),
      m_buttons(new QDialogButtonBox(this))
{
    setObjectName(QStringLiteral("newPodcastFeedView"));
    auto* layout = new QVBoxLayout(this);
    const int em = fontMetrics().height();
    layout->setContentsMargins(em * 3 / 2, em, em * 3 / 2, em);
    layout->setSpacing(em);
    auto* heading =
        new QLabel(tr("Enter what podcast directories need: the artwork, the podcast's details and its owner."), this);
    heading->setObjectName(QStringLiteral("editorHeading"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    m_stack->setSpacing(em);
    layout->addLayout(m_stack);
    for (NVLNewPodcastFormController* child :
         std::initializer_list<NVLNewPodcastFormController*>{m_overview, m_description, m_owner}) {
        m_stack->addWidget(child);
    }
    // The label columns line up.
    const int labelWidth = std::max({m_overview->naturalLabelColumnWidth(), m_description->naturalLabelColumnWidth(),
                                     m_owner->naturalLabelColumnWidth()});
    for (NVLNewPodcastFormController* child :
         std::initializer_list<NVLNewPodcastFormController*>{m_overview, m_description, m_owner}) {
        child->setLabelColumnWidth(labelWidth);
    }
    // Extra height goes between the forms and the buttons, so the forms do not spread apart when
    // the sheet is made taller.
    layout->addStretch(1);

    m_buttons->setObjectName(QStringLiteral("editorButtons"));
    QPushButton* create = m_buttons->addButton(tr("Create"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("createButton"));
    create->setDefault(true);
    QPushButton* cancel = m_buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* help = m_buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("helpButton"));
    connect(create, &QPushButton::clicked, this, &NVLNewPodcastFeedViewController::createFeed);
    connect(cancel, &QPushButton::clicked, this, &NVLNewPodcastFeedViewController::cancelOperation);
    connect(help, &QPushButton::clicked, this, &NVLNewPodcastFeedViewController::showHelp);
    layout->addWidget(m_buttons);
    setMinimumWidth(em * 32);
}

// The base class is set first because observeFirstCategory reads feed(). The child forms get the
// feed even when it has no context; the observations below need one.
void NVLNewPodcastFeedViewController::setFeed(NVLFeed* feed)
{
    NVLNewFeedEditorViewController::setFeed(feed);
    for (NVLNewPodcastFormController* child :
         std::initializer_list<NVLNewPodcastFormController*>{m_overview, m_description, m_owner}) {
        child->setFeed(feed);
    }
    m_observations.clear();
    m_categoriesObservation = {};
    nvl::ManagedObjectContext* context = feed ? feed->managedObjectContext() : nullptr;
    if (!context) {
        return;
    }
    // These are the typed values; a change to one of them asks for revalidation. The category is
    // followed separately below, since its text belongs to another object.
    for (const QString& keyPath :
         {QStringLiteral("channel.title"), QStringLiteral("channel.link"), QStringLiteral("channel.descriptionText"),
          QStringLiteral("podcastAttributes.author"), QStringLiteral("podcastAttributes.ownerEmail"),
          QStringLiteral("podcastAttributes.ownerName")}) {
        m_observations.push_back(context->observe(feed, keyPath, [this] { observedValueDidChange(); }));
    }
    // The primary category's text; the category object may be replaced, so the list is followed too.
    m_categoriesObservation =
        context->observe(feed, QStringLiteral("podcastAttributes.categories"), [this] { observeFirstCategory(); });
    // The list observation reports later changes, so the category present now is picked up by
    // hand.
    observeFirstCategory();
}

// Runs again when the category list changes. The old subscription goes first, so a replaced
// category no longer triggers revalidation, and an empty list leaves none behind.
void NVLNewPodcastFeedViewController::observeFirstCategory()
{
    m_categoryObservation = {};
    NVLPodcastChannelAttributes* podcast = feed() ? feed()->podcastAttributes() : nullptr;
    const QList<NVLPodcastCategory*> categories = podcast ? podcast->categories() : QList<NVLPodcastCategory*>();
    if (!categories.isEmpty() && categories.first()->managedObjectContext()) {
        m_categoryObservation = categories.first()->managedObjectContext()->observe(
            categories.first(), QStringLiteral("text"), [this] { observedValueDidChange(); });
    }
}

QWidget* NVLNewPodcastFeedViewController::initialFirstResponder() const
{
    return m_overview->initialFirstResponder();
}

void NVLNewPodcastFeedViewController::observedValueDidChange()
{
    revalidateIfLive();
}

// Missing artwork is handled before other gaps because it has its own way to be solved. The text
// alert for the rest appears at the next Create, once artwork is there.
void NVLNewPodcastFeedViewController::createFeed()
{
    NVLFeed* newFeed = feed();
    if (!newFeed) {
        return;
    }
    if (!validateFeedForCreate()) {
        if (NewPodcastFeedRules::isArtworkMissing(newFeed->errors())) {
            handleMissingImageError();
            return;
        }
        showMissingInformationAlert(NewPodcastFeedRules::missingInformationText(newFeed->errors()));
        return;
    }
    saveFeedAndEndSheet();
}

void NVLNewPodcastFeedViewController::handleMissingImageError()
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("artworkRequiredAlert");
    alert.message = tr("Artwork is required.");
    alert.informativeText = tr("Choose an image file to upload, or use an image already on the web.");
    alert.buttons = {{tr("Continue"), UserInteraction::ButtonRole::Default},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    // The accessory is made once the box exists; the answer reads its choice.
    auto source = std::make_shared<QPointer<NVLNewPodcastArtworkSourceAccessoryViewController>>();
    // The alert does not block, so the overview may be gone by the time it is answered; the weak
    // pointer is checked in the handler.
    QPointer<NVLNewPodcastFeedOverviewController> overview = m_overview;
    QMessageBox* box = Alert::show(alert, window(), [source, overview](const UserInteraction::AlertAnswer& answer) {
        // "Continue" is the first button.
        if (answer.button != 0 || !overview) {
            return;
        }
        // The web sheet is used unless the upload button is chosen, matching the accessory's
        // starting choice.
        if (*source && (*source)->imageSource() == NVLNewPodcastArtworkSourceAccessoryViewController::UploadFile) {
            overview->chooseImageFile();
        } else {
            overview->openImageURL();
        }
    });
    // The box owns the accessory, so both go together; the shared weak pointer then reads as null.
    auto* accessory = new NVLNewPodcastArtworkSourceAccessoryViewController(box);
    *source = accessory;
    // Under the texts, above the buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // Looks for the row with the buttons instead of assuming its number, as the box's layout
        // depends on its contents.
        for (int index = 0; index < grid->count(); ++index) {
            if (qobject_cast<QDialogButtonBox*>(grid->itemAt(index)->widget())) {
                int row = 0;
                int column = 0;
                int rowSpan = 0;
                int columnSpan = 0;
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                // takeAt removes the item without deleting it, and addItem hands it back to the
                // grid. If the buttons were in row 2, the accessory takes row 2 and the buttons
                // move to row 3.
                QLayoutItem* buttons = grid->takeAt(index);
                grid->addWidget(accessory, row, column, 1, columnSpan);
                grid->addItem(buttons, row + 1, column, rowSpan, columnSpan);
                // The loop has to end here: the buttons were added again at the end of the grid,
                // so going on would find them once more and move them again.
                break;
            }
        }
    }
}

void NVLNewPodcastFeedViewController::cancelOperation()
{
    // Ends the sheet without validating or saving, unlike the Create path.
    Q_EMIT endSheet(0);
}

void NVLNewPodcastFeedViewController::showHelp()
{
    HelpBook::openAnchor(QStringLiteral("newpodcast"));
}
