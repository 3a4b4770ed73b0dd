#include "itemeditor/NVLItemDescriptionTextViewController.h"

#include "editors/DescriptionSheets.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/NVLEditorTextView.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTag.h"
#include "itemeditor/DescriptionUploads.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/MarkdownMarkers.h"
#include "widgets/Alert.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTextCursor>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcItemDescription, "nivolo.itemeditor.description")

namespace {

const QString DescriptionKey = QStringLiteral("descriptionText");
const QString EditingModeKeyPath = QStringLiteral("feed.settings.itemEditingMode");
// Relative picture sources of a rich description resolve against the feed's link.
const QString ChannelLinkKeyPath = QStringLiteral("feed.channel.link");

// Null and empty are the same description.
bool sameDescription(const QString& left, const QString& right)
{
    return (left.isEmpty() && right.isEmpty()) || left == right;
}

} // namespace

NVLItemDescriptionTextViewController::NVLItemDescriptionTextViewController(const EditorServices& services,
                                                                           NVLFeedItem* item, QWidget* parent)
    : QWidget(parent), m_services(services), m_item(item), m_column(new QVBoxLayout(this))
{
    m_editingMode = DescriptionConversion::modeFromValue(item->value(EditingModeKeyPath));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The editor fills what the form leaves below the rows; it sits at the top of its area.
    m_column->addStretch(1);
    setupEditor();
    updateTextViewWithDescription();

    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_descriptionObservation = context->observe(item, DescriptionKey, [this] {
            // An undo, a revert or another writer changed it; the HTML written back here does not.
            if (m_item->descriptionText().isNull() ||
                !sameDescription(m_item->descriptionText(), m_lastDescriptionRead)) {
                updateTextViewWithDescription();
            }
        });
        // In Markdown the editor shows the stored Markdown, which an undo puts back after the HTML
        // (the two were written as one step): the text is read again once both hold.
        m_markdownObservation = context->observe(item, QStringLiteral("markdownDescriptionText"), [this] {
            if (!m_writingDescription && m_richTextView == nullptr && m_editingMode == NVLItemEditingMode::Markdown) {
                updateTextViewWithDescription();
            }
        });
        m_modeObservation = context->observe(item, EditingModeKeyPath, [this] { updateForEditorMode(); });
    }
    nvl::UserDefaults& defaults = m_services.defaults;
    m_fontNameObservation =
        defaults.observe(ItemDescriptionDefaults::EditFontNameKey, [this](const QVariant&) { updateFont(); });
    m_fontSizeObservation =
        defaults.observe(ItemDescriptionDefaults::EditFontSizeKey, [this](const QVariant&) { updateFont(); });
    m_syntaxColoringObservation =
        defaults.observe(ItemDescriptionDefaults::ShowSyntaxColoringKey, [this](const QVariant& value) {
            if (m_textView != nullptr) {
                m_textView->setShowSyntaxColoring(value.toBool());
            }
        });
}

NVLItemDescriptionTextViewController::~NVLItemDescriptionTextViewController() = default;

QWidget* NVLItemDescriptionTextViewController::editor() const
{
    return m_richTextView != nullptr ? static_cast<QWidget*>(m_richTextView) : static_cast<QWidget*>(m_textView);
}

NVLHTMLEditing* NVLItemDescriptionTextViewController::editing() const
{
    return m_richTextView != nullptr ? static_cast<NVLHTMLEditing*>(m_richTextView)
                                     : static_cast<NVLHTMLEditing*>(m_textView);
}

CommandTarget* NVLItemDescriptionTextViewController::editorCommands() const
{
    return m_richTextView != nullptr ? static_cast<CommandTarget*>(m_richTextView)
                                     : static_cast<CommandTarget*>(m_textView);
}

NVLEditorTextView* NVLItemDescriptionTextViewController::editorTextView() const
{
    return m_richTextView != nullptr ? m_richTextView->textView() : m_textView->textView();
}

nvl::UndoManager* NVLItemDescriptionTextViewController::undoManager() const
{
    nvl::ManagedObjectContext* context = m_item->managedObjectContext();
    return context != nullptr ? context->undoManager() : nullptr;
}

