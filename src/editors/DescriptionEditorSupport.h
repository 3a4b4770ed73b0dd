#pragma once

#include "editorscore/SourceEditorRules.h"

#include <QUrl>

#include <functional>
#include <utility>

class NVLHTMLEditing;
class NVLSourceSyntaxHighlighter;
class QPlainTextEdit;
class QAction;
struct CommandID;
class QFileDialog;
class QMenu;
class QTextDocument;
class QWidget;

namespace nvl {
class SpellChecker;
class UserDefaults;
} // namespace nvl

// What both description editors do alike: read the clipboard's links, offer a misspelt word's
// corrections in the context menu, and run Upload and Insert's file dialog.
namespace DescriptionEditorSupport {

// The clipboard's link forms (text/x-moz-url in UTF-16 or UTF-8, text/uri-list, plain text).
SourceEditorRules::ClipboardContents clipboardContents();

// Above `before`: the checker's suggestions for the word (start, length) of the document (or "No
// Guesses Found"), then Learn and Ignore Spelling, each group closed by a separator. A suggestion
// replaces the word as one undo step while `editable` answers true; `rehighlight` runs after the
// checker learnt or ignored the word.
void addSpellingEntries(QMenu* menu, QAction* before, QTextDocument* document, std::pair<int, int> word,
                        nvl::SpellChecker& checker, std::function<bool()> editable,
                        std::function<void(nvl::SpellChecker&)> rehighlight,
                        std::function<nvl::SpellChecker*()> currentChecker);

// The editor's standard context menu with the spelling entries above it for the misspelt word at
// the position (see addSpellingEntries); the standard menu alone elsewhere.
QMenu* createSpellingContextMenu(QPlainTextEdit& editor, NVLSourceSyntaxHighlighter& highlighter, int position);

// A window-modal dialog for one existing file, its button "Choose"; `chosen` gets the file only
// when it is one regular file (folders and special files are refused).
QFileDialog* openUploadDialog(QWidget* editor, std::function<void(const QUrl& fileURL)> chosen);

// Runs one of the editing contract's commands by identifier (insertLink, insertImage, insertHTML
// with its tag code, pasteLink, uploadAndInsertFile, insertLinkTag and insertImageTag with the
// index in the recent list of the defaults); false for any other identifier.
bool performEditingCommand(NVLHTMLEditing& editor, const CommandID& command, const nvl::UserDefaults& defaults);

} // namespace DescriptionEditorSupport
