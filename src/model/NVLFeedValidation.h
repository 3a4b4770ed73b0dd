#pragma once

#include <QVariantMap>

// Adopted by the library objects that check themselves for the editors and for publishing: the
// feed, its items, the channel and the element objects. `validate` replaces `errors` (property
// name → message, or nested errors) and answers whether it came out empty.
class NVLFeedValidation {
public:
    virtual bool validate() = 0;
    virtual QVariantMap errors() const = 0;
    virtual void setErrors(const QVariantMap& errors) = 0;

protected:
    ~NVLFeedValidation() = default;
};
