#pragma once

#include <QString>

namespace nvl {
class ManagedObjectContext;
class UndoManager;
} // namespace nvl

// One undo step for one user operation: opened on construction on the context's undo manager (when
// it has one), named and closed on destruction, whichever way the operation returns.
class UndoGroup final {
public:
    UndoGroup(nvl::ManagedObjectContext* context, QString actionName);
    ~UndoGroup();
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

    // The name shown once the operation knows what it did ("Remove Items" for more than one).
    void setActionName(const QString& actionName) { m_actionName = actionName; }

private:
    nvl::UndoManager* m_undoManager = nullptr;
    QString m_actionName;
};
