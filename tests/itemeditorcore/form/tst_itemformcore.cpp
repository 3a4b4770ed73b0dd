/*
 * Calls the description conversions, font and preference defaults, upload tags and form rows
 * directly, and compares the results with literals or, in one case, with the output of the cmark
 * program. Typed text goes in through storedDescription, which yields HTML and an optional
 * Markdown string, and comes back through editorText, so several cases check both directions. A
 * slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row. The
 * class has no members, so cases do not depend on each other's order. The font lookups need the
 * GUI application that QTEST_MAIN sets up.
 */
#include "itemeditorcore/DescriptionConversion.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemFormRows.h"
#include "itemeditorcore/UploadTag.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using DescriptionConversion::editorText;
using DescriptionConversion::storedDescription;

// What the item form decides without a widget: the description's conversions by editing mode, the
// description editor's defaults, the tag of an uploaded file, and the rows' key paths.
class TestItemFormCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void autoLineBreaksRoundTrip();
    void markdownIsStoredBesideTheHTML();
    void markdownFromHTMLUsesTheMarkers();
    void markdownHTMLIsWhatCmarkMakes();
    void emptyTextIsStoredAsNoValue_data();
    void emptyTextIsStoredAsNoValue();
    void htmlAndRichTextAreShownUnchanged();
    void twentyDefaults();
    void missingFontFamilyFallsBack();
    void uploadTags_data();
    void uploadTags();
    void uploadWithoutPublishedAddressInsertsNothing();
    void rowKeyPaths_data();
    void rowKeyPaths();
};

// The sample holds one single newline and one blank line. The blank line splits the text into two
// paragraphs, hence the count of 2, while the single newline has to survive as a break inside the
// first.
void TestItemFormCore::autoLineBreaksRoundTrip()
{
    const QString typed = QStringLiteral("First paragraph\nwith a break.\n\nSecond paragraph.");
    const auto stored = storedDescription(NVLItemEditingMode::AutoLineBreaks, typed);
    QCOMPARE(stored.html.count(QStringLiteral("<p>")), 2);
    // No Markdown is kept in this mode, so the editor text must be rebuilt from the HTML alone.
    // The null string passed as the Markdown argument in the next call reflects that.
    QVERIFY(!stored.markdown);
    QCOMPARE(editorText(NVLItemEditingMode::AutoLineBreaks, stored.html, QString(), {}), typed);
    // Shown and saved again, nothing changes.
    QCOMPARE(storedDescription(NVLItemEditingMode::AutoLineBreaks, typed).html, stored.html);
}

void TestItemFormCore::markdownIsStoredBesideTheHTML()
{
    // The double space, the asterisks and the hyphen bullets would not all survive a rebuild from
    // HTML: the next case shows that a conversion writes underscores and asterisk bullets. Getting
    // this exact text back therefore shows that the stored Markdown was used.
    const QString typed = QStringLiteral("Some *stressed*  text\n\n- one\n- two");
    const auto stored = storedDescription(NVLItemEditingMode::Markdown, typed);
    // QCOMPARE leaves the function on a mismatch, so the optional is known to hold a value when it
    // is dereferenced below.
    QCOMPARE(stored.markdown, std::optional<QString>(typed));
    QVERIFY(stored.html.contains(QStringLiteral("<em>stressed</em>")));
    // Shown again exactly as typed, whatever the HTML would convert to.
    QCOMPARE(editorText(NVLItemEditingMode::Markdown, stored.html, *stored.markdown, {}), typed);
}

// An item that has HTML but no stored Markdown. The null third argument makes editorText convert
// the HTML, and default-constructed markers give underscores for emphasis and an asterisk for
// bullets.
void TestItemFormCore::markdownFromHTMLUsesTheMarkers()
{
    const QString html = QStringLiteral("<p>An <em>old</em> item</p><ul><li>first</li></ul>");
    const QString markdown = editorText(NVLItemEditingMode::Markdown, html, QString(), nvl::MarkdownMarkers());
    // Only fragments are looked for, so blank lines and spacing between blocks stay open. The
    // converted text is the failure message, which shows what came out instead.
    QVERIFY2(markdown.contains(QStringLiteral("_old_")), qPrintable(markdown));
    QVERIFY2(markdown.contains(QStringLiteral("* first")), qPrintable(markdown));
}

