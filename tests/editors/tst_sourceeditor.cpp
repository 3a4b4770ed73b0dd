/*
 * Runs the source editor's commands on a shown widget and compares the resulting text, selection,
 * undo behaviour and spelling marks. init() makes a new editor before each test function and data
 * row; cleanup() deletes it and clears the link settings and recent links, which sit in shared
 * user defaults and would otherwise carry over. The upload tests plug in an UploadingDelegate that
 * records the URLs it is handed, and they detach it before it goes out of scope. The spelling
 * tests read the underlines back from the block layouts with underlinedWords() and need an English
 * dictionary.
 */
#include "TestEditorServices.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "editors/NVLSourceSyntaxHighlighter.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/SourceEditorRules.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/spelling/SpellChecker.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// A controller with an upload destination: records the files it is handed.
class UploadingDelegate final : public NVLEditorHTMLTextViewDelegate {
public:
    // Names the two methods overridden below and no others. Whether there is a destination at the
    // moment is a separate question, answered by canUpload, which a test can change while the
    // delegate is attached.
    bool implements(Method method) const override
    {
        return method == Method::CanUploadFile || method == Method::DidChooseURLToUpload;
    }
    bool editorHTMLTextViewCanUploadFile(QWidget*) override { return canUpload; }
    bool editorHTMLTextViewDidChooseURLToUpload(QWidget*, const QUrl& fileURL) override
    {
        chosen.append(fileURL);
        // Reports success for any URL, so what a test finds in chosen depends on the editor's own
        // checks.
        return true;
    }
    bool canUpload = true;
    QList<QUrl> chosen;
};

// The string's UTF-16 code units as raw bytes, two for each unit, in the machine's byte order and
// without a byte order mark or terminator. QByteArray copies them, so the result outlives the
// string.
QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

// The source editor's commands through the real widget, offscreen.
class TestSourceEditor final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

private Q_SLOTS:
    void init();
    void cleanup();
    void insertHTMLAtTheCaret_data();
    void insertHTMLAtTheCaret();
    void insertionIsOneUndoStep();
    void commandsThroughTheTarget();
    void recentTagsMoveToTheFront();
    void pasteLink_data();
    void pasteLink();
    void doubleClickSelectsTags_data();
    void doubleClickSelectsTags();
    void pastedFilesGoToTheDelegate();
    void uploadAndInsertChoosesOneFile();
    void misspeltWordsOutsideMarkup_data();
    void misspeltWordsOutsideMarkup();
    void spellingContextMenu();

private:
    NVLEditorHTMLTextView* m_editor = nullptr;
};

void TestSourceEditor::init()
{
    m_editor = new NVLEditorHTMLTextView(m_services.services());
    m_editor->resize(600, 300);
    m_editor->show();
    // Clicks and caret rectangles need a window that is really laid out. If it does not show up,
    // the failure here keeps the test function from running.
    QVERIFY(QTest::qWaitForWindowExposed(m_editor));
}

void TestSourceEditor::cleanup()
{
    delete m_editor;
    // The pointer is reset so that a second delete would do nothing, should init() not have
    // replaced it.
    m_editor = nullptr;
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    defaults.remove(SourceEditorRules::DefaultLinkTargetKey);
    defaults.remove(SourceEditorRules::DefaultLinkRelAttributeKey);
    NVLHTMLTag::clearRecentLinkTags(defaults);
}

