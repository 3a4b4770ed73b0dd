#pragma once

#include "editors/NVLEditorRichTextImagePopoverController.h"
#include "editors/NVLEditorRichTextLinkPopoverController.h"
#include "editors/NVLHTMLEditing.h"
#include "editorscore/DocumentUndoSteps.h"
#include "editorscore/NVLHTMLImageAttachment.h"
#include "editorscore/RichTextCommands.h"
#include "editorscore/RichTextDocument.h"
#include "editorscore/SmartInsertDelete.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/UndoManager.h"
#include "useroperations/EditorServices.h"
#include "widgets/CommandTarget.h"

#include <QFileDialog>
#include <QPointer>
#include <QSet>
#include <QTextEdit>
#include <QUrl>

#include <functional>
#include <optional>

class NVLEditorHTMLTextViewDelegate;
class NVLEditorRichTextImageLinkController;
class NVLEditorTextView;
class NVLHTMLTagStyleManager;
class RichTextImageHandler;
class RichTextImageLoader;
class RichTextSpellingHighlighter;
class TextCheckingSwitches;
class QMenu;
class QDropEvent;
class QMimeData;
class QPainter;

// The description editor of the Rich Text mode: the description's body HTML shown as styled text
// (paragraphs, headings, bold, italic, underline, strike-through, links, images, lists, dividers)
// in one QTextDocument, read and written by our own importer and exporter. Pictures load in the
// background and are patched into their attachments as they arrive; the document's undo steps go
// into the item window's undo manager in the order they are made.
class NVLEditorRichTextView final : public QTextEdit, public NVLHTMLEditing, public CommandTarget {
    Q_OBJECT

public:
    explicit NVLEditorRichTextView(const EditorServices& services, QWidget* parent = nullptr);
    ~NVLEditorRichTextView() override;

    NVLEditorTextView* textView() const { return m_textView; }
    TextCheckingSwitches* textChecking() const { return m_textChecking; }
    void setEditorDelegate(NVLEditorHTMLTextViewDelegate* delegate) { m_delegate = delegate; }
    NVLEditorHTMLTextViewDelegate* editorDelegate() const { return m_delegate; }
    // The tag styles the editor reads and formats with (the shared table unless set; not owned).
    void setTagStyles(NVLHTMLTagStyleManager* styles);
    NVLHTMLTagStyleManager& tagStyles() const;

    // Where relative picture sources resolve; set by every import.
    QUrl baseURL() const { return m_baseURL; }
    // The pictures' loader and cache (the cache lives as long as the editor).
    RichTextImageLoader* imageLoader() const { return m_images; }
    // Every image attachment in the text, in text order.
    QList<NVLHTMLImageAttachment> imageAttachments() const;

    // Replaces the text by the body fragment; an empty body leaves the text as it is. The text's
    // own undo steps start afresh.
    nvl::Result<void> readHTMLBody(const QString& body, const QUrl& baseURL);
    // The same from a complete HTML document in UTF-8: only its body is read.
    nvl::Result<void> readHTMLData(const QByteArray& utf8, const QUrl& baseURL);
    // Empties the text (an empty description); its undo steps go too.
    void clearText();
    // The text as clean body HTML.
    nvl::Result<QString> HTMLString() const;

    // The item window's undo manager, into which each of the document's steps goes (not owned).
    void setUndoManager(nvl::UndoManager* undoManager);
    nvl::UndoManager* undoManager() const { return m_undoSteps.undoManager(); }

    // Export, import, and the selection and visible range handed back: after a tag-style change.
    void htmlTagStylesDidChange();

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
    // Takes the link off the run under the caret; the text and its tool tip stay.
    void removeLink();

    // Commands by identifier, as the source editor takes them, plus "removeLink".
    static const QStringList& commandIdentifiers();
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    // Whether the selection (or the typing format at a caret) has the tag of a code: the state of
    // its menu item and format-bar control.
    bool isHTMLTagOn(int tagCode) const;
    // The heading levels (1 to 6) of the paragraphs the selection touches; 0 for other paragraphs.
    QSet<int> selectedHeadingLevels() const;
    // Whether the selection touches a bulleted (numbered) list.
    bool selectionHasList(bool numbered) const;

    // The link run at a position: its start and length; none outside links.
    std::optional<std::pair<int, int>> linkRangeAt(int position) const;
    // The misspelt word at a position of the text; none when spelling is off.
    std::optional<std::pair<int, int>> misspelledWordAt(int position) const;
    // The context menu for a position: spelling, then Qt's standard entries, with "Add Link…" and a
    // separator (or Remove Link on a link) on top, and the text-checking switches.
    QMenu* createContextMenu(int position);
    // The rectangle of a floating image in the viewport's coordinates; none for others.
    std::optional<QRectF> floatingImageRect(int position) const;
    // The floating image under a viewport point.
    std::optional<int> floatingImageAt(const QPointF& point) const;
    // The file dialog of Upload and Insert while it is open (for tests).
    QFileDialog* uploadDialog() const { return m_uploadDialog; }

