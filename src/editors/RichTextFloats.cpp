// The rich-text editor's image attachments: their bookkeeping in text order, the float commands,
// the darkened look of selected images and the height that floating images below the text need.

#include "editors/NVLEditorRichTextView.h"
#include "editors/NVLEditorTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editorscore/RichTextImageHandler.h"
#include "platform/foundation/UndoManager.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// A change of more characters than this finds its pictures in the text rather than in the
// fragments of its blocks.
constexpr int LargeRange = 4096;

// The character format at a position, read from the block's fragments.
std::optional<QTextCharFormat> formatAt(const QTextDocument& document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() <= position && position < fragment.position() + fragment.length()) {
            return fragment.charFormat();
        }
    }
    return std::nullopt;
}

std::optional<NVLHTMLImageAttachment> attachmentAt(const QTextDocument& document, int position)
{
    if (position < 0 || document.characterAt(position) != QChar::ObjectReplacementCharacter) {
        return std::nullopt;
    }
    const std::optional<QTextCharFormat> format = formatAt(document, position);
    std::optional<NVLHTMLImageAttachment> attachment =
        format ? NVLHTMLImageAttachment::fromFormat(*format) : std::nullopt;
    if (attachment) {
        attachment->setCharacterPosition(position);
    }
    return attachment;
}

// The image characters from `from` to `to`, in text order, with their identifiers.
QList<std::pair<int, QString>> imagesIn(const QTextDocument& document, int from, int to)
{
    QList<std::pair<int, QString>> found;
    to = std::min(to, document.characterCount());
    const auto add = [&](int position, const QTextCharFormat& format) {
        if (format.isImageFormat() && format.hasProperty(RichTextProperty::ImageIdentifier)) {
            found.append({position, format.stringProperty(RichTextProperty::ImageIdentifier)});
        }
    };
    if (to - from > LargeRange) {
        // A large change (a paste, an import): its object characters are found in the text, and
        // only their formats are read.
        const QString text = document.toRawText();
        for (qsizetype position = text.indexOf(QChar::ObjectReplacementCharacter, from); position >= 0 && position < to;
             position = text.indexOf(QChar::ObjectReplacementCharacter, position + 1)) {
            if (const std::optional<QTextCharFormat> format = formatAt(document, int(position))) {
                add(int(position), *format);
            }
        }
        return found;
    }
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (end <= from || start >= to || !fragment.charFormat().isImageFormat()) {
                continue;
            }
            const QString text = fragment.text();
            for (int position = std::max(start, from); position < std::min(end, to); ++position) {
                if (text.at(position - start) == QChar::ObjectReplacementCharacter) {
                    add(position, fragment.charFormat());
                }
            }
        }
    }
    return found;
}

bool beforePosition(const std::pair<int, QString>& entry, int position)
{
    return entry.first < position;
}

} // namespace

QList<NVLHTMLImageAttachment> NVLEditorRichTextView::imageAttachments() const
{
    QList<NVLHTMLImageAttachment> attachments;
    attachments.reserve(m_attachmentPositions.size());
    for (const auto& [position, identifier] : m_attachmentPositions) {
        if (std::optional<NVLHTMLImageAttachment> attachment = attachmentAt(*document(), position)) {
            attachments.append(std::move(*attachment));
        }
    }
    return attachments;
}

void NVLEditorRichTextView::rebuildImageAttachments(const QTextDocument& document)
{
    m_attachmentPositions = imagesIn(document, 0, document.characterCount());
}

void NVLEditorRichTextView::documentContentsChanged(int position, int removed, int added)
{
    // Only the changed range is read: typing stays as quick with many pictures as without.
    auto& entries = m_attachmentPositions;
    const auto first = std::lower_bound(entries.begin(), entries.end(), position, beforePosition);
    const auto last = std::lower_bound(first, entries.end(), position + removed, beforePosition);
    QSet<QString> before;
    for (auto it = first; it != last; ++it) {
        before.insert(it->second);
    }
    const qsizetype index = first - entries.begin();
    entries.erase(first, last);
    const int shift = added - removed;
    if (shift != 0) {
        for (qsizetype i = index; i < entries.size(); ++i) {
            entries[i].first += shift;
        }
    }
    const QList<std::pair<int, QString>> found = imagesIn(*document(), position, position + added);
    if (found.isEmpty() && before.isEmpty()) {
        return;
    }
    // A picture put in, taken out or floated changes line heights the text's own measuring sees
    // before Qt has laid the change out: measured again once the change is through.
    // The text view's own layout of a large change is the same request: they lay out once.
    if (!m_remeasurePending) {
        m_remeasurePending = true;
        m_textView->scheduleRelayout();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_remeasurePending = false;
                updateLowestFloatBottom();
            },
            Qt::QueuedConnection);
    }
    QList<NVLHTMLImageAttachment> appeared;
    for (qsizetype i = 0; i < found.size(); ++i) {
        entries.insert(index + i, found.at(i));
        if (!before.contains(found.at(i).second)) {
            if (std::optional<NVLHTMLImageAttachment> attachment = attachmentAt(*document(), found.at(i).first)) {
                appeared.append(*attachment);
            }
        }
    }
    attachmentsDidAppear(appeared);
}