void NVLItemDescriptionTextViewController::setupEditor()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_editorConnections)) {
        disconnect(connection);
    }
    m_editorConnections.clear();
    // The new editor takes the focus the old one had.
    const bool hadFocus = editor() != nullptr && editor()->hasFocus();
    // The focus leaves the old editor while it is whole: a window that hears of the focus change
    // asks this controller for the editor's state, which a widget being destroyed cannot give.
    if (QWidget* focused = QApplication::focusWidget();
        focused != nullptr && editor() != nullptr && (focused == editor() || editor()->isAncestorOf(focused))) {
        focused->clearFocus();
    }
    // The old editor goes at once: its text is in the item already.
    delete m_textView;
    m_textView = nullptr;
    delete m_richTextView;
    m_richTextView = nullptr;
    if (isRichText()) {
        setupRichTextView();
    } else {
        setupHTMLTextView();
    }
    if (hadFocus) {
        editor()->setFocus(Qt::OtherFocusReason);
    }
}

void NVLItemDescriptionTextViewController::setupHTMLTextView()
{
    m_textView = new NVLEditorHTMLTextView(m_services, this);
    m_column->insertWidget(0, m_textView);
    m_textView->setEditorDelegate(this);
    m_textView->textView()->setOverscrollEnabled(true);
    m_textView->textView()->setFillRemainingScrollViewHeight(true);
    nvl::UserDefaults& defaults = m_services.defaults;
    m_textView->textChecking()->bindToDefaults(defaults);
    m_textView->setShowSyntaxColoring(defaults.boolForKey(ItemDescriptionDefaults::ShowSyntaxColoringKey));
    updateFont();
    m_editorConnections.append(
        connect(m_textView, &QPlainTextEdit::textChanged, this, &NVLItemDescriptionTextViewController::textDidChange));
}

void NVLItemDescriptionTextViewController::setupRichTextView()
{
    m_richTextView = new NVLEditorRichTextView(m_services, this);
    m_column->insertWidget(0, m_richTextView);
    m_richTextView->setEditorDelegate(this);
    m_richTextView->textView()->setOverscrollEnabled(true);
    m_richTextView->textView()->setFillRemainingScrollViewHeight(true);
    m_richTextView->textChecking()->bindToDefaults(m_services.defaults);
    // The text's steps go into the window's undo manager, in order with the field edits.
    m_richTextView->setUndoManager(undoManager());
    m_editorConnections.append(
        connect(m_richTextView, &QTextEdit::textChanged, this, &NVLItemDescriptionTextViewController::textDidChange));
}

void NVLItemDescriptionTextViewController::updateFont()
{
    // The source editor's font; the rich editor's comes from the tag styles.
    if (m_textView == nullptr) {
        return;
    }
    const nvl::UserDefaults& defaults = m_services.defaults;
    QFont font = ItemDescriptionDefaults::sourceEditorFont(defaults.value(ItemDescriptionDefaults::EditFontNameKey),
                                                           defaults.value(ItemDescriptionDefaults::EditFontSizeKey));
    // Source text needs no kerning or ligatures: scripts that must be shaped still are, and the
    // rest is laid out without the shaper, which is most of the time a long text takes to wrap.
    font.setStyleStrategy(QFont::PreferNoShaping);
    m_textView->setFont(font);
    m_textView->document()->setDefaultFont(font);
    m_textView->textView()->relayout();
}

void NVLItemDescriptionTextViewController::updateRichTextViewWithDescription()
{
    m_lastDescriptionRead = m_item->descriptionText();
    m_loading = true;
    const QUrl baseURL = m_item->value(ChannelLinkKeyPath).toUrl();
    if (m_lastDescriptionRead.isEmpty()) {
        // An empty body leaves the editor's text alone: an empty description empties it here.
        m_richTextView->clearText();
        (void)m_richTextView->readHTMLBody(QString(), baseURL);
    } else if (const nvl::Result<void> read = m_richTextView->readHTMLBody(m_lastDescriptionRead, baseURL); !read) {
        qCWarning(lcItemDescription).noquote()
            << QStringLiteral("Error reading description: %1").arg(read.error().debugDescription());
    }
    m_loading = false;
    m_richTextView->moveCursor(QTextCursor::Start);
    m_richTextView->textView()->relayout();
    Q_EMIT hasUncommittedChangesChanged();
}

