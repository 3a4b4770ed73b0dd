#pragma once

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "platform/foundation/ObserverToken.h"

#include <QUrl>

class NVLTableView;
class QMenu;
class QToolButton;
class TranscriptsTableModel;

// The "Transcripts:" row: a table of the item's transcripts, as tall as its rows (one empty row
// when there is none). Transcripts are added by address (the new row's address field takes the
// focus at once) or from files (several at a time, or dropped; files already attached are
// skipped), removed with the remove button or Delete and Forward Delete, each an undo step. The
// "Language" and "Captions" columns show when their defaults say so; the columns' widths are kept
// under "NVLPodcastTranscriptTable".
class NVLItemPodcastTranscriptsViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    // defaults: the window's, which hold the columns shown and their widths.
    NVLItemPodcastTranscriptsViewController(NVLFeedItem* item, nvl::UserDefaults& defaults, QWidget* parent = nullptr);
    ~NVLItemPodcastTranscriptsViewController() override;

    NVLTableView* tableView() const { return m_tableView; }
    TranscriptsTableModel* model() const { return m_model; }
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* removeButton() const { return m_removeButton; }
    QMenu* addMenu() const { return m_addMenu; }
    bool canRemove() const;
    // The cell widget of a row and column (the file, type, language or captions cell).
    QWidget* cellAt(int row, int column) const;
    QWidget* initialFirstResponder() const override;

public Q_SLOTS:
    void addTranscriptURL();
    void addTranscriptUpload();
    bool addTranscriptUploadsFromFileURLs(const QList<QUrl>& urls);
    void removeSelectedTranscripts();
    void reload();
    void updateTableViewHeight();

Q_SIGNALS:
    void canRemoveChanged(bool canRemove);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateRemoveButton();
    void makeCells();
    void updateColumnVisibility();
    void saveColumnWidths();

    nvl::UserDefaults& m_defaults;
    TranscriptsTableModel* m_model;
    NVLTableView* m_tableView;
    QToolButton* m_addButton;
    QToolButton* m_removeButton;
    QMenu* m_addMenu;
    nvl::ObserverToken m_showLanguageToken;
    nvl::ObserverToken m_showCaptionsToken;
    bool m_restoredWidths = false;
};
