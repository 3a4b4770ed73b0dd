#include "itemeditor/NVLItemDescriptionTextViewController.h"

#include "editors/DescriptionSheets.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorTextView.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTag.h"
#include "itemeditor/DescriptionUploads.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/MarkdownMarkers.h"
#include "useroperations/UndoGroup.h"
#include "widgets/Alert.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

const QString DescriptionKey = QStringLiteral("descriptionText");
const QString MarkdownKey = QStringLiteral("markdownDescriptionText");
const QString EditingModeKeyPath = QStringLiteral("feed.settings.itemEditingMode");

// Null and empty are the same description.
bool sameDescription(const QString& left, const QString& right)
{
    return (left.isEmpty() && right.isEmpty()) || left == right;
}

QVariant storedText(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

NVLItemDescriptionTextViewController::NVLItemDescriptionTextViewController(NVLFeedItem* item, QWidget* parent)
    : QWidget(parent), m_item(item), m_textView(new NVLEditorHTMLTextView(this)), m_richTextNotice(new QLabel(this))
{
    m_editingMode = DescriptionConversion::modeFromValue(item->value(EditingModeKeyPath));
    m_richTextNotice->setText(tr("Rich-text editing is not part of this build yet: the description is edited as "
                                 "HTML."));
    m_richTextNotice->setWordWrap(true);
    const int gap = fontMetrics().averageCharWidth();
    m_richTextNotice->setContentsMargins(gap * 2, gap, gap * 2, 0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_richTextNotice);
    column->addWidget(m_textView);
    // The editor fills what the form leaves below the rows; it sits at the top of its area.
    column->addStretch(1);
    m_textView->setEditorDelegate(this);
    m_textView->textView()->setOverscrollEnabled(true);
    m_textView->textView()->setFillRemainingScrollViewHeight(true);
    updateFont();
    updateTextViewWithDescription();

    connect(m_textView, &QPlainTextEdit::textChanged, this, &NVLItemDescriptionTextViewController::textDidChange);
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_descriptionObservation = context->observe(item, DescriptionKey, [this] {
            // An undo, a revert or another writer changed it; the HTML written back here does not.
            if (m_item->descriptionText().isNull() ||
                !sameDescription(m_item->descriptionText(), m_lastDescriptionRead)) {
                updateTextViewWithDescription();
            }
        });
        m_modeObservation = context->observe(item, EditingModeKeyPath, [this] { updateForEditorMode(); });
    }
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    m_textView->textChecking()->bindToDefaults(defaults);
    m_fontNameObservation =
        defaults.observe(ItemDescriptionDefaults::EditFontNameKey, [this](const QVariant&) { updateFont(); });
    m_fontSizeObservation =
        defaults.observe(ItemDescriptionDefaults::EditFontSizeKey, [this](const QVariant&) { updateFont(); });
    m_textView->setShowSyntaxColoring(defaults.boolForKey(ItemDescriptionDefaults::ShowSyntaxColoringKey));
    m_syntaxColoringObservation =
        defaults.observe(ItemDescriptionDefaults::ShowSyntaxColoringKey,
                         [this](const QVariant& value) { m_textView->setShowSyntaxColoring(value.toBool()); });
}

NVLItemDescriptionTextViewController::~NVLItemDescriptionTextViewController() = default;

void NVLItemDescriptionTextViewController::updateFont()
{
    const nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    QFont font = ItemDescriptionDefaults::sourceEditorFont(defaults.value(ItemDescriptionDefaults::EditFontNameKey),
                                                           defaults.value(ItemDescriptionDefaults::EditFontSizeKey));
    // Source text needs no kerning or ligatures: scripts that must be shaped still are, and the
    // rest is laid out without the shaper, which is most of the time a long text takes to wrap.
    font.setStyleStrategy(QFont::PreferNoShaping);
    m_textView->setFont(font);
    m_textView->document()->setDefaultFont(font);
    m_textView->textView()->relayout();
}

void NVLItemDescriptionTextViewController::updateTextViewWithDescription()
{
    m_lastDescriptionRead = m_item->descriptionText();
    const QString text =
        DescriptionConversion::editorText(m_editingMode, m_lastDescriptionRead, m_item->markdownDescriptionText(),
                                          nvl::MarkdownMarkers::fromUserDefaults());
    m_richTextNotice->setVisible(isRichText());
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
    const DescriptionConversion::StoredDescription stored =
        DescriptionConversion::storedDescription(m_editingMode, m_textView->toPlainText());
    UndoGroup group(m_item->managedObjectContext(), tr("Description"));
    if (withMarkdown && stored.markdown && !sameDescription(*stored.markdown, m_item->markdownDescriptionText())) {
        (void)m_item->setValue(MarkdownKey, storedText(*stored.markdown));
    }
    if (!sameDescription(stored.html, m_lastDescriptionRead)) {
        m_lastDescriptionRead = stored.html;
        (void)m_item->setValue(DescriptionKey, storedText(stored.html));
    }
}

