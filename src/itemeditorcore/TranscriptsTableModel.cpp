/*
 * Presents an item's podcast transcripts as an editable table, along with the functions that vet,
 * add and remove transcripts. Edits go from setData() to the transcript objects; observations on
 * those objects come back as dataChanged(), and a change to the item's transcript list resets the
 * model. Changes made outside the table therefore reach its views the same way. Rows follow the
 * order of m_transcripts, and whoever replaces that list must renew the value observations with
 * it. Dropped files are filtered here and passed to the drop handler, which does the adding.
 */
#include "itemeditorcore/TranscriptsTableModel.h"

#include "itemeditorcore/ItemFieldEditing.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("TranscriptsTableModel", text);
}

// A change to one of these keys refreshes the transcript's row. upload.fileURL is listed beside
// upload because the File column shows the upload's file name, which may change while the upload
// object stays the same.
const QStringList ObservedKeys{QStringLiteral("url"),           QStringLiteral("type"),   QStringLiteral("language"),
                               QStringLiteral("rel"),           QStringLiteral("upload"), QStringLiteral("errors"),
                               QStringLiteral("upload.fileURL")};

} // namespace

namespace TranscriptFiles {

bool isTranscriptFile(const QString& path, const nvl::ManagedObject* item)
{
    const QFileInfo file(path);
    if (!file.isFile()) {
        return false;
    }
    const QStringList allowed = NVLPodcastTranscript::allowedContentTypes(item);
    // The two formats with an extension of their own are known by it, as the model types them.
    const QString preferred = NVLPodcastTranscript::preferredMIMETypeForFileExtension(file.suffix());
    // For an extension the model knows, the allowed list decides alone and the MIME database is
    // not consulted.
    if (!preferred.isEmpty()) {
        return allowed.contains(preferred);
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    for (const QString& name : allowed) {
        // inherits() accepts the named type and its descendants, so a Markdown file would pass
        // where text/plain is allowed.
        if (type.inherits(name)) {
            return true;
        }
    }
    return false;
}

// URLs that do not qualify are left out without an error: a web address, a folder and one accepted
// file give a list of one.
QList<QUrl> transcriptFileURLs(const QMimeData& data, const nvl::ManagedObject* item)
{
    QList<QUrl> files;
    if (!data.hasUrls()) {
        return files;
    }
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile() && isTranscriptFile(url.toLocalFile(), item)) {
            files.append(url);
        }
    }
    return files;
}

QString addFailureMessage(const QUrl& fileURL)
{
    return tr("The file “%1” could not be added as a transcript.").arg(fileURL.fileName());
}

// Works through the URLs in order and stops at the first failure, without undoing what came
// before. If the second of three fails, the first stays added, the third is not tried and the
// failure names the second. No value means that nothing failed, which is also the result for a
// null item or one without a context, where nothing is added.
std::optional<AddFailure> addTranscriptUploadsFromFileURLs(NVLFeedItem* item, const QList<QUrl>& urls,
                                                           nvl::UndoManager* undoManager)
{
    nvl::ManagedObjectContext* context = item ? item->managedObjectContext() : nullptr;
    if (!context) {
        return std::nullopt;
    }
    for (const QUrl& url : urls) {
        // One regular file: a folder, pipe or device never becomes an upload.
        const nvl::Result<QString> path = nvl::FileUtilities::regularFileForURL(url);
        if (!path) {
            return AddFailure{url, path.error()};
        }
        const QUrl file = QUrl::fromLocalFile(*path);
        // Tested inside the loop, after the earlier URLs have been added, so that it can see those
        // too. A duplicate is passed over and does not count as a failure.
        if (item->transcriptUploadsContainFileURL(file)) {
            continue;
        }
        // Opened after the duplicate test and scoped to one turn of the loop, so each added file
        // has its own undo group and a skipped one has none.
        UndoGroup group(context, tr("Add Transcript"));
        auto* transcript = context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
        if (!transcript) {
            return AddFailure{url, nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadUnknown)};
        }
        item->addPodcastTranscriptsObject(transcript, undoManager);
        // The transcript already belongs to the item when its file is taken in. A failure has to
        // detach and delete it again, or a row without a file would stay behind.
        if (const nvl::Result<void> updated = transcript->updateTranscriptFromFileURL(file); !updated) {
            item->removePodcastTranscriptsObject(transcript);
            (void)context->deleteObject(transcript);
            return AddFailure{url, updated.error()};
        }
    }
    return std::nullopt;
}

