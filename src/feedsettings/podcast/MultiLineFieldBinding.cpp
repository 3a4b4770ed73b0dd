/*
 * Moves one text between a library object and a field: show() fills the field and remembers the
 * object's context and ID, and commit() writes back to that remembered object, not to whatever the
 * target returns by then. The document's modified flag is what tells typed text from shown text.
 * On a change of target commit() has to run before show(), which overwrites typed text in a field
 * without focus.
 */
#include "feedsettings/podcast/MultiLineFieldBinding.h"

#include "feedsettingscore/FeedValueEdits.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLResizingTextField.h"

#include <QEvent>

MultiLineFieldBinding::MultiLineFieldBinding(NVLResizingTextField* field, Target target, QString key,
                                             QString actionName)
    : QObject(field), m_field(field), m_target(std::move(target)), m_key(std::move(key)),
      m_actionName(std::move(actionName))
{
    m_field->setTabChangesFocus(true);
    m_field->installEventFilter(this);
}

void MultiLineFieldBinding::show()
{
    if (m_field->document()->isModified() && m_field->hasFocus()) {
        // Not over what the person types: the text goes to its object first (commit).
        return;
    }
    NVLLibraryObject* object = m_target ? m_target() : nullptr;
    const QString text = object ? object->value(m_key).toString() : QString();
    // Equal text is not set again, because setPlainText would reset the cursor and the field's
    // undo history.
    if (m_field->toPlainText() != text) {
        m_field->setPlainText(text);
    }
    m_field->document()->setModified(false);
    m_context = object ? object->managedObjectContext() : nullptr;
    m_objectID = object ? object->objectID() : nvl::ManagedObjectID();
}

void MultiLineFieldBinding::commit()
{
    if (!m_field->document()->isModified()) {
        return;
    }
    // Cleared before the write, so that a show() caused by the model's change does not take the
    // text for unsaved typing.
    m_field->document()->setModified(false);
    if (!m_context || m_objectID.isNull()) {
        return;
    }
    // Looked up by ID because the object may have been deleted since show(); the typed text is
    // then dropped.
    const nvl::Result<nvl::ManagedObject*> found = m_context->existingObjectWithID(m_objectID);
    auto* object = found && *found && !(*found)->isDeleted() ? dynamic_cast<NVLLibraryObject*>(*found) : nullptr;
    if (!object) {
        return;
    }
    (void)FeedValueEdits::setText(object, m_key, m_field->toPlainText(), m_actionName);
}

bool MultiLineFieldBinding::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut) {
        commit();
    }
    // The event is only observed, so the field still handles its own loss of focus.
    return QObject::eventFilter(watched, event);
}
