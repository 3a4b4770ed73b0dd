/*
 * Checks two decisions about a feed item at fixed moments: the publishing status it has now, and
 * whether a feed written at a given time may include it. Each _data slot fills a table, and Qt
 * Test runs the slot of the same stem once per row. Most status rows reuse one Inputs value and
 * change a few fields, so a row also depends on the assignments above it and moving it changes
 * what it tests.
 */
#include "model/feed/ItemPublishingStatus.h"

#include <QTest>

using namespace ItemPublishingStatus;

// Lets whole Inputs values be streamed into table rows and fetched back by type. The macro has to
// stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(ItemPublishingStatus::Inputs)

namespace {

// Every date below is relative to this moment.
const QDateTime Now(QDate(2025, 6, 3), QTime(12, 0, 0), Qt::UTC);

// Negative values lie in the past: at(-Hour) is 11:00 on the same day, and at(-Day + Hour) is
// 13:00 on the day before.
QDateTime at(qint64 secondsFromNow)
{
    return Now.addSecs(secondsFromNow);
}

constexpr qint64 Hour = 3600;
constexpr qint64 Day = 24 * Hour;

} // namespace

class TestPublishingStatus final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void status_data();
    void status();
    void scheduledMinuteDropsSeconds_data();
    void scheduledMinuteDropsSeconds();
    void shouldPublishOnDate_data();
    void shouldPublishOnDate();
};

