#pragma once

#include "model/NVLLibraryServices.h"

// The library's feed document writer: the feed's RSS document as NVLFeedXMLWriter writes it for
// export, every item that is not a draft.
class NVLFeedXMLDocumentWriting final : public NVLFeedDocumentWriting {
public:
    [[nodiscard]] nvl::Result<void> writeFeedDocument(NVLFeed& feed, const QUrl& fileURL) const override;
};
