/*
 * Runs the file helpers against real files in one temporary folder that lasts as long as the test
 * object. The data slots for reads and trash build their fixtures on disk first, so their rows
 * carry paths the matching slot can use directly. Tests that depend on environment variables set
 * them through a scoped guard, which puts the old values back after each row. What has to be
 * created outside the temporary folder is recorded in a list, and the final cleanup walks that
 * list backwards.
 */
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/FileUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace nvl;

namespace {

// Creates missing parent folders, then truncates or creates the file. A failed mkpath is not
// checked by itself, because the open then fails and gives false. The file is closed on return, so
// callers can read it back at once.
bool writeRaw(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Sets or clears an environment variable for one scope.
class ScopedEnvironment final {
public:
    // The old state is read in the initializer list, before the body changes the variable.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_hadValue(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        // Tests for null, not for empty: QByteArray("") sets the variable to an empty string,
        // while QByteArray() removes it. The container rows need both cases.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_hadValue)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, at the end of some other scope.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard; the callers pass string
    // literals.
    const char* m_name;
    // Kept beside the value so that a variable that was set but empty is put back as such and not
    // unset.
    bool m_hadValue;
    QByteArray m_previous;
};

// A folder is the top of a mount when its parent lies on another device. For "/" the parent is "/"
// itself, so the answer is false, as it is when either stat call fails.
bool isMountTop(const QString& path)
{
    struct stat folder {};
    struct stat parent {};
    return ::stat(QFile::encodeName(path).constData(), &folder) == 0 &&
           ::stat(QFile::encodeName(path + QStringLiteral("/..")).constData(), &parent) == 0 &&
           folder.st_dev != parent.st_dev;
}

} // namespace

// Qt Test runs the slots in the order of declaration, and a slot with a _data partner once per
// row. They all share one temporary folder, so each test keeps to file names of its own.
class TestFileUtilities : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    // Holds parents before their children, in order of creation; the cleanup depends on that
    // order.
    QStringList m_createdOutsideTemporary;

private Q_SLOTS:
    // When this check fails, Qt Test runs none of the test functions, so the others can rely on
    // the folder.
    void initTestCase() { QVERIFY(m_directory.isValid()); }

    void cleanupTestCase()
    {
        // Newest first, so that folders are empty by the time they are removed.
        for (auto it = m_createdOutsideTemporary.crbegin(); it != m_createdOutsideTemporary.crend(); ++it) {
            // rmdir removes empty folders only, so a trash folder that something else has put
            // files into meanwhile stays.
            if (QFileInfo(*it).isDir())
                QDir().rmdir(*it);
            else
                QFile::remove(*it);
        }
    }