void TestSourceEditor::insertHTMLAtTheCaret_data()
{
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<QString>("text");
    // start and length give the selection before the command, with length 0 for a bare caret. The
    // last two columns are the ends of the selection afterwards, equal when a caret is expected.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    // The tag goes in at 1 and "<b>" is three characters long, so the caret lands at 4, ready for
    // typing between the tags.
    QTest::newRow("HTML bold, caret between the tags") << false << "ab" << 1 << 0 << 100 << "a<b></b>b" << 4 << 4;
    QTest::newRow("HTML rule, caret after it") << false << "ab" << 2 << 0 << 303 << "ab<hr/>" << 7 << 7;
    // The selection covers the tags too: from 4 over 4 + 4 + 5 characters of "<h2>", "word" and
    // "</h2>" to 17.
    QTest::newRow("HTML h2 around a word, all selected")
        << false << "one word two" << 4 << 4 << 201 << "one <h2>word</h2> two" << 4 << 17;
    QTest::newRow("HTML selection over two lines")
        << false << "a\nb" << 0 << 3 << 102 << "<strong>a\nb</strong>" << 0 << 20;
    // The selected text is wrapped without escaping: its & and its <i> come out as they went in.
    // An attribute value is escaped, as insertionIsOneUndoStep() shows.
    QTest::newRow("HTML selection with markup kept as it stands")
        << false << "x & <i>y</i>" << 0 << 12 << 301 << "<p>x & <i>y</i></p>" << 0 << 19;
    QTest::newRow("Markdown strong, caret after the second asterisk")
        << true << "" << 0 << 0 << 100 << "****" << 2 << 2;
    QTest::newRow("Markdown h1, caret after the space") << true << "x" << 0 << 0 << 200 << "# x" << 2 << 2;
    QTest::newRow("Markdown u stays HTML") << true << "" << 0 << 0 << 104 << "<u></u>" << 3 << 3;
    QTest::newRow("Markdown emphasis around a word") << true << "a b" << 2 << 1 << 103 << "a _b_" << 2 << 5;
    // The rule is put on a line of its own: a line break, three asterisks and another break follow
    // the "a" at 0, which leaves the caret at 6.
    QTest::newRow("Markdown rule") << true << "a" << 1 << 0 << 303 << "a\n***\n" << 6 << 6;
    QTest::newRow("Markdown list item") << true << "" << 0 << 0 << 402 << "* " << 2 << 2;
    QTest::newRow("Markdown paragraph is not offered") << true << "ab" << 1 << 0 << 301 << "ab" << 1 << 1;
    // A code without a tag must leave text and caret as they were, not insert an empty pair of
    // tags.
    QTest::newRow("code without a tag") << false << "ab" << 1 << 0 << 300 << "ab" << 1 << 1;
}

void TestSourceEditor::insertHTMLAtTheCaret()
{
    QFETCH(bool, markdown);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, code);
    QFETCH(QString, result);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    m_editor->setUseMarkdown(markdown);
    m_editor->setPlainText(text);
    // textCursor() returns a copy, so the selection takes effect only once it is handed back with
    // setTextCursor().
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    m_editor->insertHTML(code);
    QCOMPARE(m_editor->toPlainText(), result);
    QCOMPARE(m_editor->textCursor().selectionStart(), selectionStart);
    QCOMPARE(m_editor->textCursor().selectionEnd(), selectionEnd);
}

