/*
 * Sends HTML fragments through an import into a QTextDocument and back out to HTML, checking the
 * text that comes out as well as the blocks, formats, undo steps and image resources in between.
 * initTestCase builds a shared corpus from golden inputs, feed descriptions and seeded documents,
 * stores the output of each sample, and has one Python run reduce inputs and outputs to comparable
 * text. The corpus tests receive only a row index and look up that stored work, so they depend on
 * initTestCase having finished. The other tests build their own documents and share little more
 * than the style manager and the base URL.
 */
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextCommands.h"
#include "editorscore/RichTextDocument.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include "platform/xml/XMLDocument.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

// The rich-text editor's way in and out: golden round trips of body fragments that show one rule
// each, and what the document holds after an import.
class TestRichTextIO final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs slots by name: initTestCase runs once before the others, and when it fails
    // none of them run; a slot ending in _data fills the table whose rows the slot without that
    // ending reads with QFETCH. Renaming one of a pair breaks the link.
    void initTestCase();
    void goldenRoundTrips_data();
    void goldenRoundTrips();
    void preferredTagsBothWays();
    void blocksOfAnImport();
    void linksCarryTheirAttributes();
    void imagesAndTheirLoading();
    void emptyBodyLeavesTheDocument();
    void importIsOneUndoStep();
    void exportOfEditedText();
    void typedEmptyLinesSurviveReopening();
    void removeDividers();
    void completeDocuments();
    void idempotence_data();
    void idempotence();
    void outsideReaderAgrees_data();
    void outsideReaderAgrees();
    void parsersAgreeOutputIsSound_data();
    void parsersAgreeOutputIsSound();

private:
    // The name carries a golden/, feed/ or generated/ prefix, which keeps the three sources from
    // clashing; it is both the row label and the key into m_reductions. The output stays empty
    // until initTestCase has collected all samples and runs roundTrip over them.
    struct Sample {
        QString name;
        QString input;
        QString output;
    };
    void addCorpusRows();
    QList<Sample> m_corpus;
    // Maps a sample name to the outside reader's text for its input (first) and its output
    // (second). A name used twice would keep only the later pair.
    QHash<QString, QPair<QString, QString>> m_reductions;
    // Members are destroyed in reverse order of declaration: the style manager goes before the
    // centre and the defaults it was built with, and the directory goes last, after the defaults
    // whose file lies in it. Keep that order when adding members.
    QTemporaryDir m_home;
    std::unique_ptr<nvl::UserDefaults> m_defaults;
    nvl::NotificationCenter m_center;
    std::unique_ptr<NVLHTMLTagStyleManager> m_styles;
};

namespace {

// Holds pairs: x.html is an input and x.expected.html the exact output it must give. Both match
// *.html, so each listing has to filter out the second kind.
const QString GoldenDirectory = QStringLiteral(NIVOLO_TEST_DATA_DIR "/richtext/golden");
// The trailing slash matters for relative addresses: a.png resolves to /feed/a.png, while without
// the slash the last segment would be replaced and give /a.png. The same base goes to the Python
// reader, so that both sides resolve alike.
const QUrl BaseURL(QStringLiteral("http://example.com/feed/"));

// A file that can't be opened reads as an empty string, with no error of its own; callers notice
// only through their comparison. Line endings are kept as stored, because the file isn't opened in
// text mode.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Each call uses a fresh document, so nothing carries over between samples. A failed import is
// returned as text in place of the HTML, which lets the caller's comparison show the error message
// instead of needing a second way to report it.
QString roundTrip(const QString& body, const NVLHTMLTagStyleManager* styles, const RichTextExportOptions& options = {})
{
    QTextDocument document;
    auto imported = RichTextDocument::readHTMLBody(document, body, BaseURL, styles);
    if (!imported) {
        return QStringLiteral("<import failed: %1>").arg(imported.error().localizedDescription());
    }
    return RichTextDocument::bodyHTMLString(document, options);
}

// A seeded document of what the editor holds, nested as descriptions nest it.
class Generator final {
public:
    // The seed alone fixes the document, since each choice is drawn from this one generator: a
    // failing row generated/17 is rebuilt by Generator(17).body(). Adding, removing or reordering
    // a pick call changes whatever is drawn after it for the same seed.
    explicit Generator(quint32 seed) : m_random(seed) {}

    QString body()
    {
        QString html;
        const int blocks = 1 + pick(8);
        for (int index = 0; index < blocks; ++index) {
            // Of seven equal chances three give a paragraph, and one each a heading, a list, a
            // divider and loose inline content with no block element around it.
            switch (pick(7)) {
            case 0:
            case 1:
            case 2:
                html += QStringLiteral("<p>") + inlineContent(3, true) + QStringLiteral("</p>");
                break;
            case 3: {
                const int level = 1 + pick(6);
                html +=
                    QStringLiteral("<h%1>").arg(level) + inlineContent(2, false) + QStringLiteral("</h%1>").arg(level);
                break;
            }
            case 4:
                html += list(1);
                break;
            case 5:
                html += QStringLiteral("<hr>");
                break;
            default:
                html += inlineContent(2, true);
                break;
            }
            html += pick(2) == 0 ? QStringLiteral("\n") : QString();
        }
        return html;
    }

private:
    // Gives 0 to bound - 1, so bound must be positive; pick(n) == 0 reads as a chance of one in n.
    int pick(int bound) { return int(m_random.bounded(bound)); }

