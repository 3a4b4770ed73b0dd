/*
 * Checks timers on a hand-driven clock, whose time the tests move with advance(), and on the
 * system clock, which delivers through the Qt event loop. schedule() and scheduleAt() return a
 * handle that owns the timer: cancelling, overwriting or destroying the handle drops the callback.
 * That is why the tests keep each handle in a variable, even one they never read again.
 */
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/SystemClock.h"

#include <QTest>

#include <chrono>
#include <thread>

using namespace nvl;
using namespace std::chrono_literals;

class TestClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Callbacks run in order of due time, ties in the order scheduled, each seeing its own time.
    void manualClockFiresInOrder()
    {
        const QDateTime start(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
        ManualClock clock(start);
        QStringList fired;
        QList<qint64> seenOffsets;
        const auto record = [&](const QString& name) {
            // The name is copied because the callback runs long after record() has returned, while
            // the clock is read by reference to get the time at firing.
            return [&, name] {
                fired.append(name);
                seenOffsets.append(start.msecsTo(clock.now()));
            };
        };
        TimerHandle late = clock.schedule(300ms, record(QStringLiteral("late")));
        TimerHandle firstTie = clock.schedule(100ms, record(QStringLiteral("first")));
        TimerHandle middle = clock.schedule(200ms, record(QStringLiteral("middle")));
        // Scheduled after the 200 ms timer but due before it, so due time must come first and
        // scheduling order decide only between equals.
        TimerHandle secondTie = clock.schedule(100ms, record(QStringLiteral("second")));
        QCOMPARE(clock.pendingTimerCount(), 4);

        clock.advance(150ms);
        QCOMPARE(fired, QStringList({"first", "second"}));
        QCOMPARE(clock.now(), start.addMSecs(150));
        QVERIFY(!firstTie.isActive());
        QVERIFY(middle.isActive());

        clock.advance(1s);
        QCOMPARE(fired, QStringList({"first", "second", "middle", "late"}));
        // The second advance ends at 1150 ms, yet its callbacks saw 200 and 300: the clock stops
        // at each due time on its way.
        QCOMPARE(seenOffsets, QList<qint64>({100, 100, 200, 300}));
        QCOMPARE(clock.now(), start.addMSecs(1150));
        QCOMPARE(clock.pendingTimerCount(), 0);
    }

    // What a callback schedules inside the advanced span runs in the same advance, at its time.
    void callbacksScheduledWhileAdvancing()
    {
        ManualClock clock;
        const QDateTime start = clock.now();
        QList<qint64> firedAt;
        // Lives outside the callback, because a handle local to it would cancel the new timer as
        // the callback returns.
        TimerHandle chained;
        TimerHandle first = clock.schedule(500ms, [&] {
            firedAt.append(start.msecsTo(clock.now()));
            chained = clock.schedule(500ms, [&] { firedAt.append(start.msecsTo(clock.now())); });
        });
        clock.advance(5s);
        // The second delay counts from 500 ms, when it was scheduled, and not from the end of the
        // advance at 5 s.
        QCOMPARE(firedAt, QList<qint64>({500, 1000}));
    }

    void cancelledTimersNeverFire()
    {
        ManualClock clock;
        int fired = 0;
        TimerHandle cancelled = clock.schedule(1s, [&] { ++fired; });
        {
            // The handle goes out of scope at the closing brace, which cancels its timer.
            TimerHandle dropped = clock.schedule(1s, [&] { ++fired; });
        }
        TimerHandle replaced = clock.schedule(1s, [&] { ++fired; });
        // Assigning over an active handle drops the 1 s timer it held.
        replaced = clock.schedule(2s, [&] { fired += 10; });
        cancelled.cancel();
        QVERIFY(!cancelled.isActive());
        QCOMPARE(clock.pendingTimerCount(), 1);
        clock.advance(3s);
        // Each dropped timer would have added 1, so exactly 10 shows that the replacement alone
        // ran.
        QCOMPARE(fired, 10);
    }

    void scheduleAtAPassedTimeFiresAtOnce()
    {
        ManualClock clock;
        bool fired = false;
        TimerHandle handle = clock.scheduleAt(clock.now().addSecs(-60), [&] { fired = true; });
        // Advancing by zero leaves the time as it is but still runs what is already due.
        clock.advance(0ms);
        QVERIFY(fired);

        bool later = false;
        TimerHandle atDate = clock.scheduleAt(clock.now().addSecs(90), [&] { later = true; });
        clock.advance(89s);
        QVERIFY(!later);
        // Reaches 90 s exactly, so a timer fires at its due time and not just after it.
        clock.advance(1s);
        QVERIFY(later);
    }

    void systemClock()
    {
        Clock& clock = Clock::system();
        QCOMPARE(clock.now().timeSpec(), Qt::UTC);

        // Declared before the handles, so these flags outlive the timers whose callbacks refer to
        // them.
        bool fired = false;
        bool cancelledFired = false;
        bool otherThreadCancelledFired = false;
        TimerHandle cancelled = clock.schedule(0ms, [&] { cancelledFired = true; });
        TimerHandle otherThreadCancelled = clock.schedule(0ms, [&] { otherThreadCancelledFired = true; });
        // Longer than a QTimer can count: must wait, not fire at once.
        TimerHandle distant = clock.schedule(std::chrono::hours(24 * 40), [] {});
        TimerHandle handle = clock.schedule(20ms, [&] { fired = true; });
        cancelled.cancel();
        // Cancelling from another thread must work too. The join makes sure it is done before the
        // event loop gets to run the timer.
        std::thread canceller([&] { otherThreadCancelled.cancel(); });
        canceller.join();
        // Runs the event loop until the 20 ms timer fires. The zero-delay timers were due earlier,
        // so by then they would have shown themselves.
        QTRY_VERIFY(fired);
        QVERIFY(!handle.isActive());
        QVERIFY(!cancelledFired);
        QVERIFY(!otherThreadCancelledFired);
        // Forty days is 3,456,000,000 ms, more than the 2,147,483,647 a signed 32-bit count can
        // hold.
        QVERIFY(distant.isActive());
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