void NVLItemDescriptionTextViewController::updateTextViewWithDescription()
{
    if (m_richTextView != nullptr) {
        updateRichTextViewWithDescription();
        return;
    }
    m_lastDescriptionRead = m_item->descriptionText();
    const QString text =
        DescriptionConversion::editorText(m_editingMode, m_lastDescriptionRead, m_item->markdownDescriptionText(),
                                          nvl::MarkdownMarkers::fromUserDefaults());
    const bool useMarkdown = m_editingMode == NVLItemEditingMode::Markdown;
    m_loading = true;
    if (m_textView->toPlainText() != text) {
        if (m_textView->useMarkdown() != useMarkdown) {
            // A new mode with a new text: the text is coloured once, as it loads in the new
            // mode, and the old one is not coloured again first.
            m_textView->document()->clear();
            m_textView->setUseMarkdown(useMarkdown);
        }
        m_textView->setPlainText(text);
    }
    m_loading = false;
    m_originalTextViewContents = text;
    m_textView->setUseMarkdown(useMarkdown);
    m_textView->moveCursor(QTextCursor::Start);
    m_textView->textView()->relayout();
    Q_EMIT hasUncommittedChangesChanged();
}

void NVLItemDescriptionTextViewController::updateDescriptionFromTextView(bool withMarkdown)
{
    if (m_richTextView != nullptr) {
        const nvl::Result<QString> html = m_richTextView->HTMLString();
        if (!html) {
            qCWarning(lcItemDescription).noquote()
                << QStringLiteral("Couldn't read HTML string from rich text view: %1")
                       .arg(html.error().debugDescription());
            return;
        }
        if (!sameDescription(*html, m_lastDescriptionRead)) {
            m_lastDescriptionRead = *html;
            ItemValueWrites::setDescriptionFromRichText(m_item, *html);
        }
        return;
    }
    const DescriptionConversion::StoredDescription stored =
        DescriptionConversion::storedDescription(m_editingMode, m_textView->toPlainText());
    std::optional<QString> markdown;
    if (withMarkdown && stored.markdown && !sameDescription(*stored.markdown, m_item->markdownDescriptionText())) {
        markdown = *stored.markdown;
    }
    std::optional<QString> html;
    if (!sameDescription(stored.html, m_lastDescriptionRead)) {
        m_lastDescriptionRead = stored.html;
        html = stored.html;
    }
    m_writingDescription = true;
    ItemValueWrites::setDescription(m_item, markdown, html);
    m_writingDescription = false;
}

bool NVLItemDescriptionTextViewController::hasUncommittedChanges() const
{
    if (m_richTextView != nullptr) {
        // The document knows whether it left the state it was loaded or last committed in.
        return m_richTextView->document()->isModified();
    }
    return m_textView->toPlainText() != m_originalTextViewContents;
}

nvl::Result<void> NVLItemDescriptionTextViewController::commitEditing()
{
    // Untouched text is not written back: the conversions need not give back the HTML they were
    // made from, and an item only looked at, or only shown in another mode, stays unchanged. The
    // Markdown of an untouched description is made from its HTML again at the next opening.
    if (!hasUncommittedChanges()) {
        return nvl::ok();
    }
    updateDescriptionFromTextView(true);
    markCommitted();
    return nvl::ok();
}

void NVLItemDescriptionTextViewController::commitEditingForAutosave()
{
    if (!hasUncommittedChanges()) {
        return;
    }
    // The HTML only: the Markdown beside it is written by a real commit.
    updateDescriptionFromTextView(false);
    markCommitted();
}

void NVLItemDescriptionTextViewController::markCommitted()
{
    if (m_richTextView != nullptr) {
        m_richTextView->document()->setModified(false);
    } else {
        m_originalTextViewContents = m_textView->toPlainText();
    }
    Q_EMIT hasUncommittedChangesChanged();
}

void NVLItemDescriptionTextViewController::discardEditing()
{
    updateTextViewWithDescription();
}

void NVLItemDescriptionTextViewController::updateForEditorMode()
{
    const NVLItemEditingMode mode = DescriptionConversion::modeFromValue(m_item->value(EditingModeKeyPath));
    if (mode == m_editingMode) {
        return;
    }
    if (m_delegate) {
        m_delegate->itemDescriptionTextViewControllerSuspendAutosave(this, true);
    }
    // The latest text goes into the HTML in the old mode first; the editor for the new mode then
    // shows it (the same source editor within the source modes, a new editor across rich text).
    if (hasUncommittedChanges()) {
        (void)commitEditing();
    }
    const bool replace = !editing()->handlesEditorMode(int(mode));
    m_editingMode = mode;
    if (replace) {
        setupEditor();
    }
    updateTextViewWithDescription();
    if (replace) {
        Q_EMIT editorChanged();
    }
    if (m_delegate) {
        m_delegate->itemDescriptionTextViewControllerSuspendAutosave(this, false);
    }
}

