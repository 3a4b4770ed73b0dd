/*
 * Shows an item's transcripts as rows of cell widgets over a TranscriptsTableModel, and turns the
 * buttons, menu, keys and drops into calls on TranscriptFiles. The rows are not edited here
 * directly: when the model resets, reload makes the cells anew, fits the table's height and
 * refreshes the remove button. Column visibility and widths come from the user defaults. Widths
 * are written back only once the first show has restored them.
 */
#include "itemeditor/NVLItemPodcastTranscriptsViewController.h"

#include "itemeditor/NVLPodcastTranscriptCells.h"
#include "itemeditorcore/TranscriptsTableModel.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Alert.h"
#include "widgets/NVLTableView.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These strings name settings already stored for the user; with another name the saved choice
// would no longer be found.
const QString ShowLanguageKey = QStringLiteral("NVLPodcastTranscriptTableShowLanguage");
const QString ShowCaptionsKey = QStringLiteral("NVLPodcastTranscriptTableShowCaptions");
const QString ColumnWidthsKey = QStringLiteral("NVLPodcastTranscriptTable");

// The cells are widgets of their own: the table draws only the row's background and selection.
class CellBackgroundDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        // Fills in what the model gives for the index, such as a background brush, before the text
        // and check mark are dropped.
        initStyleOption(&background, index);
        background.text.clear();
        background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        const QWidget* widget = option.widget;
        // An option may come without a widget; the application's style then draws the row.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    }
};

} // namespace

NVLItemPodcastTranscriptsViewController::NVLItemPodcastTranscriptsViewController(NVLFeedItem* item,
                                                                                 nvl::UserDefaults& defaults,
                                                                                 QWidget* parent)
    : NVLItemEditorCustomFieldViewController(item, parent), m_defaults(defaults),
      m_model(new TranscriptsTableModel(item, this)), m_tableView(new NVLTableView(this)),
      m_addButton(new QToolButton(this)), m_removeButton(new QToolButton(this)), m_addMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("ItemPodcastTranscriptsView"));
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new CellBackgroundDelegate(m_tableView));
    m_tableView->setObjectName(QStringLiteral("transcriptsTable"));
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing happens in the cell widgets, so the table must not open an editor of its own over
    // them.
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No scroll bars are needed because updateTableViewHeight makes the table as tall as its rows.
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height from the table's font: a font height of 16 gives rows of 30.
    m_tableView->verticalHeader()->setDefaultSectionSize(m_tableView->fontMetrics().height() + 14);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    // Starting widths, used until showEvent finds stored ones. They are set before sectionResized
    // is connected below.
    m_tableView->setColumnWidth(TranscriptsTableModel::FileColumn, 260);
    m_tableView->setColumnWidth(TranscriptsTableModel::TypeColumn, 170);
    m_tableView->setColumnWidth(TranscriptsTableModel::LanguageColumn, 140);
    m_tableView->setAccessibleName(tr("Transcripts"));
    // Files dropped anywhere on the table are for the whole table.
    m_tableView->setAcceptDrops(true);
    // Drag and drop events over a scroll area arrive at its viewport, so it has to accept them
    // too.
    m_tableView->viewport()->setAcceptDrops(true);
    m_tableView->setDragDropMode(QAbstractItemView::DropOnly);
    m_tableView->setDropIndicatorShown(false);
    m_tableView->setDefaultDropAction(Qt::CopyAction);
    // Dropped files take the same path as files chosen in the dialog, so a failure shows the same
    // alert.
    m_model->setDropHandler([this](const QList<QUrl>& urls) { return addTranscriptUploadsFromFileURLs(urls); });
    // Returns false once the key has removed the selected rows, and true for everything else,
    // including Delete with nothing selected.
    m_tableView->setShouldHandleKeyEvent([this](NVLTableView* view, QKeyEvent* event) {
        const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
        if (deleteKey && view->selectionModel()->hasSelection()) {
            removeSelectedTranscripts();
            return false;
        }
        return true;
    });
    connect(m_tableView->horizontalHeader(), &QHeaderView::sectionResized, this,
            &NVLItemPodcastTranscriptsViewController::saveColumnWidths);

    QAction* byAddress = m_addMenu->addAction(tr("Add Transcript URL"));
    QAction* fromFiles = m_addMenu->addAction(tr("Add Transcript Files…"));
    connect(byAddress, &QAction::triggered, this, &NVLItemPodcastTranscriptsViewController::addTranscriptURL);
    connect(fromFiles, &QAction::triggered, this, &NVLItemPodcastTranscriptsViewController::addTranscriptUpload);
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAccessibleName(tr("Add Transcript"));
    m_addButton->setToolTip(m_addButton->accessibleName());
    m_addButton->setMenu(m_addMenu);
    // A plain click opens the menu, as the button has no action of its own.
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_removeButton->setText(QStringLiteral("−"));
    m_removeButton->setAccessibleName(tr("Remove Transcript"));
    m_removeButton->setToolTip(m_removeButton->accessibleName());
    connect(m_removeButton, &QToolButton::clicked, this,
            &NVLItemPodcastTranscriptsViewController::removeSelectedTranscripts);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_tableView);
    column->addLayout(buttons);

    // Must stay after setModel: slots run in the order they were connected, so the table's own
    // reset drops the old cell widgets before reload puts in new ones.
    connect(m_model, &QAbstractItemModel::modelReset, this, &NVLItemPodcastTranscriptsViewController::reload);
    // setModel creates the selection model, so this cannot be connected earlier, and setting
    // another model later would lose the connection.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NVLItemPodcastTranscriptsViewController::updateRemoveButton);
    // Both observers ignore the value they are given and run the same function, which reads both
    // keys again.
    m_showLanguageToken = m_defaults.observe(ShowLanguageKey, [this](const QVariant&) { updateColumnVisibility(); });
    m_showCaptionsToken = m_defaults.observe(ShowCaptionsKey, [this](const QVariant&) { updateColumnVisibility(); });
    updateColumnVisibility();
    // Transcripts the model already holds cause no reset, so the first cells are made here.
    reload();
}