void TestSourceEditor::insertionIsOneUndoStep()
{
    m_editor->setPlainText("one word two");
    // The words are typed through key events to leave an undo step before the insertion. The undo
    // further down must then take back the tag alone and keep " typed".
    QTest::keyClick(m_editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(m_editor, " typed");
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(4);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    NVLHTMLTag link = NVLHTMLTag::tagWithName("a", false);
    // The quotes and the & in the address test the escaping: they come out as &quot; and &amp; so
    // that the attribute's own quotes stay balanced.
    link.setAttribute("href", "http://x.test/?a=\"1\"&b");
    m_editor->insertTag(link);
    QCOMPARE(m_editor->toPlainText(), "one <a href=\"http://x.test/?a=&quot;1&quot;&amp;b\">word</a> two typed");
    // The caller's tag is left as it was.
    QVERIFY(link.value().isNull());
    m_editor->undo();
    QCOMPARE(m_editor->toPlainText(), "one word two typed");
    m_editor->redo();
    QVERIFY(m_editor->toPlainText().startsWith("one <a href="));
    // Read-only: nothing is inserted.
    m_editor->setReadOnly(true);
    // Both routes are covered: the direct call changes nothing, and the command is reported as
    // disabled.
    const QString before = m_editor->toPlainText();
    m_editor->insertHTML(100);
    QCOMPARE(m_editor->toPlainText(), before);
    QCOMPARE(m_editor->validateCommand({"insertHTML", 100}), std::optional<bool>(false));
}

void TestSourceEditor::commandsThroughTheTarget()
{
    // Three answers are told apart: true for a command that can run now, false for one that is
    // known but disabled, and no value for one this editor does not handle, such as selectAll
    // here.
    QCOMPARE(m_editor->validateCommand({"insertHTML", 102}), std::optional<bool>(true));
    QCOMPARE(m_editor->validateCommand({"insertLink"}), std::optional<bool>(false));
    // No delegate is set yet, so there is nobody to take a file. The same command becomes
    // available below once one is attached.
    QCOMPARE(m_editor->validateCommand({"uploadAndInsertFile"}), std::optional<bool>(false));
    QCOMPARE(m_editor->validateCommand({"selectAll"}), std::nullopt);
    m_editor->performCommand({"insertHTML", 102});
    QCOMPARE(m_editor->toPlainText(), "<strong></strong>");
    m_editor->setUseMarkdown(true);
    QCOMPARE(m_editor->validateCommand({"insertHTML", 401}), std::optional<bool>(false));

    UploadingDelegate delegate;
    m_editor->setEditorDelegate(&delegate);
    QCOMPARE(m_editor->validateCommand({"uploadAndInsertFile"}), std::optional<bool>(true));
    // The answer follows the delegate's present state, so validation has to ask again instead of
    // keeping the earlier result.
    delegate.canUpload = false;
    QCOMPARE(m_editor->validateCommand({"uploadAndInsertFile"}), std::optional<bool>(false));
    // The delegate lives on this function's stack and the editor until cleanup(), so the editor
    // must let go of it first.
    m_editor->setEditorDelegate(nullptr);
}

void TestSourceEditor::recentTagsMoveToTheFront()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    NVLHTMLTag first = NVLHTMLTag::tagWithName("a", false);
    first.setValue("First");
    first.setAttribute("href", "http://one.test/");
    // A copy with the same address and another text. The two still count as different links, as
    // the list holds both of them in the end.
    NVLHTMLTag second = first;
    second.setValue("Second");
    m_editor->insertLinkTag(first);
    m_editor->insertLinkTag(second);
    // The link inserted last stands first, so index 0 is "Second" and index 1 is "First".
    QCOMPARE(NVLHTMLTag::recentLinkTags(defaults).first(), second);
    // The menu's entries carry their index: entry 1 is the first link again.
    QCOMPARE(m_editor->validateCommand({"insertLinkTag", 1}), std::optional<bool>(true));
    // Two links are stored, so index 2 is one past the end and has to be refused.
    QCOMPARE(m_editor->validateCommand({"insertLinkTag", 2}), std::optional<bool>(false));
    // Emptied so that the next comparison sees nothing but the link inserted from the list.
    m_editor->clear();
    m_editor->performCommand({"insertLinkTag", 1});
    QCOMPARE(m_editor->toPlainText(), "<a href=\"http://one.test/\">First</a>");
    QCOMPARE(NVLHTMLTag::recentLinkTags(defaults).first(), first);
    // Using an entry again moves it to the front instead of adding it a second time, so the count
    // stays at two.
    QCOMPARE(NVLHTMLTag::recentLinkTags(defaults).size(), 2);
}

void TestSourceEditor::pasteLink_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("selectWord");
    // "word " unchanged means that no link is expected; pasteLink() also uses this to tell whether
    // the command should be enabled.
    QTest::addColumn<QString>("result");
    // This format holds the address and the title on two lines. With nothing selected the title
    // becomes the link's text, and the & in the address is written as &amp;.
    QTest::newRow("browser link and title, no selection")
        << "text/x-moz-url" << utf16("https://x.test/p?a=1&b=2\nThe Title") << false
        << "word <a href=\"https://x.test/p?a=1&amp;b=2\" target=\"_blank\" rel=\"nofollow\">The Title</a>";
    // A selection takes precedence over the title that came with the address: "word" stays as the
    // link's text.
    QTest::newRow("browser link and title, a selection")
        << "text/x-moz-url" << utf16("https://x.test/\nThe Title") << true
        << "<a href=\"https://x.test/\" target=\"_blank\" rel=\"nofollow\">word</a> ";
    QTest::newRow("URI list") << "text/uri-list" << QByteArray("https://x.test/list\r\n") << true
                              << "<a href=\"https://x.test/list\" target=\"_blank\" rel=\"nofollow\">word</a> ";
    // With neither a title nor a selection the link is left empty, and the address is not used as
    // its text.
    QTest::newRow("plain text") << "text/plain" << QByteArray("http://x.test/plain") << false
                                << "word <a href=\"http://x.test/plain\" target=\"_blank\" rel=\"nofollow\"></a>";
    QTest::newRow("www. text") << "text/plain" << QByteArray("www.x.test") << true
                               << "<a href=\"http://www.x.test\" target=\"_blank\" rel=\"nofollow\">word</a> ";
    QTest::newRow("no address: nothing") << "text/plain" << QByteArray("just words") << true << "word ";
}

