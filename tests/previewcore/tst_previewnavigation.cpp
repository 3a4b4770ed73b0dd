/*
 * Runs plain values through the PreviewNavigation functions and compares the decision, text or
 * list that comes back, so no page is ever loaded. Two of the tests are table driven: Qt Test
 * calls the slot ending in _data first, then the slot of the same name once per row. The others
 * loop over their cases or compare directly in the body. Files are created only by the drop test,
 * in a temporary folder. The slots share no fields, so each can run alone or in another order.
 */
#include "previewcore/PreviewNavigation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using PreviewNavigation::Decision;
using PreviewNavigation::Kind;

// What the web previews let through, decided without a web engine: navigations, request schemes,
// the engine's start as root, large pages' base and dropped files.
class TestPreviewNavigation final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The column names and types here must match the QFETCH and QTEST calls in navigations(),
    // since Qt Test pairs them at run time, not at compile time.
    void navigations_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("current");
        QTest::addColumn<Decision>("decision");
        const QString page = QStringLiteral("https://example.org/notes/2.1.html");
        QTest::newRow("the preview's own load") << Kind::Started << "data:text/html,x"
                                                << "" << Decision::Allow;
        QTest::newRow("web link") << Kind::Link << "https://example.org/tides"
                                  << "" << Decision::OpenInBrowser;
        QTest::newRow("plain web link") << Kind::Link << "http://example.org/" << page << Decision::OpenInBrowser;
        QTest::newRow("mail link") << Kind::Link << "mailto:harbour@example.org"
                                   << "" << Decision::OpenInBrowser;
        // Unlike mailto, the schemes of this row and the next two are not handed on to the browser
        // either: the click simply ends.
        QTest::newRow("script link") << Kind::Link << "javascript:alert(1)"
                                     << "" << Decision::Cancel;
        QTest::newRow("file link") << Kind::Link << "file:///etc/passwd"
                                   << "" << Decision::Cancel;
        QTest::newRow("other scheme") << Kind::Link << "ftp://example.org/x"
                                      << "" << Decision::Cancel;
        // The address differs from the shown page only after the "#", so the click is a scroll
        // within the preview and stays there.
        QTest::newRow("fragment of the shown page") << Kind::Link << page + "#fixes" << page << Decision::Allow;
        // A bare "#" leaves a fragment that is present but empty, so a test for non-empty fragment
        // text would take this for an ordinary web link.
        QTest::newRow("top of the shown page") << Kind::Link << page + "#" << page << Decision::Allow;
        // A fragment of another page does not take the preview away from its own.
        QTest::newRow("fragment of another page")
            << Kind::Link << "https://example.org/other#fixes" << page << Decision::OpenInBrowser;
        // The kind decides here, not the address: the very page that is shown is cancelled when
        // neither a link nor the preview's own load asked for it.
        QTest::newRow("meta refresh, back, reload, form") << Kind::Other << page << page << Decision::Cancel;
    }

    void navigations()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, url);
        QFETCH(QString, current);
        QTEST(PreviewNavigation::decide(kind, QUrl(url), QUrl(current)), "decision");
    }

    void requestSchemes()
    {
        // The upper-case entry holds the check to ignoring case. Each scheme is also the failure
        // message, so a failed run names it.
        for (const char* allowed : {"http", "https", "HTTPS", "data", "qrc", "nivolo-preview"}) {
            QVERIFY2(PreviewNavigation::allowsRequestScheme(QString::fromLatin1(allowed)), allowed);
        }
        for (const char* blocked : {"file", "ftp", "blob", "filesystem", "javascript", "chrome", ""}) {
            QVERIFY2(!PreviewNavigation::allowsRequestScheme(QString::fromLatin1(blocked)), blocked);
        }
    }

    void sandboxAsRoot_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("disable");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("refused");
        QTest::newRow("another user") << false << ""
                                      << "" << QStringList() << false;
        QTest::newRow("root, sandbox on") << true << ""
                                          << "" << QStringList() << true;
        QTest::newRow("root, variable set") << true << "1"
                                            << "" << QStringList() << false;
        // A variable that is present does not count by itself: "0" leaves the sandbox on, so root
        // is still refused.
        QTest::newRow("root, variable zero") << true << "0"
                                             << "" << QStringList() << true;
        // The two spaces are deliberate input: splitting the flags must cope with the empty piece
        // between them.
        QTest::newRow("root, switch in the flags") << true << ""
                                                   << "--disable-gpu  --no-sandbox" << QStringList() << false;
        QTest::newRow("root, engine arguments")
            << true << ""
            << "" << QStringList{"nivolo", "--webEngineArgs", "--no-sandbox"} << false;
        // Qt 6 ignores a bare switch: Chromium would still end the process.
        QTest::newRow("root, bare switch") << true << ""
                                           << "" << QStringList{"nivolo", "--no-sandbox"} << true;
        // "--no-sandboxes" begins with the wanted switch, so a substring search would wrongly let
        // this start through; whole switches have to be compared.
        QTest::newRow("root, other flags") << true << ""
                                           << "--disable-gpu --no-sandboxes" << QStringList() << true;
    }

    void sandboxAsRoot()
    {
        QFETCH(bool, root);
        QFETCH(QString, disable);
        QFETCH(QString, flags);
        QFETCH(QStringList, arguments);
        // The braces fill the members by position, and disable and flags are both strings, so
        // swapping them would still compile.
        const QString refusal = PreviewNavigation::sandboxRefusal({root, disable, flags, arguments});
        QTEST(!refusal.isEmpty(), "refused");
    }

    void largePagesCarryTheirBase()
    {
        // The quote in the path must come out as %22, or it would close the href attribute early.
        const QUrl base(QStringLiteral("https://example.org/a\"b/"));
        // The base goes straight after the opening head tag, found despite its capitals and its
        // attribute, and so ahead of the rest of the head.
        QCOMPARE(PreviewNavigation::pageWithBase(QStringLiteral("<html><HEAD lang=\"en\"><title>t</title>"), base),
                 QStringLiteral("<html><HEAD lang=\"en\"><base href=\"https://example.org/a%22b/\"><title>t</title>"));
        // With no head tag to follow, the base is put in front of the whole text.
        QCOMPARE(PreviewNavigation::pageWithBase(QStringLiteral("<p>x</p>"), base),
                 QStringLiteral("<base href=\"https://example.org/a%22b/\"><p>x</p>"));
        QCOMPARE(PreviewNavigation::pageWithBase(QStringLiteral("<p>x</p>"), QUrl()), QStringLiteral("<p>x</p>"));
    }

    void droppedFiles()
    {
        QTemporaryDir folder;
        QList<QUrl> files;
        for (const char* name : {"one.mp3", "two.m4a"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            files.append(QUrl::fromLocalFile(file.fileName()));
        }
        QCOMPARE(PreviewNavigation::droppedMediaFiles(files), files);
        const QString fifo = folder.filePath(QStringLiteral("pipe"));
        // A pipe has a path like a file, but opening one for reading can block until somebody
        // writes to it.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        for (const QUrl& refused : {QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(fifo),
                                    QUrl::fromLocalFile(QStringLiteral("/dev/null")),
                                    QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.mp3"))),
                                    QUrl(QStringLiteral("https://example.org/one.mp3"))}) {
            // Each bad entry is added to the two good files and the whole list must come back
            // empty: a drop is taken entirely or not at all.
            QVERIFY2(PreviewNavigation::droppedMediaFiles(files + QList<QUrl>{refused}).isEmpty(),
                     qPrintable(refused.toString()));
        }
        QVERIFY(PreviewNavigation::droppedMediaFiles({}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPreviewNavigation)
#include "tst_previewnavigation.moc"
