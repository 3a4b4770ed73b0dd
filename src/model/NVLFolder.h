#pragma once

#include "model/NVLFolderItem.h"
#include "model/generated/NVLFolderAccessors.h"

#include <QSet>

class NVLFeed;
class QMimeData;

// A folder of the library's tree. Its children are unordered in the store; their order is their
// `index`, which every mutator here keeps dense from 0.
class NVLFolder : public NVLFolderAccessors {
public:
    NVLFolder() = default;

    static QString untitledFolderName();

    void awakeFromInsert() override;

    bool containsFolder(const NVLFolder* folder) const;
    // children sorted by index.
    QList<NVLFolderItem*> orderedChildren() const;
    // The direct children of the kind, in no particular order.
    QList<NVLFeed*> feedsArray() const;
    QList<NVLFolder*> foldersArray() const;
    // Every feed in this folder and its sub-folders.
    QSet<NVLFeed*> allFeeds() const;
    quint64 totalNumberOfFeeds() const;
    bool isRootFolder() const;
    // The parent's depth plus 1: the root folder has depth 1.
    quint64 depth() const override;

    // Out-of-range positions, and moves that would put a folder inside itself, are refused.
    [[nodiscard]] nvl::Result<void> insertChild(NVLFolderItem* item, qsizetype index);
    [[nodiscard]] nvl::Result<void> moveChildAtIndex(qsizetype fromIndex, qsizetype toIndex);
    // The child leaves the folder without being deleted.
    [[nodiscard]] nvl::Result<void> removeChildAtIndex(qsizetype index);
    void updateIndexesOfOrderedChildren();

    // A name of only white space is replaced by the current name; any other is kept untrimmed.
    // Never fails.
    [[nodiscard]] nvl::Result<void> validateName(QVariant& value) const;

    // Pasteboard.
    QStringList writableTypesForPasteboard() const override;
    std::unique_ptr<QMimeData> pasteboardWriter() override;
    static QStringList readableTypesForPasteboard(const QMimeData& mimeData);
    // The existing folder the pasteboard's property list names in context, or null.
    static NVLFolder* fromPasteboardPropertyList(const QString& propertyList, const QString& type,
                                                 nvl::ManagedObjectContext* context);

    // Dropped as files: a directory holding each child's file.
    QString promiseFileName() const override;
    [[nodiscard]] nvl::Result<void> writePromiseToURL(const QUrl& url) override;

private:
    void renumber(const QList<NVLFolderItem*>& ordered);
};
