// The replace-links rules: each rule as a table, then the whole rewrite over a fixture feed with the
// podcast, chapter, media and appcast vocabularies, written by our writer and read back by xmllint.

#include "../model/LibraryTestFixture.h"

#include "appcore/ReplaceLinks.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"

#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

namespace {

// Tests the rules on single strings, then on a feed read from an XML fixture into a store that is
// opened anew for each test and each table row. For the full rewrite the path is readFixture,
// replaceLinksInFeed, write and xpath: the changed objects are exported and an outside tool looks
// at the file, so a mistake shared by our reader and writer would still show. The last two tests
// look at the objects directly, for the selection and for undo. The old prefix here is partly in
// capitals, so finding the links requires a match that ignores case.
const ReplaceLinks::Prefixes Harbour{QStringLiteral("HTTP://OLD.example.org/"),
                                     QStringLiteral("https://new.example.com/")};

// What xmllint finds at the expression in the file; the string value of the expression.
QString xpath(const QString& path, const QString& expression)
{
    QProcess process;
    process.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, path});
    // Covers a tool that cannot be started, runs past 30 seconds or crashes. The text returned
    // matches no expected value, so a missing xmllint fails the checks instead of passing for an
    // element that was not found.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        qWarning() << "xmllint did not run" << process.readAllStandardError();
        return QStringLiteral("<xmllint failed>");
    }
    // xmllint 2.9 says "XPath set is empty" on standard error and exits 10 for nothing found.
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

} // namespace

class ReplaceLinksTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Holds the exported feed. Rows write to the same file name one after another.
    QTemporaryDir m_directory;

    // Parses the fixture into the context of the store that init opened, so it can be called from
    // a test but not from initTestCase. An unreadable file and a parse error both give nullptr,
    // which the tests check before going on.
    NVLFeed* readFixture()
    {
        QFile file(QStringLiteral(NIVOLO_TEST_DATA_DIR "/replacelinks/harbour.xml"));
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        auto feed = NVLFeedXMLReader::feedWithData(file.readAll(), m_context.get());
        return feed ? *feed : nullptr;
    }

    // Gives the path of the exported file, or an empty string if exporting, opening or writing
    // fails or comes up short. Truncating matters because the file is reused: a shorter feed would
    // otherwise keep the tail of a longer one. The file is closed on return, before xmllint opens
    // it.
    QString write(NVLFeed& feed)
    {
        const auto data = NVLFeedXMLWriter::data(feed);
        if (!data) {
            return {};
        }
        const QString path = m_directory.filePath(QStringLiteral("written.xml"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*data) != data->size()) {
            return {};
        }
        return path;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    // Runs before every test and row, so changes made by one rewrite are not there for the next;
    // cleanup closes the store again.
    void init() { QVERIFY(openStore(m_fixture)); }
    void cleanup() { closeStore(); }

    void urlRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The old prefix matches although its case differs, and nothing after it changes:
        // "Media/First%20Episode.MP3" keeps its capitals and its escaped space.
        QTest::newRow("case ignored, rest kept") << "http://old.example.org/Media/First%20Episode.MP3"
                                                 << "https://new.example.com/Media/First%20Episode.MP3";
        // The old prefix occurs here, but not at the start, so an address is left alone where
        // running text would be rewritten.
        QTest::newRow("prefix only further in") << "https://mirror.example.net/http://old.example.org/a"
                                                << "https://mirror.example.net/http://old.example.org/a";
        QTest::newRow("other host") << "http://old.example.net/a"
                                    << "http://old.example.net/a";
        QTest::newRow("missing stays missing") << ""
                                               << "";
        // Nothing remains after the prefix, and the result is the new prefix by itself.
        QTest::newRow("exactly the prefix") << "http://old.example.org/"
                                            << "https://new.example.com/";
    }
    void urlRule()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // Fully encoded output keeps %20 as it stands. The default form would show a space, and
        // the row with the escaped file name would not match.
        QCOMPARE(ReplaceLinks::newURLForURL(QUrl(url), Harbour).toString(QUrl::FullyEncoded), expected);
    }

    void composedTextThatIsNoAddressKeepsTheField()
    {
        const ReplaceLinks::Prefixes broken{QStringLiteral("http://old.example.org/"), QStringLiteral("http://[::1")};
        const QUrl url(QStringLiteral("http://old.example.org/a"));
        QCOMPARE(ReplaceLinks::newURLForURL(url, broken), url);
        QCOMPARE(ReplaceLinks::newURLString(url.toString(), broken), url.toString());
    }

    void stringTextAndGuidRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("permaLink");
        QTest::addColumn<QString>("expected");
        QTest::newRow("domain rewritten") << "string"
                                          << "http://old.example.org/tags" << false << "https://new.example.com/tags";
        QTest::newRow("domain elsewhere")
            << "string"
            << "https://elsewhere.example.net/x" << false << "https://elsewhere.example.net/x";
        // The space keeps this from being a valid address, so the string rule leaves it although
        // it begins with the old prefix.
        QTest::newRow("domain not an address") << "string"
                                               << "http://old.example.org/a b" << false << "http://old.example.org/a b";
        // The stylesheet rule exchanges the prefix as text and does not ask for a valid address:
        // the space that stopped the row above stays in the result.
        QTest::newRow("stylesheet unparsed")
            << "stylesheet"
            << "HTTP://Old.Example.org/style/a b.xsl" << false << "https://new.example.com/style/a b.xsl";
        // Running text is searched throughout: both addresses change, the second one in capitals
        // too, and the words between them stay.
        QTest::newRow("text, every occurrence") << "text"
                                                << "a http://old.example.org/x and HTTP://OLD.EXAMPLE.ORG/y" << false
                                                << "a https://new.example.com/x and https://new.example.com/y";
        QTest::newRow("text untouched") << "text"
                                        << "nothing here" << false << "nothing here";
        QTest::newRow("permalink guid") << "guid"
                                        << "http://old.example.org/p/1" << true << "https://new.example.com/p/1";
        // A guid that is no permalink is still rewritten when it begins with the old prefix. A
        // plain identifier such as "episode-1" in the next row has nothing to replace.
        QTest::newRow("guid with the prefix") << "guid"
                                              << "http://old.example.org/g/1" << false << "https://new.example.com/g/1";
        QTest::newRow("guid without the prefix") << "guid"
                                                 << "episode-1" << false << "episode-1";
        QTest::newRow("permalink elsewhere") << "guid"
                                             << "https://other.example.net/1" << true << "https://other.example.net/1";
    }
    void stringTextAndGuidRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, input);
        QFETCH(bool, permaLink);
        QFETCH(QString, expected);
        QString result;
        if (rule == QLatin1String("string")) {
            result = ReplaceLinks::newURLString(input, Harbour);
        } else if (rule == QLatin1String("stylesheet")) {
            result = ReplaceLinks::newStylesheetHref(input, Harbour);
        } else if (rule == QLatin1String("text")) {
            result = ReplaceLinks::replacedText(input, Harbour);
        } else {
            // Takes the rows marked "guid" and also a misspelt rule name, so a new rule needs its
            // own branch above. permaLink is used by this branch alone; the other rows pass false
            // to fill the column.
            result = ReplaceLinks::newGuid(input, permaLink, Harbour);
        }
        QCOMPARE(result, expected);
    }

    void selectionPrefill_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("strings");
        QTest::addColumn<QString>("expected");
        // The file address is skipped, the first web address wins over the second, and the text is
        // not consulted once an address has been found.
        QTest::newRow("first web address") << QStringList{"file:///tmp/a", "https://a.example/", "https://b.example/"}
                                           << QStringList{"http://c.example/"} << "https://a.example/";
        QTest::newRow("last http text") << QStringList{} << QStringList{"http://a.example/", "HTTP://B.example/"}
                                        << "http://b.example/";
        // An https address counts in the first list but not in the second, where http is what is
        // looked for.
        QTest::newRow("file and https text: nothing")
            << QStringList{"file:///tmp/a"} << QStringList{"https://a.example/"} << "";
        QTest::newRow("empty") << QStringList{} << QStringList{} << "";
    }
    void selectionPrefill()
    {
        QFETCH(QStringList, urls);
        QFETCH(QStringList, strings);
        QFETCH(QString, expected);
        QList<QUrl> addresses;
        for (const QString& url : urls) {
            addresses.append(QUrl(url));
        }
        const auto found = ReplaceLinks::findURLFromSelection(addresses, strings);
        // No result is compared as an empty string, which is how the table writes "nothing".
        QCOMPARE(found ? found->toString() : QString(), expected);
    }

    void feedRewrite_data()
    {
        QTest::addColumn<bool>("includeDescriptions");
        QTest::addColumn<bool>("allItems");
        QTest::addColumn<bool>("extensions");
        QTest::newRow("everything") << true << true << true;
        QTest::newRow("no descriptions") << false << true << true;
        // allItems is off and no selection is given, so the channel changes and the items keep
        // their old links.
        QTest::newRow("no items selected") << true << false << true;
        QTest::newRow("extensions off") << true << true << false;
    }
    // The written file, read by xmllint, shows the new prefix exactly where the rules put it.
    void feedRewrite()
    {
        QFETCH(bool, includeDescriptions);
        QFETCH(bool, allItems);
        QFETCH(bool, extensions);
        NVLFeed* feed = readFixture();
        QVERIFY(feed);
        NVLFeedSettings* settings = feed->settings();
        // Read before the switches are overwritten below: the feed must come out of the reader
        // with this extension on.
        QVERIFY(settings->usePodcastsExtension());
        settings->setUsePodloveExtension(extensions);
        settings->setUseMediaExtension(extensions);
        settings->setUseSparkleExtension(extensions);
        settings->setUsePodcastsExtension(extensions);
        ReplaceLinks::Options options;
        options.includeDescriptions = includeDescriptions;
        options.allItems = allItems;
        ReplaceLinks::replaceLinksInFeed(*feed, Harbour, options);
        const QString path = write(*feed);
        QVERIFY(!path.isEmpty());
        // The prefix expected in item links, so that one set of checks serves both the rows that
        // rewrite the items and the one that leaves them.
        const QString items =
            allItems ? QStringLiteral("https://new.example.com/") : QStringLiteral("http://old.example.org/");
        // Logs the expression with the value found, since a failing QVERIFY would report no more
        // than that the call was false.
        const auto has = [&](const QString& expression, const QString& expected) {
            const QString found = xpath(path, expression);
            if (found != expected) {
                qWarning().noquote() << expression << "gave" << found << "not" << expected;
            }
            return found == expected;
        };
        // The channel.
        QVERIFY(has("string(/rss/channel/link)", "https://new.example.com/harbour/"));
        // The prefix stands in the middle of the text, which takes the text rule. When
        // descriptions are left out, even the capitals of "OLD" have to survive.
        QVERIFY(has("string(/rss/channel/description)", includeDescriptions
                                                            ? "Notes at https://new.example.com/harbour/ and more"
                                                            : "Notes at http://OLD.example.org/harbour/ and more"));
        QVERIFY(has("string(/rss/channel/image/link)", "https://new.example.com/harbour/"));
        QVERIFY(has("string(/rss/channel/category[1]/@domain)", "https://new.example.com/categories"));
        // The second category points to another host and must come through unchanged while the
        // first is rewritten.
        QVERIFY(has("string(/rss/channel/category[2]/@domain)", "https://elsewhere.example.net/categories"));
        QVERIFY(has("string(/rss/channel/cloud/@domain)", "https://new.example.com/rpc"));
        // The string value of a processing instruction is everything after its name, so this also
        // checks that the type and the quotes are kept around the new address.
        QVERIFY(has("string(/processing-instruction('xml-stylesheet'))",
                    "type=\"text/xsl\" href=\"https://new.example.com/style/feed.xsl\""));
        if (extensions) {
            // RSS has a plain image element without a namespace. Asking for a non-empty namespace
            // picks the podcast image and not that one.
            QVERIFY(has("string(/rss/channel/*[local-name()='image' and namespace-uri()!=''][1]/@href)",
                        "https://new.example.com/harbour/cover.jpg"));
            // The summary is a description too and follows the same option.
            QVERIFY(has("string(/rss/channel/*[local-name()='summary'])",
                        includeDescriptions ? "Listen at https://new.example.com/harbour/"
                                            : "Listen at http://old.example.org/harbour/"));
        }
        // The items: all or none of them.
        QVERIFY(has("string(/rss/channel/item[1]/link)", items + "harbour/first.html"));
        QVERIFY(has("string(/rss/channel/item[1]/enclosure/@url)", items + "Media/First%20Episode.MP3"));
        QVERIFY(has("string(/rss/channel/item[1]/comments)", items + "harbour/first.html#comments"));
        QVERIFY(has("string(/rss/channel/item[1]/source/@url)", items + "harbour/feed.xml"));
        QVERIFY(has("string(/rss/channel/item[1]/guid)", items + "harbour/first.html"));
        QVERIFY(has("string(/rss/channel/item[1]/category/@domain)", items + "tags"));
        // Two conditions have to hold here. In the "no descriptions" row the item's link becomes
        // new while the address inside its description stays old.
        QVERIFY(has("string(/rss/channel/item[1]/description)",
                    QStringLiteral("See ") +
                        (allItems && includeDescriptions ? "https://new.example.com/" : "http://old.example.org/") +
                        "harbour/first.html"));
        if (extensions) {
            const QString itemExtensions = items;
            QVERIFY(has("string(/rss/channel/item[1]/*[local-name()='image']/@href)",
                        itemExtensions + "harbour/first.jpg"));
            QVERIFY(has("string(/rss/channel/item[1]/*[local-name()='thumbnail']/@url)",
                        itemExtensions + "harbour/first-thumb.jpg"));
            QVERIFY(has("string(//item[1]/*[local-name()='chapters']/*[local-name()='chapter']/@href)",
                        itemExtensions + "harbour/opening"));
            QVERIFY(has("string(//item[1]/*[local-name()='chapters']/*[local-name()='chapter']/@image)",
                        itemExtensions + "harbour/opening.jpg"));
            // The release notes link follows the descriptions option as well as the choice of
            // items, unlike the item's other addresses checked above.
            QVERIFY(has("string(/rss/channel/item[1]/*[local-name()='releaseNotesLink'])",
                        (allItems && includeDescriptions ? QStringLiteral("https://new.example.com/")
                                                         : QStringLiteral("http://old.example.org/")) +
                            "notes/first.html"));
        }
        // A link holding the prefix only further in, a guid that is no permalink and lacks the
        // prefix: untouched; a guid that is no permalink but begins with it: rewritten.
        QVERIFY(
            has("string(/rss/channel/item[2]/link)", "https://mirror.example.net/http://old.example.org/second.html"));
        QVERIFY(has("string(/rss/channel/item[2]/guid)", "second-episode"));
        // Fields are judged separately: this item's link and guid stay as they were, yet its
        // enclosure begins with the old prefix and changes.
        QVERIFY(has("string(/rss/channel/item[2]/enclosure/@url)", items + "media/second.mp3"));
        QVERIFY(has("string(/rss/channel/item[3]/guid)", items + "harbour/third"));
    }

    // Only the items selected change; the others keep their links.
    void selectedItemsOnly()
    {
        NVLFeed* feed = readFixture();
        QVERIFY(feed);
        const QList<NVLFeedItem*> items = feed->items();
        QCOMPARE(items.size(), 3);
        ReplaceLinks::Options options;
        // Has to be off for the selection to count. The third item is chosen, so a rewrite that
        // simply started from the front would be noticed.
        options.allItems = false;
        options.selectedItems = {items.at(2)};
        ReplaceLinks::replaceLinksInFeed(*feed, Harbour, options);
        QCOMPARE(items.at(0)->link().toString(), QStringLiteral("http://old.example.org/harbour/first.html"));
        QCOMPARE(items.at(2)->link().toString(), QStringLiteral("https://new.example.com/harbour/third.html"));
    }

    // The sheet's Replace is one named undo step: one undo takes every rewritten field back and
    // redo brings them again.
    void oneUndoStep()
    {
        NVLFeed* feed = readFixture();
        QVERIFY(feed);
        // Settles the changes made by reading the fixture while no undo manager is attached. If
        // they were recorded as well, the history would hold more than the replacement, and the
        // check that nothing is left to undo would fail.
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());
        NVLFeedItem* first = feed->items().at(0);
        const QUrl channelLink = feed->channel()->link();
        QVERIFY(channelLink.toString().startsWith(QStringLiteral("http://old.example.org/")));
        // The defaults already include the items: the first item's link changes although no option
        // is set.
        ReplaceLinks::Options options;
        ReplaceLinks::replaceLinksAsOneStep(*feed, Harbour, options, QStringLiteral("Replace Links"));
        QCOMPARE(first->link().toString(), QStringLiteral("https://new.example.com/harbour/first.html"));
        QVERIFY(m_undoManager->canUndo());
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Replace Links"));
        m_undoManager->undo();
        QCOMPARE(first->link().toString(), QStringLiteral("http://old.example.org/harbour/first.html"));
        QCOMPARE(feed->channel()->link(), channelLink);
        // One undo restored the item and the channel, and nothing remains to be undone, so the
        // whole replacement was a single step.
        QVERIFY(!m_undoManager->canUndo());
        m_undoManager->redo();
        QCOMPARE(first->link().toString(), QStringLiteral("https://new.example.com/harbour/first.html"));
    }
};

// Needs no display: the test works with objects, files and an xmllint process, which has to be
// installed and on the search path.
QTEST_GUILESS_MAIN(ReplaceLinksTest)

#include "tst_replacelinks.moc"