    // A chosen or dropped file must be one regular file: links resolve to it, anything else is
    // refused.
    void regularFileForURL()
    {
        const QString file = m_directory.filePath(QStringLiteral("chosen/picture.png"));
        QVERIFY(writeRaw(file, "x"));
        const QString link = m_directory.filePath(QStringLiteral("chosen/link.png"));
        QVERIFY(QFile::link(file, link));
        const QString fifo = m_directory.filePath(QStringLiteral("chosen/fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // The temporary folder may itself be reached through a link, so the results are compared
        // with the canonical path and not with the path as built.
        const QString canonical = QFileInfo(file).canonicalFilePath();
        QCOMPARE(FileUtilities::regularFileForURL(QUrl::fromLocalFile(file)).value_or(QString()), canonical);
        QCOMPARE(FileUtilities::regularFileForURL(QUrl::fromLocalFile(link)).value_or(QString()), canonical);
        // The folder, the fifo and the device exist but are not regular files; the last path does
        // not exist at all.
        for (const QString& refused :
             {m_directory.filePath(QStringLiteral("chosen")), fifo, QStringLiteral("/dev/null"),
              m_directory.filePath(QStringLiteral("chosen/missing"))}) {
            QVERIFY2(!FileUtilities::regularFileForURL(QUrl::fromLocalFile(refused)), qPrintable(refused));
        }
        QVERIFY(!FileUtilities::regularFileForURL(QUrl(QStringLiteral("https://x.test/picture.png"))));
    }

    void atomicWrite()
    {
        // Neither "new" nor "new/folder" exists yet, so the first write has to create both.
        const QString path = m_directory.filePath(QStringLiteral("new/folder/feed.xml"));
        QVERIFY(FileUtilities::writeFileAtomically(path, QByteArray("first")).has_value());
        // Replacing keeps the permissions of the file it replaces.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QVERIFY(FileUtilities::writeFileAtomically(path, QByteArray("second")).has_value());

        const auto contents = FileUtilities::readFile(path, 100);
        QVERIFY(contents.has_value());
        QCOMPARE(*contents, QByteArray("second"));
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
        // st_mode also holds the file type; the mask leaves the permission bits alone.
        QCOMPARE(status.st_mode & 0777, 0640u);
        // Nothing left behind besides the file.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList({"feed.xml"}));
    }

    void atomicWriteFailures_data()
    {
        // The first path would need a plain file to act as a folder; the second names an existing
        // folder, which a file cannot replace.
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("parent is a file") << QStringLiteral("plain.txt/child.txt");
        QTest::newRow("target is a folder") << QStringLiteral("folder");
    }

    void atomicWriteFailures()
    {
        QFETCH(QString, relativePath);
        // Both obstacles are set up again for each row, so no row depends on what the one before
        // left behind.
        QVERIFY(writeRaw(m_directory.filePath(QStringLiteral("plain.txt")), "x"));
        QVERIFY(QDir().mkpath(m_directory.filePath(QStringLiteral("folder"))));
        const QString path = m_directory.filePath(relativePath);
        const auto written = FileUtilities::writeFileAtomically(path, QByteArray("data"));
        QVERIFY(!written.has_value());
        QCOMPARE(written.error().domain(), ErrorDomain::Cocoa);
        QCOMPARE(written.error().code(), CocoaError::FileWriteUnknown);
        // The error names the path the caller passed in, not a temporary file or the parent that
        // stood in the way.
        QCOMPARE(written.error().userInfo().value(ErrorKey::FilePath).toString(), path);
        // The file in the way must come through the failed write unchanged.
        QCOMPARE(FileUtilities::readFile(m_directory.filePath(QStringLiteral("plain.txt")), 10).value(),
                 QByteArray("x"));
    }

    void cappedRead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("expectedCode"); // 0: read succeeds
        QTest::addColumn<QByteArray>("expected");
        const QString exact = m_directory.filePath(QStringLiteral("ten.bin"));
        const QString empty = m_directory.filePath(QStringLiteral("empty.bin"));
        const QString large = m_directory.filePath(QStringLiteral("large.bin"));
        QVERIFY(writeRaw(exact, "0123456789"));
        QVERIFY(writeRaw(empty, QByteArray("")));
        // 307200 bytes, too many for one small buffer. Its row sets the cap to the same number, so
        // the limit is met exactly at the end of a long read.
        QVERIFY(writeRaw(large, QByteArray(300 * 1024, 'a')));

        // The cap is inclusive: ten bytes pass with a cap of 10 and fail with a cap of 9, where
        // the caller gets an error and not the first nine bytes.
        QTest::newRow("exactly the cap") << exact << qint64(10) << 0 << QByteArray("0123456789");
        QTest::newRow("one byte over") << exact << qint64(9) << CocoaError::FileReadTooLarge << QByteArray();
        // A cap of 0 still admits a file with nothing in it.
        QTest::newRow("empty file") << empty << qint64(0) << 0 << QByteArray("");
        QTest::newRow("several chunks") << large << qint64(300 * 1024) << 0 << QByteArray(300 * 1024, 'a');
        // No size fits under a negative cap, so even this small file counts as too large.
        QTest::newRow("negative cap") << exact << qint64(-1) << CocoaError::FileReadTooLarge << QByteArray();
        QTest::newRow("missing") << m_directory.filePath(QStringLiteral("missing.bin")) << qint64(10)
                                 << CocoaError::FileReadNoSuchFile << QByteArray();
        // A folder exists but cannot be read as a file, so its code differs from that of a missing
        // path.
        QTest::newRow("folder") << m_directory.path() << qint64(10) << CocoaError::FileReadUnknown << QByteArray();
        // Reports a size of 0: the cap must hold for what is actually read.
        QTest::newRow("proc file") << QStringLiteral("/proc/self/status") << qint64(16) << CocoaError::FileReadTooLarge
                                   << QByteArray();
    }

    void cappedRead()
    {
        QFETCH(QString, path);
        QFETCH(qint64, maxBytes);
        QFETCH(int, expectedCode);
        QFETCH(QByteArray, expected);
        const auto contents = FileUtilities::readFile(path, maxBytes);
        if (expectedCode == 0) {
            // The message may be evaluated even when the check passes, so error() is asked for
            // only when there is no value.
            QVERIFY2(contents.has_value(), qPrintable(contents ? QString() : contents.error().debugDescription()));
            QCOMPARE(*contents, expected);
        } else {
            QVERIFY(!contents.has_value());
            QCOMPARE(contents.error().code(), expectedCode);
            QCOMPARE(contents.error().userInfo().value(ErrorKey::FilePath).toString(), path);
            QVERIFY(!contents.error().localizedDescription().isEmpty());
        }
    }

    void unreadableFile()
    {
        // The superuser can read a file whatever its mode, so the read below would succeed.
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        const QString path = m_directory.filePath(QStringLiteral("secret.bin"));
        QVERIFY(writeRaw(path, "secret"));
        // Mode 0 takes reading away from the owner too. The file can still be deleted later, since
        // that depends on the folder's permissions.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
        const auto contents = FileUtilities::readFile(path, 100);
        QVERIFY(!contents.has_value());
        QCOMPARE(contents.error().code(), CocoaError::FileReadNoPermission);
    }

    void containerDirectory_data()
    {
        QTest::addColumn<QByteArray>("containerOverride"); // null: unset
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder
        const QByteArray root = QFile::encodeName(m_directory.path());
        // The override wins over the data home, and its trailing slash is gone from the expected
        // path.
        QTest::newRow("override") << root + "/override/" << root + "/data" << QStringLiteral("override");
        QTest::newRow("data home") << QByteArray() << root + "/data"
                                   << QStringLiteral("data/K3P9T2M5QZ.com.corvantine.Nivolo");
        // Set but empty counts as not set, so the data home decides.
        QTest::newRow("empty override") << QByteArray("") << root + "/data"
                                        << QStringLiteral("data/K3P9T2M5QZ.com.corvantine.Nivolo");
        QTest::newRow("no data home") << QByteArray() << QByteArray()
                                      << QStringLiteral("home/.local/share/K3P9T2M5QZ.com.corvantine.Nivolo");
        // A relative data home is passed over, with the same fallback below HOME as when there is
        // none.
        QTest::newRow("relative data home") << QByteArray() << QByteArray("relative/data")
                                            << QStringLiteral("home/.local/share/K3P9T2M5QZ.com.corvantine.Nivolo");
    }

    void containerDirectory()
    {
        QFETCH(QByteArray, containerOverride);
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        // HOME is replaced in every row, so that a fallback lands in the temporary folder and not
        // in the real home of whoever runs the test.
        ScopedEnvironment home("HOME", QFile::encodeName(m_directory.filePath(QStringLiteral("home"))));
        ScopedEnvironment container("NIVOLO_CONTAINER_DIR", containerOverride);
        ScopedEnvironment data("XDG_DATA_HOME", dataHome);
        const QString path = nvl::containerDirectory();
        QCOMPARE(path, m_directory.filePath(expected));
        // No fixture creates these folders, so the call itself must have done it.
        QVERIFY(QFileInfo(path).isDir());
    }

    void trash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inTrash");
        // trash() points XDG_DATA_HOME at the "data" folder in here, which makes data/Trash the
        // home trash. The two names must stay in step.
        const QString root = m_directory.filePath(QStringLiteral("trash-fixture"));
        const QString userId = QString::number(::getuid());
        const QStringList files = {
            QStringLiteral("data/Trash/files/deleted.txt"),
            QStringLiteral("data/Trash2/files/kept.txt"),
            QStringLiteral("data/Trashy.txt"),
            QStringLiteral("elsewhere/Trash/files/kept.txt"),
            QStringLiteral("elsewhere/.Trash-%1/files/kept.txt").arg(userId),
        };
        for (const QString& file : files)
            QVERIFY(writeRaw(root + u'/' + file, "x"));
        QVERIFY(QFile::link(root + QStringLiteral("/data/Trash/files/deleted.txt"),
                            root + QStringLiteral("/elsewhere/link-to-deleted.txt")));

        QTest::newRow("inside the home trash") << root + QStringLiteral("/data/Trash/files/deleted.txt") << true;
        QTest::newRow("the home trash itself") << root + QStringLiteral("/data/Trash") << true;
        QTest::newRow("trash files folder") << root + QStringLiteral("/data/Trash/files/") << true;
        // The link lies outside the trash, but its target lies inside, and the target decides.
        QTest::newRow("through a link") << root + QStringLiteral("/elsewhere/link-to-deleted.txt") << true;
        QTest::newRow("dotted path into the trash")
            << root + QStringLiteral("/elsewhere/../data/Trash/files/deleted.txt") << true;
        // Comparing the start of the path alone would take "Trash2" and "Trashy.txt" for "Trash";
        // the match has to end at a path separator.
        QTest::newRow("similar name") << root + QStringLiteral("/data/Trash2/files/kept.txt") << false;
        QTest::newRow("prefix of the name") << root + QStringLiteral("/data/Trashy.txt") << false;
        QTest::newRow("another folder named Trash")
            << root + QStringLiteral("/elsewhere/Trash/files/kept.txt") << false;
        // The name is right for this user, but the folder holding it is not the top of a mount.
        QTest::newRow("top-level trash name below the top")
            << root + QStringLiteral("/elsewhere/.Trash-%1/files/kept.txt").arg(userId) << false;
        QTest::newRow("the data folder") << root + QStringLiteral("/data") << false;
        // The path lies below the trash, yet nothing is there, so the answer is no.
        QTest::newRow("missing file") << root + QStringLiteral("/data/Trash/files/missing.txt") << false;

        // Trash folders at the top of a mounted file system; /dev/shm is usually one.
        const QString mountTop = QStringLiteral("/dev/shm");
        // Without a writable mount here the rows below are not added, and the rest still run.
        if (isMountTop(mountTop) && QFileInfo(mountTop).isWritable()) {
            // The process id keeps test runs going on at the same time from sharing a file.
            const QString unique = QStringLiteral("nivolo-test-%1").arg(::getpid());
            const auto makeFolder = [this](const QString& folder, mode_t mode) {
                // A folder that was there before is used but not recorded, so the cleanup leaves
                // it alone.
                if (QFileInfo::exists(folder))
                    return true;
                // mkdir applies the umask, so the exact mode, with the sticky bit where asked for,
                // is set by a separate chmod.
                if (!QDir().mkdir(folder) || ::chmod(QFile::encodeName(folder).constData(), mode) != 0)
                    return false;
                m_createdOutsideTemporary.append(folder);
                return true;
            };
            const QString perUserTrash = mountTop + QStringLiteral("/.Trash-") + userId;
            QVERIFY(makeFolder(perUserTrash, 0700));
            QVERIFY(makeFolder(perUserTrash + QStringLiteral("/files"), 0700));
            const QString deleted = perUserTrash + QStringLiteral("/files/") + unique;
            QVERIFY(writeRaw(deleted, "x"));
            m_createdOutsideTemporary.append(deleted);
            QTest::newRow("per-mount trash") << deleted << true;
            QTest::newRow("per-mount trash itself") << perUserTrash << true;

            // A shared .Trash counts only with the sticky bit.
            const QString sharedTrash = mountTop + QStringLiteral("/.Trash");
            // An existing shared trash is left untouched, and its row is skipped.
            if (!QFileInfo::exists(sharedTrash)) {
                QVERIFY(makeFolder(sharedTrash, 01777));
                QVERIFY(makeFolder(sharedTrash + u'/' + userId, 0700));
                QTest::newRow("shared trash of the user") << sharedTrash + u'/' + userId << true;
            }
        }
    }

    void trash()
    {
        QFETCH(QString, path);
        QFETCH(bool, inTrash);
        // Set here and not in the data slot, because a guard there would have restored the
        // variable before the rows run.
        ScopedEnvironment data("XDG_DATA_HOME",
                               QFile::encodeName(m_directory.filePath(QStringLiteral("trash-fixture/data"))));
        QCOMPARE(FileUtilities::isURLInTrash(QUrl::fromLocalFile(path)), inTrash);
    }

    void trashNeedsAFileURL()
    {
        // The path contains a folder named Trash, but the URL is not a local file.
        QVERIFY(!FileUtilities::isURLInTrash(QUrl(QStringLiteral("https://example.com/Trash/file"))));
        QVERIFY(!FileUtilities::isURLInTrash(QUrl()));
    }
};

QTEST_GUILESS_MAIN(TestFileUtilities)
#include "tst_fileutilities.moc"
