/*
 * Covers the choice between description and episode summary, the detector for addresses and
 * telephone numbers, and the conversion of description HTML into plain summary text. A SwitchState
 * of three values goes into four functions, two for what shows and two for the state of the
 * commands. The conversions run with and without link addresses, and the links found are also
 * compared with what the xmllint program reports for the same HTML. That program has to be on the
 * PATH. The cases share no state.
 */
#include "itemeditorcore/EpisodeSummary.h"
#include "text/DataDetector.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using EpisodeSummary::SwitchState;
using EpisodeSummary::Text;

// Test data columns pass through QVariant, which needs the enum as a metatype. The macro must
// stand at global scope and before the first addColumn of this type.
Q_DECLARE_METATYPE(EpisodeSummary::Text)

// The description and episode-summary switch, and the summary's two fill commands with their data
// detector.
class TestEpisodeSummaryCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showRules_data();
    void showRules();
    void detector_data();
    void detector();
    void insertWithLinks_data();
    void insertWithLinks();
    void plainInsertMarksListItems();
};

void TestEpisodeSummaryCore::showRules_data()
{
    QTest::addColumn<bool>("podcast");
    QTest::addColumn<bool>("rowOn");
    QTest::addColumn<Text>("current");
    QTest::addColumn<bool>("description");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<bool>("descriptionEnabled");
    QTest::addColumn<bool>("summaryEnabled");

    // Outside podcasts the description always shows and the summary command is disabled.
    QTest::newRow("no podcast, summary chosen") << false << true << Text::Summary << true << false << false << false;
    QTest::newRow("no podcast") << false << false << Text::Description << true << false << false << false;
    // The row off: the description shows whatever was chosen; the summary command stays enabled.
    QTest::newRow("row off, summary chosen") << true << false << Text::Summary << true << false << false << true;
    QTest::newRow("podcast, description") << true << true << Text::Description << true << false << true << true;
    // Only this combination shows the summary: a podcast, the row on and the summary chosen. In
    // all five rows exactly one of the two texts shows.
    QTest::newRow("podcast, summary") << true << true << Text::Summary << false << true << true << true;
}

void TestEpisodeSummaryCore::showRules()
{
    QFETCH(bool, podcast);
    QFETCH(bool, rowOn);
    QFETCH(Text, current);
    const SwitchState state{podcast, rowOn, current};
    // QTEST compares with the column of the given name in the current row, so these four columns
    // need no QFETCH.
    QTEST(EpisodeSummary::showDescription(state), "description");
    QTEST(EpisodeSummary::showSummary(state), "summary");
    QTEST(EpisodeSummary::showDescriptionCommand(state).enabled, "descriptionEnabled");
    QTEST(EpisodeSummary::showEpisodeSummaryCommand(state).enabled, "summaryEnabled");
    // The check marks follow the stored choice and not what shows. With the summary chosen outside
    // a podcast, the description shows while the summary command is the checked one.
    QCOMPARE(EpisodeSummary::showDescriptionCommand(state).checked, current == Text::Description);
    QCOMPARE(EpisodeSummary::showEpisodeSummaryCommand(state).checked, current == Text::Summary);
}

void TestEpisodeSummaryCore::detector_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole");
    // Counts the characters matched from the start of the text; 0 means that no match begins
    // there.
    QTest::addColumn<int>("lengthAtStart");

    QTest::newRow("https") << "https://example.com/a?b=c#d" << true << 27;
    QTest::newRow("www") << "www.example.org/path" << true << 20;
    QTest::newRow("bare host") << "example.com" << true << 11;
    // Shaped like example.com in the row before, but the ending does not make it a host, so a file
    // name in running text is not taken for a link.
    QTest::newRow("file name is no host") << "notes.txt" << false << 0;
    QTest::newRow("e-mail") << "someone@example.co.uk" << true << 21;
    QTest::newRow("mailto") << "mailto:someone@example.com" << true << 26;
    QTest::newRow("telephone") << "+1 (555) 123-4567" << true << 17;
    QTest::newRow("tel") << "tel:+15551234567" << true << 16;
    QTest::newRow("too few digits") << "12-34" << false << 0;
    // The text has 16 characters and the match 15: the closing full stop is left out, so the text
    // as a whole does not match.
    QTest::newRow("sentence end") << "www.example.com." << false << 15;
    QTest::newRow("words") << "Listen to the show" << false << 0;
    // The match ends at the space, after 8 characters of scheme and 11 of host. Its length is 19,
    // and the words behind it keep the whole text from matching.
    QTest::newRow("link then words") << "https://example.com and more" << false << 19;
}

