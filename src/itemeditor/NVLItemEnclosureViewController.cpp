#include "itemeditor/NVLItemEnclosureViewController.h"

#include "itemeditor/EnclosureDownload.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditorcore/EnclosureDrops.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "retrieval/NVLFetchEnclosureAttributesOperation.h"
#include "widgets/Alert.h"
#include "widgets/NVLIcons.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <optional>
#include <utility>

namespace {
const QString UrlKey = QStringLiteral("enclosure.url");
const QString TypeKey = QStringLiteral("enclosure.type");
const QString LengthKey = QStringLiteral("enclosure.length");
const QString UpdateWithRedirectedURLKey = QStringLiteral("NVLFetchEnclosuresUpdateWithRedirectedURL");

// Durations of the local files read in this run (a few numbers per attached file); an entry
// without a value: the file was read and has none.
QHash<QString, std::optional<qint64>>& probedDurations()
{
    static QHash<QString, std::optional<qint64>> durations;
    return durations;
}

// The files whose duration alone is being read, by any editor.
QSet<QString>& durationReads()
{
    static QSet<QString> reads;
    return reads;
}

// One key per file, however its address was spelled.
QString durationKey(const QUrl& fileURL)
{
    const QString canonical = QFileInfo(fileURL.toLocalFile()).canonicalFilePath();
    return canonical.isEmpty() ? fileURL.toLocalFile() : canonical;
}
} // namespace

NVLEnclosureProbeNotifier* NVLEnclosureProbeNotifier::instance()
{
    static NVLEnclosureProbeNotifier notifier;
    return &notifier;
}

std::optional<qint64> NVLItemEnclosureViewController::probedDuration(const QUrl& fileURL)
{
    return probedDurations().value(durationKey(fileURL));
}

void NVLItemEnclosureViewController::readDurationOfFile(const QUrl& fileURL)
{
    const QString key = durationKey(fileURL);
    if (!fileURL.isLocalFile() || probedDurations().contains(key) || durationReads().contains(key)) {
        return;
    }
    durationReads().insert(key);
    const auto operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(fileURL);
    operation->setIncludePodcastAttributes(true);
    operation->setCompletionQueue(nvl::OperationQueue::mainQueue());
    // Only what outlives the editor is touched: the read may end while its editor goes.
    operation->setFetchCompletionBlock([fileURL, key](const nvl::Result<QVariantMap>& attributes) {
        durationReads().remove(key);
        // A read cancelled with its window is tried again when the line next shows.
        if (!attributes && EnclosureEditing::isCancellation(attributes.error())) {
            return;
        }
        // A file that cannot be read has no duration to show; its line says why elsewhere.
        probedDurations().insert(key, attributes && attributes->contains(QStringLiteral("duration"))
                                          ? std::optional(EnclosureEditing::durationFromAttributes(*attributes))
                                          : std::nullopt);
        Q_EMIT NVLEnclosureProbeNotifier::instance()->fileProbed(fileURL);
    });
    operationQueue()->addOperation(operation);
}

NVLItemEnclosureViewController::NVLItemEnclosureViewController(NVLFeedItem* item, QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent)
{
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_urlObservation = context->observe(item, UrlKey, [this] { enclosureDidChange(); });
        m_typeObservation = context->observe(item, TypeKey, [this] { enclosureDidChange(); });
        m_lengthObservation = context->observe(item, LengthKey, [this] { enclosureDidChange(); });
    }
    enclosureDidChange();
}

NVLItemEnclosureViewController::~NVLItemEnclosureViewController()
{
    if (m_operationQueue) {
        m_operationQueue->cancelAllOperations();
    }
    // The undo steps of attaching and removing call this editor.
    if (nvl::UndoManager* undo = undoManager()) {
        undo->removeAllActionsWithTarget(this);
    }
}

NVLItemEnclosure* NVLItemEnclosureViewController::enclosure() const
{
    return item() ? item()->enclosure() : nullptr;
}

// Model changes made elsewhere (undo, the probe) reach the mirrors without writing back.
void NVLItemEnclosureViewController::enclosureDidChange()
{
    const NVLItemEnclosure* current = enclosure();
    const QUrl url = current ? current->url() : QUrl();
    const QString type = current ? current->type() : QString();
    const qint64 length = current ? current->length() : 0;
    if (url != m_url) {
        m_url = url;
        Q_EMIT urlChanged(m_url);
    }
    if (type != m_type || type.isNull() != m_type.isNull()) {
        m_type = type;
        Q_EMIT typeChanged(m_type);
    }
    if (length != m_length) {
        m_length = length;
        Q_EMIT lengthChanged(m_length);
    }
}

void NVLItemEnclosureViewController::setUrl(const QUrl& url)
{
    NVLItemEnclosure* current = enclosure();
    if (current && url != current->url()) {
        current->setUrl(url, undoManager());
    }
    enclosureDidChange();
}

