/*
 * Lets an undo manager drive a text document's own undo stack. documentStepAdded registers
 * runStep(true), and each run registers its opposite, so a step can go back and forth. The
 * registered closures hold this object, so the destructor must take them off the manager.
 */
#include "editorscore/DocumentUndoSteps.h"

#include "editorscore/RichTextCommands.h"
#include "platform/foundation/UndoManager.h"

#include <QTextDocument>

DocumentUndoSteps::DocumentUndoSteps(const void* target, std::function<QTextDocument*()> document)
    : m_target(target), m_document(std::move(document))
{
}

DocumentUndoSteps::~DocumentUndoSteps()
{
    removeSteps();
}

void DocumentUndoSteps::setUndoManager(nvl::UndoManager* undoManager)
{
    removeSteps();
    m_undoManager = undoManager;
}

void DocumentUndoSteps::removeSteps()
{
    if (m_undoManager) {
        m_undoManager->removeAllActionsWithTarget(m_target);
    }
}

void DocumentUndoSteps::documentStepAdded()
{
    if (!m_undoManager || m_running) {
        return;
    }
    m_undoManager->registerUndo(m_target, RichTextCommands::typingUndoName(), [this] { runStep(true); });
}

void DocumentUndoSteps::runStep(bool undo)
{
    m_running = true;
    if (undo) {
        // The document is asked for on each run, not kept from registration.
        m_document()->undo();
    } else {
        m_document()->redo();
    }
    m_running = false;
    if (m_undoManager) {
        m_undoManager->registerUndo(m_target, [this, undo] { runStep(!undo); });
    }
}
