#pragma once

#include <QDialog>
#include <QList>
#include <QUrl>

#include <functional>

class LibraryAccess;
class NVLFeed;
class NVLFeedItem;
class QCheckBox;
class QLineEdit;
class QMimeData;

// The sheet that rewrites an address prefix across a feed: the channel's and the items' address
// fields, and with "Include descriptions" the prefix inside their texts. Kept by the library window,
// so the values entered last are shown again; the old prefix is taken from the text last selected
// (the primary selection) when it holds a web address.
class NVLReplaceLinksController final : public QDialog {
    Q_OBJECT

public:
    explicit NVLReplaceLinksController(LibraryAccess& libraryManager, QWidget* parent = nullptr);

    // Completion code 1 after the rewrite, 0 on cancel.
    void showSheetOnWindow(NVLFeed* feed, const QList<NVLFeedItem*>& selectedItems,
                           std::function<void(int)> completionHandler);
    // The old prefix from the selection's addresses or texts; the previous value when none fits.
    void prefillFromMimeData(const QMimeData* data);
    // The confirming button: rewrites and closes, or beeps and stays open while an address is
    // missing or is no absolute address.
    void replaceLinks();

    QUrl findURL() const;
    QUrl replaceURL() const;
    QLineEdit* findField() const { return m_findField; }
    QLineEdit* replaceField() const { return m_replaceField; }
    QCheckBox* includeDescriptionsBox() const { return m_includeDescriptions; }
    QCheckBox* allItemsBox() const { return m_allItems; }

private:
    LibraryAccess& m_libraryManager;
    NVLFeed* m_feed = nullptr;
    QList<NVLFeedItem*> m_selectedItems;
    std::function<void(int)> m_completionHandler;
    QLineEdit* m_findField;
    QLineEdit* m_replaceField;
    QCheckBox* m_includeDescriptions;
    QCheckBox* m_allItems;
};