void NVLItemEnclosureViewController::setType(const QString& type)
{
    NVLItemEnclosure* current = enclosure();
    if (current && (type.isNull() || type != current->type())) {
        current->setType(type, undoManager());
    }
    enclosureDidChange();
}

void NVLItemEnclosureViewController::setLength(qint64 length)
{
    NVLItemEnclosure* current = enclosure();
    if (current && length != m_length) {
        current->setLength(length, undoManager());
    }
    enclosureDidChange();
}

nvl::OperationQueue* NVLItemEnclosureViewController::operationQueue()
{
    if (!m_operationQueue) {
        m_operationQueue = std::make_unique<nvl::OperationQueue>();
    }
    return m_operationQueue.get();
}

void NVLItemEnclosureViewController::setFetchInProgress(bool inProgress)
{
    if (m_fetchInProgress != inProgress) {
        m_fetchInProgress = inProgress;
        Q_EMIT fetchInProgressChanged(inProgress);
    }
}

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
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    if (const QString folder =
            EnclosureEditing::startFolder(defaults.stringForKey(EnclosureEditing::FileDialogIdentifier));
        !folder.isEmpty()) {
        dialog->setDirectory(folder);
    }
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::finished, this, [this] { m_fileDialog = nullptr; });
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString& file) {
        if (file.isEmpty()) {
            return;
        }
        nvl::UserDefaults::standardUserDefaults().setValue(EnclosureEditing::FileDialogIdentifier,
                                                           dialog->directory().absolutePath());
        uploadEnclosureFile(QUrl::fromLocalFile(file));
    });
    dialog->open();
}

bool NVLItemEnclosureViewController::uploadEnclosureFile(const QUrl& fileURL)
{
    NVLItemEnclosure* current = enclosure();
    if (!current) {
        return false;
    }
    nvl::UndoManager* undo = undoManager();
    // Attaching and removing are each other's undo, as whole steps: the model's own records of
    // the upload's insertion and the enclosure's changes would undo only half of it.
    if (undo) {
        undo->disableUndoRegistration();
    }
    const nvl::Result<void> taken = current->updateEnclosureFromFileURL(fileURL);
    if (undo) {
        undo->enableUndoRegistration();
    }
    if (!taken) {
        // After the current event (a drop) has been handled.
        QPointer<NVLItemEnclosureViewController> self(this);
        const nvl::Error error = taken.error();
        QMetaObject::invokeMethod(
            this,
            [self, error] {
                if (self) {
                    self->showAlert(QStringLiteral("enclosureUploadAlert"), tr("That file cannot be uploaded."), error);
                }
            },
            Qt::QueuedConnection);
        return false;
    }
    if (undo) {
        undo->registerUndo(this, tr("Attach Enclosure File"), [this] {
            const NVLItemEnclosure* now = enclosure();
            const NVLItemEnclosureUpload* upload = now ? now->upload() : nullptr;
            removeEnclosureUploadFile(upload ? upload->localFileURL() : QUrl());
        });
    }
    enclosureDidChange();
    fetchAttributesFromURL(fileURL);
    return true;
}

void NVLItemEnclosureViewController::removeEnclosureUploadFile(const QUrl& fileURL)
{
    NVLItemEnclosure* current = enclosure();
    if (!current) {
        return;
    }
    nvl::UndoManager* undo = undoManager();
    if (undo) {
        undo->registerUndo(this, tr("Remove Enclosure File"), [this, fileURL] { uploadEnclosureFile(fileURL); });
        undo->disableUndoRegistration();
    }
    if (NVLItemEnclosureUpload* upload = current->upload()) {
        current->setUpload(nullptr);
        if (nvl::ManagedObjectContext* context = upload->managedObjectContext()) {
            (void)context->deleteObject(upload);
        }
    }
    if (undo) {
        undo->enableUndoRegistration();
    }
    enclosureDidChange();
}