void TestEpisodeSummaryCore::detector()
{
    QFETCH(QString, text);
    QTEST(nvl::DataDetector::matchesWholeText(text), "whole");
    const std::optional<nvl::DataDetector::Match> match = nvl::DataDetector::matchAtStart(text);
    // The column is an int and QTEST needs the same type on both sides, hence the cast.
    QTEST(int(match ? match->length : 0), "lengthAtStart");
}

void TestEpisodeSummaryCore::insertWithLinks_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("summary");

    // The address follows the link's text in parentheses. Its http scheme is dropped, whereas the
    // https row below keeps the scheme.
    QTest::newRow("words with an http www address")
        << R"(<p>Read <a href="http://www.example.com/notes">the notes</a> first.</p>)"
        << "Read the notes (www.example.com/notes) first.";
    // Without the scheme and the final slash the address equals the link's text, so it is not
    // repeated in parentheses.
    QTest::newRow("text that is the address stays") << R"(<p><a href="http://www.example.com/">www.example.com</a></p>)"
                                                    << "www.example.com";
    QTest::newRow("secure address shows whole") << R"(<p><a href="https://example.com/x">Show notes</a></p>)"
                                                << "Show notes (https://example.com/x)";
    // The mailto and tel prefixes are dropped like http, leaving just the mail address and the
    // number.
    QTest::newRow("mail and telephone")
        << R"(<p><a href="mailto:host@example.com">Write</a> or <a href="tel:+15551234567">call</a></p>)"
        << "Write (host@example.com) or call (+15551234567)";
    QTest::newRow("list items with links") << R"(<ul><li><a href="http://example.org">Site</a></li><li>Plain</li></ul>)"
                                           << "• Site (example.org)\n• Plain";
    QTest::newRow("no links") << "<p>One</p><p>Two</p>"
                              << "One\n\nTwo";
}

void TestEpisodeSummaryCore::insertWithLinks()
{
    QFETCH(QString, description);
    QTEST(EpisodeSummary::summaryFromDescriptionWithLinks(description).trimmed(), "summary");

    // The links found are the ones libxml2's own tool finds in the description.
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QFile file(directory.filePath(QStringLiteral("description.html")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body>" + description.toUtf8() + "</body></html>");
    // Closing flushes the data to disk before xmllint opens the file by name.
    file.close();
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--html"), QStringLiteral("--xpath"), QStringLiteral("//a/@href"), file.fileName()});
    // Also returns false when the program could not be started. The exit code is not looked at, so
    // a description without links simply leaves the expected list empty.
    QVERIFY(xmllint.waitForFinished());
    QStringList expected;
    static const QRegularExpression attribute(QStringLiteral("href=\"([^\"]*)\""));
    for (auto it = attribute.globalMatch(QString::fromUtf8(xmllint.readAllStandardOutput())); it.hasNext();) {
        // Takes the value between the quotes as printed, without decoding entities. Sample
        // addresses should therefore avoid characters that are escaped in attributes, such as an
        // ampersand.
        expected.append(it.next().captured(1));
    }
    QStringList found;
    for (const EpisodeSummary::Link& link : EpisodeSummary::descriptionLinks(description)) {
        found.append(link.href);
    }
    // Comparing lists pins the order of the links and any repeats, not only which addresses occur.
    QCOMPARE(found, expected);
}

// The plain command writes the same bullets as the one with links but leaves the address of the
// third entry out. The entity in the second entry must come out as a bare ampersand.
void TestEpisodeSummaryCore::plainInsertMarksListItems()
{
    QCOMPARE(
        EpisodeSummary::summaryFromDescription(
            QStringLiteral("<p>Topics:</p><ul><li>One &amp; two</li><li><a href=\"https://x.org\">Three</a></li></ul>"))
            .trimmed(),
        QStringLiteral("Topics:\n\n• One & two\n• Three"));
}

QTEST_GUILESS_MAIN(TestEpisodeSummaryCore)
#include "tst_episodesummarycore.moc"
