#pragma once

#include "platform/foundation/Error.h"
#include "widgets/CommandTarget.h"

#include <QWidget>

class NVLFeedItem;
class NVLItemEditorFieldViewController;

namespace nvl {
class UndoManager;
class UserDefaults;
} // namespace nvl

// The base of every custom editor that takes a row's text field's place in the item form.
class NVLItemEditorCustomFieldViewController : public QWidget, public CommandTarget {
    Q_OBJECT

public:
    explicit NVLItemEditorCustomFieldViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    NVLFeedItem* item() const { return m_item; }
    // The form's text fields offer completions ("NVLEditorTextFieldAutocompletes" in the defaults
    // the row or form holding the editor hands it; an editor held by neither offers none).
    bool autocompletes() const;
    void setDefaults(const nvl::UserDefaults& defaults) { m_defaults = &defaults; }
    NVLItemEditorFieldViewController* fieldViewController() const { return m_fieldViewController; }
    void setFieldViewController(NVLItemEditorFieldViewController* row) { m_fieldViewController = row; }
    // The subview to focus first.
    virtual QWidget* initialFirstResponder() const { return nullptr; }
    // The undo manager of the item's context (the item window's).
    nvl::UndoManager* undoManager() const;

    // Writes what the editor holds; by default there is nothing pending.
    virtual nvl::Result<void> commitEditing() { return nvl::ok(); }
    // Shows the item's values again.
    virtual void discardEditing() {}

    std::optional<bool> validateCommand(const CommandID& command) const override
    {
        Q_UNUSED(command);
        return std::nullopt;
    }
    void performCommand(const CommandID& command) override { Q_UNUSED(command); }

private:
    NVLFeedItem* m_item;
    NVLItemEditorFieldViewController* m_fieldViewController = nullptr;
    const nvl::UserDefaults* m_defaults = nullptr;
};