NVLItemPodcastTranscriptsViewController::~NVLItemPodcastTranscriptsViewController() = default;

QWidget* NVLItemPodcastTranscriptsViewController::initialFirstResponder() const
{
    return m_tableView;
}

void NVLItemPodcastTranscriptsViewController::showEvent(QShowEvent* event)
{
    NVLItemEditorCustomFieldViewController::showEvent(event);
    // Stored widths are applied at the first show only; later shows keep the widths as they are.
    if (!m_restoredWidths) {
        m_restoredWidths = true;
        // The list is copied before the loop because setting a width emits sectionResized, and
        // saveColumnWidths then overwrites the stored list.
        const QVariantList widths = m_defaults.arrayForKey(ColumnWidthsKey);
        // The last column is left out, as the header stretches its last visible section by itself.
        for (int index = 0; index < widths.size() && index < TranscriptsTableModel::ColumnCount - 1; ++index) {
            // Skips unusable entries, such as the 0 saved for a hidden column. A stored list of
            // 300, 170, 0, 250 sets the first two columns and leaves the third at its starting
            // width.
            if (const int width = widths.at(index).toInt(); width > 20) {
                m_tableView->setColumnWidth(index, width);
            }
        }
    }
}

void NVLItemPodcastTranscriptsViewController::saveColumnWidths()
{
    // Resizes before the first show come from setting up the table, and saving them would replace
    // the user's widths before they are read.
    if (!m_restoredWidths) {
        return;
    }
    QVariantList widths;
    // Every column is saved so that a position in the list equals the column number. A hidden
    // column reports a width of 0.
    for (int index = 0; index < TranscriptsTableModel::ColumnCount; ++index) {
        widths.append(m_tableView->columnWidth(index));
    }
    m_defaults.setValue(ColumnWidthsKey, widths);
}

void NVLItemPodcastTranscriptsViewController::updateColumnVisibility()
{
    // Neither key is registered: both columns stay hidden until a key is set.
    m_tableView->setColumnHidden(TranscriptsTableModel::LanguageColumn, !m_defaults.boolForKey(ShowLanguageKey));
    // Cells exist for hidden columns too, so showing one needs no reload.
    m_tableView->setColumnHidden(TranscriptsTableModel::CaptionsColumn, !m_defaults.boolForKey(ShowCaptionsKey));
}

void NVLItemPodcastTranscriptsViewController::makeCells()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        NVLPodcastTranscript* transcript = m_model->transcriptAt(row);
        // The order must match the column numbers, because the entry at a position goes into that
        // column. A new column needs an entry here, or its pointer would be null when used below.
        const std::array<NVLPodcastTranscriptTableCellView*, TranscriptsTableModel::ColumnCount> cells{
            new NVLPodcastTranscriptFileTableCellView, new NVLPodcastTranscriptTypeTableCellView,
            new NVLPodcastTranscriptLanguageTableCellView, new NVLPodcastTranscriptCaptionTableCellView};
        for (int column = 0; column < TranscriptsTableModel::ColumnCount; ++column) {
            cells[column]->setObjectValue(transcript);
            // The table takes ownership of the cell and deletes any widget it replaces at this
            // index.
            m_tableView->setIndexWidget(m_model->index(row, column), cells[column]);
        }
    }
}

QWidget* NVLItemPodcastTranscriptsViewController::cellAt(int row, int column) const
{
    // Gives null where no widget is set, so callers have to test the result.
    return m_tableView->indexWidget(m_model->index(row, column));
}

