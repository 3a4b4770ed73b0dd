/*
 * Assembles the publishing panes from bindings between widgets and key paths that start at the
 * feed. The destination base owns an embedded server view, a form and the folder row, while its
 * subclasses decide the order in which these are stacked and which keys they edit. The server view
 * receives its server through a binding, and the rest of the pane asks that view for the server in
 * use. Folders are chosen asynchronously, and the result is written to the feed only if the pane
 * still shows the feed it started with. The redirects pane has no server and derives directly from
 * the section controller.
 */
#include "feedsettings/publishing/NVLFeedPublishingPanes.h"

#include "feedsettings/servers/NVLServerViewController.h"
#include "feedsettingscore/ServerViewRules.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLServer.h"
#include "text/NVLValueTransformers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Gives null for an empty value, for a value of another type and for a managed object that is not
// a server, so a cleared key path reaches setServer as null.
NVLServer* serverOf(const QVariant& value)
{
    return dynamic_cast<NVLServer*>(value.value<nvl::ManagedObject*>());
}

} // namespace

// Prepares the parts but places neither the server view nor the form. A subclass constructor has
// to add both to stack() and then call addFolderRow, since the path field and the choose button
// are null until that call. The form has no parent layout before it is added to the stack.
NVLFeedPublishingDestinationViewController::NVLFeedPublishingDestinationViewController(const QString& settingsKeyPath,
                                                                                       const QString& serverKeyPath,
                                                                                       nvl::UserDefaults& defaults,
                                                                                       QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_settingsKeyPath(settingsKeyPath),
      m_serverKeyPath(serverKeyPath), m_stack(new QVBoxLayout(this)), m_form(new QGridLayout),
      m_serverView(new NVLServerViewController(defaults, this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setColumnStretch(1, 1);
    setLabelColumnLayout(m_form);
    // Keeps the embedded view on the server found at serverKeyPath; effectiveServer relies on this
    // and does not read the feed itself.
    bindState(m_serverView, serverKeyPath, [](QWidget* view, const QVariant& value) {
        static_cast<NVLServerViewController*>(view)->setServer(serverOf(value));
    });
}

// Null as long as the binding has delivered no server.
NVLServer* NVLFeedPublishingDestinationViewController::effectiveServer() const
{
    return m_serverView->server();
}

// isVisibleTo tells whether the server view would show once this pane does, so the answer is right
// even before the pane is on screen. When the view is hidden, as in an asset pane that uses the
// feed's server, or has no field to offer, focus goes to the folder field.
QWidget* NVLFeedPublishingDestinationViewController::initialFirstResponder() const
{
    if (QWidget* first = m_serverView->isVisibleTo(const_cast<NVLFeedPublishingDestinationViewController*>(this))
                             ? m_serverView->initialFirstResponder()
                             : nullptr) {
        return first;
    }
    return m_pathField;
}

// Takes the wider of the two label columns: if the form needs 90 and the server view 120, the pane
// reports 120, and neither column cuts off its labels.
int NVLFeedPublishingDestinationViewController::naturalLabelColumnWidth() const
{
    return std::max(NVLFeedViewSectionDetailViewController::naturalLabelColumnWidth(),
                    m_serverView->naturalLabelColumnWidth());
}

// Passes one width to both columns, which is what makes the labels of the form and of the server
// view line up.
void NVLFeedPublishingDestinationViewController::setLabelColumnWidth(int width)
{
    NVLFeedViewSectionDetailViewController::setLabelColumnWidth(width);
    m_serverView->setLabelColumnWidth(width);
}

// Meant to be called once, from a subclass constructor, because it sets the two member pointers
// that pathField(), choosePath() and initialFirstResponder() use. The field's object name ends in
// ".serverPath" whatever pathKey is, so in the asset panes the name differs from the key that is
// bound.
void NVLFeedPublishingDestinationViewController::addFolderRow(const QString& canEditKey, const QString& pathKey)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pathField = new QLineEdit(row);
    m_pathField->setObjectName(m_settingsKeyPath + QStringLiteral(".serverPath"));
    m_pathField->setPlaceholderText(tr("Folder below the site folder"));
    layout->addWidget(m_pathField, 1);
    m_choosePath = new QPushButton(tr("Choose…"), row);
    m_choosePath->setAccessibleName(tr("Choose the folder"));
    layout->addWidget(m_choosePath);
    QLabel* label = addFormRow(m_form, tr("Folder:"), row);
    m_pathField->setAccessibleName(tr("Folder"));
    label->setBuddy(m_pathField);
    FieldBinding::Options options;
    // Written keystroke by keystroke; a folder that would lead out of the site folder is refused.
    options.continuous = true;
    // The check yields a refusal text or nothing, and it leaves the typed value as it is.
    options.validate = [](QVariant& value) { return nvl::feedsettings::refusalOfTypedServerPath(value.toString()); };
    bind(m_pathField, m_settingsKeyPath + QLatin1Char('.') + pathKey, options);
    // Only the field follows this key; the choose button's enabled state is not bound here.
    bindEnabled(m_pathField, m_settingsKeyPath + QLatin1Char('.') + canEditKey, FieldBinding::Condition::AsItIs);
    // The choose button browses the server: the folder panel for a File Export site folder, the
    // remote folder browser for the others.
    m_choosePath->setObjectName(m_settingsKeyPath + QStringLiteral(".choosePath"));
    connect(m_choosePath, &QPushButton::clicked, this, &NVLFeedPublishingDestinationViewController::choosePath);
}

// Opens one of two choosers, by the server's protocol, and returns before the user has picked a
// folder. The feed is remembered because the pane may show another one by the time the callback
// runs; the result is then dropped instead of being written to the wrong feed. The remembered
// pointer is only compared, never followed.
void NVLFeedPublishingDestinationViewController::choosePath()
{
    NVLServer* server = effectiveServer();
    if (!feed() || !server) {
        return;
    }
    NVLFeed* const target = feed();
    if (server->protocol() == NVLServer::FileExportProtocol) {
        // The folder panel belongs to the File Export details view, so nothing opens while the
        // server view shows details of another kind.
        auto* details = qobject_cast<NVLFileExportServerViewController*>(m_serverView->detailsController());
        if (!details) {
            return;
        }
        const QUrl start = feed()->value(m_settingsKeyPath + QStringLiteral(".fileExportServerPathURL")).toUrl();
        details->chooseURLOnServer(start, [this, target](int result, const QUrl& url) {
            // A result of 1 means that a folder was chosen; any other result leaves the feed
            // unchanged.
            if (result == 1 && feed() == target && url.isValid()) {
                // File Export stores its choice under a separate key as a URL, while the remote
                // branch below stores a plain path.
                setValueAtKeyPath(m_settingsKeyPath + QStringLiteral(".fileExportServerPathURL"), url,
                                  tr("Choose Folder"));
            }
        });
        return;
    }
    // Browsing starts from the field's own text. In an asset pane that still follows the feed's
    // folder this text is empty, as the followed folder is only the placeholder.
    m_serverView->choosePathOnServer(m_pathField->text(), [this, target](int result, const QString& path) {
        if (result == 1 && feed() == target) {
            setValueAtKeyPath(m_settingsKeyPath + QStringLiteral(".serverPath"), path, tr("Choose Folder"));
        }
    });
}

// The key path of the settings is the bare "publishingSettings", so the folder row binds
// publishingSettings.serverPath. The form joins the stack before its rows are added, and the file
// name comes below the folder.
NVLFeedPublishingFeedSettingsViewController::NVLFeedPublishingFeedSettingsViewController(nvl::UserDefaults& defaults,
                                                                                         QWidget* parent)
    : NVLFeedPublishingDestinationViewController(QStringLiteral("publishingSettings"),
                                                 QStringLiteral("publishingSettings.server"), defaults, parent),
      m_fileName(new QLineEdit(this))
{
    setObjectName(QStringLiteral("feedDestination"));
    stack()->addWidget(serverViewController());
    stack()->addLayout(form());
    addFolderRow(QStringLiteral("canEditServerPath"), QStringLiteral("serverPath"));
    m_fileName->setObjectName(QStringLiteral("publishingSettings.serverFilename"));
    m_fileName->setPlaceholderText(tr("feed.xml"));
    setLeadingAlignmentView(addFormRow(form(), tr("File name:"), m_fileName));
    FieldBinding::Options options;
    // The name is checked like the folder, but without the continuous option that the folder row
    // sets.
    options.validate = [](QVariant& value) { return nvl::feedsettings::refusalOfTypedFileName(value.toString()); };
    bind(m_fileName, QStringLiteral("publishingSettings.serverFilename"), options);
}

// All key paths grow from assetKey: "imageSettings" gives the settings
// publishingSettings.imageSettings and the server
// publishingSettings.imageSettings.effectiveServer. The stack runs from the switch through the
// server view to the folder row.
NVLFeedPublishingAssetSettingsViewController::NVLFeedPublishingAssetSettingsViewController(const QString& assetKey,
                                                                                           const QString& switchTitle,
                                                                                           nvl::UserDefaults& defaults,
                                                                                           QWidget* parent)
    : NVLFeedPublishingDestinationViewController(
          QStringLiteral("publishingSettings.") + assetKey,
          QStringLiteral("publishingSettings.") + assetKey + QStringLiteral(".effectiveServer"), defaults, parent),
      m_useFeedServer(new QCheckBox(switchTitle, this)), m_switchRow(new QGridLayout)
{
    setObjectName(assetKey + QStringLiteral("Destination"));
    m_useFeedServer->setObjectName(settingsKeyPath() + QStringLiteral(".useFeedServer"));
    m_useFeedServer->setAccessibleName(switchTitle);
    // The switch lines up with the fields: the same label column as the form, left empty.
    m_switchRow->setContentsMargins(0, 0, 0, 0);
    // The switch needs a grid of its own because the server view stands between it and the form.
    // Column 0 stays empty and gets its width in setLabelColumnWidth.
    m_switchRow->setColumnStretch(1, 1);
    m_switchRow->addWidget(m_useFeedServer, 0, 1);
    bind(m_useFeedServer, settingsKeyPath() + QStringLiteral(".useFeedServer"));
    stack()->addLayout(m_switchRow);
    stack()->addSpacing(12);
    stack()->addWidget(serverViewController());
    // With the switch on, the server view is hidden but still bound to its server, so
    // effectiveServer and the choose button go on working.
    bindVisible(serverViewController(), settingsKeyPath() + QStringLiteral(".useFeedServer"),
                FieldBinding::Condition::Negated);
    stack()->addLayout(form());
    // The field holds only what the person typed: the feed's folder, which the destination follows
    // until then, shows as the placeholder, so typing there never adds to it.
    addFolderRow(QStringLiteral("canManuallyEditPath"), QStringLiteral("typedServerPath"));
    // A second binding on the same field, which touches only the placeholder: with nothing typed
    // and a serverPath of "show/audio", the field is empty and shows "show/audio" as its hint. It
    // has to follow addFolderRow, which creates the field and sets the general hint used when the
    // path is empty.
    bindState(pathField(), settingsKeyPath() + QStringLiteral(".serverPath"),
              [](QWidget* field, const QVariant& value) {
                  const QString followed = value.toString();
                  static_cast<QLineEdit*>(field)->setPlaceholderText(
                      followed.isEmpty() ? tr("Folder below the site folder") : followed);
              });
}

// The base knows the form and the server view but not the switch's grid, so that column is widened
// here; otherwise the switch would start left of the fields.
void NVLFeedPublishingAssetSettingsViewController::setLabelColumnWidth(int width)
{
    NVLFeedPublishingDestinationViewController::setLabelColumnWidth(width);
    m_switchRow->setColumnMinimumWidth(0, width);
}

// Adds no widgets of its own; the asset key and the switch title are all that sets this pane
// apart.
NVLFeedPublishingEnclosureSettingsViewController::NVLFeedPublishingEnclosureSettingsViewController(
    nvl::UserDefaults& defaults, QWidget* parent)
    : NVLFeedPublishingAssetSettingsViewController(QStringLiteral("enclosureSettings"),
                                                   tr("Upload enclosures to the feed’s server"), defaults, parent)
{
}

// Adds the chapter options as one more row below the folder. Both boxes sit in a single widget, so
// one visibility binding covers them.
NVLFeedPublishingImageSettingsViewController::NVLFeedPublishingImageSettingsViewController(nvl::UserDefaults& defaults,
                                                                                           QWidget* parent)
    : NVLFeedPublishingAssetSettingsViewController(QStringLiteral("imageSettings"),
                                                   tr("Upload images to the feed’s server"), defaults, parent),
      m_chapters(new QWidget(this))
{
    auto* layout = new QVBoxLayout(m_chapters);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* upload = new QCheckBox(tr("Upload chapter images"), m_chapters);
    auto* unique = new QCheckBox(tr("Keep each episode’s chapter images apart"), m_chapters);
    upload->setObjectName(QStringLiteral("uploadChapterImages"));
    unique->setObjectName(QStringLiteral("makeChapterImagesUniqueToEnclosure"));
    layout->addWidget(upload);
    layout->addWidget(unique);
    addFormRow(form(), tr("Chapters:"), m_chapters);
    upload->setAccessibleName(upload->text());
    unique->setAccessibleName(unique->text());
    bind(upload, QStringLiteral("publishingSettings.imageSettings.uploadChapterImages"));
    bind(unique, QStringLiteral("publishingSettings.imageSettings.makeChapterImagesUniqueToEnclosure"));
    // Keeping chapter images apart matters only if they are uploaded, so this box depends on the
    // one above.
    bindEnabled(unique, QStringLiteral("publishingSettings.imageSettings.uploadChapterImages"),
                FieldBinding::Condition::AsItIs);
    // This key lies outside publishingSettings: a change elsewhere in the feed's settings shows or
    // hides the row.
    bindVisible(m_chapters, QStringLiteral("settings.usePodloveExtension"), FieldBinding::Condition::AsItIs);
    // The label goes with its row.
    if (QLayoutItem* item = form()->itemAtPosition(form()->rowCount() - 1, 0); item && item->widget()) {
        bindVisible(item->widget(), QStringLiteral("settings.usePodloveExtension"), FieldBinding::Condition::AsItIs);
    }
}

NVLFeedPublishingTranscriptSettingsViewController::NVLFeedPublishingTranscriptSettingsViewController(
    nvl::UserDefaults& defaults, QWidget* parent)
    : NVLFeedPublishingAssetSettingsViewController(QStringLiteral("transcriptSettings"),
                                                   tr("Upload transcripts to the feed’s server"), defaults, parent)
{
}

// Builds a single grid in which the redirect switch governs the prefix and the scheme box, while
// the Podtrac box stays usable without it.
NVLFeedPublishingRedirectsViewController::NVLFeedPublishingRedirectsViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent)
{
    setObjectName(QStringLiteral("redirects"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);
    auto* redirect = new QCheckBox(tr("Send enclosure downloads through a redirect service"), this);
    redirect->setObjectName(QStringLiteral("redirectEnclosureURLs"));
    setLeadingAlignmentView(addFormRow(grid, tr("Redirects:"), redirect));
    bind(redirect, QStringLiteral("publishingSettings.redirectEnclosureURLs"));
    auto* prefix = new QLineEdit(this);
    prefix->setObjectName(QStringLiteral("enclosureRedirectURL"));
    prefix->setPlaceholderText(tr("https://dts.podtrac.com/redirect.mp3/"));
    addFormRow(grid, tr("Redirect prefix:"), prefix);
    FieldBinding::Options url;
    // The feed stores a URL and the field holds text, so the transformer converts between them.
    url.valueTransformerName = QString::fromUtf16(NVLValueTransformers::StringToURLTransformerName);
    bind(prefix, QStringLiteral("publishingSettings.enclosureRedirectURL"), url);
    bindEnabled(prefix, QStringLiteral("publishingSettings.redirectEnclosureURLs"), FieldBinding::Condition::AsItIs);
    auto* scheme = new QCheckBox(tr("Keep the enclosure’s scheme (https://) in the redirected address"), this);
    scheme->setObjectName(QStringLiteral("includeSchemeInEnclosureRedirectURLQuery"));
    scheme->setAccessibleName(scheme->text());
    // rowCount() is the first row after those in use; column 1 puts the box under the fields, with
    // no label beside it.
    grid->addWidget(scheme, grid->rowCount(), 1);
    bind(scheme, QStringLiteral("publishingSettings.includeSchemeInEnclosureRedirectURLQuery"));
    bindEnabled(scheme, QStringLiteral("publishingSettings.redirectEnclosureURLs"), FieldBinding::Condition::AsItIs);
    auto* podTrac = new QCheckBox(tr("Count downloads with Podtrac"), this);
    podTrac->setObjectName(QStringLiteral("enablePodTracRedirects"));
    podTrac->setAccessibleName(podTrac->text());
    grid->addWidget(podTrac, grid->rowCount(), 1);
    bind(podTrac, QStringLiteral("publishingSettings.enablePodTracRedirects"));
    auto* preview = new QLabel(this);
    preview->setObjectName(QStringLiteral("redirectedEnclosurePreview"));
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    preview->setEnabled(false);
    addFormRow(grid, tr("Example:"), preview);
    // The example is read ready-made from the feed and not put together here, so it changes when
    // the feed reports a new value for this key.
    bindState(preview, QStringLiteral("publishingSettings.redirectedEnclosurePreviewURLString"),
              [](QWidget* label, const QVariant& value) {
                  const QString text = value.toString();
                  static_cast<QLabel*>(label)->setText(text.isEmpty() ? tr("No redirect") : text);
              });
}
