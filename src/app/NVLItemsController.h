#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class NVLFeed;
class NVLFeedItem;
class NVLLibrary;
class QLabel;
class QSplitter;
class QStandardItemModel;
class QTreeView;

// The Items view of the library window: the selected feed's items on the left and the preview of
// the selection on the right, with the search string and the drafts and errors-only filters.
class NVLItemsController final : public QWidget {
    Q_OBJECT

public:
    static inline const QString ShowDraftsKey = QStringLiteral("NVLItemsShowDrafts");
    static QVariantMap defaultPreferences();

    // Where the copy of the item at position goes: just before the item above it, or first.
    static qsizetype duplicateInsertionIndex(qsizetype position);

    explicit NVLItemsController(NVLLibrary* library, QWidget* parent = nullptr);

    NVLFeed* selectedFeed() const { return m_selectedFeed; }
    void setSelectedFeed(NVLFeed* feed);

    QList<NVLFeedItem*> selectedItems() const;
    void selectItems(const QList<NVLFeedItem*>& items);

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString& searchString);
    bool showDrafts() const;
    void setShowDrafts(bool showDrafts);
    bool showErrorsOnly() const { return m_showErrorsOnly; }
    void setShowErrorsOnly(bool showErrorsOnly);
    bool canShowErrorsOnly() const;
    bool canDuplicateSelection() const { return selectedItems().size() == 1; }
    bool canRemoveSelection() const { return !selectedItems().isEmpty(); }

    void duplicateSelection();
    // Asks first; deletes the selected items on confirmation.
    void removeSelection();

    QWidget* firstResponderView() const;
    QSplitter* splitView() const { return m_splitter; }
    // Rebuilds the rows after the feed's items changed.
    void reloadItems();

Q_SIGNALS:
    void selectionChanged();

private:
    bool isShown(NVLFeedItem* item) const;
    void updatePreview();

    NVLLibrary* m_library;
    NVLFeed* m_selectedFeed = nullptr;
    QString m_searchString;
    bool m_showErrorsOnly = false;
    QSplitter* m_splitter;
    QTreeView* m_listView;
    QStandardItemModel* m_model;
    QLabel* m_preview;
    QList<NVLFeedItem*> m_rowItems;
};
