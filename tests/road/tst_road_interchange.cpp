#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "model/feed/NVLFeed.h"

#include <QFile>

// A feed file brought in and written out again: what podcast apps read of the export must be what
// they read of the file it came from.
class RoadInterchangeTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

    // File ▸ Export Feed… of the selected feed, into the file named.
    static bool exportFeed(QWidget* library, const QString& path)
    {
        const auto dialog = RoadFinder::answerFileDialog(path);
        return RoadFinder::chooseMenu({QStringLiteral("File"), QStringLiteral("Export Feed…")}, library) &&
               RoadFinder::waitForAnswer(dialog) && QTest::qWaitFor([&path] { return QFile::exists(path); }, 10000);
    }

private Q_SLOTS:
    // | where                                       | chosen                      | clients read                     |
    // | first-run sheet ▸ Import Feed File…         | a podcast feed file         |                                  |
    // | File ▸ Export Feed…                         | export.xml                  | the export as the file, field by |
    // |                                             |                             | field (channel, owner, category, |
    // |                                             |                             | artwork, items, enclosures,      |
    // |                                             |                             | seasons, episodes, chapters)     |
    // | File ▸ Import Feed File…, File ▸ Export …   | export.xml, again.xml       | the second export as the file    |
    void importAndExport()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("interchange"));
        QVERIFY(site.isValid());
        const QString original = site.folder + QStringLiteral("/original.xml");
        {
            // Its enclosures and artwork are on the test server, where the file goes too.
            QFile fixture(QStringLiteral(NIVOLO_TEST_DATA_DIR "/road/lighthouse-podcast.xml"));
            QFile file(original);
            QVERIFY(fixture.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly));
            file.write(fixture.readAll().replace("@SITE@", site.url.toUtf8()));
        }
        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        {
            const auto dialog = RoadFinder::answerFileDialog(original);
            ROAD(RoadFinder::click(QStringLiteral("Import Feed File…")));
            ROAD(RoadFinder::waitForAnswer(dialog));
        }
        ROAD(RoadFinder::waitForWindow(QStringLiteral("Lighthouse Hours — Nivolo")));
        ROAD(exportFeed(library, site.folder + QStringLiteral("/export.xml")));
        RoadChecker checker;
        QVERIFY2(checker.compare(site.url + QStringLiteral("/original.xml"), site.url + QStringLiteral("/export.xml")),
                 qPrintable(checker.report()));

        // The export brought in again from the File menu, and written out once more.
        const NVLFeed* first = delegate->libraryController()->selectedFeed();
        {
            const auto dialog = RoadFinder::answerFileDialog(site.folder + QStringLiteral("/export.xml"));
            ROAD(RoadFinder::chooseMenu({QStringLiteral("File"), QStringLiteral("Import Feed File…")}, library));
            ROAD(RoadFinder::waitForAnswer(dialog));
        }
        QTRY_VERIFY(delegate->libraryController()->selectedFeed() &&
                    delegate->libraryController()->selectedFeed() != first);
        ROAD(exportFeed(library, site.folder + QStringLiteral("/again.xml")));
        QVERIFY2(checker.compare(site.url + QStringLiteral("/original.xml"), site.url + QStringLiteral("/again.xml")),
                 qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadInterchangeTest>(argc, argv);
}

#include "tst_road_interchange.moc"
