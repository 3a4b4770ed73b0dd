/*
 * Exercises the undo manager, mostly through a small value whose setter registers its own inverse.
 * Undoing calls that setter again, and the registration it makes meanwhile becomes the redo. Every
 * test but groupsByEventLoopTurn switches off grouping by event, so a registration outside an
 * explicit group is a step of its own and no event loop has to run. The remaining checks register
 * plain lambdas to observe the order of actions and the manager's state while they run.
 */
#include "platform/foundation/UndoManager.h"

#include <QSignalSpy>
#include <QTest>

using namespace nvl;

class UndoManagerTest final : public QObject {
    Q_OBJECT

private:
    // A value whose setter registers its own undo, the way model setters do.
    struct Value {
        UndoManager* manager = nullptr;
        int value = 0;
        void set(int newValue)
        {
            // Copied before the assignment, so each action holds the value it must restore: set(1)
            // then set(2) registers set(0), then set(1).
            const int old = value;
            // The object's address is both the target and what the lambda captures, so a Value
            // must not move or die while its actions can still run.
            manager->registerUndo(this, [this, old] { set(old); });
            value = newValue;
        }
    };

private Q_SLOTS:
    void undoAndRedoThroughTheStacks()
    {
        UndoManager manager;
        manager.setGroupsByEvent(false);
        Value value{&manager};
        QSignalSpy undone(&manager, &UndoManager::didUndo);
        QSignalSpy redone(&manager, &UndoManager::didRedo);
        value.set(1);
        // Names the step already registered by set(1); the following set(2) stays unnamed.
        manager.setActionName("Set");
        value.set(2);
        QVERIFY(manager.canUndo());
        QVERIFY(!manager.canRedo());
        manager.undo();
        QCOMPARE(value.value, 1);
        QVERIFY(manager.canRedo());
        // The step just undone is the unnamed 1 to 2 change. The name appears after the next undo,
        // which takes back the 0 to 1 step.
        QCOMPARE(manager.redoActionName(), QString());
        manager.undo();
        QCOMPARE(value.value, 0);
        QCOMPARE(manager.redoActionName(), QStringLiteral("Set"));
        manager.redo();
        QCOMPARE(value.value, 1);
        QCOMPARE(undone.count(), 2);
        QCOMPARE(redone.count(), 1);
        // A new change drops what could be redone.
        value.set(5);
        // The redo above left the 1 to 2 step redoable; set(5) discards it, and undoing then goes
        // from 5 back to 1.
        QVERIFY(!manager.canRedo());
        manager.undo();
        QCOMPARE(value.value, 1);
    }

    void groupsByEventLoopTurn()
    {
        UndoManager manager;
        Value value{&manager};
        value.set(1);
        value.set(2);
        // The first registration opened a group for this turn and the second joined it, so the
        // level is 1 and not 2.
        QCOMPARE(manager.groupingLevel(), 1);
        QSignalSpy closed(&manager, &UndoManager::didCloseUndoGroup);
        // Running the event loop ends the turn, which closes the group.
        QCoreApplication::processEvents();
        QCOMPARE(manager.groupingLevel(), 0);
        QCOMPARE(closed.count(), 1);
        value.set(3);
        QCoreApplication::processEvents();
        manager.undo();
        // The 2 to 3 change had a turn of its own, so one undo reverses only that; the next takes
        // back both earlier changes at once.
        QCOMPARE(value.value, 2);
        manager.undo();
        QCOMPARE(value.value, 0);
        QVERIFY(!manager.canUndo());
        // Undo while the turn's group is still open closes it first.
        value.set(7);
        manager.undo();
        QCOMPARE(value.value, 0);
    }

    void explicitGroupsNest()
    {
        UndoManager manager;
        manager.setGroupsByEvent(false);
        Value value{&manager};
        manager.beginUndoGrouping();
        value.set(1);
        manager.beginUndoGrouping();
        value.set(2);
        manager.endUndoGrouping();
        value.set(3);
        manager.endUndoGrouping();
        // The inner group belongs to the outer one, so a single undo runs everything backwards: 3,
        // 2, 1, 0. The redo replays it forwards to 3.
        manager.undo();
        QCOMPARE(value.value, 0);
        manager.redo();
        QCOMPARE(value.value, 3);
    }

    void registrationCanBeDisabled()
    {
        UndoManager manager;
        manager.setGroupsByEvent(false);
        Value value{&manager};
        manager.disableUndoRegistration();
        // Disabling is counted: after two calls, one enable still leaves registration off, so
        // set(2) is not recorded either.
        manager.disableUndoRegistration();
        value.set(1);
        manager.enableUndoRegistration();
        value.set(2);
        QVERIFY(!manager.isUndoRegistrationEnabled());
        manager.enableUndoRegistration();
        QVERIFY(!manager.canUndo());
        value.set(3);
        manager.undo();
        // Only the 2 to 3 change was recorded, so undo stops at 2 and not at 0.
        QCOMPARE(value.value, 2);
    }

    // The history keeps the newest groups; a final action runs after the group's others, once.
    void levelsAndFinalActions()
    {
        UndoManager manager;
        manager.setGroupsByEvent(false);
        // With room for two steps, the third change pushes out the oldest one, 0 to 1; two undos
        // lead from 3 to 1 and no further.
        manager.setLevelsOfUndo(2);
        Value value{&manager};
        value.set(1);
        value.set(2);
        value.set(3);
        manager.undo();
        manager.undo();
        QCOMPARE(value.value, 1);
        QVERIFY(!manager.canUndo());

        QStringList order;
        manager.beginUndoGrouping();
        manager.registerUndo(&order, [&order] { order.append(QStringLiteral("first")); });
        for (int time = 0; time < 3; ++time) {
            // Registered three times with the same first two arguments, which must count as one
            // action.
            manager.registerFinalUndo(&order, &order, [&order] { order.append(QStringLiteral("final")); });
        }
        manager.registerUndo(&order, [&order] { order.append(QStringLiteral("second")); });
        manager.endUndoGrouping();
        manager.undo();
        // Ordinary actions run in reverse order of registration; the final one comes last although
        // it was registered between them.
        QCOMPARE(order, (QStringList{QStringLiteral("second"), QStringLiteral("first"), QStringLiteral("final")}));
    }

    void removingActionsPerTarget()
    {
        UndoManager manager;
        manager.setGroupsByEvent(false);
        Value first{&manager};
        Value second{&manager};
        first.set(1);
        second.set(1);
        // Takes the newer step away, so the undo that follows reaches the step of the first value.
        manager.removeAllActionsWithTarget(&second);
        manager.undo();
        QCOMPARE(first.value, 0);
        QCOMPARE(second.value, 1);
        QVERIFY(!manager.canUndo());
        first.set(4);
        manager.removeAllActions();
        QVERIFY(!manager.canUndo());
    }

    void stateDuringUndo()
    {
        UndoManager manager;
        manager.setGroupsByEvent(false);
        bool sawUndoing = false;
        // The flag has to be sampled inside the action, because it holds only while the undo runs.
        manager.registerUndo(this, [&] { sawUndoing = manager.isUndoing() && !manager.isRedoing(); });
        manager.undo();
        QVERIFY(sawUndoing);
        QVERIFY(!manager.isUndoing());
    }
};

QTEST_GUILESS_MAIN(UndoManagerTest)
#include "tst_undomanager.moc"
