// How the text transforms scale: for every transform and input kind, the best of five batches on a 100 KB and a
// 1 MB input, printed as "ratio NAME VALUE" (1 MB time per call over 100 KB time per call; 10 is linear), with
// the times and batch sizes on standard error. A batch repeats the call until it lasts 10 ms, after warm-up runs.
// Inputs are realistic descriptions and adversarial texts that hit the scanning loops. Run by hand, in a release build:
//   text_bench [filter]     only transforms whose name contains the filter
//   TEXT_BENCH_SCALE=10 text_bench [filter]     1 MB against 10 MB

#include "text/CharacterSet.h"
#include "text/HTMLDocument.h"
#include "text/HTMLStringExtensions.h"
#include "text/MarkdownStringExtensions.h"
#include "text/StringExtensions.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

using namespace StringExtensions;

namespace {

// TEXT_BENCH_SCALE multiplies both sizes, e.g. 10 for 1 MB against 10 MB, to tell a slow linear transform from a
// super-linear one when the machine is noisy.
qsizetype scale()
{
    const int value = qEnvironmentVariableIntValue("TEXT_BENCH_SCALE");
    return value > 0 ? value : 1;
}
constexpr int Runs = 5;
constexpr double MinimumBatchNanoseconds = 10e6;
constexpr int MaximumRepetitions = 100000;

volatile qsizetype sink = 0;

void consume(const QString& text)
{
    sink = sink + text.size();
}

struct Input {
    const char* name;
    std::function<QString(qsizetype)> make;
};

QString repeatedTo(const QString& unit, qsizetype size)
{
    QString text = unit.repeated(size / unit.size() + 1);
    text.truncate(size);
    return text;
}

QString realisticDescription(qsizetype size)
{
    const QString block = QStringLiteral(
        "<p>In this episode we talk with <a href=\"https://example.com/guest?id=42&amp;ref=feed\" "
        "title=\"Guest\">our guest</a> about caf&eacute; culture, fish &amp; chips and the &quot;best&quot; "
        "way to brew &mdash; or not.</p>\n"
        "<p>Topics:<br />\nBeans &lt;roasting&gt;<br/>\nWater &amp; temperature</p>\n"
        "<ul>\n<li><b>Intro</b> 00:00</li>\n<li><i>Main</i> 05:30</li>\n<li>Outro&nbsp;55:10</li>\n</ul>\n"
        "<h2>Links</h2>\n<ol><li><a href=\"https://example.org/a\">First</a></li><li>Second &#8211; more</li></ol>\n"
        "<blockquote>Quoted words.</blockquote><hr>\n<img src=\"https://example.com/i/cover.png\" alt=\"\"/>\n"
        "Plain line one\nPlain line two\n\n**Markdown** _text_ and [a link](https://example.net \"T\")\n"
        "* item one\n* item two\n\n");
    return repeatedTo(block, size);
}

QString nestedEmptyTags(qsizetype size)
{
    // Nested elements without content, as deep as the size allows.
    const QString open = QStringLiteral("<div><span>");
    const QString close = QStringLiteral("</span></div>");
    const qsizetype depth = size / (open.size() + close.size());
    QString text = open.repeated(depth) + close.repeated(depth);
    return repeatedTo(text.isEmpty() ? open : text, size);
}

const QList<Input>& inputs()
{
    static const QList<Input> list{
        {"description", realisticDescription},
        {"newlines", [](qsizetype size) { return repeatedTo(QStringLiteral("\n"), size); }},
        {"amp", [](qsizetype size) { return repeatedTo(QStringLiteral("&amp;"), size); }},
        {"nested", nestedEmptyTags},
        {"unclosed", [](qsizetype size) { return repeatedTo(QStringLiteral("<b>"), size); }},
        {"open-brackets", [](qsizetype size) { return repeatedTo(QStringLiteral("<b "), size); }},
        {"script-lines", [](qsizetype size) { return repeatedTo(QStringLiteral("a\n<script>\n"), size); }},
        {"spaces", [](qsizetype size) { return repeatedTo(QStringLiteral(" "), size); }},
    };
    return list;
}

struct Transform {
    const char* name;
    std::function<void(const QString&)> run;
    // Turns a generated text into the transform's input, outside the timed region.
    std::function<QString(const QString&)> prepare = [](const QString& text) { return text; };
};

QList<Transform> transforms()
{
    const auto text = [](QString (*function)(const QString&)) {
        return [function](const QString& input) { consume(function(input)); };
    };
    const auto mutating = [](void (*function)(QString&)) {
        return [function](const QString& input) {
            QString copy = input;
            function(copy);
            consume(copy);
        };
    };
    return {
        // Not a transform: a plain copy of the text, the yardstick for what the memory hierarchy alone does to a
        // ratio (a 100 KB text stays in the core's own cache, a 1 MB one may not).
        {"referenceCopy",
         [](const QString& input) {
             QString copy(input.constData(), input.size());
             consume(copy);
         }},

        // String utilities
        {"stringSanitizedForFileName", text(stringSanitizedForFileName)},
        {"stringSanitizedForOnlineFileName",
         [](const QString& input) { consume(stringSanitizedForOnlineFileName(input, 0)); }},
        {"relativePathFromPath",
         [](const QString& input) { consume(relativePathFromPath(QStringLiteral("/home/u/a/b"), input)); },
         [](const QString& text) { return u'/' + text; }},
        {"generateFilename", text(generateFilename)},
        {"stringByTrimmingWhitespace", text(stringByTrimmingWhitespace)},
        {"stringByRemovingNewlines", text(stringByRemovingNewlines)},
        {"stringByRemovingNewlinesAndTabs", text(stringByRemovingNewlinesAndTabs)},
        {"stringByStandardizingNewlines", text(stringByStandardizingNewlines)},
        {"stringByRemovingControlAndIllegalCharacters", text(stringByRemovingControlAndIllegalCharacters)},
        {"stringWithoutAttachments", text(stringWithoutAttachments)},
        {"componentsSeparatedByLineSeparators",
         [](const QString& input) { sink = sink + componentsSeparatedByLineSeparators(input).size(); }},
        {"isCaseInsensitiveEqualToString",
         [](const QString& input) { sink = sink + isCaseInsensitiveEqualToString(input, input.toUpper()); }},
        {"containsString", [](const QString& input) { sink = sink + containsString(input, QStringLiteral("zq")); }},
        {"numberOfOccurencesOfString",
         [](const QString& input) { sink = sink + numberOfOccurencesOfString(input, QStringLiteral("a")); }},
        {"localizedStandardRangesOfString",
         [](const QString& input) {
             sink = sink + localizedStandardRangesOfString(input, QStringLiteral("e")).size();
         }},
        {"containsEmailAddress", [](const QString& input) { sink = sink + containsEmailAddress(input); }},
        {"stringByEncodingEntities", text(stringByEncodingEntities)},
        {"stringByDecodingEntities", text(stringByDecodingEntities)},
        {"stringByEncodingXMLEntities", text(stringByEncodingXMLEntities)},
        {"stringByDecodingXMLEntities", text(stringByDecodingXMLEntities)},
        {"stringByEscapingBackslashes", text(stringByEscapingBackslashes)},
        {"stringByEscapingQuotes", text(stringByEscapingQuotes)},
        {"amazonS3QueryEncodedString", text(amazonS3QueryEncodedString)},
        {"amazonS3PathEncodedString", text(amazonS3PathEncodedString)},
        {"stringByPercentEncodingURLString", text(stringByPercentEncodingURLString)},
        {"capitalizedKeyPath", text(capitalizedKeyPath)},
        {"stringByTruncatingMiddleWithMaxLength",
         [](const QString& input) { consume(stringByTruncatingMiddleWithMaxLength(input, input.size() / 2)); }},
        {"replaceCharactersInSet",
         [](const QString& input) {
             QString copy = input;
             MutableStringExtensions::replaceCharactersInSet(copy, nvl::CharacterSet::newlines(), QStringLiteral(" "));
             consume(copy);
         }},
        {"removeDuplicateConsecutiveOccurrencesOfString",
         [](const QString& input) {
             QString copy = input;
             MutableStringExtensions::removeDuplicateConsecutiveOccurrencesOfString(copy, QStringLiteral(" "));
             MutableStringExtensions::removeDuplicateConsecutiveOccurrencesOfString(copy, QStringLiteral("\n\n"));
             consume(copy);
         }},
        {"fixNewlines", mutating(MutableStringExtensions::fixNewlines)},
        {"trimWhitespace", mutating(MutableStringExtensions::trimWhitespace)},

        // HTML body transforms
        {"nextTagFromIndex",
         [](const QString& input) {
             // A whole scan, as the transforms make it.
             Range range;
             qsizetype position = 0;
             while (!nextTagFromIndex(input, position, &range).isNull()) {
                 position = range.location + range.length;
             }
             sink = sink + position;
         }},
        {"documentWithBodyString",
         [](const QString& input) { sink = sink + nvl::HTMLDocument::documentWithBodyString(input).has_value(); }},
        {"bodyWithAllowedTags",
         [](const QString& input) {
             if (auto document = nvl::HTMLDocument::documentWithBodyString(input)) {
                 consume(document->bodyWithAllowedTags({QStringLiteral("p"), QStringLiteral("a")}, true, true));
             }
         }},
        {"bodyForPodcastSummary",
         [](const QString& input) {
             if (auto document = nvl::HTMLDocument::documentWithBodyString(input)) {
                 consume(document->bodyForPodcastSummary());
             }
         }},
        {"stringByRemovingHTMLMarkup", text(stringByRemovingHTMLMarkup)},
        {"stringByRemovingHTMLMarkupPreservingNewlines",
         [](const QString& input) {
             consume(stringByRemovingHTMLMarkupPreservingNewlines(input, true, QStringLiteral("• ")));
         }},
        {"stringByRemovingHTMLParagraphsAndLineBreaks", text(stringByRemovingHTMLParagraphsAndLineBreaks)},
        {"stringByRemovingHTMLParagraphsAndLineBreaksPreservingNewlines",
         [](const QString& input) {
             consume(stringByRemovingHTMLParagraphsAndLineBreaksPreservingNewlines(input, true));
         }},
        {"stringByAddingHTMLParagraphsAndLineBreaks", text(stringByAddingHTMLParagraphsAndLineBreaks)},
        {"stringWithAllowedHTMLForApplePodcasts", text(stringWithAllowedHTMLForApplePodcasts)},

        // Markdown
        {"stringbyConvertingMarkdownToHTML", text(stringbyConvertingMarkdownToHTML)},
        {"stringByConvertingHTMLToMarkdown",
         [](const QString& input) { consume(stringByConvertingHTMLToMarkdown(input, nvl::MarkdownMarkers())); }},
        {"bodyWithParagraphsAndLineBreaksRemovedFromLists",
         [](const QString& input) {
             if (auto document = nvl::HTMLDocument::documentWithBodyString(input)) {
                 consume(document->bodyWithParagraphsAndLineBreaksRemovedFromLists());
             }
         }},
    };
}

double threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The processor time of `repetitions` calls, in nanoseconds. Processor time rather than wall time, so that other
// work on the machine does not count.
double timeBatch(const Transform& transform, const QString& input, int repetitions)
{
    const double start = threadCpuNanoseconds();
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        transform.run(input);
    }
    return threadCpuNanoseconds() - start;
}

