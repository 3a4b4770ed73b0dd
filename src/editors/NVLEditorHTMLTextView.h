#pragma once

#include "editors/NVLHTMLEditing.h"
#include "widgets/CommandTarget.h"

#include <QPlainTextEdit>

class NVLEditorHTMLTextViewDelegate;
class NVLEditorTextView;

// The source editor of descriptions in the Auto Line Breaks, HTML and Markdown modes: plain text
// that grows with its content inside the item form. Its tag commands come with the writing tools;
// until then it answers them as disabled.
class NVLEditorHTMLTextView final : public QPlainTextEdit, public NVLHTMLEditing, public CommandTarget {
    Q_OBJECT

public:
    explicit NVLEditorHTMLTextView(QWidget* parent = nullptr);

    NVLEditorTextView* textView() const { return m_textView; }
    void setEditorDelegate(NVLEditorHTMLTextViewDelegate* delegate) { m_delegate = delegate; }
    NVLEditorHTMLTextViewDelegate* editorDelegate() const { return m_delegate; }
    void setUseMarkdown(bool useMarkdown) { m_useMarkdown = useMarkdown; }
    bool useMarkdown() const { return m_useMarkdown; }

    // NVLHTMLEditing: the tag commands do nothing until the tag model exists.
    void insertLink() override {}
    void insertImage() override {}
    void insertHTML(int tagCode) override { Q_UNUSED(tagCode); }
    void pasteLink() override {}
    void uploadAndInsertFile() override {}
    void insertTag(const NVLHTMLTag& tag) override { Q_UNUSED(tag); }
    void insertLinkTag(const NVLHTMLTag& tag) override { Q_UNUSED(tag); }
    void insertImageTag(const NVLHTMLTag& tag) override { Q_UNUSED(tag); }
    bool handlesEditorMode(int mode) const override;

    // The editor's tag commands, by identifier; every one disabled for now.
    static const QStringList& tagCommandIdentifiers();
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    NVLEditorTextView* m_textView;
    NVLEditorHTMLTextViewDelegate* m_delegate = nullptr;
    bool m_useMarkdown = false;
};