void TestSourceEditor::pasteLink()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, data);
    QFETCH(bool, selectWord);
    QFETCH(QString, result);
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // These defaults supply the target and rel attributes seen in the expected results; cleanup()
    // removes them again.
    defaults.setValue(SourceEditorRules::DefaultLinkTargetKey, "_blank");
    defaults.setValue(SourceEditorRules::DefaultLinkRelAttributeKey, "nofollow");
    auto* mime = new QMimeData;
    mime->setData(format, data);
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    m_editor->setPlainText("word ");
    QTextCursor cursor = m_editor->textCursor();
    if (selectWord) {
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::End);
    }
    m_editor->setTextCursor(cursor);
    QCOMPARE(m_editor->validateCommand({"pasteLink"}), std::optional<bool>(result != "word "));
    m_editor->pasteLink();
    QCOMPARE(m_editor->toPlainText(), result);
}

void TestSourceEditor::doubleClickSelectsTags_data()
{
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QString>("selected");
    // Clicking the opening bracket of a <p> selects on through the next <p>, not just to the first
    // ">".
    QTest::newRow("p with attributes through the next p")
        << false << "x <p class=\"a\">one <p>two</p>" << 2 << "<p class=\"a\">one <p>";
    QTest::newRow("self-closed br") << false << "a <br/> b" << 2 << "<br/>";
    // Without a closing ">" the selection runs to the end of the text.
    QTest::newRow("no > after it") << false << "a <b and more" << 2 << "<b and more";
    QTest::newRow("a word stays a word") << false << "alpha beta <b>x</b>" << 7 << "beta";
    QTest::newRow("Markdown link") << true << "a [text](http://x.test/) b" << 2 << "[text](http://x.test/)";
    QTest::newRow("Markdown image") << true << "![alt](p.png) b" << 0 << "![alt](p.png)";
}

void TestSourceEditor::doubleClickSelectsTags()
{
    QFETCH(bool, markdown);
    QFETCH(QString, text);
    QFETCH(int, clicked);
    QFETCH(QString, selected);
    m_editor->setUseMarkdown(markdown);
    m_editor->setPlainText(text);
    QTextCursor before(m_editor->document());
    before.setPosition(clicked);
    QTextCursor after(m_editor->document());
    after.setPosition(clicked + 1);
    const QRect start = m_editor->cursorRect(before);
    // The point lies halfway between the carets before and after the clicked character, so the
    // click falls on that character and not on the border with its neighbour. This needs both
    // carets to be on one line.
    const QPoint point((start.left() + m_editor->cursorRect(after).left()) / 2, start.center().y());
    // cursorRect() is in viewport coordinates, so the double click goes to the viewport and not to
    // the editor itself.
    QTest::mouseDClick(m_editor->viewport(), Qt::LeftButton, {}, point);
    QCOMPARE(m_editor->textCursor().selectedText(), selected);
}