// How many calls make one batch last at least MinimumBatchNanoseconds, so that the clock's resolution and the
// cost of reading it do not count. The calls made while finding out warm the caches and the heap.
int calibratedRepetitions(const Transform& transform, const QString& input)
{
    int repetitions = 1;
    while (repetitions < MaximumRepetitions) {
        const double elapsed = timeBatch(transform, input, repetitions);
        if (elapsed >= MinimumBatchNanoseconds) {
            break;
        }
        const double wanted = MinimumBatchNanoseconds / std::max(elapsed, 1.0) * double(repetitions) * 1.2;
        repetitions = int(std::clamp(wanted, double(repetitions) * 2, double(MaximumRepetitions)));
    }
    return repetitions;
}

// Measures the transforms whose name contains `filter` (all for an empty one), or exactly `exactName`.
int measure(const QString& filter, const QString& exactName)
{
    int overLimit = 0;
    for (const Transform& transform : transforms()) {
        const QString name = QString::fromLatin1(transform.name);
        if (!exactName.isEmpty() ? name != exactName
                                 : (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive))) {
            continue;
        }
        for (const Input& kind : inputs()) {
            // Made once, outside the timed region.
            const QString small = transform.prepare(kind.make(100 * 1024 * scale()));
            const QString large = transform.prepare(kind.make(1024 * 1024 * scale()));
            const int smallRepetitions = calibratedRepetitions(transform, small);
            const int largeRepetitions = calibratedRepetitions(transform, large);
            // Batches alternate between the sizes, so that both see the same state of the machine; the best
            // batch is the one least disturbed by it.
            double smallTime = std::numeric_limits<double>::max();
            double largeTime = std::numeric_limits<double>::max();
            for (int run = 0; run < Runs; ++run) {
                smallTime = std::min(smallTime, timeBatch(transform, small, smallRepetitions) / smallRepetitions);
                largeTime = std::min(largeTime, timeBatch(transform, large, largeRepetitions) / largeRepetitions);
            }
            const double ratio = largeTime / std::max(smallTime, 1.0);
            std::printf("ratio %s/%s %.1f\n", transform.name, kind.name, ratio);
            std::fprintf(stderr, "  %s/%s: %.3f ms (x%d), %.3f ms (x%d)\n", transform.name, kind.name, smallTime / 1e6,
                         smallRepetitions, largeTime / 1e6, largeRepetitions);
            std::fflush(stdout);
            if (ratio > 12.0) {
                ++overLimit;
            }
        }
    }
    return overLimit;
}

} // namespace

int main(int argc, char** argv)
{
    // Large buffers come from the heap and stay there: otherwise each megabyte-sized string is a fresh mapping
    // whose page faults, not the transform, dominate the time.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    QCoreApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = application.arguments().mid(1);

    if (arguments.size() == 2 && arguments.first() == QLatin1String("--exact")) {
        return measure(QString(), arguments.at(1)) > 0 ? 1 : 0;
    }

    // Each transform runs in a process of its own: what one leaves in the heap and caches skews the next.
    const QString filter = arguments.value(0);
    int overLimit = 0;
    for (const Transform& transform : transforms()) {
        const QString name = QString::fromLatin1(transform.name);
        if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive)) {
            continue;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exact"), name});
        child.waitForFinished(-1);
        const QByteArray output = child.readAllStandardOutput();
        std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
        std::fflush(stdout);
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "ratio" && parts[2].toDouble() > 12.0) {
                ++overLimit;
            }
        }
    }
    std::fprintf(stderr, "%d ratios over 12\n", overLimit);
    return 0;
}