void NVLEditorRichTextView::attachmentsDidAppear(const QList<NVLHTMLImageAttachment>& attachments)
{
    for (const NVLHTMLImageAttachment& attachment : attachments) {
        const QUrl url = attachment.imageURL();
        if (!attachment.contents().isEmpty() || !url.isValid() || url.scheme() == QLatin1String("data")) {
            continue;
        }
        if (m_images->cachedImage(url)) {
            // Known from an earlier load: the picture goes in at once (after this change is done).
            QMetaObject::invokeMethod(
                this, [this, url] { imageDidLoad(url); }, Qt::QueuedConnection);
        } else {
            m_images->load(url);
        }
    }
}

void NVLEditorRichTextView::changeSelectedImageAttachmentFloatAttribute(NVLHTMLImageAttachment::Float value)
{
    const int start = textCursor().selectionStart();
    const std::optional<NVLHTMLImageAttachment> attachment = attachmentAt(*document(), start);
    if (isReadOnly() || !attachment || attachment->floatAttribute() == value) {
        return;
    }
    changeImageAttachmentFloatAttribute(start, value);
    if (undoManager()) {
        undoManager()->setActionName(tr("Image Alignment"));
    }
}

void NVLEditorRichTextView::changeImageAttachmentFloatAttribute(int position, NVLHTMLImageAttachment::Float value)
{
    const std::optional<QTextCharFormat> current = formatAt(*document(), position);
    if (!current || !attachmentAt(*document(), position)) {
        return;
    }
    QTextImageFormat format = current->toImageFormat();
    // The float is an object of its own in Qt's layout: the character is put in again with the new
    // one, as one step of the document, so that undo and redo go back and forth through it.
    format.setObjectIndex(-1);
    if (value == NVLHTMLImageAttachment::FloatNone) {
        format.clearProperty(RichTextProperty::ImageFloat);
    } else {
        format.setProperty(RichTextProperty::ImageFloat, int(value));
    }
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    RichTextImages::insertImage(cursor, format, value);
    cursor.endEditBlock();
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    updateLowestFloatBottom();
}

void NVLEditorRichTextView::paintSelectedAttachments(QPainter& painter)
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection()) {
        return;
    }
    const auto& entries = m_attachmentPositions;
    auto it = std::lower_bound(entries.begin(), entries.end(), selection.selectionStart(), beforePosition);
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    for (; it != entries.end() && it->first < selection.selectionEnd(); ++it) {
        const int position = it->first;
        std::optional<QRectF> rect = floatingImageRect(position);
        if (!rect) {
            // An inline picture: the width its character takes in the line, standing on the baseline.
            const QTextBlock block = document()->findBlock(position);
            const QTextLayout* layout = block.layout();
            const int inBlock = position - block.position();
            const QTextLine line = layout != nullptr ? layout->lineForTextPosition(inBlock) : QTextLine();
            const std::optional<QTextCharFormat> format = formatAt(*document(), position);
            if (!line.isValid() || !format) {
                continue;
            }
            const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
            const double left = line.cursorToX(inBlock);
            const double width = line.cursorToX(inBlock + 1) - left;
            // The height the layout shows the picture at (scaled down to the column where wider).
            const double height = m_imageHandler->intrinsicSize(document(), position, *format).height();
            const double baseline = blockRect.top() + line.y() + line.ascent();
            rect = QRectF(blockRect.left() + left, baseline - height, width, height).translated(offset);
        }
        painter.fillRect(*rect, QColor(0, 0, 0, 38));
    }
}

void NVLEditorRichTextView::updateLowestFloatBottom()
{
    double bottom = 0;
    const double scrolled = verticalScrollBar()->value();
    for (const auto& [position, identifier] : std::as_const(m_attachmentPositions)) {
        // Inline pictures are passed over by their format alone (no cursor, which would lay their
        // lines out): only floats are measured.
        const std::optional<QTextCharFormat> format = formatAt(*document(), position);
        if (!format || format->intProperty(RichTextProperty::ImageFloat) == NVLHTMLImageAttachment::FloatNone) {
            continue;
        }
        if (const std::optional<QRectF> rect = floatingImageRect(position)) {
            bottom = std::max(bottom, rect->bottom() + scrolled);
        }
    }
    m_textView->setLowestObjectBottom(bottom);
}