// Uses the cmark command as the reference, so it has to be on the PATH. Without it waitForStarted
// returns false and the case fails rather than being skipped.
void TestItemFormCore::markdownHTMLIsWhatCmarkMakes()
{
    // A heading, a link, bold text and a numbered list in one sample. The ampersand in the address
    // also checks that both sides escape it alike inside the attribute.
    const QString typed =
        QStringLiteral("# Notes\n\nA [link](https://example.com/a?b=1&c=2) and **bold**.\n\n1. one\n2. two\n");
    QProcess cmark;
    cmark.start(QStringLiteral("cmark"), {});
    QVERIFY(cmark.waitForStarted());
    cmark.write(typed.toUtf8());
    // Without file arguments cmark reads standard input to its end. If the channel stayed open it
    // would go on waiting, and waitForFinished would time out.
    cmark.closeWriteChannel();
    QVERIFY(cmark.waitForFinished());
    const QString expected = QString::fromUtf8(cmark.readAllStandardOutput());
    // Trimming drops the line break at the end of the output from the comparison; whitespace
    // between the blocks still counts.
    QCOMPARE(storedDescription(NVLItemEditingMode::Markdown, typed).html.trimmed(), expected.trimmed());
}

void TestItemFormCore::emptyTextIsStoredAsNoValue_data()
{
    QTest::addColumn<int>("mode");
    for (int mode = 0; mode <= 3; ++mode) {
        // addRow formats its name like printf, so the rows are reported as mode 0 to mode 3. The
        // mode travels as an int and is cast to the enum in the test.
        QTest::addRow("mode %d", mode) << mode;
    }
}

void TestItemFormCore::emptyTextIsStoredAsNoValue()
{
    QFETCH(int, mode);
    // A QString can be empty without being null, and the stored side has to be null to count as no
    // value. The editor side below accepts either, since both show as an empty editor.
    QVERIFY(storedDescription(static_cast<NVLItemEditingMode>(mode), QString()).html.isNull());
    QVERIFY(editorText(static_cast<NVLItemEditingMode>(mode), QString(), QString(), {}).isEmpty());
}

// For these two modes both directions must hand the text through, so showing and saving an item
// cannot alter its HTML.
void TestItemFormCore::htmlAndRichTextAreShownUnchanged()
{
    const QString html = QStringLiteral("<p>Kept <b>as</b> it is</p>");
    for (NVLItemEditingMode mode : {NVLItemEditingMode::HTML, NVLItemEditingMode::RichText}) {
        QCOMPARE(editorText(mode, html, QString(), {}), html);
        QCOMPARE(storedDescription(mode, html).html, html);
    }
    // The number 7 lies above the 0 to 3 used in the empty-text case. It maps to HTML, a mode that
    // does not convert the text.
    QCOMPARE(DescriptionConversion::modeFromValue(7), NVLItemEditingMode::HTML);
}

void TestItemFormCore::twentyDefaults()
{
    const QVariantMap defaults = ItemDescriptionDefaults::defaultPreferences();
    // The exact count makes this case fail when a preference is added or dropped. Only five of the
    // twenty have their values checked below.
    QCOMPARE(defaults.size(), 20);
    // The count alone would miss one key swapped for another, so the absence of this one is
    // checked by name.
    QVERIFY(!defaults.contains(QStringLiteral("NVLGrammarCheckingEnabled")));
    QCOMPARE(defaults.value(QStringLiteral("NVLMarkdownPreferredBullet")).toString(), QStringLiteral("*"));
    QCOMPARE(defaults.value(QStringLiteral("NVLHTMLPreferredBoldTag")).toInt(), 1);
    QCOMPARE(defaults.value(ItemDescriptionDefaults::EditFontSizeKey).toDouble(), 12.0);
    QCOMPARE(defaults.value(QStringLiteral("NVLEditRichTextFontSize")).toDouble(), 14.0);
    // The fixed-width font differs between machines, so the expected family comes from the system
    // query and not from a literal.
    QCOMPARE(defaults.value(ItemDescriptionDefaults::EditFontNameKey).toString(),
             QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

void TestItemFormCore::missingFontFamilyFallsBack()
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the family falls back. The requested size of 15 points must be kept and not replaced by
    // the size of the system's fixed font.
    const QFont font = ItemDescriptionDefaults::sourceEditorFont(QStringLiteral("No Such Family 42"), 15.0);
    QCOMPARE(font.family(), fixed.family());
    QCOMPARE(font.pointSizeF(), 15.0);
}

void TestItemFormCore::uploadTags_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QUrl>("published");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("tag");
    // The alt text is the local name cut before its extension, so the space stays a space there,
    // while the address keeps its percent-encoded form.
    QTest::newRow("image: alt is the name without extension")
        << "Harbour view.png" << QUrl("https://example.com/img/Harbour%20view.png") << "Harbour view.png"
        << R"(<img src="https://example.com/img/Harbour%20view.png" alt="Harbour view"/>)";
    // Local and server names differ here, which shows that alt comes from the local one. Its quote
    // and less-than sign become entities, as does the ampersand in the address, so none of them
    // can end the attribute or start a new element.
    QTest::newRow("attributes escaped") << "a\"b<c.png" << QUrl("https://example.com/x.png?a=1&b=2") << "x.png"
                                        << R"(<img src="https://example.com/x.png?a=1&amp;b=2" alt="a&quot;b&lt;c"/>)";
    // With notes.pdf locally and notes-1.pdf on the server, the row shows which of the two becomes
    // the link text.
    QTest::newRow("other files link with the server's name")
        << "notes.pdf" << QUrl("https://example.com/notes-1.pdf") << "notes-1.pdf"
        << R"(<a href="https://example.com/notes-1.pdf">notes-1.pdf</a>)";
}