    QString word()
    {
        // The entries are pasted into the HTML as they stand, so markup characters are already
        // written as entities. A raw < or & added here would change the structure of the document
        // rather than its text.
        static const QStringList words{QStringLiteral("harbour"),  QStringLiteral("ferry"),
                                       QStringLiteral("gull"),     QStringLiteral("&amp;"),
                                       QStringLiteral("x&lt;y"),   QStringLiteral("caf\u00e9"),
                                       QStringLiteral("a&nbsp;b"), QStringLiteral("\"quoted\""),
                                       QStringLiteral("tide"),     QStringLiteral("sun \U0001F31E")};
        return words.at(pick(int(words.size())));
    }

    QString attributeValue()
    {
        // These go between double quotes in the markup, hence the &quot; for an inner quote. The
        // empty value makes an attribute that is present but has nothing in it.
        static const QStringList values{QStringLiteral("Plain"), QStringLiteral("Say &quot;hi&quot;"),
                                        QStringLiteral("a &lt; b &amp; c"), QStringLiteral("caf\u00e9"), QString()};
        return values.at(pick(int(values.size())));
    }

    // Strings together one to five pieces and calls itself with depth - 1 for each formatting
    // element, so at most depth of them nest. The breaks flag is handed down unchanged: a heading
    // or list item that passes false gets no br at any level inside it.
    QString inlineContent(int depth, bool breaks)
    {
        QString html;
        const int pieces = 1 + pick(5);
        for (int index = 0; index < pieces; ++index) {
            // At depth 0 the kind is fixed at 0, which falls through to the default case and
            // yields a plain word; this is what ends the recursion. Otherwise 0 and 8 to 11 give a
            // word, five chances in twelve.
            const int kind = depth > 0 ? pick(12) : 0;
            switch (kind) {
            case 1:
                html += QStringLiteral("<strong>") + inlineContent(depth - 1, breaks) + QStringLiteral("</strong>");
                break;
            case 2:
                html += QStringLiteral("<em>") + inlineContent(depth - 1, breaks) + QStringLiteral("</em>");
                break;
            case 3:
                html += QStringLiteral("<u>") + inlineContent(depth - 1, breaks) + QStringLiteral("</u>");
                break;
            case 4:
                html += QStringLiteral("<del>") + inlineContent(depth - 1, breaks) + QStringLiteral("</del>");
                break;
            case 5: {
                html += QStringLiteral("<a href=\"https://example.org/page%1?a=1&amp;b=2\"").arg(pick(4));
                if (pick(2) == 0) {
                    html += QStringLiteral(" title=\"%1\"").arg(attributeValue());
                }
                if (pick(2) == 0) {
                    html += QStringLiteral(" target=\"_blank\"");
                }
                if (pick(2) == 0) {
                    html += QStringLiteral(" rel=\"nofollow\"");
                }
                // Depth 0 leaves only words inside a link, so an anchor never holds another
                // anchor, which HTML doesn't allow, nor an image or formatting.
                html += u'>' + inlineContent(0, false) + QStringLiteral("</a>");
                break;
            }
            case 6: {
                html += QStringLiteral("<img src=\"%1\"")
                            .arg(pick(2) == 0 ? QStringLiteral("pictures/p%1.png").arg(pick(3))
                                              : QStringLiteral("https://img.example/%1.jpg").arg(pick(3)));
                if (pick(2) == 0) {
                    html += QStringLiteral(" alt=\"%1\"").arg(attributeValue());
                }
                if (pick(2) == 0) {
                    html += QStringLiteral(" width=\"%1\" height=\"%2\"").arg(1 + pick(300)).arg(1 + pick(300));
                }
                if (pick(3) == 0) {
                    html += QStringLiteral(" title=\"%1\"").arg(attributeValue());
                }
                if (pick(4) == 0) {
                    // The two spellings differ on purpose in the space after the colon: the export
                    // has to write both as "float: " followed by the side, which
                    // parsersAgreeOutputIsSound checks.
                    html += pick(2) == 0 ? QStringLiteral(" style=\"float: left\"")
                                         : QStringLiteral(" style=\"float:right\"");
                }
                html += u'>';
                break;
            }
            case 7:
                // Where breaks aren't wanted this piece adds nothing, but the space below may
                // still follow, so runs of several spaces occur in the input.
                if (breaks) {
                    html += QStringLiteral("<br>");
                }
                break;
            default:
                html += word();
                break;
            }
            // One piece in three is joined to the next without a space, which puts formatting
            // boundaries in the middle of words.
            html += pick(3) == 0 ? QString() : QStringLiteral(" ");
        }
        return html;
    }

