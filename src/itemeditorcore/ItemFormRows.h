#pragma once

#include <QList>
#include <QString>

// The rows of the item form, always in the same order: every field any item of any feed can have.
// Which rows a feed needs is the model's business: each row hides by a visibility key path of the
// item and shows the error at an error key path.
namespace ItemFormRows {

enum class Editor {
    TextField, // the generic row's completing text field
    PubDate,   // the date picker with the automatic-date check box
    Source,    // the source group's name and address
    // The enclosure groups.
    ManualEnclosure,  // the enclosure typed by hand
    UploadEnclosure,  // the enclosure uploaded from a local file
    PodcastEnclosure, // the episode's artwork and enclosure
    // The field rows of the item's own values.
    Advisory,              // the episode advisory pop-up with the block check box
    EpisodeType,           // the episode type pop-up with season and episode
    Duration,              // hours, minutes and seconds of the episode
    InstallationType,      // the appcast installation type pop-up
    AppVersion,            // the appcast version with the critical-update check box
    PhasedRolloutInterval, // the appcast rollout interval
    InformationalUpdate,   // the appcast informational-update type and its versions
    Categories,            // the item's categories ticked from the feed's list
    UniqueID,              // the item's ID, read-only until asked, with its generator and permalink flag
    WordPressTags,         // the item's WordPress tags as tokens
    // The media rows.
    Transcripts,    // the table of the episode's transcripts
    Captioned,      // the episode's closed-captioned check box
    DSASignature,   // the appcast update's DSA signature with its generate commands
    EdDSASignature, // the same for the EdDSA signature
    NotBuiltYet,    // a custom editor of a later piece of work: the row stays hidden
};

struct Row {
    QString label;
    // Relative to the item.
    QString modelKeyPath;
    QString visibilityKeyPath;
    // Empty: the row has no error button.
    QString errorKeyPath;
    QString transformerName;
    QString placeholder;
    Editor editor = Editor::TextField;
    // A group row (header above a full-width editor) rather than a field row.
    bool group = false;
};

// The builders' key paths by family, from the model key path.
Row generic(const QString& label, const QString& modelKeyPath, const QString& transformer = QString());
Row podcast(const QString& label, const QString& modelKeyPath, const QString& transformer = QString());
Row sparkle(const QString& label, const QString& modelKeyPath, const QString& transformer = QString());
Row sparkleEnclosure(const QString& label, const QString& enclosureKey);
Row dublinCore(const QString& label, const QString& modelKeyPath);
Row mediaRSS(const QString& label, const QString& modelKeyPath, const QString& transformer = QString());
Row wordPress(const QString& label, const QString& modelKeyPath);
Row group(const QString& label, const QString& visibilityKeyPath, Editor editor);

// Every row and group in the form's order (labels translated).
QList<Row> rows();

} // namespace ItemFormRows