void TestItemFormCore::uploadTags()
{
    QFETCH(QString, file);
    QFETCH(QUrl, published);
    QFETCH(QString, serverName);
    QFETCH(QString, tag);
    QTemporaryDir directory;
    // The path is only composed and no file is written there, so the tag has to come from the
    // names and the address, not from file contents.
    const auto made =
        UploadTag::tagForFileUpload({QUrl::fromLocalFile(directory.filePath(file)), published, serverName});
    // The conditional reads error() only when no tag was made; on success there is no error to
    // describe.
    QVERIFY2(made, qPrintable(made ? QString() : made.error().localizedDescription()));
    QCOMPARE(*made, tag);
}

void TestItemFormCore::uploadWithoutPublishedAddressInsertsNothing()
{
    // The empty QUrl means that no published address is known. The call must then fail with an
    // explanation instead of making a tag with an empty link.
    const auto made = UploadTag::tagForFileUpload({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")), QUrl(), "a.png"});
    QVERIFY(!made);
    QVERIFY(made.error().localizedDescription().contains(QStringLiteral("no web address")));
}

void TestItemFormCore::rowKeyPaths_data()
{
    // An empty string in a row means that the form row has no such path or transformer. For nested
    // values the show and errors parts follow the holder: podcastAttributes.title goes with
    // podcastAttributes.showTitle and podcastAttributes.errors.title, not with a path that starts
    // at errors.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("visibility");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("transformer");
    QTest::newRow("title") << "Title:"
                           << "title"
                           << "showTitle"
                           << "errors.title"
                           << "";
    QTest::newRow("link") << "Link:"
                          << "link"
                          << "showLink"
                          << "errors.link"
                          << "NVLStringToURLTransformer";
    QTest::newRow("date") << "Date:"
                          << "pubDate"
                          << "showPubDate"
                          << "errors.pubDate"
                          << "";
    QTest::newRow("episode title") << "Episode Title:"
                                   << "podcastAttributes.title"
                                   << "podcastAttributes.showTitle"
                                   << "podcastAttributes.errors.title"
                                   << "";
    QTest::newRow("creator, no error button") << "Creator:"
                                              << "dublinCoreAttributes.creator"
                                              << "dublinCoreAttributes.showCreator"
                                              << ""
                                              << "";
    QTest::newRow("appcast enclosure") << "Delta From:"
                                       << "enclosure.sparkleEnclosure.deltaFrom"
                                       << "enclosure.sparkleEnclosure.showDeltaFrom"
                                       << ""
                                       << "";
    QTest::newRow("release notes") << "Release Notes:"
                                   << "sparkleAttributes.releaseNotesLink"
                                   << "sparkleAttributes.showReleaseNotesLink"
                                   << "sparkleAttributes.errors.releaseNotesLink"
                                   << "NVLStringToURLTransformer";
    // A group has a label and a visibility path but no value of its own, so the model, error and
    // transformer columns are empty.
    QTest::newRow("source group") << "Source:"
                                  << ""
                                  << "showSource"
                                  << ""
                                  << "";
}

void TestItemFormCore::rowKeyPaths()
{
    QFETCH(QString, label);
    QFETCH(QString, model);
    QFETCH(QString, visibility);
    QFETCH(QString, error);
    QFETCH(QString, transformer);
    const QList<ItemFormRows::Row> rows = ItemFormRows::rows();
    // The table above samples eight rows; this total catches additions or removals among the
    // others.
    QCOMPARE(rows.size(), 38);
    // Looking a row up by label leaves the order of the rows open. The first match is taken, so a
    // label used twice would have only its first row checked.
    const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const auto& each) { return each.label == label; });
    // Has to come before the comparisons, which dereference the iterator.
    QVERIFY(row != rows.cend());
    QCOMPARE(row->modelKeyPath, model);
    QCOMPARE(row->visibilityKeyPath, visibility);
    QCOMPARE(row->errorKeyPath, error);
    QCOMPARE(row->transformerName, transformer);
}

QTEST_MAIN(TestItemFormCore)
#include "tst_itemformcore.moc"