void TestSourceEditor::pastedFilesGoToTheDelegate()
{
    // The folder and what is in it are deleted when this goes out of scope, also when a check
    // fails.
    QTemporaryDir folder;
    const QString one = folder.filePath("one.png");
    const QString two = folder.filePath("two.png");
    for (const QString& path : {one, two}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    UploadingDelegate delegate;
    m_editor->setEditorDelegate(&delegate);
    // The clipboard offers the files both as URLs and as text. An editor that refused the URLs but
    // then pasted as usual would put the address into the text, which the checks for an empty text
    // would catch.
    const auto paste = [this](const QList<QUrl>& urls) {
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        mime->setText(urls.isEmpty() ? QString() : urls.first().toString());
        QApplication::clipboard()->setMimeData(mime);
        m_editor->paste();
    };
    // Two files are refused, and neither lands in the text as a path.
    paste({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    QVERIFY(delegate.chosen.isEmpty());
    QCOMPARE(m_editor->toPlainText(), QString());
    // A folder is no file to upload.
    paste({QUrl::fromLocalFile(folder.path())});
    QVERIFY(delegate.chosen.isEmpty());
    paste({QUrl::fromLocalFile(one)});
    QCOMPARE(delegate.chosen, QList<QUrl>{QUrl::fromLocalFile(one)});
    QCOMPARE(m_editor->toPlainText(), QString());
    // Without a destination the files are refused too.
    delegate.canUpload = false;
    paste({QUrl::fromLocalFile(two)});
    // Still the one file accepted before, so the second was not handed over while canUpload was
    // false.
    QCOMPARE(delegate.chosen.size(), 1);
    QCOMPARE(m_editor->toPlainText(), QString());
    m_editor->setEditorDelegate(nullptr);
}

void TestSourceEditor::uploadAndInsertChoosesOneFile()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("episode.mp3");
    QFile written(file);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write("x");
    // Closing writes the buffered byte out, so the file is complete on disk before the dialog
    // opens.
    written.close();
    UploadingDelegate delegate;
    m_editor->setEditorDelegate(&delegate);
    // The dialog is window-modal on the editor's window, opened without blocking.
    m_editor->uploadAndInsertFile();
    QFileDialog* dialog = m_editor->uploadDialog();
    QVERIFY(dialog);
    // The dialog may become visible only after events have run, so this waits, whereas the pointer
    // has to be there as soon as the call above returns.
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->setDirectory(folder.path());
    // As a user does: the name typed, then Return.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(file);
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(delegate.chosen, QList<QUrl>{QUrl::fromLocalFile(file)});
    // The editor drops the dialog after it closes, perhaps only once events have run. From here on
    // the local pointer must not be used.
    QTRY_VERIFY(!m_editor->uploadDialog());
    // Cancelled, nothing is handed on.
    m_editor->uploadAndInsertFile();
    QVERIFY(m_editor->uploadDialog());
    m_editor->uploadDialog()->reject();
    // One URL is still the count from the accepted dialog above; rejecting the second dialog added
    // none.
    QCOMPARE(delegate.chosen.size(), 1);
    m_editor->setEditorDelegate(nullptr);
}

namespace {
// The words the layout underlines as misspelt, in order.
QStringList underlinedWords(const QTextDocument* document)
{
    QStringList words;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString word;
        const QString text = block.text();
        // Runs one step past the last character. Nothing is underlined there, so a word that ends
        // the block is still added: for "zzzz" alone that happens at position 4.
        for (int position = 0; position <= text.size(); ++position) {
            bool underlined = false;
            // A block can carry several ranges, for colours as well as underlines, so all of them
            // are searched and only the spelling style counts.
            for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
                if (position < text.size() && position >= range.start && position < range.start + range.length &&
                    range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
                    underlined = true;
                }
            }
            if (underlined) {
                word += text.at(position);
            } else if (!word.isEmpty()) {
                // exchange() hands the word over and leaves an empty one for the next run of
                // characters.
                words.append(std::exchange(word, QString()));
            }
        }
    }
    return words;
}
} // namespace

void TestSourceEditor::misspeltWordsOutsideMarkup_data()
{
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("underlined");
    QTest::newRow("HTML: text, never tags or attribute values")
        << false << "Thiss is <a title=\"mispeled wurds\" href=\"http://exampel.com/adress\">a wrongg</a> word"
        << QStringList{QStringLiteral("Thiss"), QStringLiteral("wrongg")};
    // "imaeg" stands on the second line, where nothing in the line itself shows that it is inside
    // a quoted value; that has to be known from the line before.
    QTest::newRow("HTML: a value over two lines")
        << false << "<img alt=\"bruken\nimaeg\"/> fien" << QStringList{QStringLiteral("fien")};
    // The image's alternative text is checked like a link's text, while both addresses and the
    // quoted title are passed over.
    QTest::newRow("Markdown: the text of a link, never its address")
        << true << "Sume [linkk texxt](http://example.com/adress \"tittle\") and ![imaeg](pictur.png)"
        << QStringList{QStringLiteral("Sume"), QStringLiteral("linkk"), QStringLiteral("texxt"),
                       QStringLiteral("imaeg")};
    // The last "&lt" has no semicolon and so is no reference, which leaves "lt" to be checked as a
    // word. "wronng" is found although it follows "&nbsp;" without a space.
    QTest::newRow("HTML: character references are markup")
        << false << "Fish &lt; chips &amp; peas &#169; &#x2014; &nbsp;wronng &lt"
        << QStringList{QStringLiteral("wronng"), QStringLiteral("lt")};
    QTest::newRow("Markdown: character references are markup")
        << true << "Sea &gt; land &hellip; [tiddes](http://example.com)" << QStringList{QStringLiteral("tiddes")};
    QTest::newRow("digits and single letters") << false << "x1y2 q abc123 zzzz" << QStringList{QStringLiteral("zzzz")};
}