void NVLItemEnclosureViewController::fetchAttributesFromURL(const QUrl& url)
{
    // Ends editing in any field of the form first.
    if (QWidget* focus = window()->focusWidget()) {
        focus->clearFocus();
    }
    const NVLFeed* feed = item()->feed();
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    const NVLFeedPublishingSettings* publishing = feed ? feed->publishingSettings() : nullptr;
    const auto operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(url);
    // A local file's duration is cheap to read and shown by the upload editor in any feed; only a
    // podcast keeps it (and the track name) in the item.
    operation->setIncludePodcastAttributes((settings && settings->usePodcastsExtension()) || url.isLocalFile());
    operation->setFetchChapters(settings && settings->usePodloveExtension());
    operation->setIncludeChapterImages(publishing && publishing->imageSettings() &&
                                       publishing->imageSettings()->uploadChapterImages());
    if (m_sessionConfiguration) {
        operation->setSessionConfiguration(*m_sessionConfiguration);
    }
    operation->setCompletionQueue(nvl::OperationQueue::mainQueue());
    QPointer<NVLItemEnclosureViewController> self(this);
    operation->setFetchCompletionBlock([self, url](nvl::Result<QVariantMap> attributes) {
        if (!self) {
            return;
        }
        if (!attributes) {
            self->handleFetchAttributes(attributes);
            return;
        }
        if (!url.isLocalFile() && nvl::UserDefaults::standardUserDefaults().boolForKey(UpdateWithRedirectedURLKey)) {
            self->setUrl(attributes->value(QStringLiteral("url")).toUrl());
        }
        self->handleFetchAttributes(attributes);
        if (self) {
            self->generateSparkleSignaturesForFileAtURL(url);
        }
    });
    operationQueue()->addOperation(operation);
    setFetchInProgress(true);
}

void NVLItemEnclosureViewController::handleFetchAttributes(const nvl::Result<QVariantMap>& attributes)
{
    setFetchInProgress(false);
    if (!attributes) {
        if (!EnclosureEditing::isCancellation(attributes.error())) {
            showAlert(QStringLiteral("enclosureFetchAlert"), tr("Couldn't fetch attributes for the enclosure."),
                      attributes.error());
        }
        Q_EMIT fetchFinished();
        return;
    }
    NVLFeedItem* edited = item();
    nvl::UndoManager* undo = undoManager();
    // Kept before the values are stored, so the editors that follow them show it at once.
    if (const QUrl probed = attributes->value(QStringLiteral("url")).toUrl(); probed.isLocalFile()) {
        probedDurations().insert(durationKey(probed),
                                 attributes->contains(QStringLiteral("duration"))
                                     ? std::optional(EnclosureEditing::durationFromAttributes(*attributes))
                                     : std::nullopt);
    }
    const qint64 probedLength = attributes->value(QStringLiteral("length")).toLongLong();
    if (NVLItemEnclosure* current = enclosure();
        current && current->sparkleEnclosure() && probedLength != current->length()) {
        // The file at the address is another than the one signed.
        current->sparkleEnclosure()->clearSignatures(undo);
    }
    setLength(probedLength);
    setType(attributes->value(QStringLiteral("type")).toString());
    const NVLFeed* feed = edited->feed();
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    if (settings && settings->usePodcastsExtension()) {
        const NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
        if (const std::optional<QString> title =
                EnclosureEditing::titleAfterProbe(edited->title(), upload ? upload->localFileURL() : QUrl(),
                                                  attributes->value(QStringLiteral("trackName")).toString())) {
            edited->setTitle(*title, undo);
        }
        if (NVLPodcastItemAttributes* podcast = edited->podcastAttributes()) {
            podcast->setDuration(EnclosureEditing::durationFromAttributes(*attributes), undo);
        }
    }
    if (NVLItemEnclosure* current = enclosure()) {
        current->validate();
    }
    // The chapters always follow the file just probed.
    const QList<NVLPodcastChapter*> chapters = edited->podcastChapters();
    if (nvl::ManagedObjectContext* context = edited->managedObjectContext()) {
        for (NVLPodcastChapter* chapter : chapters) {
            edited->removePodcastChaptersObject(chapter);
            (void)context->deleteObject(chapter);
        }
    }
    if (settings && settings->usePodloveExtension()) {
        edited->processChaptersFromFetchedAttributes(*attributes);
    }
    // Everything is stored: the other editors of the item show what this probe read.
    if (const QUrl probed = attributes->value(QStringLiteral("url")).toUrl(); probed.isLocalFile()) {
        Q_EMIT NVLEnclosureProbeNotifier::instance()->fileProbed(probed);
    }
    Q_EMIT fetchFinished();
}

