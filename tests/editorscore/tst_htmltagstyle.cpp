/*
 * Checks the table of text looks that belong to HTML tags: how it is built from the template and
 * the font settings, how text in a document is matched to a look, how pasted text takes one on,
 * and how a font change rebuilds the table. Each test runs on a fresh manager, with its own
 * settings file and notification center, so a font changed in one test does not reach the next.
 * Expected looks are taken from the manager itself where possible, which keeps exact sizes out of
 * the checks.
 */
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextDocument.h"
#include "editorscore/RichTextTemplate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// The tag-style table read from our resource through the template, matching runs against looks,
// restyling pasted runs, the look at a position, and the rebuild on a font change.
class TestHTMLTagStyle final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test knows init and cleanup by name and runs them around each test and each of its data
    // rows; they are not tests themselves.
    void init();
    void cleanup();
    void tableFromResource();
    void linesOfABody();
    void templateFillsPlaceholdersAndBodyLast();
    void matching_data();
    void matching();
    void writingDirectionNeverBreaksAMatch();
    void restyledRunKeepsBoldAndItalic();
    void styleAtIndex();
    void fontChangeRebuildsAndAnnounces();

private:
    // The order counts: the manager is built on references to the settings and the center. Members
    // are destroyed from the last to the first, so the manager goes before what it refers to.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<nvl::UserDefaults> m_defaults;
    std::unique_ptr<nvl::NotificationCenter> m_center;
    std::unique_ptr<NVLHTMLTagStyleManager> m_manager;
};

void TestHTMLTagStyle::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<nvl::UserDefaults>(m_home->filePath(QStringLiteral("settings.ini")));
    // Both families must be installed where the tests run, because a missing one is replaced by
    // the desktop's font and the family checks would then fail.
    m_defaults->registerDefaults({{RichTextTemplate::RichTextFontNameKey, QStringLiteral("DejaVu Sans")},
                                  {RichTextTemplate::RichTextFontSizeKey, 14.0},
                                  {RichTextTemplate::FixedFontNameKey, QStringLiteral("DejaVu Sans Mono")},
                                  {RichTextTemplate::FixedFontSizeKey, 12.0}});
    m_center = std::make_unique<nvl::NotificationCenter>();
    m_manager = std::make_unique<NVLHTMLTagStyleManager>(*m_defaults, *m_center);
}

// Takes things down in the opposite order to init(): first the manager, which refers to the
// others, and last the folder that holds the settings file.
void TestHTMLTagStyle::cleanup()
{
    m_manager.reset();
    m_center.reset();
    m_defaults.reset();
    m_home.reset();
}

