#pragma once

#include <QPlainTextEdit>

class NVLEditorTextView;
class QMenu;
class NVLSourceSyntaxHighlighter;
class TextCheckingSwitches;

// The episode summary's editor: plain text that grows with its lines inside the form, with the
// description editor's spelling and text-checking switches. Pasted text is checked at once; Tab
// types a tab and Shift-Tab moves the focus to the previous field.
class NVLEditorPodcastSummaryTextView final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit NVLEditorPodcastSummaryTextView(QWidget* parent = nullptr);
    ~NVLEditorPodcastSummaryTextView() override;

    NVLEditorTextView* textView() const { return m_textView; }
    TextCheckingSwitches* textChecking() const { return m_textChecking; }
    // The misspelt words are marked (continuous spelling on and a dictionary installed).
    bool checksSpelling() const;
    // Checks the whole text again (spelling as switched on).
    void checkTextInDocument();
    // The standard context menu with the misspelt word's suggestions, Learn and Ignore Spelling
    // above it when the position is in one.
    QMenu* createSpellingContextMenu(int position);

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateSpellChecking();

    NVLEditorTextView* m_textView;
    TextCheckingSwitches* m_textChecking;
    NVLSourceSyntaxHighlighter* m_highlighter;
};
