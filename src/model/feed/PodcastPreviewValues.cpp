/*
 * Turns an episode's description and summary into formatted text documents, and supplies the
 * fonts, colours, observer key paths and MIME type test that go with them. The note path filters
 * the markup, loads it, writes list markers out as text, restyles the runs and trims the end. The
 * summary path reduces its source to plain text and then marks the links detected in it. Both
 * clear the document first and, when strict is set, cut the source to StrictTextLength characters.
 * They share bodyFont, labelColor and linkFormat, so the two texts look alike.
 */
#include "model/feed/PodcastPreviewValues.h"

#include "text/HTMLDocument.h"
#include "text/HTMLNode.h"
#include "text/HTMLStringExtensions.h"
#include "text/LinkDetection.h"
#include "text/StringExtensions.h"
#include "text/TextAssets.h"

#include "platform/foundation/UserDefaults.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace PodcastPreview {

namespace {

QStringList keyPaths(std::initializer_list<const char*> paths)
{
    QStringList list;
    for (const char* path : paths) {
        list.append(QString::fromLatin1(path));
    }
    return list;
}

QTextCharFormat bodyFormat()
{
    QTextCharFormat format;
    format.setFont(bodyFont());
    format.setForeground(labelColor());
    return format;
}

// "\t•\t" for a bulleted item, "\t3.\t" for the third of a numbered list.
QString markerText(const QTextList* list, const QTextBlock& block)
{
    switch (list->format().style()) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        return QStringLiteral("\t%1\t").arg(list->itemText(block));
    default:
        return QStringLiteral("\t•\t");
    }
}

// Each list item's marker becomes text ahead of it, then the item leaves its list. The markers
// are all read first: a list renumbers its items as they leave it.
void turnListMarkersIntoText(QTextDocument& document)
{
    // An explicit format keeps the marker from taking on that of the item's first run, which may
    // be a link.
    const QTextCharFormat markerFormat = bodyFormat();
    QList<std::pair<QTextBlock, QString>> items;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (const QTextList* list = block.textList()) {
            items.append({block, markerText(list, block)});
        }
    }
    for (const auto& [block, marker] : std::as_const(items)) {
        QTextCursor cursor(block);
        cursor.insertText(marker, markerFormat);
        // The marker adds no paragraph break, so the block handles collected above still point at
        // the same items. The list is looked up again from the block because earlier rounds have
        // changed it.
        if (QTextList* list = block.textList()) {
            list->remove(block);
        }
    }
}