// Adds a blank transcript to be filled in through the table. The result is null when the item has
// no context or the insertion fails, and callers must check it.
NVLPodcastTranscript* addTranscript(NVLFeedItem* item)
{
    nvl::ManagedObjectContext* context = item->managedObjectContext();
    if (!context) {
        return nullptr;
    }
    UndoGroup group(context, tr("Add Transcript"));
    auto* transcript = context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
    if (transcript) {
        item->addPodcastTranscriptsObject(transcript, context->undoManager());
    }
    return transcript;
}

void removeTranscripts(NVLFeedItem* item, const QList<NVLPodcastTranscript*>& transcripts)
{
    // Returning here keeps an empty selection from opening an undo group with nothing in it.
    if (transcripts.isEmpty()) {
        return;
    }
    nvl::ManagedObjectContext* context = item->managedObjectContext();
    // One group spans the whole loop, so removing three transcripts is a single step, named in the
    // plural.
    UndoGroup group(context, transcripts.size() == 1 ? tr("Remove Transcript") : tr("Remove Transcripts"));
    for (NVLPodcastTranscript* transcript : transcripts) {
        item->removePodcastTranscriptsObject(transcript, context ? context->undoManager() : nullptr);
    }
}

void removeTranscriptUpload(NVLPodcastTranscript* transcript)
{
    NVLPodcastTranscriptUpload* upload = transcript ? transcript->upload() : nullptr;
    if (!upload) {
        return;
    }
    // Detached before it is deleted, so the transcript does not refer to a deleted object in
    // between.
    transcript->setUpload(nullptr);
    (void)transcript->managedObjectContext()->deleteObject(upload);
}

} // namespace TranscriptFiles

TranscriptsTableModel::TranscriptsTableModel(NVLFeedItem* item, QObject* parent)
    : QAbstractTableModel(parent), m_item(item)
{
    if (nvl::ManagedObjectContext* context = item ? item->managedObjectContext() : nullptr) {
        m_transcriptsObservation = context->observe(item, QStringLiteral("podcastTranscripts"), [this] { reload(); });
    }
    // Filled directly, without a model reset, because no view can be attached during construction.
    // A null item gives an empty table.
    m_transcripts = item ? item->podcastTranscripts() : QList<NVLPodcastTranscript*>();
    observeTranscripts();
}

TranscriptsTableModel::~TranscriptsTableModel() = default;

void TranscriptsTableModel::reload()
{
    // Has to come before m_transcripts is replaced, since the indexes that views hold refer to the
    // old rows.
    beginResetModel();
    m_transcripts = m_item ? m_item->podcastTranscripts() : QList<NVLPodcastTranscript*>();
    observeTranscripts();
    endResetModel();
}

// Seven keys are watched for each transcript, so two rows make fourteen observations. The old ones
// are cleared first; otherwise every reload would add another set and one change would be
// signalled several times.
void TranscriptsTableModel::observeTranscripts()
{
    m_valueObservations.clear();
    nvl::ManagedObjectContext* context = m_item ? m_item->managedObjectContext() : nullptr;
    if (!context) {
        return;
    }
    for (NVLPodcastTranscript* transcript : std::as_const(m_transcripts)) {
        for (const QString& key : ObservedKeys) {
            m_valueObservations.push_back(context->observe(transcript, key, [this, transcript] {
                // The row is looked up when the change arrives, because a position captured at
                // registration could be out of date. A result of -1 means the transcript is no
                // longer listed, and nothing is signalled.
                const int row = rowOfTranscript(transcript);
                if (row >= 0) {
                    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
                }
            }));
        }
    }
}

NVLPodcastTranscript* TranscriptsTableModel::transcriptAt(int row) const
{
    return row >= 0 && row < m_transcripts.size() ? m_transcripts.at(row) : nullptr;
}

int TranscriptsTableModel::rowOfTranscript(const NVLPodcastTranscript* transcript) const
{
    // The list holds non-const pointers, hence the cast; the pointer is only compared. Gives -1
    // when the transcript is not listed.
    return int(m_transcripts.indexOf(const_cast<NVLPodcastTranscript*>(transcript)));
}

int TranscriptsTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children. Returning the count for a valid parent would make the flat table
    // look like a tree.
    return parent.isValid() ? 0 : int(m_transcripts.size());
}

int TranscriptsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TranscriptsTableModel::data(const QModelIndex& index, int role) const
{
    const NVLPodcastTranscript* transcript = index.isValid() ? transcriptAt(index.row()) : nullptr;
    if (!transcript) {
        return {};
    }
    // Answered before the column is looked at, so any cell of a row gives its transcript. The
    // receiver gets a void pointer and has to cast it back to NVLPodcastTranscript.
    if (role == TranscriptRole) {
        return QVariant::fromValue(static_cast<void*>(const_cast<NVLPodcastTranscript*>(transcript)));
    }
    const int column = index.column();
    if (column == CaptionsColumn) {
        if (role == Qt::CheckStateRole) {
            return transcript->isCaption() ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) {
        return {};
    }
    switch (column) {
    case FileColumn:
        // Only the displayed text prefers the upload's file name. Editing and the tool tip use the
        // URL, so an editor opens with the same value that setData() writes.
        if (role == Qt::DisplayRole && transcript->upload()) {
            return transcript->upload()->localFileURL().fileName();
        }
        return transcript->url().toString();
    case TypeColumn:
        return transcript->type();
    case LanguageColumn:
        return transcript->language();
    default:
        return {};
    }
}

bool TranscriptsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    NVLPodcastTranscript* transcript = index.isValid() ? transcriptAt(index.row()) : nullptr;
    if (!transcript) {
        return false;
    }
    const int column = index.column();
    if (column == CaptionsColumn) {
        if (role != Qt::CheckStateRole) {
            return false;
        }
        const bool caption = value.toInt() == Qt::Checked;
        // An unchanged state stops here, before an undo group is opened.
        if (caption == transcript->isCaption()) {
            return false;
        }
        UndoGroup group(transcript->managedObjectContext(),
                        caption ? tr("Mark as Captions") : tr("Unmark as Captions"));
        transcript->setCaption(caption, transcript->managedObjectContext()->undoManager());
        return true;
    }
    if (role != Qt::EditRole) {
        return false;
    }
    // Surrounding spaces are dropped and blank text is passed on as an invalid QVariant, which
    // stands for no value: " en " becomes "en", and spaces alone clear the language. No
    // dataChanged() is emitted for these columns here, because url, type and language are observed
    // keys.
    const QString text = value.toString().trimmed();
    switch (column) {
    case FileColumn:
        return ItemFieldEditing::setValue(transcript, QStringLiteral("url"),
                                          text.isEmpty() ? QVariant() : QVariant(QUrl(text)), tr("Transcript URL"));
    case TypeColumn:
        return ItemFieldEditing::setValue(transcript, QStringLiteral("type"),
                                          text.isEmpty() ? QVariant() : QVariant(text), tr("Transcript Type"));
    case LanguageColumn:
        // "Default" is no language at all.
        return ItemFieldEditing::setValue(transcript, QStringLiteral("language"),
                                          text.isEmpty() ? QVariant() : QVariant(text), tr("Transcript Language"));
    default:
        return false;
    }
}

QVariant TranscriptsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case FileColumn:
        return tr("File");
    case TypeColumn:
        return tr("Type");
    case LanguageColumn:
        return tr("Language");
    case CaptionsColumn:
        return tr("Captions");
    default:
        return {};
    }
}

Qt::ItemFlags TranscriptsTableModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the table itself. Only it takes drops, so files land between
    // rows or on empty space, not on a transcript.
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Captions are toggled with a check box, so that column opens no text editor.
    flags |= index.column() == CaptionsColumn ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
}

QStringList TranscriptsTableModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions TranscriptsTableModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

bool TranscriptsTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                            const QModelIndex&) const
{
    // The position is ignored, and one acceptable file among the dragged URLs is enough.
    return data && (action == Qt::CopyAction || action == Qt::MoveAction || action == Qt::LinkAction) &&
           !TranscriptFiles::transcriptFileURLs(*data, m_item).isEmpty();
}

bool TranscriptsTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                         const QModelIndex& parent)
{
    // The check is repeated because a caller may drop without having asked first. With no handler
    // set the drop is refused.
    if (!canDropMimeData(data, action, row, column, parent) || !m_dropHandler) {
        return false;
    }
    // The files are filtered again so that the handler sees only accepted ones; its result tells
    // the view whether the drop was taken.
    return m_dropHandler(TranscriptFiles::transcriptFileURLs(*data, m_item));
}
