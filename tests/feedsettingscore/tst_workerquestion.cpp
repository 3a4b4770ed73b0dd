// A worker's yes/no question: the worker waits on the question alone, the first answer counts and
// a dropped question (answered no) lets the worker go.
#include "feedsettingscore/WorkerQuestion.h"

#include <QTest>

#include <future>

class TestWorkerQuestion final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void workerGetsTheFirstAnswer_data()
    {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << QList<bool>{true} << true;
        QTest::newRow("no") << QList<bool>{false} << false;
        QTest::newRow("yes, then dropped") << QList<bool>{true, false} << true;
        QTest::newRow("dropped, then a late yes") << QList<bool>{false, true} << false;
    }

    void workerGetsTheFirstAnswer()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(bool, expected);
        WorkerQuestion question;
        auto worker = std::async(std::launch::async, [&] { return question.waitForAnswer(); });
        QCOMPARE(worker.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        QVERIFY(!question.isAnswered());
        for (bool answer : std::as_const(answers)) {
            question.answer(answer);
        }
        QCOMPARE(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(worker.get(), expected);
        QVERIFY(question.isAnswered());
    }

    // Answered before the worker asks: it does not wait at all.
    void answeredBeforeTheWait()
    {
        WorkerQuestion question;
        question.answer(false);
        QVERIFY(!question.waitForAnswer());
    }
};

QTEST_GUILESS_MAIN(TestWorkerQuestion)
#include "tst_workerquestion.moc"
