// The rich-text editor's typing with many pictures in the text.
//
//   editors_bench_rich_typing
//
// Prints, as the median of five runs of each side in the same run:
//   ratio rich-typing-images VALUE   200 characters typed (one key event each from a 20 ms timer in
//                                    the event loop, timed with what it sets off) into the middle of a
//                                    100 KB rich description holding 200 inline pictures / the same
//                                    typing into the same text without the pictures
// Runs offscreen unless a display is set; spelling is left off so that only the editor counts.

#include "common/RichTextBenchDescription.h"
#include "common/TypingBench.h"

#include "common/BenchEditorServices.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/RichTextImageLoader.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int KeyInterval = 20;
constexpr int TypedLength = 200;
constexpr qsizetype DescriptionSize = 100 * 1024;
constexpr int Pictures = 200;
const QString Typed = QStringLiteral("the quick brown fox jumps over the lazy dog ");

// Paragraphs of words to about 100 KB, with a picture (a small data URL) every so often when asked.
QString description(bool withPictures)
{
    const QString picture = QStringLiteral("<img src=\"%1\" alt=\"picture\" width=\"12\" height=\"8\" />")
                                .arg(RichTextBench::dataURLImage());
    const QString words = QStringLiteral("Words of a paragraph that goes on for a while with <strong>bold</strong> "
                                         "and <em>italic</em> runs and a <a href=\"https://example.com/\">link</a>. ");
    QString body;
    while (body.size() < DescriptionSize) {
        body += QStringLiteral("<p>");
        body += words;
        body += QStringLiteral("</p>");
    }
    if (!withPictures) {
        return body;
    }
    // The same text with the pictures spread evenly between its paragraphs' words.
    QString spread;
    const QStringList paragraphs = body.split(QStringLiteral("</p>"), Qt::SkipEmptyParts);
    const qsizetype every = std::max<qsizetype>(1, paragraphs.size() / Pictures);
    int placed = 0;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        spread += paragraphs.at(i);
        if (i % every == 0 && placed < Pictures) {
            spread += picture;
            ++placed;
        }
        spread += QStringLiteral("</p>");
    }
    return spread;
}

double typingTime(const QString& body)
{
    NVLEditorRichTextView editor(benchEditorServices());
    editor.resize(600, 800);
    editor.show();
    if (!editor.readHTMLBody(body, QUrl())) {
        std::fprintf(stderr, "the description did not import\n");
        std::exit(1);
    }
    QCoreApplication::processEvents();
    const QTextBlock middle = editor.document()->findBlockByNumber(editor.document()->blockCount() / 2);
    QTextCursor cursor(middle);
    cursor.movePosition(QTextCursor::NextWord, QTextCursor::MoveAnchor, 5);
    editor.setTextCursor(cursor);
    editor.setFocus();
    QCoreApplication::processEvents();
    return TypingBench::typingTime(editor, Typed, TypedLength, KeyInterval);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLContinuousSpellCheckingEnabled"), false);
    const QString withPictures = description(true);
    const QString without = description(false);
    QList<double> ratios;
    for (int run = 0; run < 5; ++run) {
        const double pictures = typingTime(withPictures);
        const double plain = typingTime(without);
        ratios.append(pictures / plain);
    }
    std::printf("ratio rich-typing-images %.2f\n", RichTextBench::median(ratios));
    return 0;
}