    // A nested list is written inside its parent item, before the closing li. Starting at depth 1
    // and nesting only below 3 gives at most three levels, and each level picks ordered or
    // unordered for itself.
    QString list(int depth)
    {
        const bool ordered = pick(2) == 0;
        QString html = ordered ? QStringLiteral("<ol>") : QStringLiteral("<ul>");
        const int items = 1 + pick(4);
        for (int index = 0; index < items; ++index) {
            html += QStringLiteral("<li>") + inlineContent(2, false);
            if (depth < 3 && pick(4) == 0) {
                html += list(depth + 1);
            }
            html += QStringLiteral("</li>");
        }
        return html + (ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>"));
    }

    QRandomGenerator m_random;
};

// The descriptions of the feed fixtures already in the test tree.
QList<QPair<QString, QString>> feedDescriptions()
{
    QList<QPair<QString, QString>> descriptions;
    // Holds the texts taken so far across all files, so a description that several fixtures share
    // enters the corpus once, under the first file that had it.
    QSet<QString> seen;
    QDirIterator files(QStringLiteral(NIVOLO_TEST_DATA_DIR), {QStringLiteral("*.xml"), QStringLiteral("*.rss")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The rich-text fixtures live under the same data directory; skipping them keeps them from
        // being read as feeds.
        if (path.contains(QLatin1String("/richtext/"))) {
            continue;
        }
        QFile file(path);
        // Files above 4 MiB are passed over, as are unreadable ones and those that give no
        // document or no node list: a fixture that doesn't fit just adds no rows.
        if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024) {
            continue;
        }
        nvl::XMLParseOptions options;
        // Recovery lets a feed with broken markup still give a document, so its descriptions can
        // be used.
        options.recover = true;
        auto document = nvl::XMLDocument::fromData(file.readAll(), options);
        if (!document) {
            continue;
        }
        // Matching on local-name() ignores prefixes and namespaces, so content:encoded and an Atom
        // summary are found without registering any namespace.
        auto nodes = document->nodesForXPath(
            QStringLiteral("//*[local-name()='description' or local-name()='encoded' or local-name()='summary']"));
        if (!nodes) {
            continue;
        }
        // Counts the texts that are kept, not the nodes. With nodes blank, A, A, B the blank and
        // the second A are skipped before the counter moves, so A becomes #0 and B #1.
        int index = 0;
        for (const nvl::XMLNode& node : *nodes) {
            const QString text = node.stringValue().trimmed();
            if (text.isEmpty() || seen.contains(text)) {
                continue;
            }
            seen.insert(text);
            descriptions.append(
                {QDir(QStringLiteral(NIVOLO_TEST_DATA_DIR)).relativeFilePath(path) + QStringLiteral("#%1").arg(index++),
                 text});
        }
    }
    return descriptions;
}

// Runs a program with the given bytes on its standard input and returns what it printed, errors
// included, since both channels are merged. That is why callers can take an empty result together
// with exit code 0 to mean there were no complaints.
QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.write(input);
    // Closing the channel gives the program its end of input; a tool reading from "-" would
    // otherwise wait for more until the time runs out.
    process.closeWriteChannel();
    // This is also false when the program couldn't be started, so a missing tool shows up as
    // "<timeout>" with exit code -1, just like one that runs longer than 30 seconds.
    if (!process.waitForFinished(30000)) {
        *exitCode = -1;
        return QStringLiteral("<timeout>");
    }
    *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

} // namespace

// Rows hold an index into m_corpus instead of the text itself. The corpus must therefore be
// complete before any data slot runs and must not be reordered afterwards.
void TestRichTextIO::addCorpusRows()
{
    QTest::addColumn<int>("sample");
    for (qsizetype index = 0; index < m_corpus.size(); ++index) {
        QTest::newRow(qPrintable(m_corpus[index].name)) << int(index);
    }
}

void TestRichTextIO::initTestCase()
{
    // The settings file and all sample files are created under this directory, so nothing below
    // can work without it.
    QVERIFY(m_home.isValid());
    m_defaults = std::make_unique<nvl::UserDefaults>(m_home.filePath(QStringLiteral("settings.ini")));
    m_styles = std::make_unique<NVLHTMLTagStyleManager>(*m_defaults, m_center);
    QVERIFY(m_styles->defaultStyle() != nullptr);

    // The corpus of the fidelity checks: the golden inputs, the feed fixtures' descriptions and
    // seeded documents.
    const QStringList names = QDir(GoldenDirectory).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(".expected.html"))) {
            m_corpus.append({QStringLiteral("golden/") + name, readText(GoldenDirectory + u'/' + name), {}});
        }
    }
    for (const auto& [name, text] : feedDescriptions()) {
        m_corpus.append({QStringLiteral("feed/") + name, text, {}});
    }
    for (quint32 seed = 1; seed <= 60; ++seed) {
        m_corpus.append({QStringLiteral("generated/%1").arg(seed), Generator(seed).body(), {}});
    }
    // Needs m_styles, and runs once per sample; the corpus tests reuse the stored output instead
    // of importing the input again.
    for (Sample& sample : m_corpus) {
        sample.output = roundTrip(sample.input, m_styles.get());
    }

    // One run of the outside reader over every input and output.
    QStringList files;
    for (qsizetype index = 0; index < m_corpus.size(); ++index) {
        // The input is written before the output, so sample n takes places 2n and 2n + 1 in the
        // file list: sample-3-0.html is at 6 and sample-3-1.html at 7. Each QFile closes at the
        // end of its turn, which puts the data on disk before the reader starts.
        for (const bool output : {false, true}) {
            const QString path = m_home.filePath(QStringLiteral("sample-%1-%2.html").arg(index).arg(output));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((output ? m_corpus[index].output : m_corpus[index].input).toUtf8());
            files.append(path);
        }
    }
    int exitCode = 0;
    const QString reduced =
        runTool(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(NIVOLO_TEST_DATA_DIR "/richtext/normalise.py"), BaseURL.toString()} + files,
                {}, &exitCode);
    // The tail is shown because Python prints the actual error at the end of its traceback.
    QVERIFY2(exitCode == 0, qPrintable(reduced.right(2000)));
    // One final newline is dropped so that it doesn't end up in the last reduction. Each file's
    // text is separated by a line of four dashes.
    const QStringList reductions = reduced.chopped(reduced.endsWith(u'\n') ? 1 : 0).split(QStringLiteral("\n----\n"));
    // Guards the pairing below: if one text were missing or extra, 2n and 2n + 1 would point at
    // the wrong samples.
    QCOMPARE(reductions.size(), files.size());
    for (qsizetype index = 0; index < m_corpus.size(); ++index) {
        m_reductions.insert(m_corpus[index].name, {reductions[2 * index], reductions[2 * index + 1]});
    }
}

