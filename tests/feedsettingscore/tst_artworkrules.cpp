// What the artwork well decides, as tables without a display: which drags name one file, where
// the options menu opens, the shadow's radius and when the options button shows.
#include "feedsettingscore/ArtworkWellRules.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace ArtworkWellRules;

// Runs four pure rules of the artwork well through tables of input and expected result. Three of
// them are free functions, called once for each row. The fourth is a small state object for the
// options button: its rows are strings of events, played letter by letter into a fresh object
// before its visibility is compared. No state is carried from one row to the next, so rows can be
// added or reordered freely.
class TestArtworkRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void singleDroppedFile_data()
    {
        // An empty expected string stands for "no file"; the test turns it into an optional
        // without a value.
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The space checks that a plain path comes back, not the URL's encoded form with %20.
        QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a b.png")} << QString() << "/tmp/a b.png";
        // Several files give no answer at all; the first one is not picked.
        QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.png")}
                                   << QString() << QString();
        QTest::newRow("web address") << QList<QUrl>{QUrl("https://example.com/a.png")} << QString() << QString();
        // Text that looks like a path is still no dropped file; the URLs alone count.
        QTest::newRow("text only") << QList<QUrl>{} << "/tmp/a.png" << QString();
        QTest::newRow("nothing") << QList<QUrl>{} << QString() << QString();
    }

    void singleDroppedFile()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QMimeData data;
        // URLs and text are set just when the row has them, so the "nothing" row tests mime data
        // without any format.
        if (!urls.isEmpty()) {
            data.setUrls(urls);
        }
        if (!text.isEmpty()) {
            data.setText(text);
        }
        const std::optional<QString> file = ArtworkWellRules::singleDroppedFile(data);
        QCOMPARE(file.value_or(QString()), expected);
        // value_or() makes an optional holding an empty string look like one without a value; this
        // second comparison tells them apart.
        QCOMPARE(file.has_value(), !expected.isEmpty());
    }

    void menuLocation_data()
    {
        QTest::addColumn<QRect>("well");
        QTest::addColumn<QRect>("visible");
        QTest::addColumn<QPoint>("expected");
        // The menu opens at the bottom left of the visible part. QRect's bottom is top + height -
        // 1, so 40 + 200 - 1 = 239.
        QTest::newRow("fully visible") << QRect(20, 40, 200, 200) << QRect(20, 40, 200, 200) << QPoint(20, 239);
        // With the lower 80 pixels out of view the visible bottom counts, 40 + 120 - 1 = 159, not
        // the well's own 239.
        QTest::newRow("bottom scrolled away") << QRect(20, 40, 200, 200) << QRect(20, 40, 200, 120) << QPoint(20, 159);
        // Here well and visible part end at the same line: -60 + 200 - 1 and 0 + 140 - 1 are both
        // 139.
        QTest::newRow("top scrolled away") << QRect(20, -60, 200, 200) << QRect(20, 0, 200, 140) << QPoint(20, 139);
    }

    void menuLocation()
    {
        QFETCH(QRect, well);
        QFETCH(QRect, visible);
        QFETCH(QPoint, expected);
        QCOMPARE(optionsMenuLocation(well, visible), expected);
    }

    void shadowRadius_data()
    {
        QTest::addColumn<std::optional<double>>("height");
        QTest::addColumn<double>("radius");
        QTest::newRow("120") << std::optional<double>(120) << 3.0;
        // This row and the next pin the limit: 127.5 still has the small radius and 128 itself has
        // the large one.
        QTest::newRow("127.5") << std::optional<double>(127.5) << 3.0;
        QTest::newRow("128") << std::optional<double>(128) << 5.0;
        QTest::newRow("200") << std::optional<double>(200) << 5.0;
        // Without a height the small radius applies.
        QTest::newRow("no box") << std::optional<double>() << 3.0;
    }

    void shadowRadius()
    {
        QFETCH(std::optional<double>, height);
        QFETCH(double, radius);
        QCOMPARE(backgroundShadowRadius(height), radius);
    }

    // Each row is a sequence of events: e enter, x exit, o menu opened, c menu closed inside,
    // C menu closed outside, d drag accepted, D drag ended, r reset; and whether the button shows.
    void optionsButton_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("visible");
        QTest::newRow("starts hidden") << "" << false;
        QTest::newRow("enter") << "e" << true;
        QTest::newRow("enter exit") << "ex" << false;
        QTest::newRow("exit while menu open keeps it") << "eox" << true;
        // Leaving with the menu open hides nothing yet; the closing outside catches up on it.
        // Compare the row above, which stops before the menu closes.
        QTest::newRow("menu closed outside hides") << "eoxC" << false;
        QTest::newRow("menu closed inside keeps") << "eoc" << true;
        QTest::newRow("drag hides at once") << "ed" << false;
        // A drag outranks the pointer: entering has no visible effect until the drag has ended, as
        // the next row shows.
        QTest::newRow("enter during drag stays hidden") << "dxe" << false;
        QTest::newRow("enter after drag shows") << "dDe" << true;
        QTest::newRow("window entry resets") << "er" << false;
    }

    void optionsButton()
    {
        QFETCH(QString, events);
        QFETCH(bool, visible);
        // A new object for each row, so a sequence starts from the hidden state that the first row
        // checks.
        OptionsButtonState state;
        for (const QChar event : events) {
            switch (event.unicode()) {
            case 'e':
                state.pointerEntered();
                break;
            case 'x':
                state.pointerExited();
                break;
            case 'o':
                state.menuOpened();
                break;
            case 'c':
                // The argument says whether the pointer is inside the well as the menu closes.
                state.menuClosed(true);
                break;
            case 'C':
                state.menuClosed(false);
                break;
            case 'd':
                state.dragAccepted();
                break;
            case 'D':
                state.dragEnded();
                break;
            case 'r':
                state.reset();
                break;
            default:
                // QFAIL leaves the test at once, so a mistyped letter in a row cannot pass
                // unnoticed.
                QFAIL("unknown event");
            }
        }
        QCOMPARE(state.isVisible(), visible);
    }
};

// Runs without a GUI application; the mime data, URLs and rectangles used here all belong to Qt
// Core.
QTEST_GUILESS_MAIN(TestArtworkRules)
#include "tst_artworkrules.moc"
