/*
 * Edits one feed item's enclosure: it mirrors address, type and length from the model, writes
 * changes back with undo, attaches or removes an upload file, and probes files and addresses on a
 * queue. Attaching a file starts a probe; its result comes back on the main queue, is stored in
 * the item and shared with other editors through the probe notifier, and then signing may start.
 * Work that returns later holds guarded pointers, since the editor may be gone by then. Whole
 * steps such as attaching switch off the model's own undo records and register one of their own.
 */
#include "itemeditorcore/EnclosureEditor.h"

#include "itemeditorcore/EnclosureEditing.h"
#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "model/StoreUndoSuppression.h"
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
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "retrieval/NVLFetchEnclosureAttributesOperation.h"
#include "useroperations/UserInteraction.h"

#include <QFileInfo>

#include <utility>

namespace {
// These key paths start at the item and pass through its enclosure, and the constructor observes
// them on the item.
const QString UrlKey = QStringLiteral("enclosure.url");
const QString TypeKey = QStringLiteral("enclosure.type");
const QString LengthKey = QStringLiteral("enclosure.length");
const QString UpdateWithRedirectedURLKey = QStringLiteral("NVLFetchEnclosuresUpdateWithRedirectedURL");
} // namespace

EnclosureEditor::EnclosureEditor(NVLFeedItem* item, const EditorServices& services, EnclosureProbeNotifier& probes,
                                 QObject* parent)
    : QObject(parent), m_item(item), m_services(services), m_probes(&probes), m_operations(services.queue)
{
    // The item must not be null here, although later methods allow for its absence. Without a
    // context nothing is observed, and the mirrors follow only the explicit calls to
    // enclosureDidChange.
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_urlObservation = context->observe(item, UrlKey, [this] { enclosureDidChange(); });
        m_typeObservation = context->observe(item, TypeKey, [this] { enclosureDidChange(); });
        m_lengthObservation = context->observe(item, LengthKey, [this] { enclosureDidChange(); });
    }
    // Fills the mirrors for the first time. Nobody can be connected to the new object yet, so its
    // users must read the starting values themselves.
    enclosureDidChange();
}

EnclosureEditor::~EnclosureEditor()
{
    // Cancelling does not promise that no completion block still runs, which is why those blocks
    // check a guarded pointer to whatever they touch.
    cancelOperations();
    // The undo steps of attaching and removing call this editor.
    if (nvl::UndoManager* undo = undoManager()) {
        undo->removeAllActionsWithTarget(this);
    }
}

NVLItemEnclosure* EnclosureEditor::enclosure() const
{
    return m_item ? m_item->enclosure() : nullptr;
}

nvl::UndoManager* EnclosureEditor::undoManager() const
{
    nvl::ManagedObjectContext* context = m_item ? m_item->managedObjectContext() : nullptr;
    // This is null for an item without a context; edits then go ahead without an undo step, so
    // callers test it before use.
    return context ? context->undoManager() : nullptr;
}

void EnclosureEditor::cancelOperations()
{
    m_operations.cancelAll();
}

// Model changes made elsewhere (undo, the probe) reach the mirrors without writing back.
void EnclosureEditor::enclosureDidChange()
{
    const NVLItemEnclosure* current = enclosure();
    const QUrl url = current ? current->url() : QUrl();
    const QString type = current ? current->type() : QString();
    const qint64 length = current ? current->length() : 0;
    // Each mirror is updated before its signal, so a slot that reads the value or sets it again
    // sees the new one. A second call for the same change finds no difference and stays silent,
    // which is how the setters and the observations can both call this.
    if (url != m_url) {
        m_url = url;
        Q_EMIT urlChanged(m_url);
    }
    // QString treats null and empty as equal, so the null test is needed to notice a change from
    // one to the other.
    if (type != m_type || type.isNull() != m_type.isNull()) {
        m_type = type;
        Q_EMIT typeChanged(m_type);
    }
    if (length != m_length) {
        m_length = length;
        Q_EMIT lengthChanged(m_length);
    }
}

void EnclosureEditor::setUrl(const QUrl& url)
{
    NVLItemEnclosure* current = enclosure();
    // An unchanged address is not written, which avoids an undo step that would do nothing.
    if (current && url != current->url()) {
        current->setUrl(url, undoManager());
    }
    // Called even when nothing was written, so the mirrors match the model with or without an
    // observation.
    enclosureDidChange();
}

