// Sharing a feed with another person through the share dialog, against the SQLite cloud file two
// users share (as the cloud tests do): Alice shares a feed with Carol by typing her name, Carol
// opens the dialog's invitation address and receives the feed; Carol's Stop Sharing removes it from
// her library and leaves Alice's share; Alice adds Dave, and her Stop Sharing puts the feed back
// among her own records (another machine of hers still gets it whole) and Dave loses it.

#include "../cloud/CloudInstance.h"
#include "ScreenshotFile.h"

#include "app/NVLCloudSharingCommands.h"
#include "app/NVLShareFeedDialog.h"
#include "app/NVLShareProgressController.h"
#include "cloud/CloudSharing.h"
#include "model/NVLLibrary.h"
#include "model/feed/FeedShareState.h"
#include "model/feed/NVLFeed.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QTreeWidget>

using namespace nvl;
using namespace nvl::cloud;

// Drives the real share dialog with simulated keys and clicks while several CloudInstance objects
// in one process play the users' machines. They open one SQLite file and run on one hand-moved
// clock, so a change passes between them when the instances are pumped. inCloud builds and uploads
// an instance, harbour looks the feed up afresh, and settle fetches and pumps until a condition
// holds. The one test is a single story: each stage starts from the share, the dialog and the
// libraries that the stage before it left behind.
class TestSharingUI final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    ManualClock m_clock{QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};

    // The path is the same for every user and the user name alone differs; that is what lets
    // Alice's share be found from Carol's and Dave's instances.
    CloudInstance::Opener opener(const QString& user) const
    {
        return CloudInstance::sqliteOpener(m_directory.filePath(QStringLiteral("cloud.sqlite")), user);
    }

    // Loads the library, adds the feed if titles are given, then uploads, and answers nullptr when
    // loading or uploading fails. With no titles the library has no Harbour feed of its own, so
    // finding one there later proves that it came through the cloud. The device argument tells two
    // machines of one user apart.
    std::unique_ptr<CloudInstance> inCloud(const QString& name, const QString& user, const QStringList& titles,
                                           const QString& device = {})
    {
        auto instance = std::make_unique<CloudInstance>(name, m_clock, opener(user), false, false, device);
        if (!instance->load()) {
            return nullptr;
        }
        if (!titles.isEmpty()) {
            instance->addFeed(QStringLiteral("Harbour"), titles);
        }
        return instance->storeInCloud() ? std::move(instance) : nullptr;
    }

    // Takes in the store's history first, so that changes written by the cloud side are seen, then
    // finds the feed by its title. It answers nullptr once the feed is gone, which the removal
    // checks rely on. Call it again after a change instead of keeping an old pointer.
    static NVLFeed* harbour(CloudInstance& instance)
    {
        instance.manager().updatePersistentStoreHistory();
        // The space after the title keeps longer titles out: "Feed F1 Harbour …" matches, "Feed F1
        // Harbourside …" does not. value(0) gives an empty string when nothing matches, and
        // section 1, counted from 0, is the identifier, here F1.
        const QString line = instance.tree().filter(QRegularExpression(QStringLiteral("^Feed \\S+ Harbour "))).value(0);
        return line.isEmpty()
                   ? nullptr
                   : dynamic_cast<NVLFeed*>(instance.object(NVLFeed::entityName(), line.section(u' ', 1, 1)));
    }

    static QStringList itemTitles(CloudInstance& instance) { return instance.itemTitles(); }

    // Pumps the instances until `done`, asking each for its changes on the way.
    bool settle(const QList<CloudInstance*>& all, const std::function<bool()>& done)
    {
        // The condition is tested after a full pass, for up to 20 seconds of real time. Pumping
        // everyone after each single request lets one user's upload reach the others within the
        // same pass; three instances make three pumps of 500 ms. A timeout returns false, so the
        // QVERIFY around the call fails.
        return QTest::qWaitFor(
            [&] {
                for (auto* instance : all) {
                    instance->cloud().fetchRecordChanges(false);
                    CloudInstance::pump(m_clock, all, std::chrono::milliseconds(500));
                }
                return done();
            },
            20000);
    }

    template <class Widget>
    static Widget* child(QWidget* parent, const char* name)
    {
        // Searches nested children too, and gives null unless both the object name and the widget
        // type match.
        return parent->findChild<Widget*>(QString::fromLatin1(name));
    }

    // Answers the dialog's question with its Stop Sharing button.
    static bool confirmStop(QWidget* dialog)
    {
        QMessageBox* alert = nullptr;
        // The click that raised the question has already returned, so the alert is awaited here
        // instead of being expected at once.
        if (!QTest::qWaitFor([&] { return (alert = child<QMessageBox>(dialog, "stopSharingAlert")) != nullptr; })) {
            return false;
        }
        for (QAbstractButton* button : alert->buttons()) {
            // Role and label must both fit, so a Stop Sharing button without the destructive role
            // counts as not found and fails the test.
            if (alert->buttonRole(button) == QMessageBox::DestructiveRole && button->text() == u"Stop Sharing") {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        // Set before the test slot builds its first instance. The path lies in the temporary
        // directory, which is removed together with the test object.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.filePath(QStringLiteral("container")).toUtf8());
    }

    void shareTypeAcceptAndStop()
    {
        auto alice =
            inCloud(QStringLiteral("A"), QStringLiteral("alice"), {QStringLiteral("One"), QStringLiteral("Two")});
        auto carol = inCloud(QStringLiteral("C"), QStringLiteral("carol"), {});
        QVERIFY(alice && carol);
        const QList<CloudInstance*> all{alice.get(), carol.get()};
        NVLFeed* feed = harbour(*alice);
        QVERIFY(feed);
        // Kept as text because the feed is looked up again after the share is saved, while the
        // invitation and the share's zone are still checked against this identifier.
        const QString feedID = feed->identifier();

        QWidget aliceWindow;
        aliceWindow.show();
        NVLCloudSharingCommands aliceSharing(&aliceWindow, &alice->manager(), &alice->cloud());
        aliceSharing.performCloudSharing(feed);
        // This dialog and the two widgets found in it are used again when Alice adds Dave, so the
        // commands object has to show the same dialog a second time, not build another.
        NVLShareFeedDialog* dialog = aliceSharing.dialog();
        QTRY_VERIFY(dialog->isVisible());
        auto* invite = child<QPushButton>(dialog, "inviteButton");
        auto* field = child<QLineEdit>(dialog, "participantsField");
        QVERIFY(!invite->isEnabled());
        QVERIFY(!child<QPushButton>(dialog, "stopSharingButton")->isVisible());
        // Her own name and a name no user can have are refused; Carol's is offered.
        QTest::keyClicks(field, QStringLiteral("alice, carol"));
        // One acceptable name is enough: "alice" is refused and listed, and "carol" still enables
        // the button.
        QVERIFY(invite->isEnabled());
        QVERIFY(child<QLabel>(dialog, "refusedNames")->isVisible());
        QVERIFY(child<QLabel>(dialog, "refusedNames")->text().contains(QStringLiteral("alice")));
        QTest::mouseClick(invite, Qt::LeftButton);
        QTRY_VERIFY(dialog->progressSheet()->isVisible());
        // The clock is not pumped between the click and the screenshot, so the sheet is looked at
        // while the share is still being prepared. The loop below then lets it finish.
        QCOMPARE(child<QLabel>(dialog->progressSheet(), "shareProgressMessage")->text(),
                 QStringLiteral("Preparing to share feed…"));
        saveScreenshot(*dialog->progressSheet(), QStringLiteral("share-progress-sheet"));
        QVERIFY(QTest::qWaitFor([&] {
            CloudInstance::pump(m_clock, all, std::chrono::milliseconds(500));
            return !dialog->progressSheet()->isVisible();
        }));
        // value_or supplies an empty Error, so that the message can be built when the sheet has
        // none.
        QVERIFY2(!dialog->progressSheet()->error(),
                 qPrintable(dialog->progressSheet()->error().value_or(Error()).debugDescription()));
        feed = harbour(*alice);
        QVERIFY(FeedShareState::isShared(feed->cloudShareData()));
        // Shared and still a local record is the owner's side of a share. Carol's received feed is
        // checked further down for the opposite: it must not be a local record.
        QVERIFY(FeedShareState::isLocalRecord(feed->cloudShareData()));
        QVERIFY(field->text().isEmpty());

        // The people as the database has them, and the address Carol opens.
        QVERIFY(QTest::qWaitFor([&] {
            CloudInstance::pump(m_clock, all, std::chrono::milliseconds(200));
            return child<QTreeWidget>(dialog, "shareParticipants")->topLevelItemCount() == 1;
        }));
        QTreeWidgetItem* row = child<QTreeWidget>(dialog, "shareParticipants")->topLevelItem(0);
        QCOMPARE(row->text(0), QStringLiteral("carol"));
        QCOMPARE(row->text(1), QStringLiteral("Can make changes"));
        // Carol has not opened the address yet, so she is listed as invited although her
        // permission is already set.
        QCOMPARE(row->text(2), QStringLiteral("Invited"));
        const QString address = child<QLineEdit>(dialog, "invitationAddress")->text();
        QCOMPARE(sharing::invitationFromURL(QUrl(address)),
                 std::optional(sharing::ShareInvitation{QStringLiteral("alice"), feedID}));
        saveScreenshot(*dialog, QStringLiteral("share-feed-dialog"));
        QTest::mouseClick(child<QPushButton>(dialog, "copyInvitationButton"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), address);
        QTest::mouseClick(child<QPushButton>(dialog, "doneButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog->isVisible());

        // The address is taken from the clipboard, which puts the dialog's copy button in the path
        // Carol depends on.
        carol->cloud().acceptShare(QUrl(QApplication::clipboard()->text()));
        QVERIFY(settle(all, [&] { return itemTitles(*carol) == QStringList({"One", "Two"}); }));
        QCOMPARE(carol->delegate().lastError, std::nullopt);

        // Carol sees who shares it, and leaves: the feed goes from her library, Alice keeps hers.
        QWidget carolWindow;
        carolWindow.show();
        NVLCloudSharingCommands carolSharing(&carolWindow, &carol->manager(), &carol->cloud());
        NVLFeed* received = harbour(*carol);
        QVERIFY(received);
        QVERIFY2(!received->isLocalRecord(), received->cloudShareData().toBase64().constData());
        carolSharing.performCloudSharing(received);
        NVLShareFeedDialog* carolDialog = carolSharing.dialog();
        QTRY_VERIFY(carolDialog->isVisible());
        QVERIFY(child<QLabel>(carolDialog, "shareExplanation")->text().contains(QStringLiteral("by alice")));
        // A participant can leave but not invite: the name field is hidden and no address is
        // offered.
        QVERIFY(!child<QLineEdit>(carolDialog, "participantsField")->isVisible());
        QVERIFY(child<QLineEdit>(carolDialog, "invitationAddress")->text().isEmpty());
        QTest::mouseClick(child<QPushButton>(carolDialog, "stopSharingButton"), Qt::LeftButton);
        QVERIFY(confirmStop(carolDialog));
        // No instance is pumped here, so the feed has to leave Carol's library on the event loop
        // alone, before the cloud round below.
        QTRY_VERIFY(!harbour(*carol));
        QVERIFY(settle(all, [&] {
            // A failed query gives no list, and the check for one makes the wait try again instead
            // of taking the failure for an empty share.
            const auto people = alice->cloud().privateDatabase()->shareParticipants(sharing::shareZoneID(feedID));
            return people && people->isEmpty();
        }));
        QCOMPARE(itemTitles(*alice), QStringList({"One", "Two"}));
        // The share outlives its last participant, which is why the dialog offers "Add People"
        // further down.
        QVERIFY(FeedShareState::isShared(harbour(*alice)->cloudShareData()));
        QVERIFY(carol->cloud().privateDatabase()->acceptedShares()->isEmpty());

        // Alice adds Dave to the share, Dave accepts, then Alice stops sharing.
        auto dave = inCloud(QStringLiteral("D"), QStringLiteral("dave"), {});
        QVERIFY(dave);
        const QList<CloudInstance*> three{alice.get(), carol.get(), dave.get()};
        aliceSharing.performCloudSharing(harbour(*alice));
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(invite->text(), QStringLiteral("Add People"));
        QTest::keyClicks(field, QStringLiteral("dave"));
        // Return in the field invites, once.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] {
            CloudInstance::pump(m_clock, three, std::chrono::milliseconds(500));
            return !dialog->progressSheet()->isVisible();
        }));
        QVERIFY(!dialog->progressSheet()->error());
        dave->cloud().acceptShare(QUrl(child<QLineEdit>(dialog, "invitationAddress")->text()));
        QVERIFY(settle(three, [&] { return itemTitles(*dave) == QStringList({"One", "Two"}); }));
        QVERIFY(QTest::qWaitFor([&] {
            CloudInstance::pump(m_clock, three, std::chrono::milliseconds(200));
            return child<QTreeWidget>(dialog, "shareParticipants")->topLevelItemCount() == 1;
        }));
        // One row, and it is Dave's: Carol did not come back to the list when the share was
        // extended.
        QCOMPARE(child<QTreeWidget>(dialog, "shareParticipants")->topLevelItem(0)->text(0), QStringLiteral("dave"));
        // The spy has to exist before the click, or the signal could be missed.
        QSignalSpy stopped(&aliceSharing, &NVLCloudSharingCommands::sharingDidStop);
        QTest::mouseClick(child<QPushButton>(dialog, "stopSharingButton"), Qt::LeftButton);
        QVERIFY(confirmStop(dialog));
        QVERIFY(QTest::qWaitFor([&] {
            CloudInstance::pump(m_clock, three, std::chrono::milliseconds(500));
            return !stopped.isEmpty();
        }));
        QCOMPARE(stopped.first().value(1).toBool(), true);
        QVERIFY(!FeedShareState::isShared(harbour(*alice)->cloudShareData()));
        QVERIFY(settle(three, [&] { return !harbour(*dave); }));
        QCOMPARE(itemTitles(*alice), QStringList({"One", "Two"}));

        // The feed is Alice's own again in the cloud: another machine of hers gets it whole.
        auto laptop = inCloud(QStringLiteral("A2"), QStringLiteral("alice"), {}, QStringLiteral("DEVICE-laptop"));
        QVERIFY(laptop);
        QVERIFY(settle({alice.get(), laptop.get()}, [&] {
            return itemTitles(*laptop) == QStringList({"One", "Two"});
        }));
        NVLFeed* copy = harbour(*laptop);
        QVERIFY(copy && !FeedShareState::isShared(copy->cloudShareData()));
    }
};

QTEST_MAIN(TestSharingUI)
#include "tst_sharingui.moc"
