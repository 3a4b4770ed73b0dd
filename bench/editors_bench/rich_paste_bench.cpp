// Pasting our own rich-text clipboard type into a shown rich-text editor.
//
//   editors_bench_rich_paste
//
// Prints, as the median of five runs of each side in the same run:
//   ratio rich-paste VALUE   100 KB of body HTML pasted at the caret of a shown rich editor (the
//                            event loop idle before, the text laid out after) / the same body
//                            imported into a new document laid out at the editor's width
// Runs offscreen unless a display is set; spelling is left off so that only the editor counts.

#include "common/RichTextBenchDescription.h"

#include "common/BenchEditorServices.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextDocument.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollArea>
#include <QTextDocument>

#include <cstdio>

namespace {

constexpr qsizetype PastedSize = 100 * 1024;
constexpr int Runs = 5;

double pasteOnce(NVLEditorRichTextView& editor, const QByteArray& body)
{
    if (!editor.readHTMLBody(QStringLiteral("<p>Pasted below:</p>"), QUrl())) {
        return -1;
    }
    QTextCursor cursor = editor.textCursor();
    cursor.movePosition(QTextCursor::End);
    editor.setTextCursor(cursor);
    auto* data = new QMimeData;
    data->setData(NVLEditorRichTextView::RichTextPasteboardType, body);
    QGuiApplication::clipboard()->setMimeData(data);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    editor.paste();
    // Laid out to its end, as the import side is.
    (void)editor.document()->documentLayout()->documentSize();
    (void)editor.document()->size();
    QCoreApplication::processEvents();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    editor.imageLoader()->cancelAll();
    return elapsed;
}

double importOnce(const QString& body, double width, const QFont& font)
{
    QElapsedTimer timer;
    timer.start();
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setTextWidth(width);
    if (!RichTextDocument::readHTMLBody(document, body, QUrl(), &NVLHTMLTagStyleManager::sharedManager())) {
        return -1;
    }
    (void)document.size();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLContinuousSpellCheckingEnabled"), false);
    const QString body = RichTextBench::description(PastedSize);
    const QByteArray utf8 = body.toUtf8();
    // As in the item window: the editor sizes itself to its text inside a scrolling form.
    QScrollArea form;
    form.setWidgetResizable(true);
    auto* editor = new NVLEditorRichTextView(benchEditorServices());
    form.setWidget(editor);
    form.resize(800, 600);
    form.show();
    QCoreApplication::processEvents();
    QList<double> pastes;
    QList<double> imports;
    for (int run = 0; run < Runs; ++run) {
        pastes.append(pasteOnce(*editor, utf8));
        imports.append(importOnce(body, editor->viewport()->width(), editor->document()->defaultFont()));
    }
    std::printf("ms rich-paste-paste %.1f\n", RichTextBench::median(pastes));
    std::printf("ms rich-paste-import %.1f\n", RichTextBench::median(imports));
    std::printf("ratio rich-paste %.2f\n", RichTextBench::median(pastes) / RichTextBench::median(imports));
    return 0;
}