    // Links and images edited in place. A click on a link selects the whole link and shows the
    // link popover below it (the link is never followed by a click); a click on an image selects
    // it and shows the image popover.
    void clickedOnLink(int position);
    void clickedOnAttachmentAtIndex(int position);
    // Runs the image-link sheet for the image at a position and puts its link on the image.
    void editImageLinkForAttachment(int position);
    // The rectangle of an inline image's glyph, or of a floating image, in the viewport's
    // coordinates; none where there is no image.
    std::optional<QRectF> imageRect(int position) const;
    // The glyph rectangles of a text range, united (viewport coordinates).
    QRectF textRangeRect(int start, int length) const;
    // The image under a viewport point (inline or floating).
    std::optional<int> imageAt(const QPointF& point) const;
    // The popovers of the last clicks and the image-link sheet (made once, on first use).
    NVLEditorRichTextLinkPopoverController* linkPopover() const { return m_linkPopover; }
    NVLEditorRichTextImagePopoverController* imagePopover() const { return m_imagePopover; }
    NVLEditorRichTextImageLinkController* imageLinkController() const { return m_imageLinkController; }

    // The clipboard and drop types of the editor: the selection as our body HTML, read back
    // through the importer.
    inline static const QString RichTextPasteboardType = QStringLiteral("com.corvantine.Nivolo.editorRichText");
    // Automatic lists: a line typed as "1. " or "* " and some text becomes a list item on Return
    // (RichTextTyping.cpp). Set from "NVLAutomaticTextListsEnabled" when the editor is made.
    bool isAutomaticListsEnabled() const { return m_automaticLists; }
    void setAutomaticListsEnabled(bool on) { m_automaticLists = on; }
    void toggleAutomaticListsEnabled() { m_automaticLists = !m_automaticLists; }

    // Floating images (RichTextFloats.cpp): the float of the image at the selection's start, as
    // one undo step "Image Alignment"; undo and redo go back and forth through the same change.
    void floatImageLeft() { changeSelectedImageAttachmentFloatAttribute(NVLHTMLImageAttachment::FloatLeft); }
    void floatImageRight() { changeSelectedImageAttachmentFloatAttribute(NVLHTMLImageAttachment::FloatRight); }
    void floatImageNone() { changeSelectedImageAttachmentFloatAttribute(NVLHTMLImageAttachment::FloatNone); }
    void changeSelectedImageAttachmentFloatAttribute(NVLHTMLImageAttachment::Float value);
    void changeImageAttachmentFloatAttribute(int position, NVLHTMLImageAttachment::Float value);

    // Smart insert and delete ("NVLSmartInsertDeleteEnabled" through the text-checking switches):
    // a cut or deleted word takes the space beside it along, and a pasted or dropped word gets
    // the space it needs (RichTextClipboard.cpp).
    bool isSmartInsertDeleteEnabled() const;
    // Deletes the selection (Delete, Backspace and the menu's Delete); answers whether it did.
    bool deleteSelection();
    // The data a drag of the image at a position carries (caller owns it); none without an image.
    // Dropped back into this view while the image is selected, the image moves there.
    QMimeData* imageDragData(int position) const;

public Q_SLOTS:
    // The clipboard gets the selection; the text loses it with smart delete's space. Hides
    // QTextEdit's cut, which the window's Cut command reaches by name.
    void cut();

Q_SIGNALS:
    // A click on a floating image selected it (the image's character position).
    void imageAttachmentClicked(int position);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    using Edit = RichTextFormatting::Edit;
    using Result = RichTextFormatting::Result;

    EditorServices m_services;

