#pragma once

#include "text/ValueTransformer.h"

#include <QUrl>

// URI attributes edited as text: forward answers the URL's text without percent-encoding, reverse makes a
// URL of what the user typed, adding "http://" or "mailto:" where the text has no scheme.
class NVLStringToURLTransformer final : public nvl::ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    // A QUrl (or URL text) to a QString; nil stays nil.
    QVariant transformedValue(const QVariant& value) const override;
    // A QString to a QUrl, or nil for blank text and text that makes no URL.
    QVariant reverseTransformedValue(const QVariant& value) const override;

    static QUrl urlFromString(const QString& text);
    // Whether the text names a protocol ("://" or "mailto:").
    static bool stringHasProtocol(const QString& text);
};
