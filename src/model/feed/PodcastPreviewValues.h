#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

class QTextDocument;

namespace nvl {
class UserDefaults;
}

// The read-only values the preview pane shows of items and feeds, beside their artwork
// (PodcastPreviewImage.h): the preview types an item offers, and the texts, colours and media
// address of the podcast episode page. Each is a computed key of NVLFeedItem or NVLFeed whose
// dependencies these lists name.
namespace PodcastPreview {

enum PreviewType : qint64 { StandardPreview = 1, PodcastEpisodePreview = 2, AppcastPreview = 3 };

inline const QString AvailablePreviewTypesKey = QStringLiteral("availablePreviewTypes");
inline const QString EffectivePreviewTypeKey = QStringLiteral("effectivePreviewType");
inline const QString EpisodeLabelKey = QStringLiteral("previewEpisodeNumberOrDate");
inline const QString EpisodeNoteKey = QStringLiteral("episodeNoteForPreview");
inline const QString SummaryKey = QStringLiteral("summaryForPreview");
inline const QString DurationKey = QStringLiteral("durationForPreview");
inline const QString PlayableURLKey = QStringLiteral("playablePodcastEnclosureURL");
inline const QString AdvisoryKey = QStringLiteral("podcastAdvisoryForPreview");
inline const QString TitleKey = QStringLiteral("podcastTitleForPreview");

// The key paths an item's (or, for TitleKey, a feed's) preview value follows; empty for other keys.
QStringList itemValueDependencies(const QString& key);
QStringList feedValueDependencies(const QString& key);

// Longest notes and summary the page shows under strict podcast validation.
inline constexpr qsizetype StrictTextLength = 4000;
// NVLPodcastsUseStrictValidation is on in the defaults (a library object's are its services').
bool strictValidation(const nvl::UserDefaults& defaults);

// The system font at 15 points, regular weight.
QFont bodyFont();
// The window text colour of the palette.
QColor labelColor();
// The named colour "ApplePodcasts" for the palette's appearance.
QColor applePodcastsColor();
// The palette's highlight when NVLPodcastPreviewColor is not 0 in the defaults, else "ApplePodcasts".
QColor previewColor(const nvl::UserDefaults& defaults);
// A link of the podcast page: "ApplePodcasts", no underline, the pointing hand over it is the
// view's (a character format carries no cursor).
QTextCharFormat linkFormat();

// The episode notes of the page made from description HTML: only what Apple Podcasts accepts
// (the first 4000 characters under strict validation), in the body font and label colour, each
// list item's marker made into text ("\t•\t", "\t1.\t") and the lists removed, paragraphs in the
// natural direction, links in "ApplePodcasts" without underline, trailing white space removed.
void fillEpisodeNote(QTextDocument& document, const QString& descriptionHTML, bool strict);
// The summary text with its links and telephone numbers marked; false (document empty) when the
// summary holds no text.
bool fillSummary(QTextDocument& document, const QString& summary, bool strict);

// The MIME types of audio and video the installed GStreamer decoders play, and PDF.
const QStringList& playableMIMETypes();
bool isPlayableMIMEType(const QString& mimeType);

} // namespace PodcastPreview
