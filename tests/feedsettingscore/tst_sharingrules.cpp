// What sharing a feed with people, the cloud jobs' activity rows, the Publish button's bar and
// quitting decide without a window.

#include "appcore/ActivityAdapters.h"
#include "appcore/FeedSharingRules.h"
#include "appcore/LibraryWindowCommands.h"
#include "appcore/PublishButtonProgress.h"
#include "appcore/QuitQuestions.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLCloudOperation.h"
#include "platform/cloudkit/CloudTypes.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace nvl::cloud;

namespace {

// A cloud job that is never started; the test sets its progress.
class SteppedCloudOperation final : public NVLCloudOperation {
public:
    // The flag fixes what excludeFromProgress() answers, which lets one class stand for both
    // listed and unlisted jobs.
    explicit SteppedCloudOperation(bool excluded = false) : NVLCloudOperation({}, nullptr), m_excluded(excluded) {}
    bool excludeFromProgress() const override { return m_excluded; }

protected:
    // Empty because the tests drive progress() directly, so each report happens at a known point.
    void run() override {}

private:
    bool m_excluded;
};

} // namespace

// The rules under test are mostly plain functions from values to values. cloudActivityRows is the
// exception: it needs live objects and a running event loop.
class TestSharingRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The command's title names the feed and says whose it is; it is enabled only with a feed in a
    // library that is in the cloud and stored there once.
    void sharingCommand_data()
    {
        // Three conditions enable the command: a feed, a library in the cloud and a finished first
        // store. Ownership changes nothing but the title.
        QTest::addColumn<bool>("hasFeed");
        QTest::addColumn<bool>("inCloud");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("title");
        QTest::newRow("own feed") << true << true << true << true << true << QStringLiteral("Add People to “Harbour”…");
        QTest::newRow("another user's feed")
            << true << true << true << false << true << QStringLiteral("Show Sharing Options for “Harbour”…");
        // A disabled command still names its feed, so the title does not depend on whether the
        // command can run.
        QTest::newRow("first store not done")
            << true << true << false << true << false << QStringLiteral("Add People to “Harbour”…");
        QTest::newRow("library not in the cloud")
            << true << false << true << true << false << QStringLiteral("Add People to “Harbour”…");
        // The other conditions all hold here, which shows that a missing feed is enough to disable
        // the command.
        QTest::newRow("no feed") << false << true << true << true << false << QStringLiteral("Add People to Feed…");
    }

    void sharingCommand()
    {
        QFETCH(bool, hasFeed);
        QFETCH(bool, inCloud);
        QFETCH(bool, stored);
        QFETCH(bool, own);
        QFETCH(bool, enabled);
        QFETCH(QString, title);
        LibraryWindowCommands::State state;
        state.hasFeed = hasFeed;
        state.feedName = hasFeed ? QStringLiteral("Harbour") : QString();
        state.libraryInCloud = inCloud;
        state.firstCloudStoreCompleted = stored;
        state.feedIsLocalRecord = own;
        const auto validation =
            LibraryWindowCommands::validate(LibraryWindowCommands::Command::PerformCloudSharing, state);
        QCOMPARE(validation.enabled, enabled);
        // The title may hold ampersands that mark the keyboard shortcut letter. remove() edits the
        // string in place, so it works on a copy.
        QCOMPARE(QString(validation.title).remove(u'&'), title);
        QCOMPARE(LibraryWindowCommands::commandForIdentifier(QStringLiteral("performCloudSharing"), 0),
                 std::optional(LibraryWindowCommands::Command::PerformCloudSharing));
    }

    // A share is offered only to names a database user can have, each once, never the owner.
    void participantsFromText_data()
    {
        // Each word of the text ends up in names, in refused, or, when it repeats an accepted
        // name, in neither.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("one") << QStringLiteral("carol") << QStringList{QStringLiteral("carol")} << QStringList{};
        // Spaces, commas, semicolons, tabs and line breaks all separate names, and a run of them
        // produces no empty name.
        QTest::newRow("separators") << QStringLiteral(" carol,bob;\n dave\t")
                                    << QStringList{QStringLiteral("carol"), QStringLiteral("bob"),
                                                   QStringLiteral("dave")}
                                    << QStringList{};
        // The repeats are dropped quietly and do not count as refused, so the user is not told off
        // for them.
        QTest::newRow("twice") << QStringLiteral("carol carol, carol") << QStringList{QStringLiteral("carol")}
                               << QStringList{};
        // The owner is the name passed as the second argument, alice in this test. The rest of the
        // text is still accepted.
        QTest::newRow("the owner") << QStringLiteral("alice carol") << QStringList{QStringLiteral("carol")}
                                   << QStringList{QStringLiteral("alice")};
        QTest::newRow("the placeholder") << CurrentUserDefaultName << QStringList{}
                                         << QStringList{CurrentUserDefaultName};
        QTest::newRow("only separators") << QStringLiteral(" ,; \n") << QStringList{} << QStringList{};
        QTest::newRow("accents") << QStringLiteral("zoë") << QStringList{QStringLiteral("zoë")} << QStringList{};
        QTest::newRow("63 bytes") << QString(63, u'a') << QStringList{QString(63, u'a')} << QStringList{};
        // The limit counts bytes: 63 pass and 64 do not. A name that is too long is refused whole,
        // since cutting it could name another user.
        QTest::newRow("64 bytes") << QString(64, u'a') << QStringList{} << QStringList{QString(64, u'a')};
        // Two bytes each in UTF-8: 32 of them are 64 bytes.
        QTest::newRow("64 bytes of accents") << QString(32, u'é') << QStringList{} << QStringList{QString(32, u'é')};
        // The character does not act as a separator, and it is not stripped either; the name is
        // refused exactly as typed.
        QTest::newRow("control character")
            << QStringLiteral("car\u0007ol") << QStringList{} << QStringList{QStringLiteral("car\u0007ol")};
        // The zero width joiner cannot be seen, so this name would look like carol on screen while
        // being a different one.
        QTest::newRow("invisible format character")
            << QStringLiteral("car\u200Dol") << QStringList{} << QStringList{QStringLiteral("car\u200Dol")};
    }

    void participantsFromText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, refused);
        const auto participants = FeedSharingRules::participantsFromText(text, QStringLiteral("alice"));
        QCOMPARE(participants.names, names);
        QCOMPARE(participants.refused, refused);
    }

    // What the dialog's two reports lead to, and which feed a share names.
    void savedAndStoppedShares()
    {
        // The boundary lies between 1 and 2, so both sides of it are checked.
        QVERIFY(!FeedSharingRules::keepsSavedShare(1));
        QVERIFY(FeedSharingRules::keepsSavedShare(2));
        // Swapping these two answers would remove a feed where clearing its share was meant.
        QCOMPARE(FeedSharingRules::stopSharing(true), FeedSharingRules::StopSharing::ClearShare);
        QCOMPARE(FeedSharingRules::stopSharing(false), FeedSharingRules::StopSharing::RemoveFeed);

        // The zone is made from the feed's identifier, and feedIdentifierOfShare has to undo that
        // mapping.
        const RecordZoneID zone = sharing::shareZoneID(QStringLiteral("FEED-1"));
        QCOMPARE(FeedSharingRules::feedIdentifierOfShare(sharing::shareRecord(zone, QStringLiteral("FEED-1"), {})),
                 QStringLiteral("FEED-1"));
        // The stored system fields carry no fields: the zone names the feed.
        const auto stored = Record::fromSystemFields(
            sharing::shareRecord(zone, QStringLiteral("FEED-1"), QStringLiteral("Harbour")).encodedSystemFields());
        QVERIFY(stored);
        QCOMPARE(FeedSharingRules::feedIdentifierOfShare(*stored), QStringLiteral("FEED-1"));
        // The type and record name are those of a genuine share, so the zone alone shows that no
        // feed is meant. The answer is then empty and not the zone's name.
        const Record elsewhere(sharing::ShareRecordType,
                               RecordID{sharing::ShareRecordName, RecordZoneID{QStringLiteral("Library"), {}}});
        QCOMPARE(FeedSharingRules::feedIdentifierOfShare(elsewhere), QString());
    }

    // The share progress sheet's end after an error.
    void progressEnd_data()
    {
        // When reportErrors is true the sheet shows the error itself; otherwise its end code
        // passes the failure on to the caller.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("reportErrors");
        QTest::addColumn<int>("endCode");
        QTest::addColumn<bool>("alert");
        // A cancel ends with code 0 and no alert in both modes, so it is not treated as a failure.
        QTest::newRow("cancelled, reporting") << NVLCloudOperation::CancelledError << true << 0 << false;
        QTest::newRow("cancelled, caller reports") << NVLCloudOperation::CancelledError << false << 0 << false;
        // A failure is announced once: either by the alert, with code 0 for the caller, or by code
        // 1 without an alert.
        QTest::newRow("failed, reporting") << NVLCloudOperation::TimedOutError << true << 0 << true;
        QTest::newRow("failed, caller reports") << NVLCloudOperation::TimedOutError << false << 1 << false;
    }

    void progressEnd()
    {
        QFETCH(int, code);
        QFETCH(bool, reportErrors);
        QFETCH(int, endCode);
        QFETCH(bool, alert);
        const auto end =
            FeedSharingRules::progressEndForError(nvl::Error(NVLCloudOperation::ErrorDomainName, code), reportErrors);
        QCOMPARE(end.code, endCode);
        QCOMPARE(end.showsAlert, alert);
        // Another domain's code 10001 is no cancel.
        QVERIFY(FeedSharingRules::progressEndForError(nvl::Error(QStringLiteral("Other"), 10001), true).showsAlert);
    }

    // The Publish button's bar: the track near the bottom, the fill rounded up to whole points.
    void publishButtonBar_data()
    {
        // The expected widths are for the 30 point track computed below.
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("filled");
        QTest::newRow("none") << 0.0 << 0.0;
        QTest::newRow("negative") << -0.5 << 0.0;
        // Comparisons with NaN are false, so a clamp written with less-than and greater-than alone
        // could let it through to the drawing.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        // The exact width is 0.003 points. Rounding up makes it 1, so progress that has begun can
        // be seen.
        QTest::newRow("a little") << 0.0001 << 1.0;
        QTest::newRow("half") << 0.5 << 15.0;
        // Here 0.51 of 30 is 15.3, which rounds up to 16.
        QTest::newRow("rounded up") << 0.51 << 16.0;
        QTest::newRow("all") << 1.0 << 30.0;
        QTest::newRow("more than all") << 1.7 << 30.0;
    }

    void publishButtonBar()
    {
        QFETCH(double, fraction);
        QFETCH(double, filled);
        const QRectF track = PublishButtonProgress::trackRect(QRectF(0, 0, 40, 38));
        // The track is inset 5 points on each side, so 40 becomes 30. It runs from 24 to 30 in
        // height, leaving 8 points below it.
        QCOMPARE(track, QRectF(5, 24, 30, 6));
        QCOMPARE(PublishButtonProgress::filledWidth(fraction, track.width()), filled);
        QVERIFY(PublishButtonProgress::trackRect(QRectF()).isEmpty());
        // A width of 8 less the two insets would be -2. The result stops at 0, since a negative
        // width would upset the fill.
        QCOMPARE(PublishButtonProgress::trackRect(QRectF(0, 0, 8, 20)).width(), 0.0);
        // Rounding up must not create a point of fill where there is no track.
        QCOMPARE(PublishButtonProgress::filledWidth(0.5, 0.0), 0.0);
    }

    // Quitting asks the first question that applies; each offers Quit Anyway first.
    void quitQuestions_data()
    {
        // The order is publishing, then scheduled feeds, then cloud saving. The ask column matters
        // to the scheduled question alone.
        QTest::addColumn<bool>("publishing");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<bool>("cloudSaving");
        QTest::addColumn<QString>("alert");
        QTest::newRow("nothing") << false << true << false << false << QString();
        // Publishing is asked about even though ask is false.
        QTest::newRow("publishing") << true << false << false << false << QStringLiteral("quitWhilePublishingAlert");
        QTest::newRow("publishing before scheduled and cloud")
            << true << true << true << true << QStringLiteral("quitWhilePublishingAlert");
        QTest::newRow("scheduled") << false << true << true << false << QStringLiteral("quitWhileFeedsScheduledAlert");
        QTest::newRow("scheduled before cloud")
            << false << true << true << true << QStringLiteral("quitWhileFeedsScheduledAlert");
        QTest::newRow("scheduled, not asked") << false << false << true << false << QString();
        // The scheduled question is switched off here, and the check goes on to the cloud question
        // instead of stopping.
        QTest::newRow("cloud saving") << false << false << true << true << QStringLiteral("quitWhileCloudSavingAlert");
    }

    void quitQuestions()
    {
        QFETCH(bool, publishing);
        QFETCH(bool, ask);
        QFETCH(bool, scheduled);
        QFETCH(bool, cloudSaving);
        QFETCH(QString, alert);
        // question() picks which question applies and alert() supplies its texts. With no question
        // the result is empty and is compared as an empty name.
        const auto shown = QuitQuestions::alert(QuitQuestions::question(publishing, ask, scheduled, cloudSaving));
        QCOMPARE(shown ? shown->name : QString(), alert);
        // Testing cloudSaving alone would not do, because it is also true in rows where an earlier
        // question wins.
        if (shown && cloudSaving && alert == QLatin1String("quitWhileCloudSavingAlert")) {
            QCOMPARE(shown->message, QStringLiteral("Nivolo is still saving changes to Cloud Sync."));
            QCOMPARE(shown->informativeText,
                     QStringLiteral("If you quit now the changes will not be saved until Nivolo is reopened."));
        }
        if (shown) {
            QCOMPARE(shown->buttons.size(), 2);
            // The order of the buttons is part of the rule: Quit Anyway is at position 0, and the
            // button after it carries the cancel role.
            QCOMPARE(shown->buttons.at(0).title, QStringLiteral("Quit Anyway"));
            QCOMPARE(shown->buttons.at(1).role, UserInteraction::ButtonRole::Cancel);
        }
    }

    // A cloud job's row: the job's texts with the service called by our name, its units, each
    // report (any number of observers beside the owner's) reaching the row queued, cancel.
    void cloudActivityRows()
    {
        auto job = std::make_shared<SteppedCloudOperation>();
        int ownerCalls = 0;
        // There is one slot for the owner's handler. Observers added with addChangeHandler stand
        // beside it and must not replace it.
        job->progress().setChangeHandler([&ownerCalls] { ++ownerCalls; });
        int otherCalls = 0;
        nvl::ObserverToken other = job->progress().addChangeHandler([&otherCalls] { ++otherCalls; });
        {
            // The inner scope destroys the row while the job lives on, so the later reports show
            // that no observer of the row is left behind.
            CloudActivityProgress row(job);
            QSignalSpy changed(&row, &ActivityProgress::changed);
            job->progress().setLocalizedDescription(QStringLiteral("Saving to iCloud…"));
            job->progress().setLocalizedAdditionalDescription(QStringLiteral("Fetching iCloud changes…"));
            QCOMPARE(row.title(), QStringLiteral("Saving to Cloud Sync…"));
            QCOMPARE(row.description(), QStringLiteral("Fetching Cloud Sync changes…"));
            // Without a total there is nothing to divide by, and -1 tells the view that the
            // fraction is unknown.
            QCOMPARE(row.fraction(), -1.0);
            job->progress().setTotalUnitCount(4);
            job->progress().setCompletedUnitCount(1);
            // One of four units is done. The row reads the job's values directly, so they are
            // current before its signal arrives.
            QCOMPARE(row.fraction(), 0.25);
            // The four reports so far, two texts and two counts, are still queued. QTRY_VERIFY
            // runs the event loop, which delivers them.
            QCOMPARE(changed.count(), 0);
            QTRY_VERIFY(changed.count() >= 4);
            // These two handlers are called directly with each report, so their counts are exact
            // without waiting for the event loop.
            QCOMPARE(ownerCalls, 4);
            QCOMPARE(otherCalls, 4);
            QVERIFY(CloudActivityProgress::isListed(*job));
            QVERIFY(!CloudActivityProgress::isListed(SteppedCloudOperation(true)));
            // Cancelling the row cancels the job itself, and that raises a fifth report for both
            // handlers.
            row.cancel();
            QVERIFY(job->isCancelled());
        }
        // The row's observer went with it; the others stay until their token goes.
        other.remove();
        job->progress().setCompletedUnitCount(2);
        QCOMPARE(ownerCalls, 6); // the cancel's report, then this one
        // Still 5: this observer saw the cancel but was removed before the last count was set.
        QCOMPARE(otherCalls, 5);
        // An empty handler clears the owner's slot, so the next report leaves ownerCalls at 6.
        job->progress().setChangeHandler({});
        job->progress().setCompletedUnitCount(3);
        QCOMPARE(ownerCalls, 6);
        // With no description yet the row names the service.
        CloudActivityProgress fresh(std::make_shared<SteppedCloudOperation>());
        QCOMPARE(fresh.title(), QStringLiteral("Cloud Sync"));
    }
};

// A core application is enough: it supplies the event loop that the queued signals need, and no
// test opens a window.
QTEST_GUILESS_MAIN(TestSharingRules)
#include "tst_sharingrules.moc"