void EnclosureEditor::setType(const QString& type)
{
    NVLItemEnclosure* current = enclosure();
    // A null type is written in any case, because comparing it with an empty stored type would
    // report no difference.
    if (current && (type.isNull() || type != current->type())) {
        current->setType(type, undoManager());
    }
    enclosureDidChange();
}

void EnclosureEditor::setLength(qint64 length)
{
    NVLItemEnclosure* current = enclosure();
    if (current && length != m_length) {
        current->setLength(length, undoManager());
    }
    enclosureDidChange();
}

void EnclosureEditor::setFetchInProgress(bool inProgress)
{
    if (m_fetchInProgress != inProgress) {
        m_fetchInProgress = inProgress;
        Q_EMIT fetchInProgressChanged(inProgress);
    }
}

QString EnclosureEditor::fileDialogStartFolder() const
{
    // The folder is checked when it is read, not when it is remembered, since it may be deleted in
    // between.
    return EnclosureEditing::startFolder(m_services.defaults.stringForKey(EnclosureEditing::FileDialogIdentifier));
}

void EnclosureEditor::rememberFileDialogFolder(const QString& folder)
{
    m_services.defaults.setValue(EnclosureEditing::FileDialogIdentifier, folder);
}

void EnclosureEditor::readDurationOfFile(const QUrl& fileURL)
{
    // The notifier decides whether this read goes ahead, and a refusal ends the method. Each
    // accepted begin needs its matching endDurationRead, so the completion block calls that before
    // any of its early returns.
    if (!m_probes || !m_probes->beginDurationRead(fileURL)) {
        return;
    }
    const auto operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(fileURL);
    operation->setIncludePodcastAttributes(true);
    operation->setCompletionQueue(nvl::OperationQueue::mainQueue());
    // Only what outlives the editor is touched: the read may end while its editor goes.
    QPointer<EnclosureProbeNotifier> probes = m_probes;
    operation->setFetchCompletionBlock([fileURL, probes](const nvl::Result<QVariantMap>& attributes) {
        if (!probes) {
            return;
        }
        probes->endDurationRead(fileURL);
        // A read cancelled with its window is tried again when the line next shows.
        if (!attributes && EnclosureEditing::isCancellation(attributes.error())) {
            return;
        }
        // A file that cannot be read has no duration to show; its line says why elsewhere.
        if (attributes) {
            // The result is recorded before the notification below, so whoever reacts to it finds
            // the values already there.
            probes->recordProbe(fileURL, *attributes);
        } else {
            probes->recordUnreadable(fileURL);
        }
        probes->notifyFileProbed(fileURL);
    });
    m_operations.add(operation);
}

bool EnclosureEditor::uploadEnclosureFile(const QUrl& fileURL)
{
    NVLItemEnclosure* current = enclosure();
    if (!current) {
        return false;
    }
    nvl::UndoManager* undo = undoManager();
    // Attaching and removing are each other's undo, as whole steps: the model's own records of
    // the upload's insertion and the enclosure's changes would undo only half of it.
    if (undo) {
        // Disabling and enabling must stay paired. Registration is switched on again before the
        // result is looked at, so a refused file cannot leave undo turned off.
        undo->disableUndoRegistration();
    }
    const nvl::Result<void> taken = current->updateEnclosureFromFileURL(fileURL);
    if (undo) {
        undo->enableUndoRegistration();
    }
    if (!taken) {
        // After the current event (a drop) has been handled.
        QPointer<EnclosureEditor> self(this);
        // The error is copied out because the result is gone by the time the queued call runs.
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
        // The attached file is looked up when the step runs, not captured now. Removing then
        // registers a step with that address, from which the file can be attached again.
        undo->registerUndo(this, tr("Attach Enclosure File"), [this] {
            const NVLItemEnclosure* now = enclosure();
            const NVLItemEnclosureUpload* upload = now ? now->upload() : nullptr;
            removeEnclosureUploadFile(upload ? upload->localFileURL() : QUrl());
        });
    }
    enclosureDidChange();
    fetchAttributesFromURL(fileURL);
    // True means that the file is attached. The probe is still under way, so length, type and
    // duration follow later.
    return true;
}

