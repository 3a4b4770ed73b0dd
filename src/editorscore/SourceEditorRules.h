#pragma once

#include "editorscore/NVLHTMLTag.h"
#include "text/StringExtensions.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// What the HTML and Markdown source editor decides, as functions of its text and state: which
// command is enabled, what a double click selects, which link the clipboard gives.
namespace SourceEditorRules {

using Range = StringExtensions::Range;

inline const QString DefaultLinkTargetKey = QStringLiteral("NVLEditorDefaultLinkTarget");
inline const QString DefaultLinkRelAttributeKey = QStringLiteral("NVLEditorDefaultLinkRelAttribute");

struct EditorState {
    bool editable = true;
    bool useMarkdown = false;
    bool delegateInsertsLinks = false;  // the delegate shows a link sheet
    bool delegateInsertsImages = false; // the delegate shows an image sheet
    bool canUploadFile = false;         // the delegate has somewhere to upload to
    bool clipboardHasLink = false;      // linkFromClipboard() gives a link
    int recentLinkCount = 0;
    int recentImageCount = 0;
};

// The editor's commands: "insertLink", "insertImage", "insertHTML" (the tag is a tag code),
// "pasteLink", "uploadAndInsertFile", "insertLinkTag" and "insertImageTag" (the tag is the index
// in the recent list).
const QStringList& commandIdentifiers();
// std::nullopt for a command the editor does not take.
std::optional<bool> validateCommand(const QString& identifier, int tag, const EditorState& state);

// The Markdown images and links of a text: the patterns match lazily and never across a line
// terminator, so a block's ranges are its own. A link inside an image's text is no link.
QList<Range> markdownImageRanges(QStringView text);
QList<Range> markdownLinkRanges(QStringView text);

// What a double click at `position` selects tag-wise: a whole tag, a start tag through the next
// tag of its name, or (in Markdown) the image or link under a bracket or parenthesis. std::nullopt
// asks for the standard word selection.
std::optional<Range> tagWiseSelection(QStringView text, qsizetype position, bool useMarkdown);

// What the clipboard offers, in the order it is asked.
struct ClipboardContents {
    QString mozURL;    // text/x-moz-url: the address, a line break, the title
    QString uriList;   // text/uri-list
    QString plainText; // text/plain
};

struct ClipboardLink {
    QString address;
    QString title;
};
// The address (and title) of a link the clipboard holds: a browser's address with its title,
// else the first address of a URI list, else the text ("www." text as an http address).
std::optional<ClipboardLink> linkFromClipboard(const ClipboardContents& contents);
// The a tag Paste Link inserts, with the defaults' target and rel; the title is its text only
// when nothing is selected.
NVLHTMLTag pasteLinkTag(const ClipboardLink& link, const QString& defaultTarget, const QString& defaultRel,
                        bool selectionEmpty);

} // namespace SourceEditorRules