void TestSourceEditor::misspeltWordsOutsideMarkup()
{
    QFETCH(bool, markdown);
    QFETCH(QString, text);
    QFETCH(QStringList, underlined);
    m_editor->setUseMarkdown(markdown);
    m_editor->setPlainText(text);
    // Nothing is underlined while the switch is off, so the words found later come from turning it
    // on.
    QVERIFY(underlinedWords(m_editor->document()).isEmpty());
    m_editor->textChecking()->setOn(TextCheckingSwitches::Switch::ContinuousSpellChecking, true);
    // Without a dictionary no word would be underlined. Stopping here names that cause instead of
    // failing on the word list.
    QVERIFY2(m_editor->syntaxHighlighter()->checksSpelling(), "no English dictionary (hunspell-en-us)");
    QCOMPARE(underlinedWords(m_editor->document()), underlined);
    // Typing checks the changed block; the underline never enters the text or its undo.
    QTextCursor cursor(m_editor->document());
    cursor.movePosition(QTextCursor::End);
    m_editor->setTextCursor(cursor);
    // The typed text begins with a blank, so the last word of the row stays a word of its own and
    // its result does not change.
    QTest::keyClicks(m_editor, QStringLiteral(" mistakke"));
    QCOMPARE(underlinedWords(m_editor->document()), underlined + QStringList{QStringLiteral("mistakke")});
    QCOMPARE(m_editor->toPlainText(), text + QStringLiteral(" mistakke"));
    m_editor->textChecking()->setOn(TextCheckingSwitches::Switch::ContinuousSpellChecking, false);
    QVERIFY(underlinedWords(m_editor->document()).isEmpty());
}

void TestSourceEditor::spellingContextMenu()
{
    m_editor->setPlainText(QStringLiteral("Thiss wrongg word, <b>wrongg</b>"));
    m_editor->textChecking()->setOn(TextCheckingSwitches::Switch::ContinuousSpellChecking, true);
    QVERIFY(m_editor->syntaxHighlighter()->checksSpelling());
    // Position 2 lies inside "Thiss", which begins at 0 and has five characters. Position 14 is in
    // "word", which is spelt correctly and so gives no value.
    QCOMPARE(m_editor->misspelledWordAt(2), (std::optional<std::pair<int, int>>({0, 5})));
    QVERIFY(!m_editor->misspelledWordAt(14).has_value());
    // The caller owns the menu that is returned, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(m_editor->createSpellingContextMenu(2));
    const QList<QAction*> actions = menu->actions();
    QVERIFY(!actions.isEmpty());
    // Finds an action by its exact title and gives null when there is none, so that a missing
    // entry fails a check instead of being dereferenced.
    const auto named = [&actions](const QString& title) {
        const auto found =
            std::find_if(actions.begin(), actions.end(), [&title](QAction* action) { return action->text() == title; });
        return found == actions.end() ? nullptr : *found;
    };
    QVERIFY(named(QStringLiteral("Learn Spelling")) != nullptr);
    QVERIFY(named(QStringLiteral("Ignore Spelling")) != nullptr);
    // The suggestions come first, the dictionary's guesses.
    QAction* suggestion = named(QStringLiteral("This"));
    QVERIFY(suggestion != nullptr);
    QVERIFY(actions.indexOf(suggestion) < actions.indexOf(named(QStringLiteral("Learn Spelling"))));
    // A suggestion replaces the word as one undo step.
    suggestion->trigger();
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("This wrongg word, <b>wrongg</b>"));
    m_editor->undo();
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("Thiss wrongg word, <b>wrongg</b>"));
    // Ignore accepts the word everywhere; Learn too, for good.
    std::unique_ptr<QMenu> second(m_editor->createSpellingContextMenu(8));
    for (QAction* action : second->actions()) {
        if (action->text() == QLatin1String("Ignore Spelling")) {
            action->trigger();
        }
    }
    // Both "wrongg" are gone, the one inside <b> too, although the menu was opened on the first.
    // "Thiss" is back since the undo and still marked.
    QCOMPARE(underlinedWords(m_editor->document()), QStringList{QStringLiteral("Thiss")});
    std::unique_ptr<QMenu> third(m_editor->createSpellingContextMenu(1));
    for (QAction* action : third->actions()) {
        if (action->text() == QLatin1String("Learn Spelling")) {
            action->trigger();
        }
    }
    QVERIFY(underlinedWords(m_editor->document()).isEmpty());
    // The underlines alone could vanish for other reasons, so the spell checker itself is asked
    // whether it now accepts the word.
    QVERIFY(m_editor->syntaxHighlighter()->spellChecker()->isCorrect(u"Thiss"));
}

QTEST_MAIN(TestSourceEditor)
#include "tst_sourceeditor.moc"