void TestRichTextIO::goldenRoundTrips_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names = QDir(GoldenDirectory).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(".expected.html"))) {
            // Cuts the five characters of ".html", so that the test can add either ending to the
            // bare name.
            QTest::newRow(qPrintable(name)) << name.chopped(5);
        }
    }
}

void TestRichTextIO::goldenRoundTrips()
{
    QFETCH(QString, name);
    const QString input = readText(GoldenDirectory + u'/' + name + QStringLiteral(".html"));
    // With no such file this is empty, so a new input that gives any output fails and leaves that
    // output in richtext-actual under the name the fixture needs.
    const QString expected = readText(GoldenDirectory + u'/' + name + QStringLiteral(".expected.html"));
    const QString actual = roundTrip(input, m_styles.get());
    if (actual != expected) {
        // What came out, for a reviewer to compare with the fixture.
        QDir().mkpath(QDir::currentPath() + QStringLiteral("/richtext-actual"));
        QFile out(QDir::currentPath() + QStringLiteral("/richtext-actual/") + name + QStringLiteral(".expected.html"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(actual.toUtf8());
        }
    }
    QCOMPARE(actual, expected);
}

void TestRichTextIO::preferredTagsBothWays()
{
    // A settings store of its own, so the values set here stay out of m_defaults, which the shared
    // style manager was built with.
    QTemporaryDir home;
    nvl::UserDefaults defaults(home.filePath(QStringLiteral("settings.ini")));
    // Unregistered, both prefer strong and em; 0 asks for b and i.
    QVERIFY(RichTextExportOptions::fromDefaults(defaults).preferStrong);
    QVERIFY(RichTextExportOptions::fromDefaults(defaults).preferEmphasis);
    defaults.setValue(QStringLiteral("NVLHTMLPreferredBoldTag"), 0);
    defaults.setValue(QStringLiteral("NVLHTMLPreferredItalicTag"), 0);
    defaults.setValue(QStringLiteral("NVLEditorDefaultLinkTarget"), QStringLiteral("_blank"));
    const RichTextExportOptions fromDefaults = RichTextExportOptions::fromDefaults(defaults);
    QVERIFY(!fromDefaults.preferStrong);
    QVERIFY(!fromDefaults.preferEmphasis);
    QCOMPARE(fromDefaults.defaultLinkTarget, QStringLiteral("_blank"));
    QVERIFY(fromDefaults.defaultLinkRel.isEmpty());

    const QString body = QStringLiteral("<p><b>b</b> <strong>s</strong> <i>i</i> <em>e</em></p>");
    RichTextExportOptions plain;
    plain.preferStrong = false;
    plain.preferEmphasis = false;
    // The preference covers all bold and italic text, whichever tag it came in with: b and strong
    // both come out as the preferred one, so the original choice isn't kept.
    QCOMPARE(roundTrip(body, m_styles.get(), plain), QStringLiteral("<p><b>b</b> <b>s</b> <i>i</i> <i>e</i></p>\n\n"));
    QCOMPARE(roundTrip(body, m_styles.get()),
             QStringLiteral("<p><strong>b</strong> <strong>s</strong> <em>i</em> <em>e</em></p>\n\n"));
}

void TestRichTextIO::blocksOfAnImport()
{
    QTextDocument document;
    QVERIFY(
        RichTextDocument::readHTMLBody(document,
                                       QStringLiteral("<p>a<br>b</p><p>c</p><h3>head</h3><hr><ol><li>one<ul>"
                                                      "<li>inner</li></ul></li><li><p>two</p><p>lines</p></li></ol>"),
                                       BaseURL, m_styles.get()));
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        texts.append(block.text());
    }
    // A br starts a new block within the same paragraph, and an empty block marks the gap between
    // two paragraphs, hence "a", "b", "", "c". The heading follows "c" without a gap, the divider
    // is a block with no text, and two paragraphs in one list item stay one block joined by a line
    // separator.
    QCOMPARE(texts, (QStringList{"a", "b", "", "c", "head", "", "one", "inner", QStringLiteral("two\u2028lines")}));
    // Counting from 0, "a", "b", the gap and "c" are blocks 0 to 3, so 4 is the heading; the
    // checks below walk on from there with next().
    QTextBlock block = document.findBlockByNumber(4);
    QCOMPARE(block.blockFormat().headingLevel(), 3);
    block = block.next();
    QVERIFY(RichTextDocument::isDividerBlock(block.blockFormat()));
    QVERIFY(block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    block = block.next();
    QVERIFY(block.textList() != nullptr);
    QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDecimal);
    QCOMPARE(block.textList()->format().indent(), 1);
    const QTextBlock inner = block.next();
    QCOMPARE(inner.textList()->format().style(), QTextListFormat::ListCircle);
    QCOMPARE(inner.textList()->format().indent(), 2);
    // The outer list goes on as the same QTextList after the nested one, so the numbering
    // continues: item numbers count from 0, and 1 is the second item.
    QCOMPARE(inner.next().textList(), block.textList());
    QCOMPARE(block.textList()->itemNumber(inner.next()), 1);
    // No marker text anywhere.
    QVERIFY(!document.toPlainText().contains(QLatin1String("NVL_HTML_HR")));
    QVERIFY(!document.toPlainText().contains(u'\t'));
}

