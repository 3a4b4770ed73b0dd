// How the text transforms scale: for every transform and input kind, the best of several runs on a 100 KB and a
// 1 MB input, each run from cold caches, printed as "ratio NAME VALUE" (1 MB time over 100 KB time; 10 is
// linear), with the times on standard error. Inputs are realistic
// descriptions and adversarial texts that hit the scanning loops. Run by hand, in a release build:
//   text_bench [filter]     only transforms whose name contains the filter
//   TEXT_BENCH_SCALE=10 text_bench [filter]     1 MB against 10 MB

#include "model/text/CharacterSet.h"
#include "model/text/HTMLDocument.h"
#include "model/text/HTMLStringExtensions.h"
#include "model/text/MarkdownStringExtensions.h"
#include "model/text/StringExtensions.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace StringExtensions;

namespace {

// TEXT_BENCH_SCALE multiplies both sizes, e.g. 10 for 1 MB against 10 MB, to tell a slow linear transform from a
// super-linear one when the machine is noisy.
qsizetype scale()
{
    const int value = qEnvironmentVariableIntValue("TEXT_BENCH_SCALE");
    return value > 0 ? value : 1;
}
constexpr int Runs = 11;
constexpr std::size_t EvictionBytes = 96 * 1024 * 1024;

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
        // String utilities
        {"stringSanitizedForFileName", text(stringSanitizedForFileName)},
        {"stringSanitizedForOnlineFileName",
         [](const QString& input) { consume(stringSanitizedForOnlineFileName(input, 0)); }},
        {"relativePathFromPath",
         [](const QString& input) { consume(relativePathFromPath(QStringLiteral("/home/u/a/b"), "/" + input)); }},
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

// Writes a buffer larger than the last-level cache, so that the next call starts with cold caches. Otherwise
// a 100 KB input runs from the core's own cache and a 1 MB one does not, and even a plain copy scales by 13.
void evictCaches()
{
    static std::vector<char> buffer(EvictionBytes);
    static char value = 0;
    ++value;
    std::memset(buffer.data(), value, buffer.size());
    sink = sink + buffer[std::size_t(value) * 4099 % buffer.size()];
}

double threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The processor time of one call, in nanoseconds, starting cold. Processor time rather than wall time, so that
// other work on the machine does not count.
double timeRun(const Transform& transform, const QString& input)
{
    evictCaches();
    const double start = threadCpuNanoseconds();
    transform.run(input);
    return threadCpuNanoseconds() - start;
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
            const QString small = kind.make(100 * 1024 * scale());
            const QString large = kind.make(1024 * 1024 * scale());
            // Runs alternate between the sizes, so that both see the same state of the machine.
            double smallTime = std::numeric_limits<double>::max();
            double largeTime = std::numeric_limits<double>::max();
            for (int run = 0; run < Runs; ++run) {
                smallTime = std::min(smallTime, timeRun(transform, small));
                largeTime = std::min(largeTime, timeRun(transform, large));
            }
            const double ratio = largeTime / std::max(smallTime, 1.0);
            std::printf("ratio %s/%s %.1f\n", transform.name, kind.name, ratio);
            std::fprintf(stderr, "  %s/%s: %.3f ms, %.3f ms\n", transform.name, kind.name, smallTime / 1e6,
                         largeTime / 1e6);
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
