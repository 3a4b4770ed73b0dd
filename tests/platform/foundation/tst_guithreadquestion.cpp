#include "platform/foundation/GuiThreadQuestion.h"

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