void TestRichTextIO::linksCarryTheirAttributes()
{
    QTextDocument document;
    QVERIFY(RichTextDocument::readHTMLBody(
        document,
        QStringLiteral("<p><a href=\"http://x.example/a\" title=\"The title\" target=\"_blank\" rel=\"nofollow\">"
                       "one</a><a href=\"http://x.example/a\">two</a></p>"),
        BaseURL, m_styles.get()));
    QTextCursor cursor(&document);
    // charFormat describes the character before the cursor. The text is "onetwo", so position 1
    // looks at the first "o" and position 5 at the "w" of "two", each well inside its own link.
    cursor.setPosition(1);
    QTextCharFormat first = cursor.charFormat();
    cursor.setPosition(5);
    QTextCharFormat second = cursor.charFormat();
    QVERIFY(first.isAnchor());
    QCOMPARE(first.anchorHref(), QStringLiteral("http://x.example/a"));
    QCOMPARE(first.toolTip(), QStringLiteral("The title"));
    // The import leaves links without an underline in their format, so an underline in the
    // document can be told from a link.
    QVERIFY(!first.fontUnderline());
    QCOMPARE(first.property(RichTextProperty::LinkAttributes).toMap(),
             (QVariantMap{
                 {"href", "http://x.example/a"}, {"title", "The title"}, {"target", "_blank"}, {"rel", "nofollow"}}));
    // Two neighbouring anchors with the same address stay two links, each with its own attributes.
    QCOMPARE(second.property(RichTextProperty::LinkAttributes).toMap(), (QVariantMap{{"href", "http://x.example/a"}}));
    // A link whose text is one space stays a link.
    QTextDocument spaced;
    QVERIFY(RichTextDocument::readHTMLBody(spaced, QStringLiteral("<p>a<a href=\"http://x.example/\"> </a>b</p>"),
                                           BaseURL, m_styles.get()));
    QCOMPARE(RichTextDocument::bodyHTMLString(spaced, {}),
             QStringLiteral("<p>a<a href=\"http://x.example/\"> </a>b</p>\n\n"));
    QVERIFY(second.toolTip().isEmpty());
    QCOMPARE(RichTextDocument::bodyHTMLString(document, {}),
             QStringLiteral("<p><a href=\"http://x.example/a\" title=\"The title\" target=\"_blank\" rel=\"nofollow\">"
                            "one</a><a href=\"http://x.example/a\">two</a></p>\n\n"));
}