void NVLItemDescriptionTextViewController::textDidChange()
{
    if (m_loading) {
        return;
    }
    Q_EMIT hasUncommittedChangesChanged();
    if (m_delegate) {
        m_delegate->itemDescriptionTextViewControllerTextDidChange(this);
    }
    // An error line goes away as soon as the text is fixed.
    if (m_item->errors().contains(DescriptionKey)) {
        updateDescriptionFromTextView(false);
        m_item->validate();
    }
}

nvl::Result<void> NVLItemDescriptionTextViewController::insertTagForFileUpload(const UploadTag::Upload& upload)
{
    // Checked first: a server without a web address leaves nothing to link to.
    if (auto checked = UploadTag::tagForFileUpload(upload); !checked) {
        return nvl::Unexpected(checked.error());
    }
    const NVLHTMLTag tag = UploadTag::tagToInsert(upload, m_editingMode);
    editing()->insertTag(tag);
    // The recent entry is the tag as this mode took it, as the link sheet's entries are.
    if (tag.name() == QLatin1String("img")) {
        NVLHTMLTag::addRecentImageTag(tag, m_services.defaults);
    } else {
        NVLHTMLTag::addRecentLinkTag(tag, m_services.defaults);
    }
    return nvl::ok();
}

bool NVLItemDescriptionTextViewController::implements(Method method) const
{
    Q_UNUSED(method);
    return true;
}

void NVLItemDescriptionTextViewController::showUploadError(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("uploadInsertAlert");
    alert.style = UserInteraction::AlertStyle::Warning;
    alert.message = tr("The file could not be inserted.");
    alert.informativeText = error.localizedDescription();
    auto* window = qobject_cast<NVLItemWindowController*>(this->window());
    if (window != nullptr) {
        window->editorServices().interaction.showAlert(alert, window, nullptr);
    } else {
        Alert::show(alert, this->window(), nullptr);
    }
}

DescriptionUploads* NVLItemDescriptionTextViewController::uploads()
{
    if (m_uploads == nullptr) {
        auto* window = qobject_cast<NVLItemWindowController*>(this->window());
        if (window == nullptr || window->services().libraryManager == nullptr) {
            return nullptr;
        }
        m_uploads = new DescriptionUploads(
            {window->services().libraryManager, window->services().publishLog, &m_services.queue}, this);
    }
    return m_uploads;
}

bool NVLItemDescriptionTextViewController::editorHTMLTextViewCanUploadFile(QWidget* editor)
{
    Q_UNUSED(editor);
    DescriptionUploads* uploading = uploads();
    return uploading != nullptr && uploading->canUploadFile(m_item->feed());
}

bool NVLItemDescriptionTextViewController::editorHTMLTextViewDidChooseURLToUpload(QWidget* source, const QUrl& fileURL)
{
    Q_UNUSED(source);
    DescriptionUploads* uploading = uploads();
    if (uploading == nullptr) {
        return false;
    }
    QPointer<NVLItemDescriptionTextViewController> self(this);
    return uploading->uploadFile(this->editor(), fileURL, m_item->feed(), [self](const UploadTag::Upload& upload) {
        if (self) {
            if (auto inserted = self->insertTagForFileUpload(upload); !inserted) {
                self->showUploadError(inserted.error());
            }
        }
    });
}

DescriptionSheets* NVLItemDescriptionTextViewController::sheets()
{
    if (m_sheets == nullptr) {
        m_sheets = new DescriptionSheets(m_services, this);
        // The item window's login prompt answers the image fetch; its alerts show the failures.
        if (auto* window = qobject_cast<NVLItemWindowController*>(this->window())) {
            m_sheets->setAuthenticationPanel(window->services().authenticationPanel);
            m_sheets->setUserInteraction(&window->editorServices().interaction);
        }
    }
    return m_sheets;
}

void NVLItemDescriptionTextViewController::editorHTMLTextViewInsertLink(QWidget* editor, const NVLHTMLTag* existing,
                                                                        const QString& valueString)
{
    Q_UNUSED(editor);
    sheets()->insertLink(this->editor(), existing, valueString, m_editingMode == NVLItemEditingMode::Markdown);
}

void NVLItemDescriptionTextViewController::editorHTMLTextViewInsertImage(QWidget* editor, const NVLHTMLTag* existing)
{
    Q_UNUSED(editor);
    sheets()->insertImage(this->editor(), existing, m_editingMode == NVLItemEditingMode::Markdown);
}