// The address serves only the undo step, which attaches that file again. What gets removed is
// whatever upload the enclosure has now.
void EnclosureEditor::removeEnclosureUploadFile(const QUrl& fileURL)
{
    NVLItemEnclosure* current = enclosure();
    if (!current) {
        return;
    }
    nvl::UndoManager* undo = undoManager();
    if (undo) {
        // This must come before registration is disabled, or the step itself would be lost.
        undo->registerUndo(this, tr("Remove Enclosure File"), [this, fileURL] { uploadEnclosureFile(fileURL); });
        undo->disableUndoRegistration();
    }
    if (NVLItemEnclosureUpload* upload = current->upload()) {
        // The upload is detached before it is deleted, so the enclosure never points to a deleted
        // object.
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

void EnclosureEditor::setUploadNextTime(bool uploadNextTime)
{
    NVLItemEnclosure* current = enclosure();
    NVLItemEnclosureUpload* upload = current ? current->upload() : nullptr;
    // Besides avoiding an empty undo step, this test guarantees that the old value is the opposite
    // of the new one, which the last call of this method relies on.
    if (!upload || upload->uploadNextTime() == uploadNextTime) {
        return;
    }
    nvl::UndoManager* undo = undoManager();
    {
        // The store's own record of the change would be a second action of the step: the step is
        // the one that sets the old value back.
        const StoreUndoSuppression suppression(m_item->managedObjectContext(), undo);
        upload->setUploadNextTime(uploadNextTime);
    }
    // The value is already set; this call supplies the undo record, with the negated value as the
    // one to go back to.
    upload->setValue(uploadNextTime, QStringLiteral("uploadNextTime"), !uploadNextTime, undo);
}

void EnclosureEditor::fetchAttributesFromURL(const QUrl& url)
{
    // The item is used without a test here, so it must still exist when a fetch starts. Feed and
    // settings may be missing, and the options that depend on them are then off.
    const NVLFeed* feed = m_item->feed();
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    const NVLFeedPublishingSettings* publishing = feed ? feed->publishingSettings() : nullptr;
    const auto operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(url);
    // A local file's duration is cheap to read and shown by the upload editor in any feed; only a
    // podcast keeps it (and the track name) in the item.
    operation->setIncludePodcastAttributes((settings && settings->usePodcastsExtension()) || url.isLocalFile());
    operation->setFetchChapters(settings && settings->usePodloveExtension());
    operation->setIncludeChapterImages(publishing && publishing->imageSettings() &&
                                       publishing->imageSettings()->uploadChapterImages());
    // Without a configuration set on this editor, the operation keeps its own.
    if (m_sessionConfiguration) {
        operation->setSessionConfiguration(*m_sessionConfiguration);
    }
    operation->setCompletionQueue(nvl::OperationQueue::mainQueue());
    QPointer<EnclosureEditor> self(this);
    operation->setFetchCompletionBlock([self, url](nvl::Result<QVariantMap> attributes) {
        if (!self) {
            return;
        }
        // A failed result holds no attributes, so it must be handled before the address is read
        // from it.
        if (!attributes) {
            self->handleFetchAttributes(attributes);
            return;
        }
        // When this default is on, the address reported by the probe replaces the stored one. A
        // local file is left out because its path is not the address to publish.
        if (!url.isLocalFile() && self->m_services.defaults.boolForKey(UpdateWithRedirectedURLKey)) {
            self->setUrl(attributes->value(QStringLiteral("url")).toUrl());
        }
        self->handleFetchAttributes(attributes);
        // Handling the result emits signals, and a receiver may delete the editor, so the pointer
        // is tested again. Signing has to come after it: the signatures are kept only if the
        // stored length equals the file's size, and that length has just been written.
        if (self) {
            self->generateSparkleSignaturesForFileAtURL(url);
        }
    });
    m_operations.add(operation);
    // handleFetchAttributes sets this back, whether the probe succeeded or failed.
    setFetchInProgress(true);
}

void EnclosureEditor::handleFetchAttributes(const nvl::Result<QVariantMap>& attributes)
{
    setFetchInProgress(false);
    if (!attributes) {
        // A cancelled probe shows no alert, but fetchFinished is still emitted, so whoever waits
        // for the end gets it.
        if (!EnclosureEditing::isCancellation(attributes.error())) {
            showAlert(QStringLiteral("enclosureFetchAlert"), tr("Couldn't fetch attributes for the enclosure."),
                      attributes.error());
        }
        Q_EMIT fetchFinished();
        return;
    }
    NVLFeedItem* edited = m_item;
    nvl::UndoManager* undo = undoManager();
    // Kept before the values are stored, so the editors that follow them show it at once.
    const QUrl probed = attributes->value(QStringLiteral("url")).toUrl();
    if (probed.isLocalFile() && m_probes) {
        m_probes->recordProbe(probed, *attributes);
    }
    // The comparison needs the old length, so it must come before setLength. With 1000 stored and
    // 1200 probed the signatures are cleared; with equal lengths they stay.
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
    // Without the podcasts extension neither title nor duration is stored, even though a local
    // file was probed for them.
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
        // The loop runs over its own copy of the list, so removing chapters from the item does not
        // disturb it.
        for (NVLPodcastChapter* chapter : chapters) {
            edited->removePodcastChaptersObject(chapter);
            (void)context->deleteObject(chapter);
        }
    }
    // New chapters are added only after the old ones have been removed, so the two sets do not
    // mix. With the extension off, none are added.
    if (settings && settings->usePodloveExtension()) {
        edited->processChaptersFromFetchedAttributes(*attributes);
    }
    // The upload may have been replaced while the probe ran. The reading is recorded only if the
    // probed file is still the attached one.
    if (const NVLItemEnclosureUpload* upload = enclosure() ? enclosure()->upload() : nullptr;
        upload && probed.isLocalFile() && probed == upload->localFileURL()) {
        // Bookkeeping, not an edit: no step of its own in Undo.
        if (undo) {
            undo->disableUndoRegistration();
        }
        edited->recordEnclosureFileReading(*attributes);
        if (undo) {
            undo->enableUndoRegistration();
        }
    }
    // Everything is stored: the other editors of the item show what this probe read.
    if (probed.isLocalFile() && m_probes) {
        m_probes->notifyFileProbed(probed);
    }
    Q_EMIT fetchFinished();
}

void EnclosureEditor::generateSparkleSignaturesForFileAtURL(const QUrl& url)
{
    const NVLFeed* feed = m_item->feed();
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    NVLItemEnclosure* current = enclosure();
    // Only a file on this machine can be signed here; a web address is signed from its file.
    if (!url.isLocalFile() || !settings || !settings->useSparkleExtension() || !current ||
        !current->sparkleEnclosure()) {
        return;
    }
    // An update file can be large: it is read and signed on the queue, never on the GUI thread,
    // with what the signers need read from the model here.
    const NVLSparkleItemEnclosure::SignaturePlan plan = current->sparkleEnclosure()->signaturePlan();
    // When neither kind of signature is planned, the method ends without emitting
    // signaturesFinished.
    if (!plan.dsa && !plan.edDSA) {
        return;
    }
    using Signature = std::optional<nvl::Result<QString>>;
    QPointer<EnclosureEditor> self(this);
    m_operations.add(nvl::BlockOperation::create([self, plan, url] {
        // Each of these has three states: empty when that kind was not tried, a failed result, or
        // a result holding the signature.
        Signature dsa;
        Signature edDSA;
        if (plan.dsa) {
            dsa = NVLSparkleItemEnclosure::generateDSASignatureForFileAtURL(url, plan.privateDSAKeyFile);
        }
        // After a failed DSA signature the second one is not attempted. If DSA was not planned,
        // the empty value lets this go ahead.
        if (plan.edDSA && (!dsa || *dsa)) {
            edDSA = NVLSparkleItemEnclosure::generateEdDSASignatureWithKeychainForFileAtURL(url);
        }
        // The model and the alerts are used from the main queue only, so the finished results are
        // copied over to it.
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
            // With an upload, its address must still be the signed one. Without an upload, the
            // length alone decides.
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
                    // Leaves only the loop: a DSA signature stored in the round before remains,
                    // and the signal below is still emitted.
                    break;
                }
                if (dsaKind) {
                    // The first star opens the optional, the second the result; both were tested
                    // above.
                    appcast->setDsaSignature(**signature);
                } else {
                    appcast->setEdDSASignature(**signature);
                }
            }
            Q_EMIT self->signaturesFinished();
        });
    }));
}

void EnclosureEditor::showAlert(const QString& name, const QString& message, const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.style = UserInteraction::AlertStyle::Warning;
    alert.message = message;
    // The message says which action failed, and the error's own description adds the reason
    // beneath it.
    alert.informativeText = error.localizedDescription();
    m_services.interaction.showAlert(alert, m_alertWindow, nullptr);
}