void TestRichTextIO::imagesAndTheirLoading()
{
    // Four images have a source and the fifth has none. The first and fourth share an address,
    // which is how the test sees that one load serves both. Both relative ones are resolved
    // against BaseURL.
    const QString body = QStringLiteral(
        "<p><img src=\"a.png\" width=\"40\"> <img src=\"http://img.example/b.jpg\" title=\"B\">"
        "<img "
        "src=\"data:image/"
        "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==\">"
        "<img src=\"a.png\"><img alt=\"no source\"></p>");
    QTextDocument document;
    // Must come before the import, and accounts for one message only; the test fails if the
    // warning doesn't appear. The second import below therefore needs its own call.
    QTest::ignoreMessage(QtWarningMsg, "Cannot parse attachment: No src specified.");
    auto imported = RichTextDocument::readHTMLBody(document, body, BaseURL, m_styles.get());
    QVERIFY(imported);
    // Each URL is asked for once, in order; the inline one needs no loading.
    QCOMPARE(imported->urlsToLoad, (QStringList{"http://example.com/feed/a.png", "http://img.example/b.jpg"}));
    QCOMPARE(imported->imageAttachments.size(), 4);
    // Collected from the document itself, then compared with the list the import returned: same
    // images, same order, and each position pointing at an object replacement character.
    const QList<NVLHTMLImageAttachment> found = RichTextImages::imageAttachments(document);
    QCOMPARE(found.size(), 4);
    for (qsizetype index = 0; index < found.size(); ++index) {
        QCOMPARE(found[index].identifier(), imported->imageAttachments[index].identifier());
        QCOMPARE(document.characterAt(found[index].characterPosition()), QChar(QChar::ObjectReplacementCharacter));
    }
    QVERIFY(found[2].imageURL().isEmpty());
    QVERIFY(!found[2].contents().isEmpty());
    // Until its data arrives a picture is the placeholder of its size.
    const auto resource = [&](const NVLHTMLImageAttachment& attachment) {
        return document.resource(QTextDocument::ImageResource, RichTextImages::resourceURL(attachment.identifier()))
            .value<QImage>();
    };
    // The first image gives a width of 40 and no height, and its placeholder is expected at 40 by
    // 32. The inline picture already has its data, so its own size shows at once.
    QCOMPARE(resource(found[0]).size(), QSize(40, 32));
    QCOMPARE(resource(found[2]).size(), QSize(1, 1));

    // PNG is lossless, so the colour can be compared exactly after saving and loading. The odd
    // size of 3 by 5 can't be mistaken for a placeholder.
    QImage picture(3, 5, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Data is handed over by address, not by image, so one call fills both places that show a.png
    // and returns their positions, which tells the caller what to redraw.
    const QList<int> changed =
        RichTextImages::setImageData(document, QStringLiteral("http://example.com/feed/a.png"), bytes, "public.png");
    QCOMPARE(changed, (QList<int>{found[0].characterPosition(), found[3].characterPosition()}));
    QCOMPARE(resource(found[3]).size(), QSize(3, 5));
    QCOMPARE(resource(found[3]).pixelColor(0, 0), QColor(Qt::green));

    // A second import of the same body with the cache loads nothing and shows the data at once.
    QTextDocument again;
    QTest::ignoreMessage(QtWarningMsg, "Cannot parse attachment: No src specified.");
    // The lookup answers any address with the same PNG, so both a.png and b.jpg count as loaded
    // and urlsToLoad stays empty.
    auto second = RichTextDocument::readHTMLBody(again, body, BaseURL, m_styles.get(), [&](const QString& url) {
        return std::optional<RichTextDocument::CachedImage>(RichTextDocument::CachedImage{bytes, url});
    });
    QVERIFY(second);
    QVERIFY(second->urlsToLoad.isEmpty());
    // This is the image with a width of 40, and its resource still has the picture's own 3 by 5:
    // the attribute doesn't scale the stored data.
    QCOMPARE(again
                 .resource(QTextDocument::ImageResource,
                           RichTextImages::resourceURL(second->imageAttachments[0].identifier()))
                 .value<QImage>()
                 .size(),
             QSize(3, 5));
}

void TestRichTextIO::emptyBodyLeavesTheDocument()
{
    QTextDocument document;
    document.setPlainText(QStringLiteral("kept"));
    // An empty body is a success that changes nothing. That differs from a body that parses to no
    // content, which replaces the text with an empty one, as the end of this test shows.
    auto imported = RichTextDocument::readHTMLBody(document, QString(), BaseURL, m_styles.get());
    QVERIFY(imported);
    QCOMPARE(document.toPlainText(), QStringLiteral("kept"));
    QCOMPARE(RichTextDocument::bodyHTMLString(QTextDocument(), {}), QString());
    // White space and comments alone make an empty text.
    QVERIFY(RichTextDocument::readHTMLBody(document, QStringLiteral("  <!-- nothing -->\n"), BaseURL, m_styles.get()));
    QCOMPARE(document.toPlainText(), QString());
}

void TestRichTextIO::importIsOneUndoStep()
{
    QTextDocument document;
    QTextCursor(&document).insertText(QStringLiteral("typed"));
    QVERIFY(RichTextDocument::readHTMLBody(document, QStringLiteral("<h1>new</h1><p>text <b>here</b></p>"), BaseURL,
                                           m_styles.get()));
    QCOMPARE(document.toPlainText(), QStringLiteral("new\ntext here"));
    // A single undo has to bring back the typed text, so removing the old content and inserting
    // the new must form one edit step.
    document.undo();
    QCOMPARE(document.toPlainText(), QStringLiteral("typed"));
    // A second import replaces everything, including the list the text began with.
    QVERIFY(
        RichTextDocument::readHTMLBody(document, QStringLiteral("<ul><li>item</li></ul>"), BaseURL, m_styles.get()));
    QVERIFY(RichTextDocument::readHTMLBody(document, QStringLiteral("<p>plain</p>"), BaseURL, m_styles.get()));
    // One block and no list: the block that remains after clearing must lose its list format too,
    // or "plain" would come out as a list item.
    QCOMPARE(document.blockCount(), 1);
    QCOMPARE(document.begin().textList(), nullptr);
    QCOMPARE(RichTextDocument::bodyHTMLString(document, {}), QStringLiteral("<p>plain</p>\n\n"));
}

void TestRichTextIO::exportOfEditedText()
{
    QTextDocument document;
    QVERIFY(RichTextDocument::readHTMLBody(document, QStringLiteral("<p>start</p>"), BaseURL, m_styles.get()));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // A line break typed with Shift+Return, then a link typed by hand (no stored attributes).
    cursor.insertText(QString(QChar::LineSeparator) + QStringLiteral("next "));
    QTextCharFormat link;
    link.setAnchor(true);
    // Set raw, with quotes and an ampersand, because the export does the escaping: they become
    // &quot; and &amp; in the attribute, and the angle brackets of the link text become &lt; and
    // &gt;.
    link.setAnchorHref(QStringLiteral("http://typed.example/?q=\"a\"&b"));
    cursor.insertText(QStringLiteral("typed <link>"), link);
    // Without this reset the text typed next would take over the link's format from the character
    // before it.
    cursor.setCharFormat(QTextCharFormat());
    // A list with an empty item, as Return in a list leaves it.
    cursor.insertBlock();
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("item"));
    cursor.insertBlock();
    cursor.insertBlock();
    // List membership is part of the block format, so an empty format takes this third block out
    // of the list. The second stays behind as an empty item, which the export leaves out.
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.insertText(QStringLiteral("after"));
    RichTextExportOptions options;
    // The defaults fill in target and rel for a link without stored attributes, such as the one
    // typed above.
    options.defaultLinkRel = QStringLiteral("nofollow");
    options.defaultLinkTarget = QStringLiteral("_blank");
    QCOMPARE(
        RichTextDocument::bodyHTMLString(document, options),
        QStringLiteral("<p>start<br/>next <a href=\"http://typed.example/?q=&quot;a&quot;&amp;b\" target=\"_blank\" "
                       "rel=\"nofollow\">typed &lt;link&gt;</a></p>\n\n<ul><li>item</li></ul>\n\n<p>after</p>\n\n"));
}

