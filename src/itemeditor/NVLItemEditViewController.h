#pragma once

#include "itemeditorcore/ItemFormEditing.h"
#include "platform/foundation/Error.h"
#include "useroperations/EditorServices.h"
#include "widgets/CommandTarget.h"

#include <QScrollArea>

#include <memory>

class EnclosureProbeNotifier;
class NVLFeedItem;
class NVLItemDescriptionTextViewController;
class NVLItemEditViewController;
class NVLItemEditTextSwitcherViewController;
class NVLItemPodcastSummaryTextViewController;

namespace nvl {
class Clock;
class ManagedObjectContext;
} // namespace nvl

// What the form tells the window that holds it.
class NVLItemEditViewControllerDelegate {
public:
    virtual ~NVLItemEditViewControllerDelegate() = default;
    // The description's text changed (the window arms its autosave).
    virtual void itemEditViewControllerTextDidChange(NVLItemEditViewController* form) = 0;
    // While the editing mode changes the window holds its autosave back.
    virtual void itemEditViewControllerSuspendAutosave(NVLItemEditViewController* form, bool suspend) = 0;
};

// The form of an item window: every field any item can have, in a fixed order, each row hiding
// itself by the model's visibility keys, then the description. It edits the item of an editing
// context (the window's child context); each edit is one undo step of that context's undo manager.
class NVLItemEditViewController final : public QScrollArea, public ItemFormEditing, public CommandTarget {
    Q_OBJECT

public:
    // The clock runs the completion lists' delay; the services and the session's probes serve the
    // rows' editors.
    NVLItemEditViewController(nvl::ManagedObjectContext* context, NVLFeedItem* item, nvl::Clock& clock,
                              const EditorServices& services, EnclosureProbeNotifier& probes,
                              QWidget* parent = nullptr);
    ~NVLItemEditViewController() override;

    NVLFeedItem* item() const;
    void setDelegate(NVLItemEditViewControllerDelegate* delegate);

    // The description editor or a field being typed into holds text not yet written into the item.
    bool hasUncommittedChanges() const override;
    // Writes every row's and the description's pending text into the item; the first row that
    // cannot stops the commit with its error.
    nvl::Result<void> commitEditing() override;
    // Writes the description's text for an autosave.
    void commitEditingForAutosave() override;
    // Every row and the description show the item as it is again.
    void discardEditing() override;

    // The first visible field row's editor; null when only groups are visible.
    QWidget* initialFirstResponder() const;
    void makeDescriptionTextViewFirstResponder();
    NVLItemDescriptionTextViewController* descriptionController() const;
    // The description and episode-summary switch, and the summary's editor.
    NVLItemEditTextSwitcherViewController* textSwitcher() const;
    NVLItemPodcastSummaryTextViewController* summaryController() const;
    // The description's editing mode may be changed (the description, not a summary, is shown).
    bool canChangeEditingFormat() const;
    // The file becomes the enclosure's upload through the editor of the enclosure row the item
    // shows (the episode's in a podcast, else the upload or the manual editor) and is probed.
    bool attachEnclosureFromURL(const QUrl& fileURL);

    // Commands reach the visible rows' editors and the description editor.
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

Q_SIGNALS:
    void hasUncommittedChangesChanged();

private:
    class Private;
    std::unique_ptr<Private> d;
};