// Body font with each run's bold and italic, label colour; links in the page's link style.
void restyleRuns(QTextDocument& document)
{
    // The body font's four faces and the colour are made once: making a font from a format and a
    // format from a font, at each run, was most of the restyling (preview_bench_podcast).
    const QFont font = bodyFont();
    // Indexed as [bold][italic], so faces[1][0] is bold and upright.
    QTextCharFormat faces[2][2];
    for (int bold = 0; bold < 2; ++bold) {
        for (int italic = 0; italic < 2; ++italic) {
            QFont face = font;
            face.setBold(bold != 0);
            face.setItalic(italic != 0);
            faces[bold][italic].setFont(face);
        }
    }
    const QBrush label(labelColor());
    const QTextCharFormat link = linkFormat();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.setLayoutDirection(Qt::LayoutDirectionAuto);
        // A block that has left its list can keep the list's indent; the tabs in the marker text
        // do that job now.
        blockFormat.setIndent(0);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(blockFormat);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            // Starting from the run's own format keeps what the merge does not mention, such as
            // the link address. A demi-bold upright run is heavier than medium and gets
            // faces[1][0]; a medium one gets faces[0][0].
            QTextCharFormat format = fragment.charFormat();
            // As QFont reads them: bold past medium weight, italic when set.
            format.merge(faces[format.fontWeight() > QFont::Medium][format.fontItalic()]);
            format.setForeground(label);
            // Merged after the label colour, because the later foreground wins and links must keep
            // theirs.
            if (format.isAnchor()) {
                format.merge(link);
            }
            // Only formats change here, never text, so the positions of later runs stay valid.
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

void removeTrailingWhitespace(QTextDocument& document)
{
    const QString text = document.toPlainText();
    qsizetype end = text.size();
    // Each paragraph break is one character in the plain text and one position in the document, so
    // an index here works as a cursor position. For "Hi", a space and an empty last paragraph, the
    // size is 4 and end stops at 2.
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    if (end == text.size()) {
        return;
    }
    QTextCursor cursor(&document);
    cursor.setPosition(static_cast<int>(end));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

} // namespace

// Each key maps to the paths whose changes make its value stale; an unknown key yields an empty
// list. A value that starts reading another property needs that property's path added here.
QStringList itemValueDependencies(const QString& key)
{
    if (key == EffectivePreviewTypeKey) {
        return keyPaths({"feed.settings.preferredPreviewType", "feed.settings.usePodcastsExtension",
                         "feed.settings.useSparkleExtension"});
    }
    if (key == EpisodeLabelKey) {
        return keyPaths({"pubDate", "podcastAttributes.duration", "feed.podcastAttributes.podcastType",
                         "podcastAttributes.season", "podcastAttributes.episode", "podcastAttributes.episodeType"});
    }
    if (key == EpisodeNoteKey) {
        return keyPaths({"descriptionText"});
    }
    if (key == SummaryKey) {
        return keyPaths({"feed.settings.usePodcastsExtension", "podcastAttributes.summary"});
    }
    if (key == DurationKey) {
        return keyPaths({"feed.settings.usePodcastsExtension", "podcastAttributes.duration"});
    }
    if (key == PlayableURLKey) {
        return keyPaths(
            {"enclosure.url", "enclosure.type", "enclosure.upload.uploadNextTime", "enclosure.upload.fileURL"});
    }
    if (key == AdvisoryKey) {
        return keyPaths({"podcastAttributes.advisory"});
    }
    return {};
}

QStringList feedValueDependencies(const QString& key)
{
    if (key == TitleKey) {
        return keyPaths({"settings.usePodcastsExtension", "podcastAttributes.title", "channel.title"});
    }
    return {};
}

bool strictValidation(const nvl::UserDefaults& defaults)
{
    return defaults.boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"));
}

QFont bodyFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(15);
    // Weight and slant are reset so that bold and italic come from the text alone, whatever the
    // system font is set to.
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QColor labelColor()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

QColor applePodcastsColor()
{
    // Lightness runs from 0 to 255, so a window background in the darker half selects the dark
    // variant.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return nvl::TextAssets::namedColor(QStringLiteral("ApplePodcasts"),
                                       dark ? nvl::TextAssets::Appearance::Dark : nvl::TextAssets::Appearance::Light);
}

QColor previewColor(const nvl::UserDefaults& defaults)
{
    // Any non-zero setting selects the system highlight colour. Links do not follow it, since
    // linkFormat asks for applePodcastsColor directly.
    if (defaults.integerForKey(QStringLiteral("NVLPodcastPreviewColor")) != 0) {
        return QGuiApplication::palette().color(QPalette::Highlight);
    }
    return applePodcastsColor();
}

QTextCharFormat linkFormat()
{
    QTextCharFormat format;
    format.setForeground(applePodcastsColor());
    // Merging copies only properties that are present, so the underline has to be switched off
    // explicitly to override one the run already has.
    format.setFontUnderline(false);
    format.setUnderlineStyle(QTextCharFormat::NoUnderline);
    return format;
}

void fillEpisodeNote(QTextDocument& document, const QString& descriptionHTML, bool strict)
{
    document.clear();
    // The cut counts characters of the HTML source, tags included, and comes before the filter,
    // which therefore also handles a tag the cut has split.
    const QString source = strict ? descriptionHTML.left(StrictTextLength) : descriptionHTML;
    const QString allowed = StringExtensions::stringWithAllowedHTMLForApplePodcasts(source);
    if (allowed.trimmed().isEmpty()) {
        return;
    }
    // The allowed markup is already the HTML parser's own output: parsing and writing it once more
    // gave the same text at the price of a second parse per selection (preview_bench_podcast).
    document.setDefaultFont(bodyFont());
    document.setHtml(allowed);
    // Markers go in before the restyling, which then covers them too and resets the indents.
    // Trimming comes last: an empty final item loses the tab after its bullet but keeps the
    // bullet.
    turnListMarkersIntoText(document);
    restyleRuns(document);
    removeTrailingWhitespace(document);
}

