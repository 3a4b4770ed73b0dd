#pragma once

#include "platform/foundation/Error.h"

// What the item window asks of the form it shows about text that is typed but not yet stored in
// the item (a field being edited). The window decides; the form only answers.
class ItemFormEditing {
public:
    virtual ~ItemFormEditing() = default;

    // Whether a field holds text that is not in the item yet.
    virtual bool hasUncommittedChanges() const = 0;
    // Stores every field's pending text in the item; an error when a field refuses its text.
    virtual nvl::Result<void> commitEditing() = 0;
    // Stores the pending text (the description, the summary and the field being typed in) without
    // ending the editing.
    virtual void commitEditingForAutosave() = 0;
    // Throws the pending text away.
    virtual void discardEditing() = 0;
};