void TestRichTextIO::typedEmptyLinesSurviveReopening()
{
    // Return twice after a paragraph, then a list; an empty line after the list, a divider, an
    // empty line, a paragraph: each empty line the editor shows is there again after reopening.
    QTextDocument document;
    QVERIFY(RichTextDocument::readHTMLBody(document, QStringLiteral("<p>notes</p>"), BaseURL, m_styles.get()));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertBlock();
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("one"));
    // Passing a plain block format opens the new line outside the list; insertBlock() without one
    // would continue it with another item.
    cursor.insertBlock(QTextBlockFormat());
    RichTextCommands::Edit edit{cursor, {}};
    QVERIFY(RichTextCommands::insertDivider(edit).changed);
    // The command moves the cursor in the edit, so it is taken back before typing goes on. It
    // stands on the empty line after the divider; the next insertBlock leaves that line empty and
    // puts "after" below it.
    cursor = edit.cursor;
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("after"));
    const auto shape = [](const QTextDocument& shown) {
        QStringList blocks;
        for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
            // Dividers are tested first because their blocks have no text and would otherwise look
            // like empty lines.
            const bool divider = RichTextDocument::isDividerBlock(block.blockFormat());
            blocks << (divider            ? QStringLiteral("<hr>")
                       : block.textList() ? QStringLiteral("* ") + block.text()
                                          : block.text());
        }
        return blocks;
    };
    const QStringList typed = {QStringLiteral("notes"), QString(), QStringLiteral("* one"), QString(),
                               QStringLiteral("<hr>"),  QString(), QStringLiteral("after")};
    QCOMPARE(shape(document), typed);
    const QString stored = RichTextDocument::bodyHTMLString(document, {});
    // An empty line next to a list or divider is written as a paragraph holding only a br. That
    // gives it a place in the HTML, where blank lines between elements count for nothing.
    QCOMPARE(stored, QStringLiteral("<p>notes</p>\n\n<p><br/></p>\n\n<ul><li>one</li></ul>\n\n<p><br/></p>\n\n<hr/>"
                                    "\n\n<p><br/></p>\n\n<p>after</p>\n\n"));
    QTextDocument reopened;
    QVERIFY(RichTextDocument::readHTMLBody(reopened, stored, BaseURL, m_styles.get()));
    QCOMPARE(shape(reopened), typed);
}

void TestRichTextIO::removeDividers()
{
    QTextDocument document;
    QVERIFY(RichTextDocument::readHTMLBody(document, QStringLiteral("<hr><p>one</p><hr><p>two</p><hr>"), BaseURL,
                                           m_styles.get()));
    RichTextDocument::removeDividers(document);
    // The blocks of the dividers go as well, including those at both ends, so no empty lines stay
    // behind.
    QCOMPARE(document.toPlainText(), QStringLiteral("one\ntwo"));
    // With the divider gone the two texts are neighbouring blocks without an empty one between
    // them, and the export writes such blocks as lines of one paragraph.
    QCOMPARE(RichTextDocument::bodyHTMLString(document, {}), QStringLiteral("<p>one<br/>two</p>\n\n"));
}

void TestRichTextIO::completeDocuments()
{
    // A whole page: only its body is read; a page without a body is refused and changes nothing.
    QTextDocument document;
    QVERIFY(RichTextDocument::readHTMLData(
        document,
        QByteArrayLiteral("<!DOCTYPE html><html><head><title>T</title><style>p{}</style></head>"
                          "<body><p>caf\xc3\xa9</p></body></html>"),
        BaseURL, m_styles.get()));
    QCOMPARE(RichTextDocument::bodyHTMLString(document, {}), QStringLiteral("<p>caf\u00e9</p>\n\n"));
    // The refusal must come before the document is touched: the text of the previous import is
    // still expected afterwards.
    auto refused = RichTextDocument::readHTMLData(
        document, QByteArrayLiteral("<html><head><title>T</title></head></html>"), BaseURL, m_styles.get());
    QVERIFY(!refused);
    QCOMPARE(refused.error().domain(), RichTextDocument::ErrorDomain);
    QCOMPARE(document.toPlainText(), QStringLiteral("caf\u00e9"));
    QVERIFY(
        RichTextDocument::formatsHoldDivider({QStringLiteral("text/plain"), RichTextDocument::DividerPasteboardType}));
    QVERIFY(!RichTextDocument::formatsHoldDivider({QStringLiteral("text/plain")}));
    // Nesting far deeper than any description: the parser's depth limit holds, the import returns.
    const QString deep = QStringLiteral("<p>before</p>") + QStringLiteral("<span><b>").repeated(20000) + u'x' +
                         QStringLiteral("</b></span>").repeated(20000);
    // This is 40000 open elements, two for each repeat. Only the text before the nesting is
    // checked; what becomes of the "x" is left open.
    QVERIFY(RichTextDocument::readHTMLBody(document, deep, BaseURL, m_styles.get()));
    QVERIFY(document.toPlainText().startsWith(QLatin1String("before")));
}

