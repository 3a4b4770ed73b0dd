#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace nvl {

// Records reversible actions in groups. Actions registered while undoing land on the redo stack,
// those registered while redoing on the undo stack. By default every event-loop turn that
// registers something becomes one group.
class UndoManager final : public QObject {
    Q_OBJECT

public:
    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // target identifies who owns the action, for removeAllActionsWithTarget; it is never dereferenced.
    void registerUndo(const void* target, std::function<void()> action);
    void registerUndo(const void* target, const QString& actionName, std::function<void()> action);
    // An action that undoing (or redoing) the open group runs after all of its other actions, once per
    // key and group: for what follows from the group's other changes, such as renumbering a list they
    // restored.
    void registerFinalUndo(const void* target, const void* key, std::function<void()> action);

    void setActionName(const QString& actionName);
    QString undoActionName() const;
    QString redoActionName() const;

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_groupingLevel; }
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent) { m_groupsByEvent = groupsByEvent; }

    // Nestable: registration is on again once every disable has been matched by an enable.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disableCount == 0; }

    // How many groups the undo stack keeps (the oldest go first); 0: no limit.
    void setLevelsOfUndo(int levels);
    int levelsOfUndo() const { return m_levelsOfUndo; }

    void removeAllActions();
    void removeAllActionsWithTarget(const void* target);

Q_SIGNALS:
    void willUndo();
    void didUndo();
    void willRedo();
    void didRedo();
    void didOpenUndoGroup();
    void didCloseUndoGroup();
    // Sent when an event-loop turn that opened a group ends, and before undo and redo.
    void checkpoint();

private:
    struct Action {
        const void* target = nullptr;
        std::function<void()> function;
    };
    struct Group {
        QList<Action> actions;
        QString actionName;
        QSet<const void*> finalKeys;
    };

    void add(const void* target, const void* finalKey, std::function<void()> action);
    void openGroup();
    void closeGroup();
    void scheduleEventGroupEnd();
    void closeEventGroup();
    void run(QList<Group>& from, bool undoing);

    QList<Group> m_undoStack;
    QList<Group> m_redoStack;
    Group m_openGroup;
    void trim(QList<Group>& stack) const;

    int m_levelsOfUndo = 0;
    int m_groupingLevel = 0;
    int m_disableCount = 0;
    bool m_undoing = false;
    bool m_redoing = false;
    bool m_groupsByEvent = true;
    bool m_eventGroupOpen = false;
    bool m_eventGroupEndScheduled = false;
};

} // namespace nvl
