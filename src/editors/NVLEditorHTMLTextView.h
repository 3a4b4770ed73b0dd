#pragma once

#include "editors/NVLHTMLEditing.h"
#include "platform/foundation/ObserverToken.h"
#include "useroperations/EditorServices.h"
#include "widgets/CommandTarget.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>

class NVLEditorHTMLTextViewDelegate;
class NVLEditorTextView;
class TextCheckingSwitches;
class NVLSourceSyntaxHighlighter;

// The source editor of descriptions in the Auto Line Breaks, HTML and Markdown modes: plain text
// that grows with its content inside the item form. Tags, links and images go in as source text at
// the caret, each insertion one undo step.
class NVLEditorHTMLTextView final : public QPlainTextEdit, public NVLHTMLEditing, public CommandTarget {
    Q_OBJECT

public:
    explicit NVLEditorHTMLTextView(const EditorServices& services, QWidget* parent = nullptr);

    NVLEditorTextView* textView() const { return m_textView; }
    // The Spelling and Substitutions switches; dash substitution stays off in source text.
    TextCheckingSwitches* textChecking() const { return m_textChecking; }
    void setEditorDelegate(NVLEditorHTMLTextViewDelegate* delegate) { m_delegate = delegate; }
    NVLEditorHTMLTextViewDelegate* editorDelegate() const { return m_delegate; }
    // Markdown mode: Markdown forms of tags, Markdown selections, and Markdown links and images
    // coloured.
    void setUseMarkdown(bool useMarkdown);
    bool useMarkdown() const { return m_useMarkdown; }

    // Colours for tags, attribute names and values (and Markdown links and images) from the
    // theme of the editor's appearance; "NVLEditorAlwaysUseLightColors" keeps the light theme.
    bool showSyntaxColoring() const;
    void setShowSyntaxColoring(bool show);
    NVLSourceSyntaxHighlighter* syntaxHighlighter() const { return m_highlighter; }
    // The theme again from the defaults, and the text coloured with it.
    void updateSyntaxColoring();

    // NVLHTMLEditing.
    void insertLink() override;
    void insertImage() override;
    void insertHTML(int tagCode) override;
    void pasteLink() override;
    void uploadAndInsertFile() override;
    void insertTag(const NVLHTMLTag& tag) override;
    void insertLinkTag(const NVLHTMLTag& tag) override;
    void insertImageTag(const NVLHTMLTag& tag) override;
    bool handlesEditorMode(int mode) const override;

    // The editor's tag commands, by identifier ("insertHTML" carries the tag code, "insertLinkTag"
    // and "insertImageTag" the index in the recent list).
    static const QStringList& tagCommandIdentifiers();
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    // The misspelt word at a position of the text, outside the markup; none when spelling is off.
    std::optional<std::pair<int, int>> misspelledWordAt(int position) const;
    // The context menu's spelling part for the word at the position (suggestions, Learn and
    // Ignore Spelling) above the standard entries.
    QMenu* createSpellingContextMenu(int position);

    // The file dialog of Upload and Insert while it is open (for tests).
    QFileDialog* uploadDialog() const { return m_uploadDialog; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    EditorServices m_services;
    NVLEditorTextView* m_textView;
    TextCheckingSwitches* m_textChecking;
    NVLEditorHTMLTextViewDelegate* m_delegate = nullptr;
    bool m_useMarkdown = false;
    QPointer<QFileDialog> m_uploadDialog;
    NVLSourceSyntaxHighlighter* m_highlighter;
    nvl::ObserverToken m_themeObservation;
    nvl::ObserverToken m_lightColorsObservation;
    // The blocks whose shaped glyphs are kept, by number: those shown at the last paint.
    int m_firstCachedBlock = -1;
    int m_lastCachedBlock = -1;

    // Spelling follows its switch; the desktop language's dictionary is opened on first use.
    void updateSpellChecking();

    // Hands one dropped or pasted file to the delegate; std::nullopt when the data holds no files.
    std::optional<bool> takeFiles(const QMimeData* source);
};