void TestHTMLTagStyle::tableFromResource()
{
    for (const char* name : {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li"}) {
        const NVLHTMLTagStyle* style = m_manager->htmlStyleWithName(QString::fromLatin1(name));
        QVERIFY2(style != nullptr, name);
        QVERIFY(style->applyToParagraph());
    }
    const NVLHTMLTagStyle* paragraph = m_manager->defaultStyle();
    QCOMPARE(paragraph->tagName(), QStringLiteral("p"));
    QCOMPARE(paragraph->font().family(), QStringLiteral("DejaVu Sans"));
    const NVLHTMLTagStyle* h1 = m_manager->htmlStyleWithName(QStringLiteral("h1"));
    const NVLHTMLTagStyle* h6 = m_manager->htmlStyleWithName(QStringLiteral("h6"));
    QVERIFY(h1->font().bold());
    // Sizes are compared with each other and not with numbers, so the template can be tuned as
    // long as h1 stays above p and h6.
    QVERIFY(h1->font().pointSizeF() > paragraph->font().pointSizeF());
    QVERIFY(h1->font().pointSizeF() > h6->font().pointSizeF());
    // A tag without a look of its own gives a null pointer, which callers have to expect.
    QCOMPARE(m_manager->htmlStyleWithName(QStringLiteral("blockquote")), nullptr);
    // List items sit as close as paragraph lines; the looks leave the text colour to the palette.
    QCOMPARE(m_manager->htmlStyleWithName(QStringLiteral("li"))->blockFormat().bottomMargin(), 0.0);
    QVERIFY(!paragraph->textColor().isValid());
    QVERIFY(!paragraph->charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

void TestHTMLTagStyle::linesOfABody()
{
    // An empty line is skipped; the later of two equal lines wins; a name outside the block tags
    // is an inline look.
    const auto styles =
        NVLHTMLTagStyleManager::stylesFromBody(QStringLiteral("<p>p</p><p></p><h1>p</h1><p>code</p>"), *m_defaults);
    QCOMPARE(styles.size(), 2);
    QVERIFY(styles.value(QStringLiteral("p")).font().bold());
    QVERIFY(!styles.value(QStringLiteral("code")).applyToParagraph());
    QCOMPARE(styles.value(QStringLiteral("code")).otherAllowedCharProperties().size(),
             styles.value(QStringLiteral("p")).otherAllowedCharProperties().size());
}

void TestHTMLTagStyle::templateFillsPlaceholdersAndBodyLast()
{
    // The body holds a placeholder's text on purpose. If it were put in before the fonts, the
    // later replacement would change the user's text.
    auto html = RichTextTemplate::HTMLForBodyString(QStringLiteral("<p>/* NVL FONT-SIZE */</p>"), *m_defaults);
    QVERIFY(html);
    QVERIFY(html->contains(QLatin1String("font-family: 'DejaVu Sans'")));
    QVERIFY(html->contains(QLatin1String("font-size: 14pt")));
    QVERIFY(html->contains(QLatin1String("'DejaVu Sans Mono'; font-size: 12pt")));
    // A description that holds a placeholder's text keeps it.
    QVERIFY(html->contains(QLatin1String("<p>/* NVL FONT-SIZE */</p>")));
    QVERIFY(!html->contains(QLatin1String("<!-- NVL BODY -->")));
    // A font the system lacks falls back to the desktop's font at the stored size.
    m_defaults->setValue(RichTextTemplate::RichTextFontNameKey, QStringLiteral("No Such Font Family"));
    // The size is written in whole points, so 17.4 must come out as 17pt.
    m_defaults->setValue(RichTextTemplate::RichTextFontSizeKey, 17.4);
    html = RichTextTemplate::HTMLForBodyString(QString(), *m_defaults);
    QVERIFY(html);
    QVERIFY(!html->contains(QLatin1String("No Such Font Family")));
    QVERIFY(html->contains(QLatin1String("font-size: 17pt")));
}

// Links, underline, strike-through and images are things a user may add to a paragraph without
// leaving its look. Bold and italic are part of the look and break the match.
void TestHTMLTagStyle::matching_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("matchesParagraph");
    QTest::newRow("plain") << "<p>word</p>" << true;
    QTest::newRow("link") << R"(<p><a href="http://x/" title="t">word</a></p>)" << true;
    QTest::newRow("underline") << "<p><u>word</u></p>" << true;
    QTest::newRow("strike-through") << "<p><del>word</del></p>" << true;
    QTest::newRow("image") << R"(<p><img src="http://x/a.png"></p>)" << true;
    QTest::newRow("bold") << "<p><b>word</b></p>" << false;
    QTest::newRow("italic") << "<p><i>word</i></p>" << false;
}

void TestHTMLTagStyle::matching()
{
    QFETCH(QString, body);
    QFETCH(bool, matchesParagraph);
    QTextDocument document;
    QVERIFY(RichTextDocument::readHTMLBody(document, body, {}, m_manager.get()));
    const NVLHTMLTagStyle* style = HTMLTagStyle::styleAtIndex(document, 0, *m_manager);
    // Pointers are compared, so the answer must be the manager's own entry and not an equal copy.
    QCOMPARE(style == m_manager->defaultStyle(), matchesParagraph);
    if (!matchesParagraph) {
        // No other look may step in: when nothing matches, the answer is null and not the default.
        QCOMPARE(style, nullptr);
    }
}

void TestHTMLTagStyle::writingDirectionNeverBreaksAMatch()
{
    const NVLHTMLTagStyle* paragraph = m_manager->defaultStyle();
    QTextBlockFormat blockFormat = paragraph->blockFormat();
    blockFormat.setLayoutDirection(Qt::RightToLeft);
    QVERIFY(paragraph->matchesAttributes(paragraph->charFormat(), blockFormat));
    // The changed direction is still set, so the centred alignment is what breaks the match here.
    blockFormat.setAlignment(Qt::AlignCenter);
    QVERIFY(!paragraph->matchesAttributes(paragraph->charFormat(), blockFormat));
    // An inline look does not own the block format.
    const auto styles = NVLHTMLTagStyleManager::stylesFromBody(QStringLiteral("<p>code</p>"), *m_defaults);
    // The same centred block that the paragraph look just refused is accepted, since only the
    // character format counts for an inline look.
    QVERIFY(styles.value(QStringLiteral("code")).matchesAttributes(paragraph->charFormat(), blockFormat));
}

void TestHTMLTagStyle::restyledRunKeepsBoldAndItalic()
{
    const NVLHTMLTagStyle* h2 = m_manager->htmlStyleWithName(QStringLiteral("h2"));
    const NVLHTMLTagStyle* paragraph = m_manager->defaultStyle();
    // The font, size and colour all differ from the paragraph look, so each one shows whether it
    // came from the look or from the pasted run.
    QTextCharFormat pasted;
    pasted.setFontFamilies({QStringLiteral("DejaVu Serif")});
    pasted.setFontPointSize(30);
    pasted.setFontItalic(true);
    pasted.setFontWeight(QFont::Bold);
    pasted.setAnchor(true);
    pasted.setAnchorHref(QStringLiteral("http://x/"));
    pasted.setForeground(Qt::red);
    const QTextCharFormat restyled = paragraph->attributesWithOtherAttributes(pasted);
    QCOMPARE(restyled.font().family(), QStringLiteral("DejaVu Sans"));
    // Family, size and colour follow the look, while italic, bold and the link stay as pasted.
    QCOMPARE(restyled.fontPointSize(), paragraph->font().pointSizeF());
    QVERIFY(restyled.fontItalic());
    QCOMPARE(restyled.fontWeight(), int(QFont::Bold));
    QCOMPARE(restyled.anchorHref(), QStringLiteral("http://x/"));
    QVERIFY(restyled.foreground().color() != QColor(Qt::red));
    // A run without any formatting takes the size of the look, here that of h2.
    QCOMPARE(h2->attributesWithOtherAttributes(QTextCharFormat()).fontPointSize(), h2->font().pointSizeF());
}

void TestHTMLTagStyle::styleAtIndex()
{
    QTextDocument empty;
    // An empty document has no text to match and gets the paragraph look.
    QCOMPARE(HTMLTagStyle::styleAtIndex(empty, 0, *m_manager), m_manager->defaultStyle());
    QTextDocument document;
    QVERIFY(RichTextDocument::readHTMLBody(
        document, QStringLiteral("<h3><a href=\"http://x/\">Head</a></h3><p>text</p>"), {}, m_manager.get()));
    // "Head" takes positions 0 to 3 and the paragraph break 4, so 1 lies in the heading and 6 in
    // "text". The link inside the heading does not hide its look.
    QCOMPARE(HTMLTagStyle::styleAtIndex(document, 1, *m_manager), m_manager->htmlStyleWithName(QStringLiteral("h3")));
    QCOMPARE(HTMLTagStyle::styleAtIndex(document, 6, *m_manager), m_manager->defaultStyle());
    // This is the end of the document, position 9, behind the last letter. A caret there still
    // gets the look of the text before it.
    QCOMPARE(HTMLTagStyle::styleAtIndex(document, document.characterCount() - 1, *m_manager),
             m_manager->defaultStyle());
}

void TestHTMLTagStyle::fontChangeRebuildsAndAnnounces()
{
    int notices = 0;
    nvl::ObserverToken token = m_center->addObserver(NVLHTMLTagStyleManager::DidChangeNotification, nullptr, nullptr,
                                                     [&](const nvl::Notification&) { ++notices; });
    m_defaults->setValue(RichTextTemplate::RichTextFontSizeKey, 20.0);
    // The notice must have arrived by the time setValue() returns, as no event loop runs in
    // between.
    QCOMPARE(notices, 1);
    // The look is fetched anew after the change and not kept from before, because the table has
    // been rebuilt.
    QCOMPARE(m_manager->defaultStyle()->font().pointSizeF(), 20.0);
    m_defaults->setValue(RichTextTemplate::FixedFontNameKey, QStringLiteral("DejaVu Sans"));
    m_defaults->setValue(QStringLiteral("NVLSomethingElse"), 1);
    // The fixed font adds a second notice, and the unrelated key adds none.
    QCOMPARE(notices, 2);
}

// Unlike a main without a GUI, this one creates the application object that fonts and text
// documents rely on.
QTEST_MAIN(TestHTMLTagStyle)
#include "tst_htmltagstyle.moc"
