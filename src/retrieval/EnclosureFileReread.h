#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationGroup.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

class NVLFeedItem;
class NVLFetchEnclosureAttributesOperation;

namespace nvl {
class ManagedObjectContext;
class OperationQueue;
} // namespace nvl

// Reading an item's enclosure file again once it changed on disk: the duration and chapters follow
// the new file where the item still holds what the last reading of the file gave.
namespace EnclosureFileReread {

// The read of the item's enclosure file as its feed keeps it (duration, chapters, chapter
// pictures); none when there is no local file to read or the feed keeps neither.
std::shared_ptr<NVLFetchEnclosureAttributesOperation> operationFor(const NVLFeedItem& item);
// Takes a finished read into the item; a failed read is logged and changes nothing.
void take(NVLFeedItem& item, const nvl::Result<QVariantMap>& read);
// Reads and takes on the calling thread: for a context that is not the main one.
void rereadNow(NVLFeedItem& item);

} // namespace EnclosureFileReread

// Answers the change of an enclosure file noticed in a main-queue context (the library's, an item
// window's): the file is read off the main thread and the reading taken into that context on it.
class EnclosureFileRereads final : public QObject {
    Q_OBJECT

public:
    EnclosureFileRereads(nvl::OperationQueue& queue, nvl::NotificationCenter& center, QObject* parent = nullptr);
    ~EnclosureFileRereads() override;

    // Reads the item's file again now, whatever its dates say.
    void reread(NVLFeedItem& item);
    // Looks at the file of every enclosure upload of the context (a look at its date each): the
    // changed ones refresh their length at once and are read again.
    static void noticeChangedFiles(nvl::ManagedObjectContext& context);

private:
    nvl::OperationGroup m_operations;
    nvl::ObserverToken m_observer;
};
