#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ObservationHandle.h"

#include <QAbstractTableModel>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class NVLFeedItem;
class NVLPodcastTranscript;
class QMimeData;

namespace nvl {
class ManagedObject;
class UndoManager;
} // namespace nvl

// What the transcripts table decides about files without a widget.
namespace TranscriptFiles {

// Whether the file's contents, as the MIME database reads them (name and contents), conform to one
// of the types transcripts take (fewer under strict podcast validation in the item's library).
bool isTranscriptFile(const QString& path, const nvl::ManagedObject* item);
// The dragged local files that can become transcripts, in their order.
QList<QUrl> transcriptFileURLs(const QMimeData& data, const nvl::ManagedObject* item);

// Adds one transcript upload per file, in order, each one undo step; files that already are
// transcript uploads of the item are skipped. The first file that cannot become a transcript ends
// it: its transcript is taken out again and the error names it (the ones before it stay).
struct AddFailure {
    QUrl fileURL;
    nvl::Error error;
};
[[nodiscard]] std::optional<AddFailure> addTranscriptUploadsFromFileURLs(NVLFeedItem* item, const QList<QUrl>& urls,
                                                                         nvl::UndoManager* undoManager);
// A new transcript without an address at the end of the item's: "Add Transcript". Null when the
// item is in no context.
NVLPodcastTranscript* addTranscript(NVLFeedItem* item);
// Takes the transcripts off the item as one step: "Remove Transcript(s)".
void removeTranscripts(NVLFeedItem* item, const QList<NVLPodcastTranscript*>& transcripts);
// Detaches the transcript's uploaded file: the address stays, only the local file is no longer sent.
void removeTranscriptUpload(NVLPodcastTranscript* transcript);
// "The file “%1” could not be added as a transcript."
QString addFailureMessage(const QUrl& fileURL);

} // namespace TranscriptFiles

// The item's ordered transcripts as a table: the file (its address, or the uploaded file's name),
// the type, the language and the captions flag. The address, type and language are edited as text
// and the flag as a check state, each change one undo step; dropped files become transcripts
// through the drop handler. Follows the item's transcripts and each transcript's values.
class TranscriptsTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { FileColumn, TypeColumn, LanguageColumn, CaptionsColumn, ColumnCount };
    // The transcript of a row, for the cells.
    static constexpr int TranscriptRole = Qt::UserRole + 1;

    explicit TranscriptsTableModel(NVLFeedItem* item, QObject* parent = nullptr);
    ~TranscriptsTableModel() override;

    NVLFeedItem* item() const { return m_item; }
    NVLPodcastTranscript* transcriptAt(int row) const;
    int rowOfTranscript(const NVLPodcastTranscript* transcript) const;
    // Takes the files of an accepted drop; answers whether they were added.
    void setDropHandler(std::function<bool(const QList<QUrl>&)> handler) { m_dropHandler = std::move(handler); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Reads the item's transcripts again.
    void reload();

private:
    void observeTranscripts();

    NVLFeedItem* m_item;
    QList<NVLPodcastTranscript*> m_transcripts;
    nvl::ObservationHandle m_transcriptsObservation;
    std::vector<nvl::ObservationHandle> m_valueObservations;
    std::function<bool(const QList<QUrl>&)> m_dropHandler;
};