void TestPublishingStatus::status_data()
{
    QTest::addColumn<Inputs>("inputs");
    QTest::addColumn<int>("expected");

    Inputs draft;
    draft.isDraft = true;
    draft.pubDate = at(-Hour);
    draft.dateLastEdited = at(-Hour);
    QTest::newRow("draft is never to be published") << draft << int(NothingToPublish);
    // The action and future date set here give Scheduled for a non-draft further down, so this row
    // shows that the draft flag is decisive.
    draft.futureItemsAction = HoldBackAndScheduleFutureItems;
    draft.pubDate = at(Day);
    QTest::newRow("future draft is not scheduled") << draft << int(NothingToPublish);

    Inputs fresh;
    fresh.pubDate = Now;
    QTest::newRow("never published nor reloaded") << fresh << int(ToBePublished);
    // With the same date tomorrow, action 2 reports Scheduled while action 1 reports
    // ToBePublished: holding back alone does not count as scheduling.
    fresh.futureItemsAction = HoldBackAndScheduleFutureItems;
    fresh.pubDate = at(Day);
    QTest::newRow("never published, scheduled tomorrow") << fresh << int(Scheduled);
    fresh.futureItemsAction = HoldBackFutureItems;
    QTest::newRow("never published, held back tomorrow") << fresh << int(ToBePublished);

    Inputs publishNow;
    publishNow.feedDateLastPublished = at(-Day);
    publishNow.pubDate = at(-2 * Day);
    publishNow.dateLastEdited = at(-Hour);
    QTest::newRow("action 0: edited after the last publish") << publishNow << int(ToBePublished);
    // Now edit (72 h ago), item date (48 h) and the item's own publish (25 h) all lie before the
    // feed's publish 24 h ago, so nothing is left to do.
    publishNow.dateLastEdited = at(-3 * Day);
    publishNow.dateLastPublished = at(-Day - Hour);
    QTest::newRow("action 0: everything before the last publish") << publishNow << int(NothingToPublish);
    publishNow.dateLastEdited = QDateTime();
    publishNow.pubDate = at(-Hour);
    QTest::newRow("action 0: no edit date, dated after the last publish") << publishNow << int(ToBePublished);

    // The item is 25 h old, which is after the publish 48 h ago but before the reload 24 h ago. A
    // later reload therefore counts like a publish, or the item would look changed.
    Inputs reloaded;
    reloaded.feedDateLastPublished = at(-2 * Day);
    reloaded.feedDateLastReloaded = at(-Day);
    reloaded.pubDate = at(-Day - Hour);
    reloaded.dateLastEdited = at(-Day - Hour);
    QTest::newRow("reloaded after the last publish: unchanged item") << reloaded << int(NothingToPublish);
    reloaded.futureItemsAction = HoldBackFutureItems;
    QTest::newRow("reloaded, held back: unchanged item") << reloaded << int(NothingToPublish);
    // The reload date has to be enough by itself when the feed has no publish date.
    reloaded.feedDateLastPublished = QDateTime();
    reloaded.futureItemsAction = PublishFutureItems;
    QTest::newRow("reloaded, never published: unchanged item") << reloaded << int(NothingToPublish);

    Inputs heldBack;
    heldBack.futureItemsAction = HoldBackFutureItems;
    heldBack.feedDateLastPublished = at(-Day);
    heldBack.pubDate = at(-Hour);
    heldBack.dateLastEdited = at(-2 * Day);
    QTest::newRow("action 1: dated after the last publish, never edited") << heldBack << int(ToBePublished);
    heldBack.pubDate = at(-2 * Day);
    heldBack.dateLastPublished = at(-Day);
    QTest::newRow("action 1: published with the feed, unchanged") << heldBack << int(NothingToPublish);
    // The edit 23 h ago is older than the feed's publish 22 h ago but newer than the item's own
    // publish 24 h ago. The item's own date has to decide here.
    heldBack.dateLastEdited = at(-Day + Hour);
    heldBack.feedDateLastPublished = at(-Day + 2 * Hour);
    heldBack.dateLastPublished = at(-Day);
    QTest::newRow("action 1: edited after its own publish") << heldBack << int(ToBePublished);

    Inputs scheduled;
    scheduled.futureItemsAction = HoldBackAndScheduleFutureItems;
    scheduled.feedDateLastPublished = at(-Day);
    scheduled.dateLastEdited = at(-Hour);
    scheduled.pubDate = at(2 * Hour);
    QTest::newRow("action 2: edited, dated in two hours") << scheduled << int(Scheduled);
    scheduled.pubDate = at(-Hour);
    QTest::newRow("action 2: edited, date passed, not published again") << scheduled << int(ToBePublished);
    scheduled.dateLastEdited = QDateTime();
    scheduled.pubDate = at(2 * Hour);
    QTest::newRow("action 2: unedited, dated in two hours") << scheduled << int(Scheduled);
    scheduled.pubDate = at(-Hour);
    QTest::newRow("action 2: unedited, date passed") << scheduled << int(ToBePublished);
    // Feed and item were published 59 minutes ago, one minute after the item's date, so the
    // schedule has been met.
    scheduled.feedDateLastPublished = at(-Hour + 60);
    scheduled.dateLastPublished = at(-Hour + 60);
    QTest::newRow("action 2: published after its date") << scheduled << int(NothingToPublish);

    // The edit is newer than the last publish, which means ToBePublished under action 0. An action
    // outside the known values gives NothingToPublish instead.
    Inputs unknownAction;
    unknownAction.futureItemsAction = 7;
    unknownAction.feedDateLastPublished = at(-Day);
    unknownAction.dateLastEdited = at(-Hour);
    QTest::newRow("unknown action") << unknownAction << int(NothingToPublish);
}

void TestPublishingStatus::status()
{
    QFETCH(Inputs, inputs);
    QFETCH(int, expected);
    // The clock is passed in, so results don't depend on when the test runs. Both sides are
    // compared as int because the expected column holds int.
    QCOMPARE(int(publishingStatus(inputs, Now)), expected);
}

