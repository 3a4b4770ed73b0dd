// The rich-text editor's way in and out, each against libxml2 doing its part of the work on the same
// bytes in the same run:
//   rich-import          importing 100 KB of generated description into a new document laid out at
//                        600 pixels, over libxml2's HTML parser reading the same bytes;
//   rich-import-scaling  the same import at 1 MB over 100 KB (linear is 10);
//   rich-export          exporting that 100 KB document to body HTML, over htmlDocDumpMemory of the
//                        parsed input.
// Each figure is the median of five runs, printed as "ratio NAME VALUE". Run by hand (offscreen
// unless QT_QPA_PLATFORM says otherwise).
#include "common/RichTextBenchDescription.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextDocument.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <memory>

namespace {

constexpr int Runs = 5;
constexpr qsizetype SmallSize = 100 * 1024;
constexpr qsizetype LargeSize = 1024 * 1024;

double parseMilliseconds(const QByteArray& utf8)
{
    return RichTextBench::milliseconds([&] {
        htmlDocPtr document =
            htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                           HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        xmlFreeDoc(document);
    });
}

double dumpMilliseconds(const QByteArray& utf8)
{
    htmlDocPtr document =
        htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    const double elapsed = RichTextBench::milliseconds([&] {
        xmlChar* text = nullptr;
        int length = 0;
        htmlDocDumpMemory(document, &text, &length);
        xmlFree(text);
    });
    xmlFreeDoc(document);
    return elapsed;
}

// Import into a new document, then lay it out at 600 pixels.
double importMilliseconds(const QString& body, const NVLHTMLTagStyleManager& styles,
                          std::unique_ptr<QTextDocument>* keep = nullptr)
{
    auto document = std::make_unique<QTextDocument>();
    const double elapsed = RichTextBench::milliseconds([&] {
        auto imported = RichTextDocument::readHTMLBody(*document, body, {}, &styles);
        Q_UNUSED(imported);
        document->setTextWidth(600);
        document->documentLayout()->documentSize();
    });
    if (keep != nullptr) {
        *keep = std::move(document);
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    QTemporaryDir home;
    nvl::UserDefaults defaults(home.filePath(QStringLiteral("settings.ini")));
    nvl::NotificationCenter center;
    NVLHTMLTagStyleManager styles(defaults, center);

    const QString small = RichTextBench::description(SmallSize);
    const QString large = RichTextBench::description(LargeSize);
    const QByteArray smallUTF8 = small.toUtf8();
    const RichTextExportOptions options;

    QList<double> importRatios;
    QList<double> scalingRatios;
    QList<double> exportRatios;
    for (int run = 0; run < Runs; ++run) {
        std::unique_ptr<QTextDocument> document;
        const double parse = parseMilliseconds(smallUTF8);
        const double import = importMilliseconds(small, styles, &document);
        importRatios.append(import / parse);

        const double largeImport = importMilliseconds(large, styles);
        scalingRatios.append(largeImport / import);

        QString exported;
        const double exportTime =
            RichTextBench::milliseconds([&] { exported = RichTextDocument::bodyHTMLString(*document, options); });
        exportRatios.append(exportTime / dumpMilliseconds(smallUTF8));
    }

    QTextStream out(stdout);
    out << "ratio rich-import " << RichTextBench::median(importRatios) << '\n';
    out << "ratio rich-import-scaling " << RichTextBench::median(scalingRatios) << '\n';
    out << "ratio rich-export " << RichTextBench::median(exportRatios) << '\n';
    return 0;
}