void NVLItemPodcastTranscriptsViewController::reload()
{
    makeCells();
    updateTableViewHeight();
    // A model reset clears the selection without emitting selectionChanged, so the button has to
    // be refreshed here.
    updateRemoveButton();
}

void NVLItemPodcastTranscriptsViewController::updateRemoveButton()
{
    m_removeButton->setEnabled(canRemove());
    // Emitted on every call, even when the answer has not changed.
    Q_EMIT canRemoveChanged(canRemove());
}

void NVLItemPodcastTranscriptsViewController::updateTableViewHeight()
{
    const QHeaderView* header = m_tableView->horizontalHeader();
    // With a header of 24 and three rows of 30 the height is 24 + 2 + 90 = 116. With a hidden
    // header and no rows it is 2 + 30 = 32.
    int height = (header->isHidden() ? 0 : header->sizeHint().height()) + 2;
    const int rows = m_model->rowCount();
    if (rows == 0) {
        // An empty table still shows one empty row.
        height += m_tableView->verticalHeader()->defaultSectionSize();
    } else {
        for (int row = 0; row < rows; ++row) {
            height += m_tableView->rowHeight(row);
        }
    }
    // A fixed height keeps the layout from squeezing the table, which could hide rows that no
    // scroll bar would reach.
    m_tableView->setFixedHeight(height);
}

bool NVLItemPodcastTranscriptsViewController::canRemove() const
{
    return m_tableView->selectionModel() && !m_tableView->selectionModel()->selectedRows().isEmpty();
}

void NVLItemPodcastTranscriptsViewController::addTranscriptURL()
{
    NVLPodcastTranscript* transcript = TranscriptFiles::addTranscript(item());
    if (!transcript) {
        return;
    }
    // Relies on the model having taken in the new transcript by now; if it has not, the transcript
    // stays added but no row is selected.
    const int row = m_model->rowOfTranscript(transcript);
    if (row < 0) {
        return;
    }
    m_tableView->selectRow(row);
    // The cell was made by makeCells when the model reset. Selecting the field's text lets the
    // user type or paste over it.
    if (auto* cell = qobject_cast<NVLPodcastTranscriptFileTableCellView*>(cellAt(row, 0))) {
        cell->urlField()->setFocus(Qt::OtherFocusReason);
        cell->urlField()->selectAll();
    }
}

void NVLItemPodcastTranscriptsViewController::addTranscriptUpload()
{
    auto* dialog = new QFileDialog(window(), tr("Add Transcript Files"));
    dialog->setObjectName(QStringLiteral("NVLPodcastTranscripts"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setMimeTypeFilters(NVLPodcastTranscript::allowedContentTypes(item()));
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog belongs to the window and may outlive this controller; the pointer is null in
    // that case.
    QPointer<NVLItemPodcastTranscriptsViewController> self(this);
    // The dialog is the connection's context, not this controller, so the dialog is still deleted
    // if the controller has gone.
    connect(dialog, &QFileDialog::finished, dialog, [dialog, self](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        // Deleted later because this runs inside the dialog's own signal; the chosen files have
        // been copied already.
        dialog->deleteLater();
        if (self && result == QDialog::Accepted && !urls.isEmpty()) {
            self->addTranscriptUploadsFromFileURLs(urls);
        }
    });
    // open() returns at once, and the choice arrives through finished.
    dialog->open();
}

bool NVLItemPodcastTranscriptsViewController::addTranscriptUploadsFromFileURLs(const QList<QUrl>& urls)
{
    // An empty result means success. On failure the alert names the file concerned, and false goes
    // back to the caller, which for a drop is the model's handler.
    const std::optional<TranscriptFiles::AddFailure> failure =
        TranscriptFiles::addTranscriptUploadsFromFileURLs(item(), urls, undoManager());
    if (!failure) {
        return true;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("transcriptUploadFailedAlert");
    alert.message = TranscriptFiles::addFailureMessage(failure->fileURL);
    alert.informativeText = failure->error.localizedDescription();
    Alert::show(alert, window(), {});
    return false;
}

void NVLItemPodcastTranscriptsViewController::removeSelectedTranscripts()
{
    QList<int> rows;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    // Selected rows may come in any order: with row 3 picked before row 1, the list becomes 1, 3.
    std::sort(rows.begin(), rows.end());
    // Rows are turned into transcripts before anything is removed, since row numbers may no longer
    // fit once the model changes. One call then removes them together.
    QList<NVLPodcastTranscript*> transcripts;
    for (const int row : rows) {
        if (NVLPodcastTranscript* transcript = m_model->transcriptAt(row)) {
            transcripts.append(transcript);
        }
    }
    TranscriptFiles::removeTranscripts(item(), transcripts);
}
