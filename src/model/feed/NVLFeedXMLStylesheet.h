#pragma once

#include "model/generated/NVLFeedXMLStylesheetAccessors.h"

#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLNode.h"

#include <QVariantMap>

namespace nvl {
class ManagedObjectContext;
}

// An xml-stylesheet instruction of a feed document: the style sheet a browser applies to the feed.
class NVLFeedXMLStylesheet final : public NVLFeedXMLStylesheetAccessors {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLFeedXMLStylesheetErrorDomain");
    enum ErrorCode { MissingURLError = 10001 };

    // The "href", "type" and "media" pseudo-attributes of the instruction that are present.
    static QVariantMap stylesheetValuesFromNode(const nvl::XMLNode& node);
    // A new stylesheet read from the instruction; none (and nothing left in the context) without href.
    [[nodiscard]] static nvl::Result<NVLFeedXMLStylesheet*> stylesheetFromNode(const nvl::XMLNode& node,
                                                                               nvl::ManagedObjectContext* context);

    [[nodiscard]] nvl::Result<void> readFromNode(const nvl::XMLNode& node);
    // Inserts the instruction ahead of everything in the document; nothing without type and href.
    // The values are escaped, so that no value can end the instruction early.
    void writeToXMLDocument(nvl::XMLDocument& document) const;
};
