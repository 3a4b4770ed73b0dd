#pragma once

#include <QPointer>

#include <functional>

class QTextDocument;

namespace nvl {
class UndoManager;
}

// A text document's own undo steps as steps of a window's undo manager, in the order they are
// made, so that text and field edits undo in turn: each step the document records is registered
// ("Typing" until the command that made it names it), and undoing it registers its redo.
class DocumentUndoSteps final {
public:
    // target: who owns the steps in the manager; document: the text they act on at the time.
    DocumentUndoSteps(const void* target, std::function<QTextDocument*()> document);
    ~DocumentUndoSteps();
    DocumentUndoSteps(const DocumentUndoSteps&) = delete;
    DocumentUndoSteps& operator=(const DocumentUndoSteps&) = delete;

    // Not owned; the steps in the previous manager go.
    void setUndoManager(nvl::UndoManager* undoManager);
    nvl::UndoManager* undoManager() const { return m_undoManager; }

    // The document recorded a step (QTextDocument::undoCommandAdded); ignored while one of these
    // steps is being undone or redone.
    void documentStepAdded();
    // Takes every step off the manager: the text they refer to goes.
    void removeSteps();

private:
    // Undoes (redoes) the document's step and registers its redo (undo).
    void runStep(bool undo);

    const void* m_target;
    std::function<QTextDocument*()> m_document;
    QPointer<nvl::UndoManager> m_undoManager;
    bool m_running = false;
};