    // Reads into a new document, which then replaces the shown one.
    nvl::Result<void> importDocument(
        const std::function<nvl::Result<RichTextImport>(QTextDocument&, const RichTextDocument::ImageCacheLookup&)>&
            read);
    // Common set-up of a new document (the import's, or the first).
    void adoptDocument(QTextDocument* document);
    void applyDefaultStyle();
    void showInPaletteColors(QTextDocument& document) const;
    QTextCharFormat typingFormat() const;
    void updatePalette();
    void updateSpellChecking();
    Edit makeEdit() const;
    void finish(const Edit& edit, const Result& result);
    RichTextCommands::Settings commandSettings() const;
    bool mayChange(int position, int length, const QString& replacement) const;
    // The link text format for an inserted link.
    QTextCharFormat linkFormat(const QTextCharFormat& base, const QVariantMap& attributes) const;
    // The first image of the selection: its position; and whether it is exactly the selection.
    std::optional<int> firstSelectedImage(const QTextCursor& cursor) const;
    bool imageRuleHolds() const;
    // The image a link goes on by the image-link sheet: exactly one selected image, or the image
    // just after the caret.
    std::optional<int> linkableImage() const;
    bool clipboardHasLink() const;
    void imageDidLoad(const QUrl& url);
    // A unique connection needs a member: the document's steps are connected once per document.
    void registerDocumentStep();
    // The standard menu's Undo and Redo go to the window's undo manager, Cut and Delete through
    // smart delete.
    void routeEditActions(QMenu* menu);
    void addTextCheckingEntries(QMenu* menu);
    void beginImageDrag(int position);
    // What the importer looks up in the picture cache.
    RichTextDocument::ImageCacheLookup imageCacheLookup() const;
    bool hasImageAt(int position) const;
    static QString plainTextOf(const QTextCursor& cursor);
    // A click (press and release at one place) reaching a link or an inline image.
    bool handleInPlaceClick(const QPointF& point);
    // Pasting: our own type, image attachments, a divider, a dropped file, foreign HTML.
    bool insertRichTextData(const QByteArray& data);
    bool insertImageAttachmentData(const QByteArray& data);
    bool insertDivider();
    bool insertDroppedFiles(const QList<QUrl>& urls);
    bool insertForeignHTML(const QString& html);
    // The spaces text put in at a cursor takes; the selection a deletion takes.
    SmartInsertDelete::Padding smartInsertPadding(const QTextCursor& cursor, const QString& inserted) const;
    QTextCursor smartDeletionCursor(QTextCursor cursor) const;
    // Whether a drop brings back what this view's selection started dragging.
    bool isDragFromSelection(const QDropEvent& event) const;
    // Inserts an imported document at the selection in one step; answers whether it did.
    bool insertImportedDocument(QTextDocument& pasted, const RichTextImport& imported, const QString& undoName);
    // Attachment bookkeeping (RichTextFloats.cpp): the image characters' positions and identifiers
    // in text order, kept from each change's range.
    void rebuildImageAttachments(const QTextDocument& document);
    void documentContentsChanged(int position, int removed, int added);
    void attachmentsDidAppear(const QList<NVLHTMLImageAttachment>& attachments);
    void paintSelectedAttachments(QPainter& painter);
    void updateLowestFloatBottom();
    // The typing rules on a key: true when a rule handled it (RichTextTyping.cpp).
    bool applyTypingRules(QKeyEvent* event);
    bool insertNewlineByRules();
    bool typeByRules(const QString& text);
    void applyTypingFormat();
    QTextBlockFormat paragraphBlockFormat() const;
    // The commands of the typing rules and the floats, and their context-menu entries.
    static const QStringList& typingAndFloatCommands();
    std::optional<bool> validateTypingOrFloatCommand(const QString& identifier) const;
    void performTypingOrFloatCommand(const QString& identifier);
    void addTypingAndFloatEntries(QMenu* menu);

    NVLEditorTextView* m_textView;
    TextCheckingSwitches* m_textChecking;
    RichTextImageLoader* m_images;
    // Lays out the pictures: one wider than the column is shown scaled to it.
    RichTextImageHandler* m_imageHandler;
    RichTextSpellingHighlighter* m_spelling;
    NVLEditorHTMLTextViewDelegate* m_delegate = nullptr;
    NVLHTMLTagStyleManager* m_styles = nullptr;
    DocumentUndoSteps m_undoSteps{this, [this] { return document(); }};
    QUrl m_baseURL;
    QPointer<QFileDialog> m_uploadDialog;
    nvl::ObserverToken m_stylesObservation;
    bool m_automaticLists = false;
    // A drop is running: the step it makes is named once, after it.
    bool m_dropping = false;
    QList<std::pair<int, QString>> m_attachmentPositions;
    bool m_remeasurePending = false;
    // A press on a floating image: its position and where the press was.
    std::optional<int> m_pressedImage;
    QPoint m_pressPoint;
    // A press that may become a click on a link or an inline image.
    std::optional<QPoint> m_clickPoint;
    QPointer<NVLEditorRichTextLinkPopoverController> m_linkPopover;
    QPointer<NVLEditorRichTextImagePopoverController> m_imagePopover;
    NVLEditorRichTextImageLinkController* m_imageLinkController = nullptr;
};
