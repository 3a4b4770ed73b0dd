#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// The key under which observers follow an object's errors ("errors.title" for one property's).
inline const QString NVLFeedValidationErrorsKey = QStringLiteral("errors");

// Adopted by the library objects that check themselves for the editors and for publishing: the
// feed, its items, the channel and the element objects. `validate` replaces `errors` (property
// name → message, or nested errors) and answers whether it came out empty.
class NVLFeedValidation {
public:
    virtual bool validate() = 0;
    // As the last validation (or setErrors) left them; empty before the first.
    const QVariantMap& errors() const { return m_errors; }
    // Observers of "errors" (and of keys that declare "errors.<key>") hear of it when they differ.
    void setErrors(const QVariantMap& errors);

protected:
    ~NVLFeedValidation() = default;
    // Edits the errors where they are, so that a long list in them that nobody else holds is not
    // copied; `edit` answers whether it changed them, and observers hear of it then.
    void editErrors(const std::function<bool(QVariantMap&)>& edit);
    // Whether errors were recorded at all, for objects that validate when first asked.
    bool hasRecordedErrors() const { return m_errorsRecorded; }

private:
    void didChangeErrors();

    QVariantMap m_errors;
    bool m_errorsRecorded = false;
};
