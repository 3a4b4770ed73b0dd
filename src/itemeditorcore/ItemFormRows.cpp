/*
 * Builds the fixed list that describes the item form: for each row its label, the key path of its
 * value, the key paths that decide its visibility and error, and its editor. The family builders
 * derive the visibility and error paths from the model path by naming convention, and all of them
 * end in row. rows calls them in display order and wraps a result in withEditor where the plain
 * text field will not do. A misspelt model key therefore also changes the paths derived from it.
 */
#include "itemeditorcore/ItemFormRows.h"

#include "itemeditorcore/ItemFieldEditing.h"

#include <QCoreApplication>

namespace ItemFormRows {

namespace {

const QString URLTransformer = QStringLiteral("NVLStringToURLTransformer");

// Labels are looked up in the "ItemEditView" context, not under this namespace's name; a text
// without a translation there comes back unchanged.
QString tr(const char* text)
{
    return QCoreApplication::translate("ItemEditView", text);
}

// "podcastAttributes.title" → "podcastAttributes.showTitle".
QString extensionVisibility(const QString& modelKeyPath)
{
    // The last dot is used, so "show" goes before the final key. Without a dot the position is -1,
    // the left part is empty and "title" gives "showTitle".
    const qsizetype dot = modelKeyPath.lastIndexOf(QLatin1Char('.'));
    return modelKeyPath.left(dot + 1) + QStringLiteral("show") +
           ItemFieldEditing::capitalizedKey(modelKeyPath.mid(dot + 1));
}

// "podcastAttributes.title" → "podcastAttributes.errors.title".
QString extensionError(const QString& modelKeyPath)
{
    // The first dot is used here, so "errors" follows the first object of the path. The two
    // helpers agree on the owner only for paths with one dot, which is what rows passes to them.
    const qsizetype dot = modelKeyPath.indexOf(QLatin1Char('.'));
    return modelKeyPath.left(dot + 1) + QStringLiteral("errors.") + modelKeyPath.mid(dot + 1);
}

// Placeholder, editor and group keep the defaults of Row: no placeholder, a text field, not a
// group.
Row row(const QString& label, const QString& modelKeyPath, const QString& visibility, const QString& error,
        const QString& transformer)
{
    Row made;
    made.label = label;
    made.modelKeyPath = modelKeyPath;
    made.visibilityKeyPath = visibility;
    made.errorKeyPath = error;
    made.transformerName = transformer;
    return made;
}

// Takes the row by value and returns the changed copy, so a builder's result can be wrapped
// directly inside the list in rows.
Row withEditor(Row made, Editor editor)
{
    made.editor = editor;
    return made;
}

} // namespace

// Meant for keys of the item itself, without a dot: "pubDate" gives "showPubDate" and
// "errors.pubDate". A dotted path would get "show" before its first object instead of its last
// key.
Row generic(const QString& label, const QString& modelKeyPath, const QString& transformer)
{
    return row(label, modelKeyPath, QStringLiteral("show") + ItemFieldEditing::capitalizedKey(modelKeyPath),
               QStringLiteral("errors.") + modelKeyPath, transformer);
}

Row podcast(const QString& label, const QString& modelKeyPath, const QString& transformer)
{
    return row(label, modelKeyPath, extensionVisibility(modelKeyPath), extensionError(modelKeyPath), transformer);
}

// Follows the same convention as podcast: "sparkleAttributes.channel" gives
// "sparkleAttributes.showChannel" and "sparkleAttributes.errors.channel".
Row sparkle(const QString& label, const QString& modelKeyPath, const QString& transformer)
{
    return podcast(label, modelKeyPath, transformer);
}

// Takes only the last key, since the enclosure prefix is added here: "version" is shown by
// "enclosure.sparkleEnclosure.showVersion". The error path is empty, so these rows have no error
// button.
Row sparkleEnclosure(const QString& label, const QString& enclosureKey)
{
    const QString prefix = QStringLiteral("enclosure.sparkleEnclosure.");
    return row(label, prefix + enclosureKey,
               prefix + QStringLiteral("show") + ItemFieldEditing::capitalizedKey(enclosureKey), QString(), QString());
}

Row dublinCore(const QString& label, const QString& modelKeyPath)
{
    return row(label, modelKeyPath, extensionVisibility(modelKeyPath), QString(), QString());
}

// Accepts a transformer, unlike dublinCore and wordPress, because the thumbnail row holds an
// address; like them it leaves the error path empty.
Row mediaRSS(const QString& label, const QString& modelKeyPath, const QString& transformer)
{
    return row(label, modelKeyPath, extensionVisibility(modelKeyPath), QString(), transformer);
}

Row wordPress(const QString& label, const QString& modelKeyPath)
{
    return row(label, modelKeyPath, extensionVisibility(modelKeyPath), QString(), QString());
}

// A group has no model key path, so its visibility path cannot be derived and the caller gives it
// in full.
Row group(const QString& label, const QString& visibilityKeyPath, Editor editor)
{
    Row made = row(label, QString(), visibilityKeyPath, QString(), QString());
    made.editor = editor;
    made.group = true;
    return made;
}

// The list is built anew on each call, so labels follow the language in force at that moment. The
// order of the entries is the order of the form, and moving one moves its row.
QList<Row> rows()
{
    // Built ahead of the list because it is the one row with a placeholder, which no builder takes
    // as an argument.
    Row shortVersion = sparkleEnclosure(tr("Short Version:"), QStringLiteral("shortVersionString"));
    shortVersion.placeholder = tr("1.0.1");
    // Two groups share the label "Enclosure:" and differ in visibility path and editor, so a label
    // does not identify a row.
    return {
        generic(tr("Title:"), QStringLiteral("title")),
        podcast(tr("Episode Title:"), QStringLiteral("podcastAttributes.title")),
        generic(tr("Link:"), QStringLiteral("link"), URLTransformer),
        withEditor(generic(tr("Date:"), QStringLiteral("pubDate")), Editor::PubDate),
        withEditor(podcast(tr("Episode Type:"), QStringLiteral("podcastAttributes.episodeType")), Editor::EpisodeType),
        generic(tr("Author:"), QStringLiteral("author")),
        dublinCore(tr("Creator:"), QStringLiteral("dublinCoreAttributes.creator")),
        podcast(tr("Episode Author:"), QStringLiteral("podcastAttributes.author")),
        podcast(tr("Episode Subtitle:"), QStringLiteral("podcastAttributes.subtitle")),
        withEditor(generic(tr("Categories:"), QStringLiteral("categories")), Editor::Categories),
        generic(tr("Comments Link:"), QStringLiteral("comments"), URLTransformer),
        withEditor(generic(tr("Unique ID:"), QStringLiteral("guid")), Editor::UniqueID),
        withEditor(podcast(tr("Episode Duration:"), QStringLiteral("podcastAttributes.duration")), Editor::Duration),
        withEditor(podcast(tr("Episode Advisory:"), QStringLiteral("podcastAttributes.advisory")), Editor::Advisory),
        withEditor(podcast(tr("Episode Captioned:"), QStringLiteral("podcastAttributes.isCloseCaptioned")),
                   Editor::Captioned),
        mediaRSS(tr("Thumbnail URL:"), QStringLiteral("mediaAttributes.thumbnailURL"), URLTransformer),
        withEditor(wordPress(tr("WordPress Tags:"), QStringLiteral("wordPressAttributes.tagNames")),
                   Editor::WordPressTags),
        withEditor(sparkleEnclosure(tr("App Version:"), QStringLiteral("version")), Editor::AppVersion),
        shortVersion,
        sparkleEnclosure(tr("Delta From:"), QStringLiteral("deltaFrom")),
        sparkle(tr("Minimum Autoupdate Version:"), QStringLiteral("sparkleAttributes.minimumAutoupdateVersion")),
        sparkle(tr("Ignore Skipped Updates Below Version:"),
                QStringLiteral("sparkleAttributes.ignoreSkippedUpgradesBelowVersion")),
        withEditor(sparkle(tr("Installation Type:"), QStringLiteral("sparkleAttributes.installationType")),
                   Editor::InstallationType),
        sparkle(tr("Minimum System Version:"), QStringLiteral("sparkleAttributes.minimumSystemVersion")),
        sparkle(tr("Maximum System Version:"), QStringLiteral("sparkleAttributes.maximumSystemVersion")),
        sparkleEnclosure(tr("Operating System:"), QStringLiteral("operatingSystem")),
        sparkle(tr("Channel:"), QStringLiteral("sparkleAttributes.channel")),
        withEditor(sparkle(tr("Informational Update:"), QStringLiteral("sparkleAttributes.informationalUpdate")),
                   Editor::InformationalUpdate),
        sparkle(tr("Release Notes:"), QStringLiteral("sparkleAttributes.releaseNotesLink"), URLTransformer),
        sparkle(tr("Version History:"), QStringLiteral("sparkleAttributes.fullReleaseNotesLink"), URLTransformer),
        withEditor(sparkleEnclosure(tr("DSA Signature:"), QStringLiteral("dsaSignature")), Editor::DSASignature),
        withEditor(sparkleEnclosure(tr("EdDSA Signature:"), QStringLiteral("edDSASignature")), Editor::EdDSASignature),
        withEditor(sparkle(tr("Phased Rollout Interval:"), QStringLiteral("sparkleAttributes.phasedRolloutInterval")),
                   Editor::PhasedRolloutInterval),
        group(tr("Source:"), QStringLiteral("showSource"), Editor::Source),
        // The enclosure groups.
        group(tr("Enclosure:"), QStringLiteral("enclosure.showStandardManualEnclosure"), Editor::ManualEnclosure),
        group(tr("Enclosure:"), QStringLiteral("enclosure.showStandardUploadEnclosure"), Editor::UploadEnclosure),
        group(tr("Episode Enclosure:"), QStringLiteral("enclosure.showPodcastEnclosure"), Editor::PodcastEnclosure),
        group(tr("Transcripts:"), QStringLiteral("showTranscripts"), Editor::Transcripts),
    };
}

} // namespace ItemFormRows
