// The source editor's colouring: typing into 1 MB and 100 KB of HTML against the same editor whose
// highlighter sets one format per block (Qt's own cost of re-formatting a block), and colouring
// 1 MB of HTML and of Markdown from scratch (loaded uncoloured, then coloured) against libxml2's
// HTML parser reading the same bytes.
// Both sides run in the same process; each figure is the median of five runs, printed as
// "ratio NAME VALUE". Run by hand (offscreen unless QT_QPA_PLATFORM says otherwise).
#include "common/TypingBench.h"

#include "common/BenchEditorServices.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorTextView.h"
#include "editors/NVLSourceSyntaxHighlighter.h"
#include "platform/xml/XMLDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int Runs = 5;
constexpr int KeyInterval = 20;
const QString Typed = QStringLiteral("word <b>bold</b> more ");
constexpr int TypedLength = 200;

// Qt's own cost of formatting a block: one format over all of it.
class OneFormatHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override
    {
        QTextCharFormat format;
        format.setForeground(Qt::darkBlue);
        setFormat(0, int(text.size()), format);
    }
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString html(qsizetype size)
{
    const QString paragraph = QStringLiteral(
        "<p class=\"intro\">The harbour opens at <strong>six</strong> in the morning; ferries leave from "
        "<a href=\"https://harbour.example/ferries?day=1&amp;pier=2\" title=\"Timetable\">pier two</a> every hour."
        "<br/>The last one leaves at <em>ten</em>.</p>\n<img src=\"https://harbour.example/pier.jpg\" alt=\"Pier\" "
        "width=\"640\"/>\n<!-- updated weekly -->\n");
    QString text;
    while (text.size() < size) {
        text += paragraph;
    }
    return text;
}

QString markdown(qsizetype size)
{
    const QString paragraph = QStringLiteral(
        "## Harbour notes\n\nThe harbour opens at **six** in the morning. Ferries leave from "
        "[pier two](https://harbour.example/ferries \"Timetable\") every hour.\n\n"
        "![Pier two at dawn](https://harbour.example/pier.jpg)\n\n* Tickets on board\n* Bicycles <u>free</u>\n\n");
    QString text;
    while (text.size() < size) {
        text += paragraph;
    }
    return text;
}

NVLEditorHTMLTextView* makeEditor(const QString& text, bool oneFormat, bool useMarkdown, bool coloured = true)
{
    auto* editor = new NVLEditorHTMLTextView(benchEditorServices());
    // A scrolling editor on both sides: the form's editor, which grows with its text, lays out the
    // whole text for its height after every key, whatever colours it.
    editor->textView()->setGrowsWithText(false);
    editor->resize(1000, 700);
    editor->setUseMarkdown(useMarkdown);
    editor->setShowSyntaxColoring(coloured);
    if (oneFormat) {
        editor->syntaxHighlighter()->setDocument(nullptr);
        new OneFormatHighlighter(editor->document());
    }
    editor->setPlainText(text);
    editor->show();
    QCoreApplication::processEvents();
    return editor;
}

// Milliseconds spent on the GUI thread by 200 typed characters, each sent from a 20 ms timer in the
// event loop into the middle of the text, with everything it sets off.
double typingTime(const QString& text, bool oneFormat)
{
    NVLEditorHTMLTextView* editor = makeEditor(text, oneFormat, false);
    // The start of the line in the middle of the text: between elements, as a writer adds a line.
    QTextCursor cursor(editor->document()->findBlock(int(text.size() / 2)));
    editor->setTextCursor(cursor);
    editor->setFocus();
    QCoreApplication::processEvents();
    const double spent = TypingBench::typingTime(*editor, Typed, TypedLength, KeyInterval);
    delete editor;
    return spent;
}

// The number of blocks whose layout holds formats.
qsizetype formattedBlocks(const QTextDocument& document)
{
    qsizetype count = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        count += block.layout()->formats().isEmpty() ? 0 : 1;
    }
    return count;
}

// Milliseconds for colouring the loaded, uncoloured text from scratch: turning the colours on in
// the editor showing it, up to the event loop being idle again (the shown part laid out and
// painted).
double fullColouringTime(const QString& text, bool useMarkdown)
{
    NVLEditorHTMLTextView* editor = makeEditor(text, false, useMarkdown, false);
    if (formattedBlocks(*editor->document()) != 0) {
        qFatal("The text was coloured before the measurement.");
    }
    QElapsedTimer clock;
    clock.start();
    editor->setShowSyntaxColoring(true);
    QCoreApplication::processEvents();
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    // Every block with markup is coloured: in both texts, the lines holding "<" or "[".
    qsizetype marked = 0;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
        marked += block.text().contains(QLatin1Char('<')) || block.text().contains(QLatin1Char('[')) ? 1 : 0;
    }
    if (formattedBlocks(*editor->document()) != marked || marked == 0) {
        qFatal("The text was not coloured.");
    }
    delete editor;
    return spent;
}

double parseTime(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QElapsedTimer clock;
    clock.start();
    const auto document = nvl::XMLDocument::fromHTMLData(bytes);
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    if (!document) {
        qFatal("The HTML did not parse.");
    }
    return spent;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTextStream out(stdout);
    const QList<std::pair<QString, qsizetype>> sizes{{QStringLiteral("colour-typing"), 1024 * 1024},
                                                     {QStringLiteral("colour-typing-100k"), 100 * 1024}};
    const QString only = qEnvironmentVariable("DESCRIPTION_BENCH_ONLY");
    for (const auto& [name, size] : sizes) {
        if (!only.isEmpty() && only != name) {
            continue;
        }
        const QString text = html(size);
        QList<double> ratios;
        for (int run = 0; run < Runs; ++run) {
            const double baseline = typingTime(text, true);
            const double colouring = typingTime(text, false);
            QTextStream(stderr) << name << ": " << colouring << " ms against " << baseline << " ms" << Qt::endl;
            ratios.append(colouring / baseline);
        }
        out << "ratio " << name << ' ' << QString::number(median(ratios), 'f', 2) << Qt::endl;
    }
    const QList<std::pair<QString, bool>> modes{{QStringLiteral("colour-full"), false},
                                                {QStringLiteral("colour-full-markdown"), true}};
    for (const auto& [name, useMarkdown] : modes) {
        if (!only.isEmpty() && only != name) {
            continue;
        }
        const QString text = useMarkdown ? markdown(1024 * 1024) : html(1024 * 1024);
        QList<double> ratios;
        for (int run = 0; run < Runs; ++run) {
            const double baseline = parseTime(text);
            const double colouring = fullColouringTime(text, useMarkdown);
            QTextStream(stderr) << name << ": " << colouring << " ms against " << baseline << " ms" << Qt::endl;
            ratios.append(colouring / baseline);
        }
        out << "ratio " << name << ' ' << QString::number(median(ratios), 'f', 2) << Qt::endl;
    }
    return 0;
}