void TestPublishingStatus::scheduledMinuteDropsSeconds_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("expected");
    // The item is dated 12:00:40; its minute is 12:00:00.
    QTest::newRow("11:59:59") << QDateTime(QDate(2025, 6, 3), QTime(11, 59, 59), Qt::UTC) << int(Scheduled);
    QTest::newRow("12:00:00") << QDateTime(QDate(2025, 6, 3), QTime(12, 0, 0), Qt::UTC) << int(Scheduled);
    // The change comes strictly after the full minute: 12:00:00 is still Scheduled, 12:00:01 is
    // not. At 12:00:39 the item's exact date is still ahead, so comparing with seconds would give
    // Scheduled.
    QTest::newRow("12:00:01") << QDateTime(QDate(2025, 6, 3), QTime(12, 0, 1), Qt::UTC) << int(ToBePublished);
    QTest::newRow("12:00:39") << QDateTime(QDate(2025, 6, 3), QTime(12, 0, 39), Qt::UTC) << int(ToBePublished);
}

void TestPublishingStatus::scheduledMinuteDropsSeconds()
{
    QFETCH(QDateTime, now);
    QFETCH(int, expected);
    Inputs inputs;
    inputs.futureItemsAction = HoldBackAndScheduleFutureItems;
    inputs.feedDateLastPublished = at(-Day);
    inputs.dateLastEdited = at(-Hour);
    inputs.pubDate = QDateTime(QDate(2025, 6, 3), QTime(12, 0, 40), Qt::UTC);
    QCOMPARE(int(publishingStatus(inputs, now)), expected);
}

void TestPublishingStatus::shouldPublishOnDate_data()
{
    QTest::addColumn<qint64>("action");
    QTest::addColumn<bool>("isDraft");
    QTest::addColumn<QDateTime>("publishedAt");
    QTest::addColumn<bool>("expected");

    const auto time = [](int hour, int minute, int second) {
        return QDateTime(QDate(2025, 6, 3), QTime(hour, minute, second), Qt::UTC);
    };
    // The item is dated 12:00:40 and the writer passes the publish time plus 60 s.
    for (const qint64 action : {qint64(HoldBackFutureItems), qint64(HoldBackAndScheduleFutureItems)}) {
        // Both actions use the same times, so the suffix keeps the row names apart.
        const QByteArray suffix = " (action " + QByteArray::number(action) + ")";
        // 11:58:41 plus 60 s is passed as 11:59:41 and is accepted; 11:59:40, exactly 60 s before
        // the item's date, is refused. The limit lies between these two seconds.
        QTest::newRow(("published 11:58:41" + suffix).constData())
            << action << false << time(11, 58, 41).addSecs(60) << true;
        QTest::newRow(("published 11:58:40" + suffix).constData())
            << action << false << time(11, 58, 40).addSecs(60) << false;
        QTest::newRow(("published 11:58:30" + suffix).constData())
            << action << false << time(11, 58, 30).addSecs(60) << false;
        QTest::newRow(("published 13:00:00" + suffix).constData())
            << action << false << time(13, 0, 0).addSecs(60) << true;
    }
    // Action 0 ignores the item's date: 08:00 is hours too early and still gives true. The drafts
    // are refused although their date has passed.
    QTest::newRow("future item, action 0") << qint64(PublishFutureItems) << false << time(8, 0, 0) << true;
    QTest::newRow("draft, action 0") << qint64(PublishFutureItems) << true << time(13, 0, 0) << false;
    QTest::newRow("draft, action 1") << qint64(HoldBackFutureItems) << true << time(13, 0, 0) << false;
}

void TestPublishingStatus::shouldPublishOnDate()
{
    QFETCH(qint64, action);
    QFETCH(bool, isDraft);
    QFETCH(QDateTime, publishedAt);
    QFETCH(bool, expected);
    Inputs inputs;
    inputs.futureItemsAction = action;
    inputs.isDraft = isDraft;
    inputs.pubDate = QDateTime(QDate(2025, 6, 3), QTime(12, 0, 40), Qt::UTC);
    // The qualified name is needed because the slot of the same name hides the function inside
    // this class.
    QCOMPARE(ItemPublishingStatus::shouldPublishOnDate(inputs, publishedAt), expected);
}

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestPublishingStatus)

#include "tst_publishingstatus.moc"
