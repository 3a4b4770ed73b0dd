#pragma once

#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "itemeditorcore/DescriptionConversion.h"
#include "itemeditorcore/UploadTag.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/ObservationHandle.h"
#include "useroperations/EditorServices.h"

#include <QWidget>

class DescriptionSheets;
class DescriptionUploads;
class NVLEditorHTMLTextView;
class NVLEditorRichTextView;
class NVLEditorTextView;
class NVLHTMLEditing;
class CommandTarget;
class QVBoxLayout;
class NVLFeedItem;
class NVLItemDescriptionTextViewController;
namespace nvl {
class UndoManager;
}

class NVLItemDescriptionTextViewControllerDelegate {
public:
    virtual ~NVLItemDescriptionTextViewControllerDelegate() = default;
    virtual void itemDescriptionTextViewControllerTextDidChange(NVLItemDescriptionTextViewController* controller) = 0;
    virtual void itemDescriptionTextViewControllerSuspendAutosave(NVLItemDescriptionTextViewController* controller,
                                                                  bool suspend) = 0;
};

// Edits an item's description in the feed's editing mode: plain text with automatic line breaks,
// HTML or Markdown in the source editor, or styled text in the rich editor; the stored HTML is what
// every mode converts through, and in Markdown the text is stored beside it. A change between the
// source modes and rich text replaces the editor.
class NVLItemDescriptionTextViewController final : public QWidget, public NVLEditorHTMLTextViewDelegate {
    Q_OBJECT

public:
    // services: what the description editors and their sheets are handed.
    NVLItemDescriptionTextViewController(const EditorServices& services, NVLFeedItem* item, QWidget* parent = nullptr);
    ~NVLItemDescriptionTextViewController() override;

    NVLFeedItem* item() const { return m_item; }
    void setDelegate(NVLItemDescriptionTextViewControllerDelegate* delegate) { m_delegate = delegate; }
    // The source editor (modes 0 to 2); none while rich text is edited.
    NVLEditorHTMLTextView* textView() const { return m_textView; }
    // The rich editor (mode 3); none in the source modes.
    NVLEditorRichTextView* richTextView() const { return m_richTextView; }
    // Whichever editor is shown, as a widget, as the command contract and as command target, and
    // its height helper.
    QWidget* editor() const;
    NVLHTMLEditing* editing() const;
    CommandTarget* editorCommands() const;
    NVLEditorTextView* editorTextView() const;
    NVLItemEditingMode editingMode() const { return m_editingMode; }
    bool isRichText() const { return m_editingMode == NVLItemEditingMode::RichText; }

    // The editor holds text not yet written into the item.
    bool hasUncommittedChanges() const;
    // Writes the editor's text into the item (in Markdown with the Markdown beside the HTML); never fails.
    nvl::Result<void> commitEditing();
    void commitEditingForAutosave();
    // The editor shows the item's description again.
    void discardEditing();

    // The tag for an uploaded file goes in at the caret; an upload without a published address
    // inserts nothing and answers why.
    nvl::Result<void> insertTagForFileUpload(const UploadTag::Upload& upload);

    // Insert Link and Insert Image run the description's sheets; Upload and Insert the upload
    // sheets, once the window gives a way to upload.
    bool implements(Method method) const override;
    bool editorHTMLTextViewCanUploadFile(QWidget* editor) override;
    bool editorHTMLTextViewDidChooseURLToUpload(QWidget* editor, const QUrl& fileURL) override;
    // Upload and Insert's sheets; none while the window gives no way to upload.
    DescriptionUploads* uploads();
    void editorHTMLTextViewInsertLink(QWidget* editor, const NVLHTMLTag* existing, const QString& valueString) override;
    void editorHTMLTextViewInsertImage(QWidget* editor, const NVLHTMLTag* existing) override;
    // The sheets, made on first use.
    DescriptionSheets* sheets();

Q_SIGNALS:
    void hasUncommittedChangesChanged();
    // The editor was replaced (a change between the source modes and rich text).
    void editorChanged();

private:
    EditorServices m_services;
    void showUploadError(const nvl::Error& error);
    void updateTextViewWithDescription();
    void updateDescriptionFromTextView(bool withMarkdown);
    void updateForEditorMode();
    void updateFont();
    void textDidChange();
    void setupEditor();
    void markCommitted();
    void setupHTMLTextView();
    void setupRichTextView();
    void updateRichTextViewWithDescription();
    nvl::UndoManager* undoManager() const;

    NVLFeedItem* m_item;
    NVLItemDescriptionTextViewControllerDelegate* m_delegate = nullptr;
    NVLEditorHTMLTextView* m_textView = nullptr;
    NVLEditorRichTextView* m_richTextView = nullptr;
    QVBoxLayout* m_column;
    DescriptionSheets* m_sheets = nullptr;
    DescriptionUploads* m_uploads = nullptr;
    NVLItemEditingMode m_editingMode = NVLItemEditingMode::HTML;
    QString m_lastDescriptionRead;
    QString m_originalTextViewContents;
    bool m_loading = false;
    // While the editor writes its own text into the item: what it writes needs no reading back.
    bool m_writingDescription = false;
    nvl::ObservationHandle m_descriptionObservation;
    nvl::ObservationHandle m_markdownObservation;
    nvl::ObservationHandle m_modeObservation;
    nvl::ObserverToken m_fontNameObservation;
    nvl::ObserverToken m_fontSizeObservation;
    nvl::ObserverToken m_syntaxColoringObservation;
    QList<QMetaObject::Connection> m_editorConnections;
};