void TestRichTextIO::idempotence_data()
{
    addCorpusRows();
}

void TestRichTextIO::idempotence()
{
    QFETCH(int, sample);
    // The stored output has been through one pass, so this is the second. Whatever the first pass
    // changed, reading its result must give the same HTML again, or a text would drift each time
    // it is opened and saved.
    const QString once = m_corpus[sample].output;
    QCOMPARE(roundTrip(once, m_styles.get()), once);
}

void TestRichTextIO::outsideReaderAgrees_data()
{
    addCorpusRows();
}

void TestRichTextIO::outsideReaderAgrees()
{
    // html5lib reads the input and our output to the same blocks, runs and attributes.
    QFETCH(int, sample);
    // value() returns a temporary pair, which the const reference keeps alive for the whole test.
    // An unknown name would give two empty texts that compare equal, so it matters that
    // initTestCase enters each sample.
    const auto& [input, output] = m_reductions.value(m_corpus[sample].name);
    if (input != output) {
        // Both readings, for a reviewer to compare.
        QDir().mkpath(QDir::currentPath() + QStringLiteral("/richtext-actual"));
        // Writes both reductions and both HTML texts, numbered by corpus index, so the difference
        // can be followed back to the markup that caused it.
        for (const auto& [suffix, text] :
             {std::pair{QStringLiteral(".input.txt"), input}, std::pair{QStringLiteral(".output.txt"), output},
              std::pair{QStringLiteral(".input.html"), m_corpus[sample].input},
              std::pair{QStringLiteral(".output.html"), m_corpus[sample].output}}) {
            QFile file(QDir::currentPath() + QStringLiteral("/richtext-actual/sample-%1").arg(sample) + suffix);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(text.toUtf8());
            }
        }
    }
    QCOMPARE(output, input);
}

void TestRichTextIO::parsersAgreeOutputIsSound_data()
{
    addCorpusRows();
}

void TestRichTextIO::parsersAgreeOutputIsSound()
{
    QFETCH(int, sample);
    const QString output = m_corpus[sample].output;
    int exitCode = 0;
    // XML allows a single root element, and the output may have several at top level or none,
    // hence the wrapper. The strict parse also rejects unclosed tags and HTML-only entities such
    // as &nbsp;, which XML doesn't define.
    const QByteArray body = QStringLiteral("<body>%1</body>").arg(output).toUtf8();
    QString messages =
        runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")}, body, &exitCode);
    QVERIFY2(exitCode == 0 && messages.isEmpty(), qPrintable(messages));
    // The same bytes once more, now with the HTML parser, so the output has to be acceptable under
    // both sets of rules.
    messages = runTool(QStringLiteral("xmllint"),
                       {QStringLiteral("--html"), QStringLiteral("--noout"), QStringLiteral("-")}, body, &exitCode);
    QVERIFY2(exitCode == 0 && messages.isEmpty(), qPrintable(messages));
    // tidy complains about a missing doctype or title, so the fragment is set in a minimal
    // complete page; what remains to be reported then concerns the output.
    const QByteArray page =
        QStringLiteral("<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n%1</body></html>\n")
            .arg(output)
            .toUtf8();
    messages = runTool(QStringLiteral("tidy"), {QStringLiteral("-q"), QStringLiteral("-e")}, page, &exitCode);
    QVERIFY2(exitCode == 0 && messages.isEmpty(), qPrintable(messages + QStringLiteral("\n") + output));

    // No class or style attribute, apart from an image's float.
    auto parsed = nvl::XMLDocument::fromData(body);
    QVERIFY(parsed);
    // The comparison is by exact string, with one space after the colon: "float:right" from an
    // input has to come out as "float: right", or its style attribute is selected here and the
    // test fails.
    auto styled = parsed->nodesForXPath(QStringLiteral("//@class | //@style[not(parent::img)] | "
                                                       "//img/@style[. != 'float: left' and . != 'float: right']"));
    QVERIFY(styled);
    QVERIFY(styled->isEmpty());
    // Every top-level element is followed by a blank line.
    QVERIFY(output.isEmpty() || output.endsWith(QLatin1String(">\n\n")));
}

// The moc output is included after this because the Q_OBJECT class is declared in a .cpp, so its
// generated code needs the class definition above it.
QTEST_MAIN(TestRichTextIO)
#include "tst_richtextio.moc"
