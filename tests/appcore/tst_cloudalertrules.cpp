// What the cloud and library alerts say, in our words for the cloud service, and what each button
// does; the copy of the library folder that goes to the Trash before local feeds are replaced.

#include "appcore/CloudAlerts.h"
#include "appcore/LibraryFolderCopy.h"
#include "cloud/NVLCloudOperation.h"
#include "platform/system/FakeTrash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using nvl::cloud::AccountStatus;
using Alert = UserInteraction::Alert;

namespace {

// Compares alerts as plain values, runs the functions that turn a button index into an answer, and
// copies a real folder inside a temporary directory. The alert and answer tests belong together:
// an index is a position in the alert's button list, so the button order in the table and the
// numbers in answers() have to change together. The folder test uses one Trash that records what
// it receives and one that refuses, to see what is left on disk in both cases. No window is
// opened.
QStringList titles(const Alert& alert)
{
    QStringList result;
    for (const auto& button : alert.buttons) {
        result.append(button.title);
    }
    return result;
}

// Shared by the rows below. Where an alert passes the error on, its description is the expected
// informative text, alone or followed by advice.
const nvl::Error Failure(QStringLiteral("CKErrorDomain"), 4, QStringLiteral("The network connection was lost."));

// A Trash that refuses everything, as one on a read-only disk does.
class RefusingTrash final : public nvl::Trash {
public:
    // No file is touched, so the copy already made stays where it is and LibraryFolderCopy has to
    // remove it.
    nvl::Result<QString> moveToTrash(const QString& path) override { return nvl::Unexpected(moveError(path)); }
    bool isInTrash(const QUrl&) const override { return false; }
};

} // namespace

class CloudAlertRulesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The values of a row are streamed in the order of the columns, and alertTexts fetches them by
    // column name. A new column therefore needs a value at the same place in every row.
    void alertTexts_data()
    {
        QTest::addColumn<Alert>("alert");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("use, new library")
            << CloudAlerts::useCloudSync(false, true) << "Use Cloud Sync?"
            << "Nivolo can use Cloud Sync to make your data available on all your devices."
            << QStringList{"Use Cloud Sync", "Cancel"};
        // The first argument says whether the cloud already holds a library and changes the
        // sentence. The second is the check box state, which this table does not look at;
        // useAlertAccessory does.
        QTest::newRow("use, existing library")
            << CloudAlerts::useCloudSync(true, true) << "Use Cloud Sync?"
            << "Nivolo already has data in Cloud Sync, which can be shared with this computer."
            << QStringList{"Use Cloud Sync", "Cancel"};
        // The order gives the indices mergeAnswer reads: 0 is Replace, 1 is Merge and 2 is Cancel.
        QTest::newRow("merge or replace")
            << CloudAlerts::mergeOrReplace() << "Merge or Replace?"
            << "Choose Replace to remove the feeds on this computer and replace them with the feeds stored in Cloud "
               "Sync.\n\nMerge to keep the feeds already on this computer. You may end up with duplicates if the "
               "feeds are already stored in Cloud Sync."
            << QStringList{"Replace", "Merge", "Cancel"};
        // The error comes first, then the assurance that the feeds are still there: the copy is
        // made before the removal, so a failed copy stops the replacement.
        QTest::newRow("copy not in the Trash")
            << CloudAlerts::replaceCopyFailed(Failure) << "Couldn't put a copy of the library in the Trash."
            << "The network connection was lost.\n\nThe feeds on this computer have not been removed. Try again, or "
               "cancel to keep them."
            << QStringList{"Try Again", "Cancel"};
        // invalidAccountStatus answers an optional, and the star is allowed because these statuses
        // do produce an alert. The two that produce none are checked in useAlertAccessory.
        QTest::newRow("account undetermined")
            << *CloudAlerts::invalidAccountStatus(AccountStatus::CouldNotDetermine, Failure)
            << "An error occurred checking Cloud Sync account status."
            << "The network connection was lost." << QStringList{"Try Again", "Turn Off Cloud Sync", "Quit"};
        // Without an error the heading stays and the informative text is empty, not a made-up
        // reason.
        QTest::newRow("account undetermined, no error")
            << *CloudAlerts::invalidAccountStatus(AccountStatus::CouldNotDetermine, std::nullopt)
            << "An error occurred checking Cloud Sync account status."
            << "" << QStringList{"Try Again", "Turn Off Cloud Sync", "Quit"};
        QTest::newRow("account restricted")
            << *CloudAlerts::invalidAccountStatus(AccountStatus::Restricted, std::nullopt)
            << "Your account does not have permission to use Cloud Sync."
            << "Enable Cloud Sync to continue." << QStringList{"Try Again", "Turn Off Cloud Sync", "Quit"};
        QTest::newRow("no account")
            << *CloudAlerts::invalidAccountStatus(AccountStatus::NoAccount, std::nullopt) << "No Cloud Sync account."
            << "Sign into Cloud Sync in the Cloud Sync Account section of the General settings or turn Cloud Sync off."
            << QStringList{"Try Again", "Turn Off Cloud Sync", "Quit"};
        QTest::newRow("error") << CloudAlerts::cloudError(Failure, false) << "A Cloud Sync error occurred."
                               << "The network connection was lost." << QStringList{"Ignore", "Turn Off Cloud Sync"};
        // Retry goes in front and moves the others along by one: Ignore from 0 to 1, Turn Off from
        // 1 to 2. errorAnswer therefore needs the same flag the alert was built with.
        QTest::newRow("error with retry")
            << CloudAlerts::cloudError(Failure, true) << "A Cloud Sync error occurred."
            << "The network connection was lost." << QStringList{"Retry", "Ignore", "Turn Off Cloud Sync"};
        QTest::newRow("first upload") << CloudAlerts::initialSaveFailed(Failure)
                                      << "A problem occurred uploading the library to Cloud Sync."
                                      << "The network connection was lost."
                                      << QStringList{"Try Again", "Turn Off Cloud Sync"};
        QTest::newRow("removed elsewhere")
            << CloudAlerts::removedRemotely() << "This library was removed from Cloud Sync on another device."
            << "Changes will no longer be sent to or received from Cloud Sync."
            << QStringList{"Turn on Cloud Sync", "Cancel"};
        // When the share can be tried again later, fixed advice replaces the error's own
        // description; the next row has the same error and shows it.
        QTest::newRow("share, retry later")
            << CloudAlerts::shareNotSaved(Failure, true) << "Couldn't save share."
            << "Cloud Sync cannot save the share at the moment. Try again later." << QStringList{};
        QTest::newRow("share, other error") << CloudAlerts::shareNotSaved(Failure, false) << "Couldn't save share."
                                            << "The network connection was lost." << QStringList{};
        QTest::newRow("share not accepted") << CloudAlerts::shareNotAccepted(QStringLiteral("Harbour"), Failure)
                                            << "Cannot accept the share for “Harbour”."
                                            << "The network connection was lost." << QStringList{};
        QTest::newRow("library not saved") << CloudAlerts::cannotSaveLibrary(Failure) << "Cannot save library."
                                           << "The network connection was lost." << QStringList{"Quit"};
    }
    void alertTexts()
    {
        QFETCH(Alert, alert);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        QFETCH(QStringList, buttons);
        QCOMPARE(alert.message, message);
        QCOMPARE(alert.informativeText, informative);
        QCOMPARE(titles(alert), buttons);
        // The table has no column for the name; it may be anything but empty.
        QVERIFY(!alert.name.isEmpty());
    }

    // Only the new library's question carries the check box, at the setting's state.
    void useAlertAccessory()
    {
        const Alert off = CloudAlerts::useCloudSync(false, false);
        QCOMPARE(off.checkBoxTitle, QStringLiteral("Store unpublished enclosures"));
        QVERIFY(!off.checkBoxChecked);
        QVERIFY(CloudAlerts::useCloudSync(false, true).checkBoxChecked);
        // The box is missing for an existing library even though the setting passed in is on.
        QVERIFY(CloudAlerts::useCloudSync(true, true).checkBoxTitle.isEmpty());
        QVERIFY(!CloudAlerts::invalidAccountStatus(AccountStatus::Available, std::nullopt));
        // A temporary outage raises no alert, even when an error comes with it.
        QVERIFY(!CloudAlerts::invalidAccountStatus(AccountStatus::TemporarilyUnavailable, Failure));
    }

    void answers()
    {
        using CloudAlerts::AccountAnswer;
        using CloudAlerts::ErrorAnswer;
        using CloudAlerts::MergeAnswer;
        QCOMPARE(CloudAlerts::mergeAnswer(0), MergeAnswer::Replace);
        QCOMPARE(CloudAlerts::mergeAnswer(1), MergeAnswer::Merge);
        QCOMPARE(CloudAlerts::mergeAnswer(2), MergeAnswer::Cancel);
        // -1 is no button's index. It counts as Cancel here, so an unanswered question neither
        // removes nor merges feeds.
        QCOMPARE(CloudAlerts::mergeAnswer(-1), MergeAnswer::Cancel);
        QCOMPARE(CloudAlerts::accountAnswer(0), AccountAnswer::TryAgain);
        QCOMPARE(CloudAlerts::accountAnswer(1), AccountAnswer::TurnOff);
        QCOMPARE(CloudAlerts::accountAnswer(2), AccountAnswer::Quit);
        // Without a button's index the account alert turns the cloud off; it does not quit the
        // program.
        QCOMPARE(CloudAlerts::accountAnswer(-1), AccountAnswer::TurnOff);
        // The two Turn Off buttons sit in different places and mean different things.
        QCOMPARE(CloudAlerts::errorAnswer(false, 0), ErrorAnswer::Ignore);
        // Index 1 is Turn Off here and Ignore once Retry is shown, so the flag decides how the
        // number is read. -1 means Ignore either way, which leaves the cloud on.
        QCOMPARE(CloudAlerts::errorAnswer(false, 1), ErrorAnswer::TurnOff);
        QCOMPARE(CloudAlerts::errorAnswer(false, -1), ErrorAnswer::Ignore);
        QCOMPARE(CloudAlerts::errorAnswer(true, 0), ErrorAnswer::Retry);
        QCOMPARE(CloudAlerts::errorAnswer(true, 1), ErrorAnswer::Ignore);
        QCOMPARE(CloudAlerts::errorAnswer(true, 2), ErrorAnswer::TurnOff);
        QCOMPARE(CloudAlerts::errorAnswer(true, -1), ErrorAnswer::Ignore);
    }

    // Two things silence an error: the library is not in the cloud, or the operation was
    // cancelled.
    void errorsShown_data()
    {
        QTest::addColumn<bool>("inCloud");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("shown");
        QTest::newRow("in the cloud") << true << "CKErrorDomain" << 4 << true;
        QTest::newRow("not in the cloud") << false << "CKErrorDomain" << 4 << false;
        // This row and the next share a domain and differ in the code, so the decision must look
        // at the code; silencing the whole domain would hide timeouts as well.
        QTest::newRow("cancelled operation") << true << NVLCloudOperation::ErrorDomainName << 10001 << false;
        QTest::newRow("timed-out operation") << true << NVLCloudOperation::ErrorDomainName << 10002 << true;
    }
    void errorsShown()
    {
        QFETCH(bool, inCloud);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(bool, shown);
        QCOMPARE(CloudAlerts::reportsError(inCloud, nvl::Error(domain, code, QStringLiteral("x"))), shown);
    }

    // The copy keeps every file (an open store as its connection writes it); a name taken beside
    // the folder gets a number; a Trash that refuses leaves no copy behind and says so.
    void libraryFolderCopy()
    {
        QTemporaryDir directory;
        const QString library = directory.filePath(QStringLiteral("Library"));
        // Library Changes stays empty on purpose of the check below: an empty folder has to be
        // copied too, not just files.
        QVERIFY(QDir().mkpath(library + QStringLiteral("/Nivolo Library.nvllib/Library Changes")));
        QFile store(library + QStringLiteral("/Nivolo Library.nvllib/Library.sqlite"));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write("store");
        // Closed before the copy, so that the buffered text is on disk when the file is read.
        store.close();
        // Takes the plain name beside the library, which pushes the copy to "Nivolo Files 2".
        QVERIFY(QDir().mkpath(directory.filePath(QStringLiteral("Nivolo Files"))));
        nvl::FakeTrash trash(directory.filePath(QStringLiteral("Trash")));
        const auto trashed = LibraryFolderCopy::trashCopyOfFolder(library, trash);
        QVERIFY2(trashed, trashed ? "" : qPrintable(trashed.error().debugDescription()));
        QCOMPARE(trash.trashedFiles().size(), 1);
        // first is the path the item was moved from. It shows that the copy was built next to the
        // library under the free name and then moved as a whole.
        QCOMPARE(trash.trashedFiles().at(0).first, directory.filePath(QStringLiteral("Nivolo Files 2")));
        QFile copied(*trashed + QStringLiteral("/Nivolo Library.nvllib/Library.sqlite"));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("store"));
        QVERIFY(QFileInfo(*trashed + QStringLiteral("/Nivolo Library.nvllib/Library Changes")).isDir());
        // The library itself must stay in place; it was a copy that went to the Trash.
        QVERIFY(QFileInfo::exists(library + QStringLiteral("/Nivolo Library.nvllib/Library.sqlite")));

        // An open store is copied by its own connection, without its log and the log's index.
        for (const char* suffix : {"-wal", "-shm"}) {
            // Gives Library.sqlite-wal and Library.sqlite-shm, the names SQLite uses beside an
            // open store. Each file is closed at the end of its pass.
            QFile companion(store.fileName() + QLatin1String(suffix));
            QVERIFY(companion.open(QIODevice::WriteOnly));
            companion.write("log");
        }
        // Pairs the store's path with a function that writes the store to a given target and
        // reports success or an error. Its text differs from the "store" on disk, so the content
        // of the copy tells which way it was made. QFile::write returns the bytes written, or -1
        // on failure.
        const LibraryFolderCopy::OpenStore open{store.fileName(), [](const QString& target) {
                                                    QFile written(target);
                                                    return written.open(QIODevice::WriteOnly) &&
                                                                   written.write("copied by the store") > 0
                                                               ? nvl::ok()
                                                               : nvl::Result<void>(nvl::Unexpected(nvl::Error()));
                                                }};
        const auto withStore = LibraryFolderCopy::trashCopyOfFolder(library, trash, open);
        QVERIFY2(withStore, withStore ? "" : qPrintable(withStore.error().debugDescription()));
        QFile copiedStore(*withStore + QStringLiteral("/Nivolo Library.nvllib/Library.sqlite"));
        QVERIFY(copiedStore.open(QIODevice::ReadOnly));
        QCOMPARE(copiedStore.readAll(), QByteArray("copied by the store"));
        // The connection's copy is complete in itself; a log left over from the original would not
        // belong to it.
        QVERIFY(!QFileInfo::exists(*withStore + QStringLiteral("/Nivolo Library.nvllib/Library.sqlite-wal")));
        QVERIFY(!QFileInfo::exists(*withStore + QStringLiteral("/Nivolo Library.nvllib/Library.sqlite-shm")));

        RefusingTrash refusing;
        const auto refused = LibraryFolderCopy::trashCopyOfFolder(library, refusing);
        QVERIFY(!refused);
        // The refused copy would have had this name: "Nivolo Files" is still taken and the earlier
        // copies have gone to the Trash.
        QVERIFY(!QFileInfo::exists(directory.filePath(QStringLiteral("Nivolo Files 2"))));
        // A missing source folder is an error too, even with a Trash that accepts files.
        QVERIFY(!LibraryFolderCopy::trashCopyOfFolder(directory.filePath(QStringLiteral("missing")), trash));
    }
};

// A core application is enough, since alerts are compared as values and no widget is made; the
// test needs no display.
QTEST_GUILESS_MAIN(CloudAlertRulesTest)

#include "tst_cloudalertrules.moc"
