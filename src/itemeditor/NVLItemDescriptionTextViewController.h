#pragma once

#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "itemeditorcore/DescriptionConversion.h"
#include "itemeditorcore/UploadTag.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/ObservationHandle.h"

#include <QWidget>

class DescriptionSheets;
class DescriptionUploads;
class NVLEditorHTMLTextView;
class NVLFeedItem;
class NVLItemDescriptionTextViewController;
class QLabel;

class NVLItemDescriptionTextViewControllerDelegate {
public:
    virtual ~NVLItemDescriptionTextViewControllerDelegate() = default;
    virtual void itemDescriptionTextViewControllerTextDidChange(NVLItemDescriptionTextViewController* controller) = 0;
    virtual void itemDescriptionTextViewControllerSuspendAutosave(NVLItemDescriptionTextViewController* controller,
                                                                  bool suspend) = 0;
};

// Edits an item's description in the feed's editing mode: plain text with automatic line breaks,
// HTML or Markdown in the source editor; the stored HTML is what every mode converts through, and
// in Markdown the text is stored beside it. Rich text has no editor yet: its HTML is shown and
// written unchanged, with a line saying so.
class NVLItemDescriptionTextViewController final : public QWidget, public NVLEditorHTMLTextViewDelegate {
    Q_OBJECT

public:
    explicit NVLItemDescriptionTextViewController(NVLFeedItem* item, QWidget* parent = nullptr);
    ~NVLItemDescriptionTextViewController() override;

    NVLFeedItem* item() const { return m_item; }
    void setDelegate(NVLItemDescriptionTextViewControllerDelegate* delegate) { m_delegate = delegate; }
    NVLEditorHTMLTextView* textView() const { return m_textView; }
    NVLItemEditingMode editingMode() const { return m_editingMode; }
    bool isRichText() const { return m_editingMode == NVLItemEditingMode::RichText; }
    QLabel* richTextNotice() const { return m_richTextNotice; }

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

private:
    void showUploadError(const nvl::Error& error);
    void updateTextViewWithDescription();
    void updateDescriptionFromTextView(bool withMarkdown);
    void updateForEditorMode();
    void updateFont();
    void textDidChange();

    NVLFeedItem* m_item;
    NVLItemDescriptionTextViewControllerDelegate* m_delegate = nullptr;
    NVLEditorHTMLTextView* m_textView;
    QLabel* m_richTextNotice;
    DescriptionSheets* m_sheets = nullptr;
    DescriptionUploads* m_uploads = nullptr;
    NVLItemEditingMode m_editingMode = NVLItemEditingMode::HTML;
    QString m_lastDescriptionRead;
    QString m_originalTextViewContents;
    bool m_loading = false;
    nvl::ObservationHandle m_descriptionObservation;
    nvl::ObservationHandle m_modeObservation;
    nvl::ObserverToken m_fontNameObservation;
    nvl::ObserverToken m_fontSizeObservation;
    nvl::ObserverToken m_syntaxColoringObservation;
};