bool fillSummary(QTextDocument& document, const QString& summary, bool strict)
{
    document.clear();
    const QString source = strict ? summary.left(StrictTextLength) : summary;
    // Entities are decoded before the markup is removed, so tags written as entities go too:
    // "&lt;b&gt;Hi&lt;/b&gt;" ends up as "Hi".
    QString text = StringExtensions::stringByRemovingHTMLMarkup(StringExtensions::stringByDecodingEntities(source));
    if (!text.isEmpty()) {
        const nvl::Result<nvl::HTMLDocument> page = nvl::HTMLDocument::documentWithBodyString(text);
        // A page that cannot be parsed gives empty text, which is then reported as no summary.
        text = page ? StringExtensions::stringByRemovingHTMLMarkup(page->bodyForPodcastSummary()) : QString();
    }
    if (text.isEmpty()) {
        // The document was cleared at the start, so false goes with an empty document.
        return false;
    }
    document.setDefaultFont(bodyFont());
    QTextCursor cursor(&document);
    cursor.insertText(text, bodyFormat());
    const QTextCharFormat link = linkFormat();
    for (const nvl::LinkDetection::Link& found : nvl::LinkDetection::detectLinks(text)) {
        QTextCharFormat format = link;
        format.setAnchor(true);
        format.setAnchorHref(found.url.toString(QUrl::FullyEncoded));
        // The text was inserted into an empty document, so an offset in the string is also a
        // position in the document. Merging keeps the body font and shifts nothing, so the
        // remaining links still match.
        cursor.setPosition(static_cast<int>(found.start));
        cursor.setPosition(static_cast<int>(found.start + found.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    return true;
}

// Entries are lower case because isPlayableMIMEType lowers the name before looking it up, and the
// comparison is exact.
const QStringList& playableMIMETypes()
{
    // What gst-plugins-base, -good and gst-libav decode, as the MIME types feeds and files carry.
    static const QStringList types = {
        QStringLiteral("audio/mpeg"),       QStringLiteral("audio/mp3"),          QStringLiteral("audio/x-mp3"),
        QStringLiteral("audio/mp4"),        QStringLiteral("audio/x-m4a"),        QStringLiteral("audio/m4a"),
        QStringLiteral("audio/aac"),        QStringLiteral("audio/x-aac"),        QStringLiteral("audio/aacp"),
        QStringLiteral("audio/ogg"),        QStringLiteral("audio/x-vorbis+ogg"), QStringLiteral("audio/opus"),
        QStringLiteral("audio/x-opus+ogg"), QStringLiteral("audio/flac"),         QStringLiteral("audio/x-flac"),
        QStringLiteral("audio/wav"),        QStringLiteral("audio/x-wav"),        QStringLiteral("audio/vnd.wave"),
        QStringLiteral("audio/aiff"),       QStringLiteral("audio/x-aiff"),       QStringLiteral("audio/webm"),
        QStringLiteral("video/mp4"),        QStringLiteral("video/x-m4v"),        QStringLiteral("video/quicktime"),
        QStringLiteral("video/webm"),       QStringLiteral("video/ogg"),          QStringLiteral("video/x-matroska"),
        QStringLiteral("video/mpeg"),       QStringLiteral("video/3gpp"),         QStringLiteral("video/x-msvideo"),
        QStringLiteral("application/pdf"),
    };
    return types;
}

bool isPlayableMIMEType(const QString& mimeType)
{
    // Parameters after the semicolon, surrounding blanks and letter case are dropped: "Audio/MPEG;
    // rate=44100" is looked up as "audio/mpeg". An empty type is not playable.
    const QString name = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return !name.isEmpty() && playableMIMETypes().contains(name);
}

} // namespace PodcastPreview
