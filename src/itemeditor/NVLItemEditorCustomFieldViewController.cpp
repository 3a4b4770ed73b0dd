/*
 * Base behaviour of the form's custom editors: both answers are looked up at each call through
 * borrowed pointers, neither of which is owned here.
 */
#include "itemeditor/NVLItemEditorCustomFieldViewController.h"

#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

NVLItemEditorCustomFieldViewController::NVLItemEditorCustomFieldViewController(NVLFeedItem* item, QWidget* parent)
    : QWidget(parent), m_item(item)
{
}

bool NVLItemEditorCustomFieldViewController::autocompletes() const
{
    // Without defaults handed over, the answer is false.
    return m_defaults && m_defaults->boolForKey(ItemWindowDefaults::AutocompletesKey);
}

nvl::UndoManager* NVLItemEditorCustomFieldViewController::undoManager() const
{
    // Null when there is no item or the item has no context, so callers must check.
    nvl::ManagedObjectContext* context = m_item ? m_item->managedObjectContext() : nullptr;
    return context ? context->undoManager() : nullptr;
}