void NVLItemEnclosureViewController::generateSparkleSignaturesForFileAtURL(const QUrl& url)
{
    const NVLFeed* feed = item()->feed();
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    NVLItemEnclosure* current = enclosure();
    // Only a file on this machine can be signed here; a web address is signed from its file.
    if (!url.isLocalFile() || !settings || !settings->useSparkleExtension() || !current ||
        !current->sparkleEnclosure()) {
        return;
    }
    // An update file can be large: it is read and signed on the editor's queue, never on the GUI
    // thread, with what the signers need read from the model here.
    const NVLSparkleItemEnclosure::SignaturePlan plan = current->sparkleEnclosure()->signaturePlan();
    if (!plan.dsa && !plan.edDSA) {
        return;
    }
    using Signature = std::optional<nvl::Result<QString>>;
    QPointer<NVLItemEnclosureViewController> self(this);
    operationQueue()->addOperationWithBlock([self, plan, url] {
        Signature dsa;
        Signature edDSA;
        if (plan.dsa) {
            dsa = NVLSparkleItemEnclosure::generateDSASignatureForFileAtURL(url, plan.privateDSAKeyFile);
        }
        if (plan.edDSA && (!dsa || *dsa)) {
            edDSA = NVLSparkleItemEnclosure::generateEdDSASignatureWithKeychainForFileAtURL(url);
        }
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, dsa, edDSA, url] {
            if (!self) {
                return;
            }
            NVLItemEnclosure* enclosure = self->enclosure();
            NVLSparkleItemEnclosure* appcast = enclosure ? enclosure->sparkleEnclosure() : nullptr;
            if (!appcast) {
                return;
            }
            // A file replaced while it was being signed keeps no signature of the one before.
            const NVLItemEnclosureUpload* upload = enclosure->upload();
            if ((upload && upload->localFileURL() != url) ||
                enclosure->length() != QFileInfo(url.toLocalFile()).size()) {
                Q_EMIT self->signaturesFinished();
                return;
            }
            // As the model's own form: a signature made before a failed one stays.
            for (const auto& [signature, dsaKind] : {std::pair{dsa, true}, std::pair{edDSA, false}}) {
                if (!signature) {
                    continue;
                }
                if (!*signature) {
                    self->showAlert(QStringLiteral("enclosureSignatureAlert"),
                                    tr("Couldn't generate signatures for the enclosure."), signature->error());
                    break;
                }
                if (dsaKind) {
                    appcast->setDsaSignature(**signature);
                } else {
                    appcast->setEdDSASignature(**signature);
                }
            }
            Q_EMIT self->signaturesFinished();
        });
    });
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
    data->setUrls({current->url()});
    data->setText(current->url().toString(QUrl::FullyEncoded));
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
    if (name.isEmpty()) {
        name = current->url().fileName();
    }
    QPointer<NVLItemEnclosureViewController> self(this);
    EnclosureDownload::show(window(), current->url(), name, [self](const QUrl& savedFile) {
        if (self) {
            self->uploadEnclosureFile(savedFile);
        }
    });
}

EnclosureEditing::EditorState NVLItemEnclosureViewController::editorState() const
{
    const NVLItemEnclosure* current = enclosure();
    const NVLItemEnclosureUpload* upload = current ? current->upload() : nullptr;
    EnclosureEditing::EditorState state;
    state.hasURL = current && EnclosureEditing::canCopyOrDownload(current->url());
    state.fetchInProgress = m_fetchInProgress;
    state.hasUpload = upload != nullptr;
    state.uploadFileReachable = upload && NVLFileUpload::isFileReachable(upload->localFileURL());
    state.downloadAvailable = EnclosureDownload::isAvailable();
    return state;
}

std::optional<bool> NVLItemEnclosureViewController::validateCommand(const CommandID& command) const
{
    using EnclosureEditing::Command;
    const std::optional<Command> known = EnclosureEditing::commandForIdentifier(command.identifier);
    if (!known || (*known != Command::ChooseFile && *known != Command::Download && *known != Command::CopyURL)) {
        return std::nullopt;
    }
    return EnclosureEditing::isEnabled(*known, editorState());
}

void NVLItemEnclosureViewController::performCommand(const CommandID& command)
{
    using EnclosureEditing::Command;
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

bool NVLItemEnclosureViewController::enclosureBoxAcceptURL(NVLEnclosureBox* box, const QUrl& fileURL)
{
    Q_UNUSED(box);
    return uploadEnclosureFile(fileURL);
}

void NVLItemEnclosureViewController::hideEvent(QHideEvent* event)
{
    NVLItemEditorCustomFieldViewController::hideEvent(event);
    // The window went away (a minimised window stays): its probes end without a word. A row that
    // only switched to its twin editor (the upload just made) keeps probing the file it attached;
    // a removed row cancels in the destructor.
    if (!event->spontaneous() && m_operationQueue && !window()->isVisible()) {
        m_operationQueue->cancelAllOperations();
    }
}

void NVLItemEnclosureViewController::showAlert(const QString& name, const QString& message, const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.style = UserInteraction::AlertStyle::Warning;
    alert.message = message;
    alert.informativeText = error.localizedDescription();
    askQuestion(alert, nullptr);
}

QToolButton* NVLItemEnclosureViewController::makePopoverButton(const QString& title, const QString& name,
                                                               QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setObjectName(name);
    button->setAccessibleName(title);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    return button;
}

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
    auto* itemWindow = qobject_cast<NVLItemWindowController*>(window());
    if (itemWindow != nullptr && itemWindow->services().interaction != nullptr) {
        itemWindow->services().interaction->showAlert(alert, itemWindow, std::move(completion));
    } else {
        Alert::show(alert, window(), std::move(completion));
    }
}