bool NVLItemDescriptionTextViewController::hasUncommittedChanges() const
{
    return m_textView->toPlainText() != m_originalTextViewContents;
}

nvl::Result<void> NVLItemDescriptionTextViewController::commitEditing()
{
    // Untouched text is not written back: the conversions need not give back the HTML they were
    // made from, and an item only looked at stays unchanged. Only the Markdown a description was
    // just converted to is kept beside its HTML, so the next opening shows that same text.
    if (!hasUncommittedChanges()) {
        if (m_editingMode == NVLItemEditingMode::Markdown &&
            !sameDescription(m_textView->toPlainText(), m_item->markdownDescriptionText())) {
            UndoGroup group(m_item->managedObjectContext(), tr("Description"));
            (void)m_item->setValue(MarkdownKey, storedText(m_textView->toPlainText()));
        }
        return nvl::ok();
    }
    updateDescriptionFromTextView(true);
    m_originalTextViewContents = m_textView->toPlainText();
    Q_EMIT hasUncommittedChangesChanged();
    return nvl::ok();
}

void NVLItemDescriptionTextViewController::commitEditingForAutosave()
{
    if (!hasUncommittedChanges()) {
        return;
    }
    // The HTML only: the Markdown beside it is written by a real commit.
    updateDescriptionFromTextView(false);
    m_originalTextViewContents = m_textView->toPlainText();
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
    // The latest text goes into the HTML in the old mode first; the same source editor then shows
    // it in the new one (rich text keeps it too until its editor exists).
    if (hasUncommittedChanges()) {
        (void)commitEditing();
    }
    m_editingMode = mode;
    updateTextViewWithDescription();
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
    const QString address = upload.publishedURL.toString(QUrl::FullyEncoded);
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    if (UploadTag::isImageFile(upload.fileURL)) {
        NVLHTMLTag image = NVLHTMLTag::tagWithName(QStringLiteral("img"), true);
        image.setAttributes({{QStringLiteral("src"), address},
                             {QStringLiteral("alt"), QFileInfo(upload.fileURL.path()).completeBaseName()}});
        image.setAttributeOrder({QStringLiteral("src"), QStringLiteral("alt")});
        m_textView->insertTag(image);
        NVLHTMLTag::addRecentImageTag(image, defaults);
    } else {
        NVLHTMLTag link = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
        link.setAttribute(QStringLiteral("href"), address);
        link.setValue(upload.serverFilename);
        m_textView->insertTag(link);
        NVLHTMLTag::addRecentLinkTag(link, defaults);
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
    if (window != nullptr && window->services().interaction != nullptr) {
        window->services().interaction->showAlert(alert, window, nullptr);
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
        m_uploads = new DescriptionUploads({window->services().libraryManager, window->services().publishLog}, this);
    }
    return m_uploads;
}

bool NVLItemDescriptionTextViewController::editorHTMLTextViewCanUploadFile(QWidget* editor)
{
    Q_UNUSED(editor);
    DescriptionUploads* uploading = uploads();
    return uploading != nullptr && !isRichText() && uploading->canUploadFile(m_item->feed());
}

bool NVLItemDescriptionTextViewController::editorHTMLTextViewDidChooseURLToUpload(QWidget* editor, const QUrl& fileURL)
{
    Q_UNUSED(editor);
    DescriptionUploads* uploading = uploads();
    if (uploading == nullptr) {
        return false;
    }
    QPointer<NVLItemDescriptionTextViewController> self(this);
    return uploading->uploadFile(m_textView, fileURL, m_item->feed(), [self](const UploadTag::Upload& upload) {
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
        m_sheets = new DescriptionSheets(this);
        // The item window's login prompt answers the image fetch; its alerts show the failures.
        if (auto* window = qobject_cast<NVLItemWindowController*>(this->window())) {
            m_sheets->setAuthenticationPanel(window->services().authenticationPanel);
            m_sheets->setUserInteraction(window->services().interaction);
        }
    }
    return m_sheets;
}

void NVLItemDescriptionTextViewController::editorHTMLTextViewInsertLink(QWidget* editor, const NVLHTMLTag* existing,
                                                                        const QString& valueString)
{
    Q_UNUSED(editor);
    sheets()->insertLink(m_textView, existing, valueString, m_editingMode == NVLItemEditingMode::Markdown);
}

void NVLItemDescriptionTextViewController::editorHTMLTextViewInsertImage(QWidget* editor, const NVLHTMLTag* existing)
{
    Q_UNUSED(editor);
    sheets()->insertImage(m_textView, existing, m_editingMode == NVLItemEditingMode::Markdown);
}
