#include "platform/foundation/GuiThreadQuestion.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

// A worker's question to the person: asked on the GUI thread, which keeps running its own loop
// while the worker waits, and answered through a completion.
class GuiThreadQuestionTest final : public QObject {
    Q_OBJECT

private:
    // Asks from a worker thread; the result is there once the worker is done.
    struct Worker {
        std::atomic<bool> done{false};
        std::optional<QString> result;
        std::thread thread;

        void ask(std::function<void(std::function<void(QString)>)> question, std::function<bool()> stop = {})
        {
            thread = std::thread([this, question = std::move(question), stop = std::move(stop)] {
                result = nvl::askOnGuiThread<QString>(question, QStringLiteral("fallback"), stop);
                done = true;
            });
        }
        ~Worker()
        {
            if (thread.joinable()) {
                thread.join();
            }
        }
    };

private Q_SLOTS:
    // The question opens on the GUI thread and returns at once; the worker hears the answer given
    // later, after the GUI thread has gone on handling other events.
    void answerGivenLaterReachesTheWorker()
    {
        std::function<void(QString)> pending;
        Qt::HANDLE askedOn = nullptr;
        Worker worker;
        worker.ask([&](std::function<void(QString)> answer) {
            askedOn = QThread::currentThreadId();
            pending = std::move(answer);
        });
        QTRY_VERIFY(pending);
        QCOMPARE(askedOn, QThread::currentThreadId());
        bool timerRan = false;
        QTimer::singleShot(0, [&] { timerRan = true; });
        QTRY_VERIFY(timerRan);
        QVERIFY(!worker.done);
        pending(QStringLiteral("typed"));
        // A second call of the answer is ignored.
        pending(QStringLiteral("again"));
        QTRY_VERIFY(worker.done);
        QCOMPARE(worker.result, QStringLiteral("typed"));
    }

    void unansweredQuestionsEndTheWait_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("question dropped unanswered") << true;
        QTest::newRow("worker stopped while waiting") << false;
    }

    void unansweredQuestionsEndTheWait()
    {
        QFETCH(bool, drop);
        std::function<void(QString)> pending;
        std::atomic<bool> stop{false};
        Worker worker;
        worker.ask(
            [&](std::function<void(QString)> answer) {
                if (!drop) {
                    pending = std::move(answer);
                }
            },
            [&] { return stop.load(); });
        if (!drop) {
            QTRY_VERIFY(pending);
            QTest::qWait(150);
            QVERIFY(!worker.done);
            stop = true;
        }
        QTRY_VERIFY(worker.done);
        QCOMPARE(worker.result, QStringLiteral("fallback"));
        // The late answer goes nowhere.
        if (pending) {
            pending(QStringLiteral("late"));
        }
    }

    // However the person answers, now or later and however often, the worker hears the first.
    void theFirstAnswerCounts_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QString>("expected");
        QTest::newRow("yes") << QStringList{QStringLiteral("yes")} << false << QStringLiteral("yes");
        QTest::newRow("no") << QStringList{QStringLiteral("no")} << false << QStringLiteral("no");
        QTest::newRow("yes, then no") << QStringList{QStringLiteral("yes"), QStringLiteral("no")} << false
                                      << QStringLiteral("yes");
        QTest::newRow("answered as it is asked")
            << QStringList{QStringLiteral("no"), QStringLiteral("yes")} << true << QStringLiteral("no");
    }

    void theFirstAnswerCounts()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, atOnce);
        QFETCH(QString, expected);
        std::function<void(QString)> pending;
        Worker worker;
        worker.ask([&](std::function<void(QString)> answer) {
            if (atOnce) {
                for (const QString& given : std::as_const(answers)) {
                    answer(given);
                }
            }
            pending = std::move(answer);
        });
        QTRY_VERIFY(pending);
        if (!atOnce) {
            QTest::qWait(50);
            QVERIFY(!worker.done);
            for (const QString& given : std::as_const(answers)) {
                pending(given);
            }
        }
        QTRY_VERIFY(worker.done);
        QCOMPARE(worker.result, expected);
    }

    // A worker that stopped before the GUI thread came to its question: nobody is asked.
    void aQuestionLeftBeforeItsTurnIsNotAsked()
    {
        bool asked = false;
        Worker worker;
        worker.ask(
            [&](std::function<void(QString)> answer) {
                asked = true;
                answer(QStringLiteral("typed"));
            },
            [] { return true; });
        // Not a loop of this thread's: the question stays queued until the worker is done.
        worker.thread.join();
        QVERIFY(worker.done);
        QCOMPARE(worker.result, QStringLiteral("fallback"));
        QTest::qWait(50);
        QVERIFY(!asked);
    }

    // The worker's own thread runs no loop while it waits: what is queued to it comes after.
    void theWorkerWaitsOnNoEventLoop()
    {
        QThread thread;
        QObject onWorker;
        onWorker.moveToThread(&thread);
        thread.start();
        std::function<void(QString)> pending;
        std::atomic<bool> waiting{false};
        std::atomic<bool> done{false};
        std::atomic<bool> queuedRanWhileWaiting{false};
        std::atomic<bool> queuedRan{false};
        QMetaObject::invokeMethod(&onWorker, [&] {
            waiting = true;
            nvl::askOnGuiThread<QString>([&](std::function<void(QString)> answer) { pending = std::move(answer); },
                                         QStringLiteral("fallback"));
            waiting = false;
            done = true;
        });
        QTRY_VERIFY(pending);
        QMetaObject::invokeMethod(&onWorker, [&] {
            queuedRanWhileWaiting = waiting.load();
            queuedRan = true;
        });
        QTest::qWait(150);
        QVERIFY(!queuedRan);
        pending(QStringLiteral("typed"));
        QTRY_VERIFY(queuedRan);
        QVERIFY(done);
        QVERIFY(!queuedRanWhileWaiting);
        thread.quit();
        thread.wait();
    }

    // The GUI thread waits for the worker's operation, servicing the main queue: it still asks.
    void aGuiThreadWaitingOnTheQueueStillAsks()
    {
        nvl::OperationQueue queue;
        QString result;
        const QDeadlineTimer deadline(5000);
        queue.addOperationWithBlock([&] {
            result = nvl::askOnGuiThread<QString>(
                [](std::function<void(QString)> answer) { answer(QStringLiteral("typed")); },
                QStringLiteral("fallback"), [&] { return deadline.hasExpired(); });
        });
        queue.waitUntilAllOperationsAreFinished();
        QCOMPARE(result, QStringLiteral("typed"));
    }

    // The GUI thread cannot wait for its own answer: nobody is asked.
    void onTheGuiThreadNobodyIsAsked()
    {
        bool asked = false;
        const QString result = nvl::askOnGuiThread<QString>(
            [&](std::function<void(QString)> answer) {
                asked = true;
                answer(QStringLiteral("typed"));
            },
            QStringLiteral("fallback"));
        QCOMPARE(result, QStringLiteral("fallback"));
        QVERIFY(!asked);
    }
};

QTEST_GUILESS_MAIN(GuiThreadQuestionTest)
#include "tst_guithreadquestion.moc"
