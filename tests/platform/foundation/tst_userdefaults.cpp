/*
 * Checks a settings store that keeps values in an INI file and falls back on registered defaults.
 * The tests cover typed reads after a reload, change signals and observers, access from several
 * threads, and the handling of files that cannot be written or are locked. Those that need a
 * working file take a new path in a shared temporary directory, so no values pass from one test or
 * data row to another.
 */
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace nvl;

class TestUserDefaults : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    int m_fileNumber = 0;

    // Counts up before use, so the first path ends in defaults-1.ini and no path is given twice.
    QString nextSettingsPath() { return m_directory.filePath(QStringLiteral("defaults-%1.ini").arg(++m_fileNumber)); }

private Q_SLOTS:
    // Qt Test runs this first and skips the other tests if it fails, as they would have no
    // directory to write to.
    void initTestCase() { QVERIFY(m_directory.isValid()); }

    // A read takes the stored value if there is one, else the registered default, else an invalid
    // value. Registering does not count as storing.
    void registrationAndFallback()
    {
        UserDefaults defaults(nextSettingsPath());
        QVERIFY(!defaults.value(QStringLiteral("NVLPublishingInterval")).isValid());
        defaults.registerDefaults({{QStringLiteral("NVLPublishingInterval"), 30}});
        QCOMPARE(defaults.integerForKey(QStringLiteral("NVLPublishingInterval")), 30);
        QVERIFY(!defaults.hasStoredValue(QStringLiteral("NVLPublishingInterval")));

        defaults.setValue(QStringLiteral("NVLPublishingInterval"), 10);
        QCOMPARE(defaults.integerForKey(QStringLiteral("NVLPublishingInterval")), 10);
        QVERIFY(defaults.hasStoredValue(QStringLiteral("NVLPublishingInterval")));

        defaults.remove(QStringLiteral("NVLPublishingInterval"));
        QCOMPARE(defaults.integerForKey(QStringLiteral("NVLPublishingInterval")), 30);

        // A later registration replaces the earlier one for its keys only.
        defaults.registerDefaults({{QStringLiteral("NVLPublishingInterval"), 60}, {QStringLiteral("Other"), true}});
        QCOMPARE(defaults.integerForKey(QStringLiteral("NVLPublishingInterval")), 60);
        QCOMPARE(defaults.registeredDefaults().size(), 2);
        // Storing an invalid value removes the key.
        defaults.setValue(QStringLiteral("Other"), false);
        defaults.setValue(QStringLiteral("Other"), QVariant());
        QVERIFY(defaults.boolForKey(QStringLiteral("Other")));
    }

    // Each row gives the value to store, the typed read to use and the result expected from a
    // second store opened on the same file.
    void typedReadsAfterReload_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("bool") << QVariant(true) << "bool" << QVariant(true);
        QTest::newRow("YES") << QVariant(QStringLiteral("YES")) << "bool" << QVariant(true);
        QTest::newRow("NO") << QVariant(QStringLiteral("NO")) << "bool" << QVariant(false);
        QTest::newRow("false text") << QVariant(QStringLiteral("false")) << "bool" << QVariant(false);
        // Two to the power of 40 does not fit in 32 bits, so a read that narrowed the number would
        // fail.
        QTest::newRow("integer") << QVariant(qint64(1) << 40) << "integer" << QVariant(qint64(1) << 40);
        // Fractions are cut towards zero: 2.7 gives 2, and -2.7 in the next row gives -2, not -3.
        QTest::newRow("real as integer") << QVariant(2.7) << "integer" << QVariant(qint64(2));
        QTest::newRow("negative real as integer") << QVariant(-2.7) << "integer" << QVariant(qint64(-2));
        QTest::newRow("bool as integer") << QVariant(true) << "integer" << QVariant(qint64(1));
        QTest::newRow("text as integer") << QVariant(QStringLiteral("many")) << "integer" << QVariant(qint64(0));
        QTest::newRow("double") << QVariant(0.5) << "double" << QVariant(0.5);
        QTest::newRow("number as string") << QVariant(7) << "string" << QVariant(QStringLiteral("7"));
        QTest::newRow("string") << QVariant(QStringLiteral("Über, 1/2")) << "string"
                                << QVariant(QStringLiteral("Über, 1/2"));
        QTest::newRow("list as string") << QVariant(QVariantList{1, 2}) << "string" << QVariant(QString());
        // The length is passed explicitly, because the first byte is zero and would otherwise end
        // the array at once.
        QTest::newRow("data") << QVariant(QByteArray("\x00\xff", 2)) << "data" << QVariant(QByteArray("\x00\xff", 2));
        QTest::newRow("array") << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")}) << "array"
                               << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
        // Expects 640 and not a map: the test takes the width entry out and converts it to a
        // number, since it may come back from the file as text.
        QTest::newRow("dictionary") << QVariant(QVariantMap{{QStringLiteral("width"), 640}}) << "dictionary"
                                    << QVariant(640);
    }

    // The settings file keeps most values as text; the typed reads must give them back.
    void typedReadsAfterReload()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, reader);
        QFETCH(QVariant, expected);
        const QString path = nextSettingsPath();
        {
            // The writer is gone before the second store opens the file, so the values read cannot
            // come from its memory.
            UserDefaults writer(path);
            writer.setValue(QStringLiteral("NVLKey"), stored);
            QVERIFY(writer.synchronize());
        }
        const UserDefaults defaults(path);
        const QString key = QStringLiteral("NVLKey");
        QVariant actual;
        if (reader == u"bool")
            actual = defaults.boolForKey(key);
        else if (reader == u"integer")
            actual = defaults.integerForKey(key);
        else if (reader == u"double")
            actual = defaults.doubleForKey(key);
        else if (reader == u"string")
            actual = defaults.stringForKey(key);
        else if (reader == u"data")
            actual = defaults.dataForKey(key);
        else if (reader == u"array")
            actual = defaults.arrayForKey(key);
        else if (reader == u"dictionary")
            actual = defaults.dictionaryForKey(key).value(QStringLiteral("width")).toInt();
        QCOMPARE(actual, expected);
    }

    // The signal follows the value that a read would give, not the call made: storing the same
    // value again, or changing a default hidden behind a stored value, is silent.
    void changeSignal()
    {
        UserDefaults defaults(nextSettingsPath());
        QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
        defaults.registerDefaults({{QStringLiteral("NVLWarn"), true}});
        // Registering counts as a change here, since the answer goes from invalid to true.
        QCOMPARE(spy.count(), 1);

        defaults.setValue(QStringLiteral("NVLWarn"), false);
        defaults.setValue(QStringLiteral("NVLWarn"), false); // unchanged: no signal
        QCOMPARE(spy.count(), 2);
        defaults.registerDefaults({{QStringLiteral("NVLWarn"), 5}}); // the stored value still answers
        QCOMPARE(spy.count(), 2);
        defaults.remove(QStringLiteral("NVLWarn")); // back to the registered 5
        QCOMPARE(spy.count(), 3);
        defaults.remove(QStringLiteral("NVLWarn"));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("NVLWarn"));

        QVariantList seen;
        {
            // The observer lasts as long as its token. Leaving the scope ends it, so the 9 stored
            // afterwards does not reach the list.
            ObserverToken token =
                defaults.observe(QStringLiteral("NVLWarn"), [&seen](const QVariant& value) { seen.append(value); });
            defaults.setValue(QStringLiteral("NVLOther"), 1);
            defaults.setValue(QStringLiteral("NVLWarn"), QStringLiteral("later"));
            defaults.remove(QStringLiteral("NVLWarn"));
        }
        defaults.setValue(QStringLiteral("NVLWarn"), 9);
        // The change to the other key is left out, and the removal delivers the registered 5 that
        // the key falls back to.
        QCOMPARE(seen, QVariantList({QStringLiteral("later"), 5}));
    }

    // Three threads read while this one writes. As there is a single writer, the last value
    // stored, 500, must be the one found at the end.
    void concurrentReadsAndWrites()
    {
        UserDefaults defaults(nextSettingsPath());
        defaults.registerDefaults({{QStringLiteral("NVLCounter"), 0}});
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;
        for (int thread = 0; thread < 3; ++thread) {
            readers.emplace_back([&] {
                while (!stop.load())
                    (void)defaults.integerForKey(QStringLiteral("NVLCounter"));
            });
        }
        for (int value = 1; value <= 500; ++value)
            defaults.setValue(QStringLiteral("NVLCounter"), value);
        stop = true;
        for (auto& reader : readers)
            reader.join();
        QCOMPARE(defaults.integerForKey(QStringLiteral("NVLCounter")), 500);
    }

    void unwritableFileIsReported()
    {
        // No directory can be created under /proc, so the write fails whatever rights the test
        // runs with. Setting the value goes through, and synchronize() reports the failure.
        UserDefaults defaults(QStringLiteral("/proc/nivolo-missing/defaults.ini"));
        defaults.setValue(QStringLiteral("NVLKey"), 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write"));
        QVERIFY(!defaults.synchronize());
    }

    // A process killed while it took the settings' lock leaves it empty; the next launch must not
    // wait for it to grow stale at its first write. A lock that names its owner is left alone.
    void lockOfAKilledWriter_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("ageInSeconds");
        QTest::addColumn<bool>("removed");
        // Starts with the process ID of this very test, so the lock names an owner that is alive.
        const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + "\ntst_userdefaults\nhost\n";
        QTest::newRow("empty, from an earlier launch") << QByteArray() << 20 << true;
        // With an age of zero this row shows that the missing content, not the age, decides the
        // removal.
        QTest::newRow("empty, just made") << QByteArray() << 0 << true;
        // There is no line break after the digits, so the process ID may be incomplete and names
        // nobody reliably.
        QTest::newRow("cut inside its first line") << QByteArray("270") << 20 << true;
        QTest::newRow("naming a live owner") << owner << 20 << false;
    }

    void lockOfAKilledWriter()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, ageInSeconds);
        QFETCH(bool, removed);
        const QString path = nextSettingsPath();
        QFile lock(path + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(contents);
        // Sets the modification time back by the row's age while the file is still open, which
        // setFileTime() requires.
        QVERIFY(
            lock.setFileTime(QDateTime::currentDateTime().addSecs(-ageInSeconds), QFileDevice::FileModificationTime));
        lock.close();

        // Constructing the store is enough to clear an abandoned lock; the check follows before
        // any write.
        UserDefaults defaults(path);
        QCOMPARE(!lock.exists(), removed);
        // The lock that was rightly kept is taken away by hand, so that the write below can go
        // ahead in this row too.
        if (!removed) {
            QVERIFY(lock.remove());
        }
        defaults.setValue(QStringLiteral("NVLKey"), 7);
        QVERIFY(defaults.synchronize());
        // Reads the file through a separate QSettings, which shows that the value reached the disk
        // and not just the store's memory.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("NVLKey")).toInt(), 7);
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
